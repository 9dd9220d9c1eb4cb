// The form of quilla_ext and its handlers: a list of further file extensions that are registered
// (and unregistered one at a time) for full-page display by the control.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dialogs/dialogs.h"
#include "platform/window/window.h"

namespace quilla {

inline constexpr char kContentTypeValue[] = "Content Type";
inline constexpr char kContentType[] = "application/x-morvaneworks";
inline constexpr char kFullPageKeyPrefix[] = "CLSID\\{6D2A0F4E-93B1-4C57-A8E2-1F0B7C5D3A96}\\EnableFullPage\\.";
inline constexpr char kHelpFileName[] = "quilla_ext.chm";
inline constexpr size_t kMaxExtensionLength = 32;
inline constexpr size_t kMaxLineLength = 255;

// An entry as typed or loaded becomes an extension only in one form, since it goes into a key's
// name: blanks around it and one leading '.' are dropped, and what is left must be 1 to 32
// letters, digits, '_', '-' or '+'. False (and *ext untouched) for anything else.
bool NormalizeExtension(std::string_view entry, std::string* ext);

// Where the help request goes: the path of quilla_ext.chm in the program's directory.
using HelpOpener = std::function<void(const std::string& path)>;

// Control ids of the form's children and its menu item.
enum FormId : int {
  kButton1Id = 1,
  kButton2Id,
  kButton3Id,
  kButton4Id,
  kButton5Id,
  kEdit1Id,
  kStringGrid1Id,
  kHelp1Id = 100,
};

class TForm1 {
 public:
  // Builds the form (hidden) and its components in creation order; null when the window layer
  // refuses. The form's window ends the message loop (WM_QUIT) when it is destroyed.
  static std::unique_ptr<TForm1> Create(HelpOpener openHelp);
  ~TForm1();
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  platform::Window Form1, StringGrid1, Button1, Button2, Button3, Button4, Button5, Edit1;
  platform::Menu MainMenu1;
  // The open dialog's settings: it proposes the file chosen last.
  platform::OpenFileRequest OpenDialog1;

  void Button1Click();  // "Add Row"
  void Button2Click();  // "Register Extensions"
  void Button3Click();  // "Clear List"
  void Button4Click();  // "Load From File"
  void Button5Click();  // "Unregister Extension"
  void Help1Click();    // menu "Help"

  // What the form does with a message before it is dispatched: Tab and Shift+Tab move the focus
  // along the tab order. True when the message was the form's.
  bool FormKey(const platform::Message& msg);

 private:
  explicit TForm1(HelpOpener openHelp) : openHelp_(std::move(openHelp)) {}
  static platform::LRESULT FormProc(platform::Window w, uint32_t m, platform::WPARAM wp, platform::LPARAM lp);
  void AddLine(int index, std::string_view line);

  HelpOpener openHelp_;
  platform::FontHandle font_;
};

}  // namespace quilla

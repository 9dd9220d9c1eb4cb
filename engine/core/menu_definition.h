// The popup menu and the menu bar of an instance that draws its own status bar, built from the
// menu definition texts "krtmenu.ctr" and "krtmainmenu.ctr" (a package entry of kind 15 or 16
// first, then the font directory, then the built-in default).
//
// One line an entry, after blanks and tabs at both ends are removed: empty or "/..." a comment;
// "<startqsm>" .. "<endqsm>" (any case) macro source; "-" a separator; ">Title" opens a submenu
// and "<" closes it; "label = id" an item. A line without "=" keeps the id of the line before.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/window/window.h"

namespace krt {

inline constexpr char kPopupMenuFile[] = "krtmenu.ctr";
inline constexpr char kMainMenuFile[] = "krtmainmenu.ctr";
inline constexpr int kMenuStackEntries = 20;
inline constexpr size_t kMaxMenuLineChars = 511;
inline constexpr size_t kPopupFieldChars = 31;
inline constexpr size_t kMenuBarFieldChars = 255;
// What is shown when no definition is found; each line ends in CR LF.
extern const char kDefaultMenuText[];

// What the two menus share: the definition text, the line parser and the menu stack.
class MenuDefinition {
 public:
  MenuDefinition(const MenuDefinition&) = delete;
  MenuDefinition& operator=(const MenuDefinition&) = delete;
  virtual ~MenuDefinition();

  // Once per object: builds the top menu and every line's entries.
  void Parse();
  void ParseLine(std::string line);
  int GetTextLength() const { return static_cast<int>(text_.size()); }
  const std::string& Text() const { return text_; }
  platform::Menu TopMenu() const { return stack_[0]; }
  int Depth() const { return depth_; }
  // 1 when the text came from a package entry (kind 15 or 16).
  bool FromPackage() const { return from_package_; }

 protected:
  MenuDefinition(int instance, bool popup, size_t field_chars);
  // Reads the definition of that kind (package entry, then the font directory), else the
  // default text.
  void Load(const char* file_name, int kind);
  void SetText(const char* text, int length);

  int instance_;
  std::string file_name_;
  // Some line of the text went to the macro compiler.
  bool compiled_ = false;

 private:
  platform::Menu NewMenu() const;
  void SplitFields(const std::string& line);
  void EndMacroBlock();

  bool popup_;
  size_t field_chars_;
  std::string text_;
  bool parsed_ = false;
  bool from_package_ = false;
  std::string fields_[2];
  platform::Menu stack_[kMenuStackEntries];
  platform::Menu current_;
  int depth_ = 0;
  bool in_macro_ = false;
  int macro_depth_ = 0;  // the compiler's brace depth where the macro block began
};

class PopupMenu : public MenuDefinition {
 public:
  PopupMenu(int instance, const char* file_name);
  static std::unique_ptr<PopupMenu> PopupMenuFromText(int instance, const char* text, int length);
  // Tracks the top menu with the right button at the screen point; what the tracking returns
  // (the chosen command goes to the window as WM_COMMAND).
  uint32_t ShowAtScreenPoint(platform::Window window, int x, int y);
  uint32_t ShowAtClientPoint(platform::Window window, int x, int y);
  std::string GetFileName() const { return file_name_; }

 private:
  explicit PopupMenu(int instance);
};

class MenuBar : public MenuDefinition {
 public:
  MenuBar(int instance, const char* file_name);
  static std::unique_ptr<MenuBar> MenuBarFromText(int instance, const char* text, int length);
  platform::Menu GetMenu() const { return TopMenu(); }

 private:
  explicit MenuBar(int instance);
};

}  // namespace krt

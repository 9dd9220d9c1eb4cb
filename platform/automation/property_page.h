// The framework's property page: a dialog template whose controls are bound by name to
// properties of the control the page edits.
//
// Activating the page fills its controls: OnInitDialog first (the page fills its lists), then the
// exchange reads every bound property into the page's members and the members into the
// controls. The user works the controls; each control worked is marked changed and the page
// dirty. Applying runs the exchange the other way: the controls' values go into the members, and
// the values of the changed controls are written through the control's property setters, in the
// order the exchange binds them, when the exchange's post-processing runs.
//
// The page holds the state of its controls itself (texts, list entries and selection, check
// states), so that it works the same whether a window shows it or not. Shown, its controls are
// a dialog of the dialog layer kept in step with that state both ways.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/automation/control.h"
#include "platform/automation/errors.h"
#include "platform/dialogs/dialog_template.h"

namespace platform {

class PropertyPage;

// One run of a page's exchange, loading (property to control) or saving (control to property).
class DataExchange {
 public:
  DataExchange(PropertyPage& page, bool saving) : page_(page), saving_(saving) {}
  bool saving() const { return saving_; }

  // A drop-down list's selected index (-1 none) with a numeric property.
  void ListIndex(int id, int* value, const char* property);
  // An edit's text with a string property.
  void Text(int id, std::string* value, const char* property);
  // A check box's state (0 or 1) with a BOOL property.
  void Check(int id, int* value, const char* property);
  // Saving: writes the queued values of the changed controls, in order. Loading: nothing.
  void PostProcessing();

 private:
  // Loading: the property's value as that type; nothing (and the failure kept) when it cannot be
  // read.
  std::optional<Variant> Read(const char* property, VarType type);
  void Queue(int id, const char* property, Variant value);

  PropertyPage& page_;
  bool saving_;
  struct Write {
    std::string property;
    Variant value;
  };
  std::vector<Write> writes_;
};

class PropertyPage {
 public:
  // The page counts as an object of the module while it lives.
  PropertyPage(ModuleLock* lock, DialogTemplate dialog, std::string caption);
  virtual ~PropertyPage();
  PropertyPage(const PropertyPage&) = delete;
  PropertyPage& operator=(const PropertyPage&) = delete;

  const DialogTemplate& dialog_template() const { return template_; }
  const std::string& caption() const { return caption_; }

  // The control the page edits (the page does not own it); null detaches.
  void SetObject(Control* object) { object_ = object; }
  Control* object() const { return object_; }

  // Fills the controls. E_UNEXPECTED without an object; the first failing property read stops
  // the exchange with its result (last_error says which).
  HResult Activate();
  // Shows the filled controls in a dialog of the template owned by parent at the rectangle
  // (screen coordinates), or moves the one shown; what the user works there is the page's.
  // E_UNEXPECTED before Activate filled the controls, E_FAIL when no window can be made.
  HResult Show(Window parent, const Rect& rect);
  Window window() const { return window_; }
  // Writes what the user changed; S_OK also when nothing changed. A setter that fails leaves the
  // page dirty with that setter's result.
  HResult Apply();
  bool IsPageDirty() const { return dirty_; }
  const std::optional<RaisedError>& last_error() const { return last_error_; }

  // The user's hand on the controls; false for an id the template has no such control for, or
  // an entry the list does not hold.
  bool SelectListEntry(int id, int index);
  bool EnterText(int id, const std::string& text);
  bool ClickCheckBox(int id);

  // What the controls show: a list's entries and selection (-1 none), an edit's text, a check
  // box's state.
  std::vector<std::string> ListEntries(int id) const;
  int ListSelection(int id) const;
  std::string ItemText(int id) const;
  int CheckState(int id) const;

  void Release() { delete this; }

 protected:
  // The page's own start: the base does nothing but say that the focus goes to the first
  // control. Pages fill their lists here.
  virtual bool OnInitDialog() { return true; }
  virtual void DoDataExchange(DataExchange& exchange) = 0;

  // For OnInitDialog.
  void ResetList(int id);
  void AddListEntry(int id, std::string text);

 private:
  friend class DataExchange;
  struct ItemState {
    std::string text;
    std::vector<std::string> entries;
    int selection = -1;
    int check = 0;
    bool changed = false;
  };
  // The state of a control of that kind in the template, null for none.
  ItemState* Item(int id, DialogItemKind kind);
  const ItemState* Item(int id, DialogItemKind kind) const;
  // The same for the exchange, which fails without one.
  ItemState* ItemOrFail(int id, DialogItemKind kind);
  void Fail(HResult hr, std::string text);
  // The window's controls from the state, and one control's work back into it.
  void FillWindow();
  void ControlWorked(int id, uint16_t code);
  static LRESULT PageDialogProc(Window window, uint32_t message, WPARAM wParam, LPARAM lParam);

  ModuleLock* lock_;
  Window window_;
  bool filled_ = false;
  DialogTemplate template_;
  std::string caption_;
  Control* object_ = nullptr;
  std::map<int, ItemState> items_;
  bool dirty_ = false;
  HResult exchange_result_ = S_OK;
  std::optional<RaisedError> last_error_;
};

}  // namespace platform

/*
 * Keeps the state of a dialog page's controls in items_ and moves it between an object's
 * properties, the user's edits and an optional window. Activate has to come first: it rebuilds
 * items_ from the template, lets the page fill its lists and loads the properties. Window
 * notifications and direct calls end in the same three edit methods, which mark the item changed
 * and the page dirty. Apply runs the page's exchange again in the saving direction, queueing
 * changed values until PostProcessing writes them. The first failure, kept in exchange_result_,
 * stops the reads and writes that follow in that run.
 */
#include "platform/automation/property_page.h"

#include <utility>

#include "platform/automation/coercion.h"
#include "platform/dialogs/dialogs.h"

namespace platform {

PropertyPage::PropertyPage(ModuleLock* lock, DialogTemplate dialog, std::string caption)
    : lock_(lock), template_(std::move(dialog)), caption_(std::move(caption)) {
  if (lock_) ++lock_->objects;
}

PropertyPage::~PropertyPage() {
  // Destroying the window sends WM_NCDESTROY, whose handler writes window_ of this page, so it has
  // to happen while the members still exist. IsWindow covers a page never shown or a window
  // already gone.
  if (IsWindow(window_)) DestroyWindow(window_);
  if (lock_) --lock_->objects;
}

namespace {
constexpr char kPageProp[] = "krt.propertypage";
}  // namespace

LRESULT PropertyPage::PageDialogProc(Window window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // The page pointer arrives with this message alone, as the last argument of
    // CreateDialogIndirectParam. Later messages find it through the window property.
    SetProp(window, kPageProp, reinterpret_cast<void*>(lParam));
    return 1;
  }
  auto* page = static_cast<PropertyPage*>(GetProp(window, kPageProp));
  // Messages sent before WM_INITDIALOG or after the property is removed have no page to go to.
  if (!page) return 0;
  if (message == WM_NCDESTROY) {
    RemoveProp(window, kPageProp);
    // With window_ cleared the next Show makes a new window and fills it from items_, which
    // outlive the old one.
    page->window_ = Window();
    return 0;
  }
  if (message == WM_COMMAND) {
    page->ControlWorked(LowWord(wParam), HighWord(wParam));
    return 1;
  }
  return 0;
}

void PropertyPage::FillWindow() {
  // Setting an edit's text can raise EN_CHANGE during the call. While filled_ is false
  // ControlWorked ignores it, so filling does not count as the user's change.
  filled_ = false;
  for (const auto& [id, state] : items_) {
    const DialogItem* item = template_.Find(id);
    if (!item) continue;
    switch (item->kind) {
      case DialogItemKind::kEdit: SetDlgItemText(window_, id, state.text); break;
      case DialogItemKind::kCheckBox: CheckDlgButton(window_, id, state.check); break;
      case DialogItemKind::kDropDownList:
        SendDlgItemMessage(window_, id, CB_RESETCONTENT, 0, 0);
        for (const std::string& entry : state.entries)
          SendDlgItemMessage(window_, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
        // A selection of -1 clears the combo box's selection, which matches an item with nothing
        // chosen.
        SendDlgItemMessage(window_, id, CB_SETCURSEL, static_cast<WPARAM>(state.selection), 0);
        break;
      default: break;
    }
  }
  filled_ = true;
}

void PropertyPage::ControlWorked(int id, uint16_t code) {
  const DialogItem* item = template_.Find(id);
  if (!item || !filled_) return;
  if (item->kind == DialogItemKind::kEdit && code == EN_CHANGE) EnterText(id, GetDlgItemText(window_, id));
  if (item->kind == DialogItemKind::kCheckBox && code == BN_CLICKED) ClickCheckBox(id);
  if (item->kind == DialogItemKind::kDropDownList && code == CBN_SELCHANGE)
    SelectListEntry(id, static_cast<int>(SendDlgItemMessage(window_, id, CB_GETCURSEL, 0, 0)));
}

void PropertyPage::Fail(HResult hr, std::string text) {
  // The page's exchange goes on to its next binding after a failure, so the first result and text
  // are kept and later ones dropped.
  if (exchange_result_ != S_OK) return;
  exchange_result_ = hr;
  last_error_ = RaisedError{hr, std::move(text)};
}

HResult PropertyPage::Activate() {
  last_error_.reset();
  exchange_result_ = S_OK;
  if (!object_) {
    Fail(E_UNEXPECTED, "The property page edits no control");
    return exchange_result_;
  }
  // Starting from fresh items drops edits not yet applied. Labels and items without an id of their
  // own get no state, so Item returns null for them.
  items_.clear();
  for (const DialogItem& item : template_.items)
    if (item.id != kUnaddressedItem && item.kind != DialogItemKind::kLabel) items_[item.id] = ItemState{};
  dirty_ = false;
  // The lists have to be filled before the load, because ListIndex checks the property's value
  // against the entries present.
  OnInitDialog();
  DataExchange load(*this, false);
  DoDataExchange(load);
  for (auto& [id, state] : items_) state.changed = false;
  return exchange_result_;
}

HResult PropertyPage::Show(Window parent, const Rect& rect) {
  if (!object_ || items_.empty()) {
    last_error_ = RaisedError{E_UNEXPECTED, "The property page has not been activated"};
    return E_UNEXPECTED;
  }
  if (!IsWindow(window_)) {
    // The caption goes into a copy, so dialog_template() keeps returning the template as it was
    // given.
    DialogTemplate shown = template_;
    shown.caption = caption_;
    window_ = CreateDialogIndirectParam(parent, shown, PageDialogProc, reinterpret_cast<LPARAM>(this));
    if (!window_) {
      last_error_ = RaisedError{E_FAIL, "The property page window cannot be made"};
      return E_FAIL;
    }
    FillWindow();
  }
  // The rectangle holds edges while MoveWindow takes a size: 10, 20, 210, 120 gives 200 by 100 at
  // 10, 20.
  MoveWindow(window_, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, true);
  ShowWindow(window_, SW_SHOW);
  return S_OK;
}

HResult PropertyPage::Apply() {
  last_error_.reset();
  exchange_result_ = S_OK;
  if (!object_) {
    Fail(E_UNEXPECTED, "The property page edits no control");
    return exchange_result_;
  }
  if (!dirty_) return S_OK;
  // The page's DoDataExchange has to call PostProcessing after its bindings. Apply does not, and
  // writes still queued vanish with this object.
  DataExchange save(*this, true);
  DoDataExchange(save);
  // The changed flags survive a failure, so the next Apply queues all changed values again. If the
  // second of three setters fails, the first is written twice in the end.
  if (exchange_result_ != S_OK) return exchange_result_;
  for (auto& [id, state] : items_) state.changed = false;
  dirty_ = false;
  return S_OK;
}

PropertyPage::ItemState* PropertyPage::Item(int id, DialogItemKind kind) {
  const DialogItem* item = template_.Find(id);
  if (!item || item->kind != kind) return nullptr;
  auto it = items_.find(id);
  return it == items_.end() ? nullptr : &it->second;
}

const PropertyPage::ItemState* PropertyPage::Item(int id, DialogItemKind kind) const {
  return const_cast<PropertyPage*>(this)->Item(id, kind);
}

bool PropertyPage::SelectListEntry(int id, int index) {
  ItemState* s = Item(id, DialogItemKind::kDropDownList);
  // A combo box with no selection reports -1, which is refused here and leaves the stored
  // selection alone. Three entries allow 0 to 2.
  if (!s || index < 0 || static_cast<size_t>(index) >= s->entries.size()) return false;
  s->selection = index;
  s->changed = dirty_ = true;
  return true;
}

bool PropertyPage::EnterText(int id, const std::string& text) {
  ItemState* s = Item(id, DialogItemKind::kEdit);
  if (!s) return false;
  s->text = text;
  s->changed = dirty_ = true;
  return true;
}

bool PropertyPage::ClickCheckBox(int id) {
  ItemState* s = Item(id, DialogItemKind::kCheckBox);
  if (!s) return false;
  s->check = s->check ? 0 : 1;
  s->changed = dirty_ = true;
  return true;
}

std::vector<std::string> PropertyPage::ListEntries(int id) const {
  const ItemState* s = Item(id, DialogItemKind::kDropDownList);
  return s ? s->entries : std::vector<std::string>{};
}

int PropertyPage::ListSelection(int id) const {
  const ItemState* s = Item(id, DialogItemKind::kDropDownList);
  return s ? s->selection : -1;
}

std::string PropertyPage::ItemText(int id) const {
  const ItemState* s = Item(id, DialogItemKind::kEdit);
  return s ? s->text : "";
}

int PropertyPage::CheckState(int id) const {
  const ItemState* s = Item(id, DialogItemKind::kCheckBox);
  return s ? s->check : 0;
}

// Filling a list marks nothing as changed, since it is the page's doing and not the user's.
void PropertyPage::ResetList(int id) {
  if (ItemState* s = Item(id, DialogItemKind::kDropDownList)) {
    s->entries.clear();
    s->selection = -1;
  }
}

void PropertyPage::AddListEntry(int id, std::string text) {
  if (ItemState* s = Item(id, DialogItemKind::kDropDownList)) s->entries.push_back(std::move(text));
}

// ---- The exchange ------------------------------------------------------------------------------

std::optional<Variant> DataExchange::Read(const char* property, VarType type) {
  if (page_.exchange_result_ != S_OK) return std::nullopt;
  InvokeResult got = page_.object_->InvokeByName(property, DISPATCH_PROPERTYGET, {});
  if (got.hr != S_OK) {
    page_.Fail(got.hr, got.error ? got.error->text : std::string("Cannot read ") + property);
    return std::nullopt;
  }
  Variant value;
  // ListIndex, Text and Check dereference the typed accessor without a test, so the value must
  // have exactly the requested type by here.
  const HResult hr = ChangeType(got.value, type, &value);
  if (hr != S_OK) {
    page_.Fail(hr, std::string("Cannot read ") + property);
    return std::nullopt;
  }
  return value;
}

void DataExchange::Queue(int id, const char* property, Variant value) {
  const auto it = page_.items_.find(id);
  if (it != page_.items_.end() && it->second.changed) writes_.push_back(Write{property, std::move(value)});
}

PropertyPage::ItemState* PropertyPage::ItemOrFail(int id, DialogItemKind kind) {
  ItemState* s = Item(id, kind);
  if (!s) Fail(E_UNEXPECTED, "The page has no such control " + std::to_string(id));
  return s;
}

// With three entries, a property value of 5 leaves the member at 5 and the selection at -1. Saving
// then sets the member to -1, but the property is written only if the user picked an entry.
void DataExchange::ListIndex(int id, int* value, const char* property) {
  PropertyPage::ItemState* s = page_.ItemOrFail(id, DialogItemKind::kDropDownList);
  if (!s) return;
  if (saving_) return Queue(id, property, Variant::I4(*value = s->selection));
  if (const std::optional<Variant> v = Read(property, VT_I4)) {
    *value = *v->i4();
    // A value the list does not hold selects nothing.
    s->selection = *value >= 0 && static_cast<size_t>(*value) < s->entries.size() ? *value : -1;
  }
}

void DataExchange::Text(int id, std::string* value, const char* property) {
  PropertyPage::ItemState* s = page_.ItemOrFail(id, DialogItemKind::kEdit);
  if (!s) return;
  if (saving_) return Queue(id, property, Variant::Str(*value = s->text));
  if (const std::optional<Variant> v = Read(property, VT_BSTR)) s->text = *value = v->str()->ToUtf8();
}

void DataExchange::Check(int id, int* value, const char* property) {
  PropertyPage::ItemState* s = page_.ItemOrFail(id, DialogItemKind::kCheckBox);
  if (!s) return;
  if (saving_) return Queue(id, property, Variant::Bool((*value = s->check) != 0));
  if (const std::optional<Variant> v = Read(property, VT_BOOL)) s->check = *value = *v->boolean() ? 1 : 0;
}

void DataExchange::PostProcessing() {
  if (!saving_) return;
  for (Write& w : writes_) {
    // A failed setter, or a binding to an item the page lacks, ends the writing here. Values
    // already written stay written.
    if (page_.exchange_result_ != S_OK) break;
    Variant args[] = {w.value};
    InvokeResult put = page_.object_->InvokeByName(w.property, DISPATCH_PROPERTYPUT, args);
    if (put.hr != S_OK)
      page_.Fail(put.hr, put.error ? put.error->text : "Cannot set " + w.property);
  }
  writes_.clear();
}

}  // namespace platform

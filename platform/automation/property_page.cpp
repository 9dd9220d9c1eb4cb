#include "platform/automation/property_page.h"

#include <utility>

#include "platform/automation/coercion.h"

namespace platform {

PropertyPage::PropertyPage(ModuleLock* lock, DialogTemplate dialog, std::string caption)
    : lock_(lock), template_(std::move(dialog)), caption_(std::move(caption)) {
  if (lock_) ++lock_->objects;
}

PropertyPage::~PropertyPage() {
  if (lock_) --lock_->objects;
}

void PropertyPage::Fail(HResult hr, std::string text) {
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
  items_.clear();
  for (const DialogItem& item : template_.items)
    if (item.id != kUnaddressedItem && item.kind != DialogItemKind::kLabel) items_[item.id] = ItemState{};
  dirty_ = false;
  OnInitDialog();
  DataExchange load(*this, false);
  DoDataExchange(load);
  for (auto& [id, state] : items_) state.changed = false;
  return exchange_result_;
}

HResult PropertyPage::Show(Window parent, const Rect& rect) {
  (void)parent;
  (void)rect;
  last_error_ = RaisedError{E_NOTIMPL, "A property page window is not built yet"};
  return E_NOTIMPL;
}

HResult PropertyPage::Apply() {
  last_error_.reset();
  exchange_result_ = S_OK;
  if (!object_) {
    Fail(E_UNEXPECTED, "The property page edits no control");
    return exchange_result_;
  }
  if (!dirty_) return S_OK;
  DataExchange save(*this, true);
  DoDataExchange(save);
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
    if (page_.exchange_result_ != S_OK) break;
    Variant args[] = {w.value};
    InvokeResult put = page_.object_->InvokeByName(w.property, DISPATCH_PROPERTYPUT, args);
    if (put.hr != S_OK)
      page_.Fail(put.hr, put.error ? put.error->text : "Cannot set " + w.property);
  }
  writes_.clear();
}

}  // namespace platform

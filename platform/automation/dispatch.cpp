/*
 * Holds a control's members as data and runs calls against them. Add builds the table together
 * with its two name maps and refuses an entry that would make a name or a DISPID ambiguous. A call
 * goes from name to DISPID, from DISPID and flags to one member, then through argument checks and
 * coercion to the member's body, whose result is converted to the declared type. Enumerations are
 * kept beside the members by DISPID and feed both PredefinedValue and Properties.
 */
#include "platform/automation/dispatch.h"

#include <algorithm>
#include <deque>

#include "platform/automation/coercion.h"

namespace platform {

namespace {

bool IsPut(MemberKind kind) {
  return kind == MemberKind::kPropertyPut || kind == MemberKind::kIndexedPropertyPut;
}

bool IsGet(MemberKind kind) {
  return kind == MemberKind::kPropertyGet || kind == MemberKind::kIndexedPropertyGet;
}

}  // namespace

// Folds A to Z only, whatever the locale, and leaves other bytes alone. Names are stored and
// looked up through this same function, which is what makes the match ignore case.
std::string LowerCaseName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::vector<EnumeratedValue> EnumerateInOrder(std::initializer_list<const char*> texts) {
  std::vector<EnumeratedValue> out;
  int16_t position = 0;
  for (const char* text : texts) out.push_back(EnumeratedValue{text, position++});
  return out;
}

// The checks all come before the first write, so a refused member leaves the table as it was.
bool MemberTable::Add(MemberInfo member) {
  if (member.name.empty() || !member.body) return false;
  if (Find(member.dispid, member.kind) != nullptr) return false;
  bool seen_optional = false;
  for (const ParamInfo& p : member.params) {
    // An argument left out reaches the body as Variant::Missing(), so an optional parameter has to
    // be declared VT_VARIANT.
    if (p.optional && p.type != VT_VARIANT) return false;
    if (!p.optional && seen_optional) return false;
    seen_optional = seen_optional || p.optional;
  }
  // A put's new value follows its indices, so none of them may be left out.
  if (IsPut(member.kind) && seen_optional) return false;

  const std::string key = LowerCaseName(member.name);
  if (auto it = dispid_names_.find(member.dispid); it != dispid_names_.end() && it->second != key)
    return false;
  std::vector<std::string> keys{key};
  for (const std::string& alias : member.aliases) keys.push_back(LowerCaseName(alias));
  for (const std::string& k : keys) {
    // A name may come back for the same DISPID, as a property's put does after its get, but it
    // cannot lead to a second DISPID.
    if (auto it = names_.find(k); it != names_.end() && it->second != member.dispid) return false;
  }
  for (const std::string& k : keys) names_[k] = member.dispid;
  dispid_names_[member.dispid] = key;
  members_.push_back(std::move(member));
  return true;
}

std::optional<DispId> MemberTable::FindByName(std::string_view name) const {
  const auto it = names_.find(LowerCaseName(name));
  if (it == names_.end()) return std::nullopt;
  return it->second;
}

const MemberInfo* MemberTable::Find(DispId dispid, MemberKind kind) const {
  for (const MemberInfo& m : members_) {
    if (m.dispid == dispid && m.kind == kind) return &m;
  }
  return nullptr;
}

const MemberInfo* MemberTable::Match(DispId dispid, InvokeFlags flags) const {
  // Methods get a pass of their own, so a call flagged as both method and property get picks the
  // method whatever the order of registration. In the second pass the first matching member added
  // wins.
  for (const MemberInfo& m : members_) {
    if (m.dispid != dispid) continue;
    if ((flags & DISPATCH_METHOD) && m.kind == MemberKind::kMethod) return &m;
  }
  for (const MemberInfo& m : members_) {
    if (m.dispid != dispid) continue;
    if ((flags & DISPATCH_PROPERTYGET) && IsGet(m.kind)) return &m;
    if ((flags & DISPATCH_PROPERTYPUT) && IsPut(m.kind)) return &m;
  }
  return nullptr;
}

InvokeResult MemberTable::Invoke(DispId dispid, InvokeFlags flags, std::span<Variant> args) const {
  InvokeResult result;
  const MemberInfo* member = Match(dispid, flags);
  if (member == nullptr) {
    result.hr = DISP_E_MEMBERNOTFOUND;
    return result;
  }

  // Declared slots: the parameters, and a put's new value after them.
  std::vector<ParamInfo> slots = member->params;
  if (IsPut(member->kind)) slots.push_back(ParamInfo{member->value_name, member->type, false});
  const size_t required = static_cast<size_t>(
      std::count_if(slots.begin(), slots.end(), [](const ParamInfo& p) { return !p.optional; }));
  // With one required and one optional parameter, 1 or 2 arguments pass while 0 or 3 are refused.
  // A put's new value counts as a required slot.
  if (args.size() < required || args.size() > slots.size()) {
    result.hr = DISP_E_BADPARAMCOUNT;
    return result;
  }

  Invocation call;
  std::deque<Variant> converted;  // stable addresses for the coerced copies
  for (size_t i = 0; i < slots.size(); ++i) {
    const VarType declared = slots[i].type;
    if (i >= args.size()) {
      converted.push_back(Variant::Missing());
      call.args_.push_back(&converted.back());
    } else if (declared == VT_VARIANT || declared == VT_DISPATCH) {
      // An object slot takes what the container gives: the member tells an object it knows from
      // the other forms it accepts.
      call.args_.push_back(&args[i]);
    } else if (declared & VT_BYREF) {
      // A reference parameter is written through; anything but that exact reference would lose
      // what the member writes.
      Variant target;
      // The dereferenced copy is not used further; the call just has to show that the reference
      // can be followed. The body receives the caller's own VARIANT, so what it writes arrives
      // there.
      if (args[i].type() != declared || !Dereference(args[i], &target)) {
        result.hr = DISP_E_TYPEMISMATCH;
        result.arg_error = static_cast<int>(i);
        return result;
      }
      call.args_.push_back(&args[i]);
    } else {
      Variant coerced;
      // The body works on a converted copy, so it never sees the caller's own VARIANT for such a
      // slot. arg_error counts from 0: a failing third argument gives 2.
      const HResult hr = ChangeType(args[i], declared, &coerced);
      if (hr != S_OK) {
        result.hr = hr;
        result.arg_error = static_cast<int>(i);
        return result;
      }
      converted.push_back(std::move(coerced));
      call.args_.push_back(&converted.back());
    }
  }

  Variant returned = member->body(call);
  // A raised error overrides whatever the body returned; what the body already wrote through
  // references is not undone.
  if (call.errors().raised()) {
    result.hr = DISP_E_EXCEPTION;
    result.error = call.errors().error();
    return result;
  }
  if (IsPut(member->kind) || member->type == VT_VOID) return result;
  const HResult hr = ChangeType(returned, member->type, &result.value);
  if (hr != S_OK) {
    result.hr = hr;
    result.value = Variant();
  }
  return result;
}

InvokeResult MemberTable::InvokeByName(std::string_view name, InvokeFlags flags,
                                       std::span<Variant> args) const {
  const std::optional<DispId> dispid = FindByName(name);
  if (!dispid) {
    InvokeResult result;
    result.hr = DISP_E_UNKNOWNNAME;
    return result;
  }
  // A known name can still fail here: asking for a put on a property that has only a get ends in
  // DISP_E_MEMBERNOTFOUND, not DISP_E_UNKNOWNNAME.
  return Invoke(*dispid, flags, args);
}

void MemberTable::SetEnumeration(DispId dispid, std::vector<EnumeratedValue> values) {
  enumerations_[dispid] = std::move(values);
}

const std::vector<EnumeratedValue>* MemberTable::Enumeration(DispId dispid) const {
  const auto it = enumerations_.find(dispid);
  return it == enumerations_.end() ? nullptr : &it->second;
}

std::optional<Variant> MemberTable::PredefinedValue(DispId dispid, size_t index) const {
  const std::vector<EnumeratedValue>* values = Enumeration(dispid);
  if (values == nullptr || index >= values->size()) return std::nullopt;
  // index is a position in the list, and the number stored there may differ from it; the two agree
  // for lists built by EnumerateInOrder.
  return Variant::I2((*values)[index].value);
}

std::vector<PropertyDescription> MemberTable::Properties() const {
  std::vector<PropertyDescription> out;
  for (const MemberInfo& m : members_) {
    if (m.kind != MemberKind::kPropertyGet) continue;
    PropertyDescription d;
    d.dispid = m.dispid;
    d.name = m.name;
    d.type = m.type;
    d.read_only = Find(m.dispid, MemberKind::kPropertyPut) == nullptr;
    d.help = m.help;
    d.values = Enumeration(m.dispid);
    out.push_back(std::move(d));
  }
  // Add admits one plain get per DISPID, so no two entries compare equal and the resulting order
  // is fully determined.
  std::sort(out.begin(), out.end(),
            [](const PropertyDescription& a, const PropertyDescription& b) { return a.dispid < b.dispid; });
  return out;
}

}  // namespace platform

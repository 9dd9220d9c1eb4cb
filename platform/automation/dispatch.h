// The member table behind a dispatch interface: names, DISPIDs, declared types, and the call.
//
// A control holds one table as data. Callers find a member's DISPID by name (any case, or an
// alias) and invoke it with positional arguments in their natural order: an indexed property's
// indices come first and, on a put, the new value last. The table checks the count, coerces
// every typed argument to its declared type and hands VARIANT arguments over untouched (the
// member may fill an array or write through a reference the caller passed). An argument left
// out of an optional parameter arrives as missing, never as empty.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/errors.h"
#include "platform/automation/variant.h"

namespace platform {

using DispId = int32_t;

// Stock members keep the numbers containers know them by.
inline constexpr DispId DISPID_BACKCOLOR = -501;
inline constexpr DispId DISPID_HWND = -515;
inline constexpr DispId DISPID_ABOUTBOX = -552;

// How a caller invokes: bits that may be combined (a script reading obj.X asks for either).
using InvokeFlags = uint16_t;
inline constexpr InvokeFlags DISPATCH_METHOD = 1;
inline constexpr InvokeFlags DISPATCH_PROPERTYGET = 2;
inline constexpr InvokeFlags DISPATCH_PROPERTYPUT = 4;

enum class MemberKind { kMethod, kPropertyGet, kPropertyPut, kIndexedPropertyGet, kIndexedPropertyPut };

struct ParamInfo {
  std::string name;
  VarType type = VT_VARIANT;  // VT_BYREF | t asks for exactly that reference
  bool optional = false;      // only VARIANT parameters, and only after the required ones
};

// What a member body sees: its arguments in declared order, and where it raises errors.
class Invocation {
 public:
  size_t arg_count() const { return args_.size(); }
  // Typed parameters hold exactly their declared type; VARIANT parameters are the caller's own.
  Variant& arg(size_t index) { return *args_[index]; }
  // The new value of a put (its last argument).
  Variant& value() { return *args_.back(); }
  ErrorReporter& errors() { return errors_; }

 private:
  friend class MemberTable;
  std::vector<Variant*> args_;
  ErrorReporter errors_;
};

using MemberBody = std::function<Variant(Invocation&)>;

struct MemberInfo {
  DispId dispid = 0;
  std::string name;
  MemberKind kind = MemberKind::kMethod;
  // Arguments of a method; indices of an indexed property (get and put alike).
  std::vector<ParamInfo> params;
  // Result of a method or get (VT_VOID: none); declared type of the new value of a put.
  VarType type = VT_VOID;
  std::string value_name;  // name of a put's new value, for type information
  std::string help;
  std::vector<std::string> aliases;
  MemberBody body;
  // Type information: false while the body only raises that its road is not built yet; a
  // type name for what a VarType cannot say (a font travels as its text but is listed as one).
  bool built = true;
  std::string type_name;
};

struct InvokeResult {
  HResult hr = S_OK;
  Variant value;
  std::optional<RaisedError> error;  // with DISP_E_EXCEPTION: what the member raised
  int arg_error = -1;                // with a coercion failure: the argument's position
};

// The strings a property browser offers for a property, and the value each one stores.
struct EnumeratedValue {
  std::string text;
  int16_t value = 0;
};
// Values 0, 1, 2 ... in order of the texts.
std::vector<EnumeratedValue> EnumerateInOrder(std::initializer_list<const char*> texts);

// A property as a browser lists it.
struct PropertyDescription {
  DispId dispid = 0;
  std::string name;
  VarType type = VT_EMPTY;
  bool read_only = false;
  std::string help;
  const std::vector<EnumeratedValue>* values = nullptr;  // null: the browser edits freely
};

class MemberTable {
 public:
  // Refuses (false) an empty name or body, a (DISPID, kind) already present, a name or alias
  // that another DISPID holds, a DISPID already known under another name, and optional
  // parameters that are typed or come before required ones.
  bool Add(MemberInfo member);

  std::optional<DispId> FindByName(std::string_view name) const;
  const MemberInfo* Find(DispId dispid, MemberKind kind) const;

  InvokeResult Invoke(DispId dispid, InvokeFlags flags, std::span<Variant> args) const;
  // DISP_E_UNKNOWNNAME when no member has the name.
  InvokeResult InvokeByName(std::string_view name, InvokeFlags flags, std::span<Variant> args) const;

  // Every entry in the order added.
  const std::deque<MemberInfo>& members() const { return members_; }

  // Enumerated values of a property, for the browser.
  void SetEnumeration(DispId dispid, std::vector<EnumeratedValue> values);
  // Nothing for a DISPID without an enumeration: the caller decides then.
  const std::vector<EnumeratedValue>* Enumeration(DispId dispid) const;
  // The value stored when the string at position index is chosen.
  std::optional<Variant> PredefinedValue(DispId dispid, size_t index) const;

  // The plain (not indexed) properties, ordered by DISPID.
  std::vector<PropertyDescription> Properties() const;

 private:
  const MemberInfo* Match(DispId dispid, InvokeFlags flags) const;

  // A deque keeps entries in place if a running member adds another.
  std::deque<MemberInfo> members_;
  std::map<std::string, DispId> names_;  // lower-cased names and aliases
  std::map<DispId, std::string> dispid_names_;
  std::map<DispId, std::vector<EnumeratedValue>> enumerations_;
};

// ASCII lower case: member and property names compare without regard to case.
std::string LowerCaseName(std::string_view name);

}  // namespace platform

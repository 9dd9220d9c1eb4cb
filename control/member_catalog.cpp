/*
 * Builds the control's dispatch tables from the entries of members.inc. Load expands the entries
 * into a Catalog once, and MemberCatalog hands out that single copy. BuildMemberTable then joins
 * each member with the bodies its caller finds for it, and BuildEventInterface does the same for
 * events, which need no bodies. Types stay catalog words until CatalogVarType maps them.
 */
#include "control/member_catalog.h"

#include <cstdlib>
#include <string_view>

#include "platform/automation/control.h"

namespace krt::control {

namespace {

using platform::VarType;

// Splits a list such as "x:double,y:long?" into x of type double and y of type long, optional. The
// question mark is removed before the colon is sought, so it never ends up in the type.
std::vector<CatalogParam> ParseParams(std::string_view text) {
  std::vector<CatalogParam> out;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    CatalogParam p;
    if (!item.empty() && item.back() == '?') {
      p.optional = true;
      item.remove_suffix(1);
    }
    const size_t colon = item.find(':');
    p.name = std::string(item.substr(0, colon));
    // Without a colon, npos + 1 wraps to 0, and the whole item serves as both name and type.
    p.type = std::string(item.substr(colon + 1));
    out.push_back(std::move(p));
  }
  return out;
}

Catalog Load() {
  Catalog c;
  constexpr CatalogKind method = CatalogKind::kMethod;
  constexpr CatalogKind property = CatalogKind::kProperty;
  constexpr CatalogKind indexed = CatalogKind::kIndexed;
#define KRT_MEMBER(dispid, name, kind, params, type, help) \
  c.members.push_back(CatalogMember{dispid, name, kind, ParseParams(params), type, help, {}});
// Searches the members gathered so far, so an alias entry has to come after the member it belongs
// to.
#define KRT_ALIAS(id, alias)       \
  for (CatalogMember& m : c.members) \
    if (m.dispid == id) m.aliases.push_back(alias);
#define KRT_EVENT(dispid, name, params) c.events.push_back(CatalogEvent{dispid, name, ParseParams(params)});
#define KRT_ENUMERATION(dispid, property, ...) \
  c.enumerations.push_back(CatalogEnumeration{dispid, property, {__VA_ARGS__}});
#include "control/members.inc"
#undef KRT_MEMBER
#undef KRT_ALIAS
#undef KRT_EVENT
#undef KRT_ENUMERATION
  (void)method;
  (void)property;
  (void)indexed;
  return c;
}

platform::MemberBody NotBuiltBody(const std::string& name) {
  return [text = name + " is not built yet"](platform::Invocation& call) {
    call.errors().Raise(platform::E_NOTIMPL, text);
    return platform::Variant();
  };
}

std::vector<platform::ParamInfo> ToParams(const std::vector<CatalogParam>& params) {
  std::vector<platform::ParamInfo> out;
  for (const CatalogParam& p : params) out.push_back({p.name, CatalogVarType(p.type), p.optional});
  return out;
}

}  // namespace

const Catalog& MemberCatalog() {
  static const Catalog catalog = Load();
  return catalog;
}

VarType CatalogVarType(const std::string& type) {
  if (type == "short") return platform::VT_I2;
  if (type == "long") return platform::VT_I4;
  if (type == "double") return platform::VT_R8;
  if (type == "BOOL") return platform::VT_BOOL;
  if (type == "BSTR") return platform::VT_BSTR;
  if (type == "font") return platform::VT_DISPATCH;
  if (type == "OLE_COLOR") return platform::VT_COLOR;
  if (type == "VARIANT") return platform::VT_VARIANT;
  // "void" ends here, and so does any word not listed above.
  return platform::VT_VOID;
}

void BuildMemberTable(platform::MemberTable& table,
                      const std::function<MemberBodies(const CatalogMember&)>& find) {
  for (const CatalogMember& m : MemberCatalog().members) {
    MemberBodies bodies = find(m);
    platform::MemberInfo info;
    info.dispid = m.dispid;
    info.name = m.name;
    info.params = ToParams(m.params);
    info.type = CatalogVarType(m.type);
    info.help = m.help;
    info.aliases = m.aliases;
    // VT_DISPATCH alone does not tell that the object is a font, so the word itself is kept beside
    // it.
    info.type_name = m.type == "font" ? m.type : "";
    const bool is_property = m.kind != CatalogKind::kMethod;
    info.kind = !is_property ? platform::MemberKind::kMethod
                : m.kind == CatalogKind::kIndexed ? platform::MemberKind::kIndexedPropertyGet
                                                   : platform::MemberKind::kPropertyGet;
    info.built = static_cast<bool>(bodies.method_or_get);
    info.body = bodies.method_or_get ? bodies.method_or_get : NotBuiltBody(m.name);
    // Copied before info is moved into the table; the setter shares its DISPID, name, parameters
    // and type.
    platform::MemberInfo put = info;
    table.Add(std::move(info));
    // A property for which find gave nothing still gets a setter, one that raises E_NOTIMPL, since
    // read_only is false by default.
    if (!is_property || bodies.read_only) continue;
    put.kind = m.kind == CatalogKind::kIndexed ? platform::MemberKind::kIndexedPropertyPut
                                               : platform::MemberKind::kPropertyPut;
    put.value_name = "newValue";
    put.built = static_cast<bool>(bodies.put);
    put.body = bodies.put ? bodies.put : NotBuiltBody(m.name);
    table.Add(std::move(put));
  }
  for (const CatalogEnumeration& e : MemberCatalog().enumerations) {
    std::vector<platform::EnumeratedValue> values;
    int16_t position = 0;
    for (const std::string& s : e.strings) {
      // The position advances past a "99" string too: of four strings with the third starting
      // "99", the stored values are 0, 1, 99 and 3.
      const int16_t stored = s.rfind("99", 0) == 0 ? int16_t{99} : position;
      values.push_back({s, stored});
      ++position;
    }
    table.SetEnumeration(e.dispid, std::move(values));
  }
}

platform::EventInterface BuildEventInterface() {
  platform::EventInterface events;
  for (const CatalogEvent& e : MemberCatalog().events) events.Add({e.dispid, e.name, ToParams(e.params)});
  return events;
}

}  // namespace krt::control

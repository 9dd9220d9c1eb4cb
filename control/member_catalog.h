// The control's type information as data: every member, event and enumerated value of the
// dispatch interface, read once from members.inc.
#pragma once

#include <string>
#include <vector>

#include "platform/automation/dispatch.h"
#include "platform/automation/events.h"

namespace krt::control {

enum class CatalogKind { kMethod, kProperty, kIndexed };

struct CatalogParam {
  std::string name;
  std::string type;  // short long double BOOL BSTR OLE_COLOR font VARIANT
  bool optional = false;
};

struct CatalogMember {
  platform::DispId dispid = 0;
  std::string name;
  CatalogKind kind = CatalogKind::kMethod;
  std::vector<CatalogParam> params;  // an indexed property's indices
  std::string type;                  // result or property type; "void" for none
  std::string help;
  std::vector<std::string> aliases;
};

struct CatalogEvent {
  platform::DispId dispid = 0;
  std::string name;
  std::vector<CatalogParam> params;
};

struct CatalogEnumeration {
  platform::DispId dispid = 0;
  std::string property;
  std::vector<std::string> strings;
};

struct Catalog {
  std::vector<CatalogMember> members;  // in DISPID order, the stock members last
  std::vector<CatalogEvent> events;
  std::vector<CatalogEnumeration> enumerations;
};

const Catalog& MemberCatalog();

// The automation type of a catalog type name.
platform::VarType CatalogVarType(const std::string& type);

// A member body of a control: absent ones raise that the member is not built yet.
struct MemberBodies {
  platform::MemberBody method_or_get;
  platform::MemberBody put;
  bool read_only = false;  // a property without a setter
};

// Fills table with every catalog member, taking the bodies find gives for a name (or none), and
// sets the enumerations. Stored values of the enumerations are their positions, except that a
// string starting with "99" stores 99.
void BuildMemberTable(platform::MemberTable& table,
                      const std::function<MemberBodies(const CatalogMember&)>& find);

platform::EventInterface BuildEventInterface();

}  // namespace krt::control

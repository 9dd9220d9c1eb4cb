// The cell-library members: the library the file's settings name, its cells by index and name,
// the active cell, and cells defined step by step or from the fence. Every member binds the
// control's instance and gives -11 (an empty text) without a file.
#include <map>
#include <memory>
#include <string>

#include "control/krtcustom_ctrl.h"
#include "control/member_arguments.h"
#include "control/placement_members.h"
#include "engine/core/attached_files.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/result_codes.h"
#include "engine/dimensions/cells_and_tags.h"
#include "engine/elements/current_element.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/graphic_object.h"
#include "engine/formats/format_documents.h"
#include "engine/tools/content_trust.h"
#include "platform/automation/converters.h"
#include "platform/automation/errors.h"

namespace krt::control {

using platform::Invocation;
using platform::Variant;

namespace {

constexpr size_t kLibraryNameLimit = 127;
constexpr size_t kCellNameLimit = 63;
constexpr char kDefaultLibraryExtension[] = ".cel";
constexpr int32_t kCellNameNotGiven = -5;
constexpr char kOriginText[] = "could not obtain origin from parameter 1";
constexpr char kCellNameText[] = "could not obtain cellname from parameter 2";

InstanceRecord* Record(KrtcustomCtrl& c) { return GetInstanceRecord(c.instance_index()); }

// The library the file's settings name, or none.
CellLibrary* LibraryOf(KrtcustomCtrl& c) {
  // A missing link anywhere from record to settings to library object counts as no library, and so
  // does a library object with nothing attached to it.
  InstanceRecord* r = Record(c);
  CellLibrary* library = r && r->Settings ? r->Settings->Cells.get() : nullptr;
  return library && library->HasLibrary() ? library : nullptr;
}

std::string Text(Invocation& call, size_t index) {
  // A failed read is not reported to the caller. ReadNames calls StringArgument itself because it
  // has to tell a failed read from an empty text.
  std::string text;
  StringArgument(ArgumentAt(call, index), &text);
  return text;
}

// The library's name may come from the design file itself: writing into it is the user's own
// work only, and only inside the access policy.
int RefuseLibraryWrite(KrtcustomCtrl& c, const CellLibrary& library) {
  // Each test alone is enough to refuse. 0 means go ahead, and a caller must return any other code
  // before it changes the library.
  if (!ContentIsTrusted()) return RefuseOutsideContent(c.instance_index(), "writing cell library " + library.FileName());
  if (!AllowAttachmentName(c, library.FileName())) return kRefusedFromOutside;
  return 0;
}

}  // namespace

// A cell defined step by step passes through BeginCell, AddToCell and FinishCell of the one
// CellLibrary kept in the file's settings. The bodies hold no state between calls, so
// CellAttachLibrary in the middle swaps the object the remaining steps work on.
struct CellLibraryMembers {
  using Body = ControlBody;
  using LibraryWork = Variant (*)(KrtcustomCtrl&, Invocation&, CellLibrary&);

  // A member over the attached library: without one it gives without_library.
  static Body OnLibrary(LibraryWork work, Variant without_library = Variant::I4(kCellNoLibrary)) {
    // The library is looked up when the member runs, not when the table is built, so one static
    // table serves all controls and a library attached later is found.
    return [work, without_library](KrtcustomCtrl& c, Invocation& call) {
      CellLibrary* library = LibraryOf(c);
      return library ? work(c, call, *library) : without_library;
    };
  }

  // Both names the lookup tries must lie where a script may read.
  static Variant Attach(KrtcustomCtrl& c, Invocation& call) {
    // Cut before the check, so the name checked is the name attached. With "plan" the two names
    // checked are "plan" and "plan.cel"; a refused name answers like one not found.
    const std::string name = Text(call, 0).substr(0, kLibraryNameLimit);
    if (!AllowAttachmentName(c, name) || !AllowAttachmentName(c, name + kDefaultLibraryExtension))
      return Variant::I4(kCellLibraryNotFound);
    InstanceRecord* r = Record(c);
    if (!r->Settings) return Variant::I4(kCellLibraryNotFound);
    auto fresh = std::make_unique<CellLibrary>(c.instance_index());
    const int rc = fresh->Attach(name);
    // A name that finds no library leaves the one attached before.
    if (rc != 0) return Variant::I4(rc);
    // The settings own the library. This destroys the old one, so a CellLibrary pointer from
    // LibraryOf must not be held across an attach.
    r->Settings->Cells = std::move(fresh);
    return Variant::I4(rc);
  }

  static Variant SetActive(KrtcustomCtrl& c, Invocation& call) {
    const std::string name = Text(call, 0);
    InstanceRecord* r = Record(c);
    // In a drawing the active cell is a block, and no library takes part.
    if (r->MasterKind == kKindDwg) {
      DwgDocument* drawing = r->AttachedFiles ? r->AttachedFiles->Dwg : nullptr;
      const int rc = DwgSelectBlock(drawing, name.c_str());
      // Only these two codes reach the script; any other result of the selection is answered with
      // 0.
      return Variant::I4(rc == kDwgNoSuchBlock || rc == kServiceNotBuilt ? rc : 0);
    }
    // Not built with OnLibrary: without a library the name is dropped and the answer is still 0.
    if (CellLibrary* library = LibraryOf(c)) library->SetActiveCellName(name.c_str());
    return Variant::I4(0);
  }

  static Variant Info(Invocation& call, CellLibrary& library, bool description) {
    std::string name, text;
    // One lookup fills both texts, and the flag picks one. An index the lookup fails on gives an
    // empty text, the same answer as no library.
    if (library.GetCellText(platform::VariantToLong(ArgumentAt(call, 0)), &name, &text) != 0) return Variant::Str("");
    return Variant::Str(description ? text : name);
  }

  // Origin, name and description of a new cell, read in the order the member's arguments
  // stand; 0, or the code the member gives after raising what it could not read.
  struct CellArguments {
    Point3d origin;
    std::string name, description;
  };
  static int ReadOrigin(KrtcustomCtrl& c, Invocation& call, CellArguments* out) {
    // The span over the single origin asks for just one point, in the dimension
    // DesignPointDimension gives. The reader's code is passed on unchanged beside the raised
    // error.
    if (int rc = ReadPointArgument(c, call, 0, DesignPointDimension(c), std::span(&out->origin, 1)); rc != 0) {
      call.errors().Raise(platform::kBadArgumentError, kOriginText);
      return rc;
    }
    return 0;
  }
  static int ReadNames(Invocation& call, CellArguments* out) {
    if (!StringArgument(ArgumentAt(call, 1), &out->name)) {
      call.errors().Raise(platform::kBadArgumentError, kCellNameText);
      return kCellNameNotGiven;
    }
    out->name = out->name.substr(0, kCellNameLimit);
    // The name is required, the description is not: the result of GivenText is ignored, and Define
    // turns an empty description into a null pointer.
    GivenText(call, 2, &out->description);
    return 0;
  }

  // CellCreateStart and CellCreateFromFence: the origin is read before the library is looked
  // for, the names after.
  static Body Define(int (CellLibrary::*define)(const char*, const Point3d&, const char*)) {
    return [define](KrtcustomCtrl& c, Invocation& call) {
      CellArguments a;
      // The order decides which failure the script hears of: a bad origin with no library attached
      // gives the origin's code, a bad name with no library gives kCellNoLibrary.
      if (int rc = ReadOrigin(c, call, &a); rc != 0) return Variant::I4(rc);
      CellLibrary* library = LibraryOf(c);
      if (!library) return Variant::I4(kCellNoLibrary);
      if (int rc = ReadNames(call, &a); rc != 0) return Variant::I4(rc);
      if (int rc = RefuseLibraryWrite(c, *library); rc != 0) return Variant::I4(rc);
      const char* description = a.description.empty() ? nullptr : a.description.c_str();
      return Variant::I4((library->*define)(a.name.c_str(), a.origin, description));
    };
  }

  static Variant AddCurrentElement(KrtcustomCtrl& c, Invocation&, CellLibrary& library) {
    CurrentElement* e = FileCurrentElement(Record(c));
    if (!e || e->CheckValid() != 0) return Variant::I4(kNoValidCurrentElement);
    // A chain of this call takes the copy, and AddToCell gets that chain, not the element itself.
    // Only a negative result of the copy is a failure; a positive one goes on.
    ElementChain copy;
    if (int rc = e->CopyToNode(&copy); rc < 0) return Variant::I4(rc);
    return Variant::I4(library.AddToCell(&copy));
  }

  static Variant AddObject(KrtcustomCtrl& c, Invocation& call, CellLibrary& library) {
    // The lookup takes an unsigned handle, but VariantToLong gives a signed number. The cast
    // brings back handles above 2147483647: -1 becomes 4294967295.
    const GraphicObject* o =
        FindGraphicObject(c.instance_index(), static_cast<uint32_t>(platform::VariantToLong(ArgumentAt(call, 0))));
    if (!o) return Variant::I4(kObjectHandleInvalid);
    ElementChain copy;
    if (int rc = o->AddToCell(&copy); rc < 0) return Variant::I4(rc);
    return Variant::I4(library.AddToCell(&copy));
  }

  static MemberBodies Find(KrtcustomCtrl& c, const std::string& name) {
    // These three answer text, so BoundMember is given an empty text for them. The members of the
    // second table answer numbers and go through FindBoundMember instead.
    static const std::map<std::string, Body> texts = {
        {"CellGetActive", OnLibrary([](KrtcustomCtrl&, Invocation&, CellLibrary& l) { return Variant::Str(l.ActiveCellName()); },
                                    Variant::Str(""))},
        {"CellGetNameByIndex",
         OnLibrary([](KrtcustomCtrl&, Invocation& call, CellLibrary& l) { return Info(call, l, false); }, Variant::Str(""))},
        {"CellGetDescriptionByIndex",
         OnLibrary([](KrtcustomCtrl&, Invocation& call, CellLibrary& l) { return Info(call, l, true); }, Variant::Str(""))},
    };
    if (const auto it = texts.find(name); it != texts.end()) return BoundMember(c, Variant::Str(""), it->second);
    static const std::map<std::string, Body> methods = {
        {"CellAttachLibrary", Attach},
        {"CellSetActive", SetActive},
        {"CellGetNumberOf",
         OnLibrary([](KrtcustomCtrl&, Invocation&, CellLibrary& l) { return Variant::I4(l.GetCellCount()); },
                   Variant::I4(kCellCountNoLibrary))},
        {"CellGetIndexByName", OnLibrary([](KrtcustomCtrl&, Invocation& call, CellLibrary& l) {
           return Variant::I4(l.GetCellIndex(Text(call, 0).c_str()));
         })},
        {"CellDeleteFromLibrary", OnLibrary([](KrtcustomCtrl& k, Invocation& call, CellLibrary& l) {
           if (int rc = RefuseLibraryWrite(k, l); rc != 0) return Variant::I4(rc);
           return Variant::I4(l.DeleteCell(Text(call, 0).c_str()));
         })},
        {"CellCreateStart", Define(&CellLibrary::BeginCell)},
        {"CellCreateAddCurrentElement", OnLibrary(AddCurrentElement)},
        {"CellCreateAddObject", OnLibrary(AddObject)},
        {"CellCreateFinish", OnLibrary([](KrtcustomCtrl& k, Invocation&, CellLibrary& l) {
           // Asked again although CellCreateStart asked before: the library or the answer may have
           // changed between the two calls.
           if (int rc = RefuseLibraryWrite(k, l); rc != 0) return Variant::I4(rc);
           return Variant::I4(l.FinishCell());
         })},
        {"CellCreateFromFence", Define(&CellLibrary::CreateCellFromFence)},
    };
    return FindBoundMember(c, methods, name);
  }
};

MemberBodies CellLibraryMemberBodies(KrtcustomCtrl& control, const std::string& name) {
  return CellLibraryMembers::Find(control, name);
}

}  // namespace krt::control

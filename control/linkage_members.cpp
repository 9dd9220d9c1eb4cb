// The linkage members. The active linkage is process-wide: the members that only read or set
// its words work without a file and bind no instance; the others follow the common pattern
// (bound, -11 without a file). For a drawing the linkages live with the DWG document's current
// entity instead.
#include "control/linkage_members.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <map>
#include <string>

#include "control/krtcustom_ctrl.h"
#include "control/member_arguments.h"
#include "control/placement_members.h"
#include "engine/core/attached_files.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/linkages.h"
#include "engine/core/load_pass.h"
#include "engine/core/not_built.h"
#include "engine/core/result_codes.h"
#include "engine/elements/active_linkage.h"
#include "engine/elements/current_element.h"
#include "engine/elements/current_element_linkages.h"
#include "engine/elements/element_codes.h"
#include "engine/elements/locate_criteria.h"
#include "engine/formats/format_documents.h"
#include "engine/tools/active_settings.h"
#include "engine/tools/command_starts.h"
#include "engine/tools/settings_services.h"
#include "engine/tools/tool_engine.h"
#include "platform/automation/converters.h"

namespace krt::control {

using platform::Invocation;
using platform::Variant;

namespace {

using Words = std::array<uint16_t, kActiveLinkageWords>;

// A missing argument reads as 0, so the numbered members called without one work on number, word
// or id 0.
int32_t Long(Invocation& call, size_t index) {
  return call.arg_count() > index ? platform::VariantToLong(call.arg(index)) : 0;
}

// Picks between the two sources of linkages: the DWG document for a drawing, the active linkage
// otherwise. An instance without a record counts as not a drawing.
bool IsDrawing(KrtcustomCtrl& c) {
  const InstanceRecord* r = GetInstanceRecord(c.instance_index());
  return r && r->MasterKind == kKindDwg;
}

// Null when the instance has no record or the record has no attached file node.
DwgDocument* DrawingOf(KrtcustomCtrl& c) {
  const InstanceRecord* r = GetInstanceRecord(c.instance_index());
  return r && r->AttachedFiles ? r->AttachedFiles->Dwg : nullptr;
}

// Looked up anew on each call and possibly null. Both callers test it and answer
// kNoValidCurrentElement themselves.
CurrentElement* ElementOf(KrtcustomCtrl& c) { return FileCurrentElement(GetInstanceRecord(c.instance_index())); }

// What a decoded linkage tells.
struct Decoded {
  // Valid only after DecodeNth returned 0; the readers are run in that case alone.
  LinkageInfo info;
};
using Reader = int32_t (*)(const Decoded&);

// Linkage n of the active linkage: 0, or the decoder's code (kNoSuchLinkage).
int DecodeNth(int32_t n, Decoded* out) {
  // The members hand a nonzero code to the host in place of the value, so the code and the value
  // share one long result.
  return DecodeActiveLinkage(n, &out->info);
}

// The words of a raw text: numbers separated by commas or blanks, at most the buffer's worth.
int RawWords(const std::string& text, Words* words) {
  // The numbers are parsed as signed 16-bit values and then kept as unsigned words, so -1 is
  // stored as 65535. Passing the buffer's capacity as the limit keeps the copy below inside both
  // arrays.
  std::array<int16_t, kActiveLinkageWords> values{};
  int count = 0;
  ParseShortList(text, values.data(), &count, kActiveLinkageWords);
  std::transform(values.begin(), values.begin() + count, words->begin(),
                 [](int16_t v) { return static_cast<uint16_t>(v); });
  return count;
}

// The write refusals were told to the host as texts, and the members then answer 0; a write
// that failed without a word gives its code.
Variant Reported(int rc) {
  // Only codes that come back from the element's own write or removal pass through here. A null
  // element is answered before that, so the host does see kNoValidCurrentElement in that case.
  const bool told = rc == kNoValidCurrentElement || rc == kLinkageFileReadOnly || rc == kLinkageNotMultipleOf4;
  return Variant::I4(told ? 0 : rc);
}

// Hands the element a copy of the active linkage, which stays as it was. append is 0 for
// LinkageAttachCurrentElement and 1 for LinkageAppendCurrentElement.
Variant WriteActiveLinkage(KrtcustomCtrl& c, int append) {
  CurrentElement* e = ElementOf(c);
  if (!e) return Variant::I4(kNoValidCurrentElement);
  Words words{};
  int count = 0;
  GetActiveLinkage(words.data(), &count);
  return Reported(e->WriteLinkages(words.data(), count, append));
}

// LinkageIdentifyElement's argument: the linkage to report (0, negative or empty: 1), or "raw"
// for the raw words of linkage 1.
void IdentifyArgument(Invocation& call, int* mode, int* number) {
  *mode = kLinkageIdentifyFollow;
  *number = 1;
  const Variant& v = ArgumentAt(call, 0);
  std::string text;
  int32_t n = 0;
  if (StringArgument(v, &text)) {
    std::string lower = text;
    // The unsigned char parameter matters: tolower is undefined for the negative values a plain
    // char can hold. Lowering a copy makes "RAW" and "Raw" work too.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
    if (lower == "raw") {
      *mode = kLinkageIdentifyRaw;
      // The number stays at the 1 set at the top.
      return;
    }
    // strtol stops at the first character that is not a digit: "3abc" gives 3, while "abc" gives 0
    // and so keeps the default 1 below.
    n = static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
  } else if (call.arg_count() > 0) {
    n = platform::VariantToLong(v);
  }
  if (n > 0) *number = n;
}

}  // namespace

// Holds no state of its own: the bodies work on the process's active linkage or on the control's
// file. Find matches a name to a body. Bodies that take the control and the call go into its table
// directly, the others through a small lambda.
struct LinkageMembers {
  // The linkage text of argument 0 made the active linkage, or added to it.
  static Variant FromText(Invocation& call, int append) {
    std::string text;
    // An argument that gives no text leaves the active linkage untouched and answers with the same
    // code as a missing file.
    if (!StringArgument(ArgumentAt(call, 0), &text)) return Variant::I4(kNoFileOpen);
    return Variant::I4(ParseActiveLinkageText(text, append));
  }

  // Answers 0 for every text it could read, even when words had to be dropped for lack of room.
  static Variant FromRaw(Invocation& call, bool append) {
    std::string text;
    if (!StringArgument(ArgumentAt(call, 0), &text)) return Variant::I4(kNoFileOpen);
    Words words{};
    int count = RawWords(text, &words);
    if (!append) {
      // Replaces the whole content, and passes a count of 0 on as well, unlike the append below.
      SetActiveLinkage(words.data(), count);
      return Variant::I4(0);
    }
    // Cuts the new words to the room left. With 4 words free and 10 parsed, the first 4 are added
    // and the other 6 are dropped; with a full buffer nothing is appended.
    count = std::min(count, kActiveLinkageWords - GetActiveLinkageCount());
    if (count > 0) AppendActiveLinkage(words.data(), count);
    return Variant::I4(0);
  }

  // Removes the linkages from a copy and stores the copy only on success, so an id that is not
  // found leaves the active linkage as it was.
  static Variant Strip(Invocation& call) {
    Words words{};
    int count = 0;
    GetActiveLinkage(words.data(), &count);
    // Ids are compared as unsigned 16-bit values. A host that holds the id in a signed short may
    // pass -1 for 65535; a larger number wraps, so 65537 means id 1.
    const int id = static_cast<uint16_t>(Long(call, 0));
    if (RemoveLinkagesWithId(words.data(), &count, id) != 0) return Variant::I4(kNoLinkageOfId);
    SetActiveLinkage(words.data(), count);
    return Variant::I4(0);
  }

  static Variant Mslink(KrtcustomCtrl& c, Invocation& call) {
    if (IsDrawing(c)) {
      int32_t mslink = 0;
      // Only the number is wanted here, so the name is passed as null; LinkageGetTableName makes
      // the same call the other way round.
      const int rc = DwgGetForeignLinkage(DrawingOf(c), Long(call, 0), &mslink, nullptr);
      return Variant::I4(rc != 0 ? rc : mslink);
    }
    // For a design file the number comes from the active linkage, not from the element, so it
    // reports what was last put into that buffer.
    Decoded d;
    const int rc = DecodeNth(Long(call, 0), &d);
    return Variant::I4(rc != 0 ? rc : d.info.Mslink);
  }

  // The source follows the kind of the master file; either way the engine's result code goes to
  // the host unchanged.
  static Variant Extract(KrtcustomCtrl& c, Invocation&) {
    if (IsDrawing(c)) return Variant::I4(DwgExtractLinkages(DrawingOf(c)));
    return Variant::I4(CopyCurrentElementLinkages(c.instance_index()));
  }

  // Only starts the interactive command and returns an empty result; the element is picked later
  // by the operator. The event carries the instance and the window the command belongs to.
  static Variant Identify(KrtcustomCtrl& c, Invocation& call) {
    int mode = 0, number = 0;
    IdentifyArgument(call, &mode, &number);
    ToolEvent event;
    event.Instance = c.instance_index();
    event.Window = c.window().raw();
    StartLinkageIdentify(event, mode, number);
    return Variant();
  }

  // The size and the words of the active linkage.
  static MemberBodies Size() {
    MemberBodies b;
    // Goes out as a 16-bit value, where most linkage members answer with a long.
    b.method_or_get = [](Invocation&) { return Variant::I2(static_cast<int16_t>(GetActiveLinkageCount())); };
    b.put = [](Invocation& call) {
      // Sets the length alone; no words are passed along with it.
      SetActiveLinkageCount(platform::VariantToLong(call.value()));
      return Variant();
    };
    return b;
  }
  static bool WordIndex(Invocation& call, int32_t* index) {
    *index = Long(call, 0);
    // The limit is the capacity of the buffer and not its current length, so a host may address
    // words beyond the present size. The index kActiveLinkageWords itself is refused.
    if (*index >= 0 && *index < kActiveLinkageWords) return true;
    call.errors().RaiseSubscriptOutOfRange();
    return false;
  }
  static MemberBodies Word() {
    MemberBodies b;
    b.method_or_get = [](Invocation& call) {
      int32_t index = 0;
      // WordIndex has already raised the error; the 0 only fills the return value.
      if (!WordIndex(call, &index)) return Variant::I2(0);
      // Words go out as signed 16-bit values, so 65535 reads as -1.
      return Variant::I2(static_cast<int16_t>(GetActiveLinkageWord(index)));
    };
    b.put = [](Invocation& call) {
      int32_t index = 0;
      // With a bad index the error is raised and the value is dropped.
      if (WordIndex(call, &index)) SetActiveLinkageWord(index, platform::VariantToLong(call.value()));
      return Variant();
    };
    return b;
  }

  // The members that need no file are matched first and return plain bodies. What is left goes
  // through BoundMember or FindBoundMember, which add the binding and the file check.
  static MemberBodies Find(KrtcustomCtrl& c, const std::string& name) {
    if (name == "LinkageGetSizeOfCurrent") return Size();
    if (name == "LinkageCurrent") return Word();
    if (name == "LinkageClearCurrent") {
      MemberBodies b;
      b.method_or_get = [](Invocation&) {
        SetActiveLinkageCount(0);
        return Variant();
      };
      return b;
    }
    // The readers of one linkage of the buffer, which need no file.
    static const std::map<std::string, Reader> readers = {
        {"LinkageGetOccurrenceCurrent", [](const Decoded& d) { return d.info.Occurrence; }},
        {"LinkageGetEntityCurrent", [](const Decoded& d) { return int32_t{d.info.Entity}; }},
        {"LinkageGetReuseCurrent", [](const Decoded& d) { return int32_t{d.info.Reuse}; }},
        {"LinkageGetIdCurrent", [](const Decoded& d) { return int32_t{d.info.Id}; }},
        {"LinkageGetLengthCurrent", [](const Decoded& d) { return int32_t{d.info.Length}; }},
        {"LinkageGetAreaFillColorCurrent", [](const Decoded& d) { return int32_t{d.info.FillColour}; }},
        {"LinkageGetAssocIdCurrent", [](const Decoded& d) { return d.info.AssociationId; }},
        {"LinkageGetUDLGetStyleCurrent", [](const Decoded& d) { return d.info.LineStyle; }},
    };
    // The body keeps only the function pointer and decodes at each call, so a value follows later
    // changes of the active linkage.
    if (const auto it = readers.find(name); it != readers.end()) {
      const Reader read = it->second;
      MemberBodies b;
      b.method_or_get = [read](Invocation& call) {
        Decoded d;
        const int rc = DecodeNth(Long(call, 0), &d);
        return Variant::I4(rc != 0 ? rc : read(d));
      };
      return b;
    }
    if (name == "LinkageGetTableName" || name == "GetDataBaseName") {
      // One body serves both names, and the flag keeps them apart once the name itself is gone.
      const bool table = name == "LinkageGetTableName";
      return BoundMember(c, Variant::Str(""), [table](KrtcustomCtrl& c, Invocation& call) {
        if (!table) return Variant::Str(CopyDataBaseName());
        // A design file's linkages have no names; a drawing's come from its document.
        std::string name;
        // The return code is not used; the answer is whatever text the name holds afterwards,
        // which starts out empty.
        if (IsDrawing(c)) DwgGetForeignLinkage(DrawingOf(c), Long(call, 0), nullptr, &name);
        return Variant::Str(name);
      });
    }
    // The member has no result, so the answer without a file is empty as well instead of a code.
    if (name == "LinkageIdentifyElement") return BoundMember(c, Variant(), Identify);
    // The table is built once and shared by all controls. Its bodies therefore capture nothing and
    // take the control as a parameter; a captured reference would tie every control to the first
    // one.
    static const std::map<std::string, ControlBody> bound = {
        {"LinkageSetCurrent", [](KrtcustomCtrl&, Invocation& call) { return FromText(call, 0); }},
        {"LinkageAppendCurrent", [](KrtcustomCtrl&, Invocation& call) { return FromText(call, 1); }},
        {"LinkageSetCurrentRaw", [](KrtcustomCtrl&, Invocation& call) { return FromRaw(call, false); }},
        {"LinkageAppendCurrentRaw", [](KrtcustomCtrl&, Invocation& call) { return FromRaw(call, true); }},
        {"LinkageStripTypeCurrent", [](KrtcustomCtrl&, Invocation& call) { return Strip(call); }},
        {"LinkageGetNumberOfCurrent",
         [](KrtcustomCtrl& c, Invocation&) {
           // A drawing counts the linkages its document holds, a design file those in the active
           // linkage.
           if (IsDrawing(c)) return Variant::I4(DwgGetForeignLinkageCount(DrawingOf(c)));
           return Variant::I4(CountActiveLinkages());
         }},
        {"LinkageGetMslinkCurrent", Mslink},
        {"LinkageAttachCurrentElement", [](KrtcustomCtrl& c, Invocation&) { return WriteActiveLinkage(c, 0); }},
        {"LinkageAppendCurrentElement", [](KrtcustomCtrl& c, Invocation&) { return WriteActiveLinkage(c, 1); }},
        {"LinkageExtractCurrentElement", Extract},
        {"LinkageRemoveCurrentElement",
         [](KrtcustomCtrl& c, Invocation&) {
           // A missing element gives its code directly, but a refusal by RemoveLinkages passes
           // through Reported and may become 0.
           CurrentElement* e = ElementOf(c);
           return e ? Reported(e->RemoveLinkages()) : Variant::I4(kNoValidCurrentElement);
         }},
    };
    return FindBoundMember(c, bound, name);
  }
};

MemberBodies LinkageMemberBodies(KrtcustomCtrl& control, const std::string& name) {
  return LinkageMembers::Find(control, name);
}

}  // namespace krt::control

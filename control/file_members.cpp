// The file and file-information members: the open design's kind, extents and global origin,
// its attached files by handle, the current element's file and position, information about any
// file on disk, compressing designs and the engine's path names. Paths a script gives pass the
// control's access policy first.
#include <strings.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "control/krtcustom_ctrl.h"
#include "engine/attachments/file_probe.h"
#include "engine/core/attached_files.h"
#include "engine/core/design_extents.h"
#include "engine/core/design_writer.h"
#include "engine/core/directories.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/stream_store.h"
#include "engine/core/not_built.h"
#include "engine/core/result_codes.h"
#include "engine/core/text_util.h"
#include "engine/elements/current_element.h"
#include "engine/formats/dwg_document.h"
#include "engine/tools/redline_files.h"
#include "platform/automation/converters.h"

namespace krt::control {

namespace {

using platform::Invocation;
using platform::SafeArray;
using platform::Variant;

// The origin of UOR coordinates lies here on each axis; the file keeps its global origin
// relative to it.
constexpr double kPlaneCentre = 2147483648.0;
constexpr char kVersionText[] = "6.3.8.25 25-AUG-2003";
constexpr char kInvalidFileHandleText[] = "Invalid file handle";
constexpr char kStringArrayText[] = "Array must be of type string";
constexpr char kDoubleArrayText[] = "Array must be of type double";
constexpr char kOneDimensionalText[] = "Array must be one dimensional";
constexpr char kInfoArrayTooSmallText[] = "Array not large enough, use REDIM";

// Codes of these members.
constexpr int kCannotReadFile = -39;
constexpr int kNotRaster = -118;
constexpr int kNoGeoTransformation = -128;
constexpr int kNotDrawing = -133;
constexpr int kDrawingNotWritten = -134;
constexpr int kFixedArrayTooSmall = -110;
// Returned by GetFileInfo on success, however many fields the array took.
constexpr int kInfoResult = 5;
// These two refusals are positive, unlike the negative codes above, so a caller of GetGlobalOrigin
// has to compare with 0 rather than test the sign.
constexpr int kGlobalOriginNotDoubles = 4;
constexpr int kGlobalOriginNotOneDimensional = 6;
constexpr int kInfoFields = 5;
constexpr int kMatrixValues = 16;

// The engine's own names that a script may expand from the environment.
constexpr const char* kEngineVariables[] = {"KRTPATH",        "FONTPATH",      "QUILLAREDLINEPATH", "REDLINEPATH",
                                            "RASTERFILEPATH", "SEEDFILEPATH", "REFFILEPATH"};

// An argument that holds no string reads as an empty one, so callers cannot tell the two apart.
std::string Text(Invocation& call, size_t index) {
  const platform::Bstr* s = call.arg(index).str();
  return s ? s->ToUtf8() : "";
}

// The kind text of GetFileInfo for a probed kind and its design/cell code.
std::string KindText(int kind, int sub_kind) {
  // The cell or design code matters for the two DGN kinds alone; a DGN with neither code, like a
  // kind not listed, gives an empty text.
  const bool cell = sub_kind == kSubKindCellLibrary, design = sub_kind == kSubKindDesign;
  switch (kind) {
    case kKindDgn2d: return design ? "2D" : cell ? "CELL 2D" : "";
    case kKindDgn3d: return design ? "3D" : cell ? "CELL 3D" : "";
    case kKindDwg: return "DWG";
    case kKindIngrType24: return "CIT";
    case kKindBmp: return "BMP";
    case kKindIngrType9: return "RLE";
    case kKindJpeg: return "JPEG";
    case kKindTiff: return "TIFF";
    case kKindPcx: return "PCX";
    case kKindV8_2d: return "V8 2D";
    case kKindV8_3d: return "V8 3D";
    case kKindIngrTiled: return "TG4";
    case kKindIngrTiledSub2: return "COT";
    case kKindIngrType2: return "UCOT";
    default: return "";
  }
}

bool EqualNoCase(const std::string& a, const char* b) { return ::strcasecmp(a.c_str(), b) == 0; }

// Case is ignored but the whole name must match: fontpath passes, FONTPATH2 does not.
bool IsEngineVariable(const std::string& name) {
  for (const char* v : kEngineVariables)
    if (EqualNoCase(name, v)) return true;
  return false;
}

}  // namespace

// Each member body binds the control's instance itself where its rule says so.
struct FileMembers {
  using Body = std::function<Variant(KrtcustomCtrl&, Invocation&)>;

  // Binds first, then looks for an open file, and gives null when there is none; callers turn that
  // into kNoFileOpen, an empty text or no action. Bodies that work on the open design call it
  // before they use instance_index_.
  static InstanceRecord* Bound(KrtcustomCtrl& c) {
    c.BindInstance();
    return c.IsFileOpen(c.instance_index_) ? GetInstanceRecord(c.instance_index_) : nullptr;
  }

  // Points at the errors of the call, so a context must not outlive the invocation it was made
  // for.
  static platform::ConversionContext Context(Invocation& call, KrtcustomCtrl& c) {
    platform::ConversionContext context;
    context.errors = &call.errors();
    context.all_3d = c.props_.All3D;
    return context;
  }

  // The two corners of a range into the caller's array.
  static Variant RangeInto(KrtcustomCtrl& c, Invocation& call, int (*measure)(int, double[6])) {
    if (!Bound(c)) return Variant::I4(kNoFileOpen);
    // Zeroed because the result of measure is not looked at: a measure that writes nothing yields
    // two corners at 0.
    double range[6] = {};
    measure(c.instance_index_, range);
    const platform::Point3 corners[2] = {{range[0], range[1], range[2]}, {range[3], range[4], range[5]}};
    platform::ConversionContext context = Context(call, c);
    // Done before the conversion, so the control is given the values even when the caller's array
    // is refused.
    c.KeepDoubles(range, 6);
    return Variant::I4(platform::PointsToVariantArray(context, call.arg(0), corners));
  }

  // Writes the three origin values into the caller's array, converted from the file's relative
  // form: a stored 0 comes out as 2147483648. The file is checked first, then the element type,
  // then the dimensions, and a refusal leaves the array untouched.
  static Variant GlobalOrigin(KrtcustomCtrl& c, Invocation& call) {
    InstanceRecord* r = Bound(c);
    if (!r) return Variant::I4(kNoFileOpen);
    SafeArray* array = call.arg(0).array_target();
    if (!array || array->element_type() != platform::VT_R8) return Variant::I4(kGlobalOriginNotDoubles);
    if (array->dimensions() != 1) return Variant::I4(kGlobalOriginNotOneDimensional);
    for (size_t i = 0; i < 3; ++i) array->PutR8(i, r->Settings->GlobalOrigin[i] + kPlaneCentre);
    return Variant::I4(0);
  }

  // The getter adds the plane centre and the put subtracts it, so a value that was read can be
  // written back: writing 2147483648 stores 0. Without a file the getter gives the error code as a
  // double and the put does nothing.
  static MemberBodies OriginAxis(KrtcustomCtrl& c, size_t axis) {
    MemberBodies b;
    b.method_or_get = [&c, axis](Invocation&) {
      InstanceRecord* r = Bound(c);
      return Variant::R8(r ? r->Settings->GlobalOrigin[axis] + kPlaneCentre : static_cast<double>(kNoFileOpen));
    };
    b.put = [&c, axis](Invocation& call) {
      if (InstanceRecord* r = Bound(c)) r->Settings->GlobalOrigin[axis] = call.value().r8().value_or(0.0) - kPlaneCentre;
      return Variant();
    };
    return b;
  }

  // A member over the n-th live attached file: -11 without a file.
  static Variant ByIndex(KrtcustomCtrl& c, Invocation& call, const std::function<int(int, int)>& get) {
    if (!Bound(c)) return Variant::I4(kNoFileOpen);
    return Variant::I4(get(c.instance_index_, call.arg(0).i4().value_or(-1)));
  }

  // Reads one value of the n-th attached file. The info call both checks n and supplies writable
  // and last, so the node is fetched and dereferenced after n has been accepted; a bad n ends in
  // kNoSuchAttachedFile.
  static int NodeField(int instance, int n, const std::function<int(AttachedFileNode&, int, int32_t)>& field) {
    int writable = 0;
    int32_t last = 0;
    if (GetAttachedFileInfo(instance, n, nullptr, 0, &writable, &last) < 0) return kNoSuchAttachedFile;
    AttachedFileNode* node = nullptr;
    GetNthAttachedFile(instance, n, &node);
    return field(*node, writable, last);
  }

  static CurrentElement* ElementOf(KrtcustomCtrl& c) {
    InstanceRecord* r = Bound(c);
    return r ? FileCurrentElement(r) : nullptr;
  }

  // Probes a file on disk and fills a string array with kind, byte size, width, height and image
  // count. A refused path and an unopenable file give the same -39, while a wrong array raises a
  // script error and returns an empty result.
  static Variant FileInfo(KrtcustomCtrl& c, Invocation& call) {
    std::string name;
    // The probe uses the name AllowPath hands back, not the script's own spelling.
    if (!c.AllowPath(Text(call, 0), &name)) return Variant::I4(kCannotReadFile);
    FileTypeInfo info;
    const int kind = ProbeFileType(0, name.c_str(), &info);
    if (kind == kKindUnopenable) return Variant::I4(kCannotReadFile);
    SafeArray* array = call.arg(1).array_target();
    if (!array || array->element_type() != platform::VT_BSTR) {
      call.errors().Raise(platform::kArrayMisuseError, kStringArrayText);
      return Variant();
    }
    if (array->dimensions() != 1) {
      call.errors().Raise(platform::kArrayMisuseError, kOneDimensionalText);
      return Variant();
    }
    // Growth happens below two elements: an array of 1 becomes 2 and receives kind and byte size,
    // while an array of 3 is left as it is and receives the first three fields.
    if (array->size() < 2) {
      if (!array->is_resizable()) {
        call.errors().Raise(platform::kArrayMisuseError, kInfoArrayTooSmallText);
        return Variant();
      }
      array->Redim(static_cast<uint32_t>(array->size() * 2));
    }
    // For design kinds the width and height fields are written as 0 instead of what the probe
    // holds there.
    const bool design = IsDgnKind(kind);
    const std::string fields[kInfoFields] = {KindText(kind, info.sub_kind), std::to_string(info.byte_size),
                                             std::to_string(design ? 0 : info.width),
                                             std::to_string(design ? 0 : info.height),
                                             std::to_string(info.image_count)};
    for (size_t i = 0; i < kInfoFields && i < array->size(); ++i)
      array->PutStr(i, platform::Bstr::FromUtf8(fields[i]));
    return Variant::I4(kInfoResult);
  }

  static Variant GeoMatrix(KrtcustomCtrl& c, Invocation& call) {
    // The array is checked before the file here, unlike in FileInfo, so a wrong type or shape
    // raises its error without a path check or a probe.
    Variant& target = call.arg(1);
    SafeArray* array = target.array_target();
    if (!array || array->element_type() != platform::VT_R8) {
      call.errors().Raise(platform::kArrayMisuseError, kDoubleArrayText);
      return Variant();
    }
    if (array->dimensions() != 1) {
      call.errors().Raise(platform::kArrayMisuseError, kOneDimensionalText);
      return Variant();
    }
    std::string name;
    if (!c.AllowPath(Text(call, 0), &name)) return Variant::I4(kCannotReadFile);
    FileTypeInfo info;
    if (ProbeFileType(0, name.c_str(), &info) == kKindUnopenable) return Variant::I4(kCannotReadFile);
    double matrix[kMatrixValues];
    // The order matters: matrix is uninitialised until GeoTiffTransformation succeeds, and that is
    // asked for a TIFF with its geotiff flag set. Failing any of the three tests gives -128.
    if (info.kind != kKindTiff || !info.geotiff_flag || !GeoTiffTransformation(info.geotiff, matrix))
      return Variant::I4(kNoGeoTransformation);
    // A fixed array of 12 is refused with -110 before anything is written; a resizable one goes on
    // to the converter whatever its size.
    if (array->size() < kMatrixValues && !array->is_resizable()) return Variant::I4(kFixedArrayTooSmall);
    platform::ConversionContext context = Context(call, c);
    const int stored = platform::DoublesToVariantArray(context, target, matrix);
    return Variant::I4(stored < 0 ? stored : 0);
  }

  // Takes one of two ways: the open design is compressed through its instance, another file in
  // place on disk after the policy has passed its path.
  static Variant Compress(KrtcustomCtrl& c, Invocation& call) {
    const std::string name = Text(call, 0);
    InstanceRecord* r = Bound(c);
    // The open design is recognised however its path is spelt: compressing it on disk
    // underneath its instance would leave the instance reading a file that moved.
    const std::string canonical = FileAccessPolicy::Canonical(name);
    // The empty test is needed because two paths that both come out empty would otherwise compare
    // equal. A master file that is a work file is not matched here.
    const bool open_design =
        r && !canonical.empty() && !IsWorkFileName(r->MasterFileName) &&
        canonical == FileAccessPolicy::Canonical(r->MasterFileName);
    // The second comparison matches the DesignFile property exactly as spelt and can hold with no
    // file open, hence the check of r inside.
    if (open_design || name == c.props_.DesignFile) {
      if (!r) return Variant::I4(kNoFileOpen);
      CompressDesign(c.instance_index_);
      return Variant::I4(0);
    }
    if (!c.AllowPath(name)) return Variant::I4(kCompressCannotOpen);
    return Variant::I4(CompressFileInPlace(canonical.c_str(), 0, nullptr, nullptr, nullptr));
  }

  // Opens or creates the redline file as the file verb 5 does, under the name given when there
  // is one; a streamed design names its own redline file and the name is not used.
  static Variant RedlineOpen(KrtcustomCtrl& c, Invocation& call) {
    InstanceRecord* r = Bound(c);
    if (!r) return Variant::I4(kNoFileOpen);
    const std::string name = Text(call, 0);
    // A source that is set and is not a file URL counts as streamed: the name is then neither
    // checked nor used, path stays empty and the engine is passed null, just as for an empty name.
    const bool served = r->SourceUrl[0] && !r->SourceIsFileUrl;
    std::string path;
    if (!served && !name.empty() && !c.AllowPath(name, &path)) return Variant::I4(kRedlineOpenFailed);
    const int result = OpenOrCloseRedlineFile(c.instance_index_, 1, path.empty() ? nullptr : path.c_str());
    // Open as the host asked: the close request closes it again.
    if (result == 0) r->RedlineOpen = 1;
    if (c.window()) platform::UpdateWindow(c.window());
    return Variant::I4(result);
  }

  // type 1 DWG, 2 DXF.
  static Variant SaveDrawing(KrtcustomCtrl& c, Invocation& call, int type) {
    InstanceRecord* r = Bound(c);
    if (!r) return Variant::I4(kNoFileOpen);
    if (r->MasterKind != kKindDwg) return Variant::I4(kNotDrawing);
    std::string path;
    // -134 covers a refused path as well as a drawing the engine does not supply.
    if (!c.AllowPath(Text(call, 0), &path)) return Variant::I4(kDrawingNotWritten);
    DwgDocument* drawing = MasterDrawing(c.instance_index_);
    if (!drawing) return Variant::I4(kDrawingNotWritten);
    // The temporary from Text lives until the end of this statement, so its pointer is valid for
    // the whole of SaveAs; moving the pointer into a variable first would leave it dangling.
    return Variant::I4(drawing->SaveAs(type, path.empty() ? Text(call, 0).c_str() : path.c_str()));
  }

  // Expands a name that ends in a colon. FONTPATH becomes FONTPATH:, the name is the part before
  // the first colon, and the answer is its value after AppendBackslash plus whatever follows that
  // colon.
  static Variant Environment(Invocation& call) {
    std::string text = Text(call, 0);
    if (!text.empty() && text.back() != ':') text += ':';
    const size_t colon = text.find(':');
    const std::string name = colon == std::string::npos ? "" : text.substr(0, colon);
    const UserOptions& options = Engine().dialogs.options;
    std::string value;
    // Only the configuration list and the engine's own variables expand: any other variable
    // of the environment (a token, a password) stays out of a script's reach.
    bool known = !name.empty() && FindNameValue(options.NameList, name, &value, 0) == 1;
    if (!known && IsEngineVariable(name)) {
      // GetEnvironmentValue takes the name in value and leaves the variable's text there, which is
      // why the name is copied in first.
      value = name;
      known = GetEnvironmentValue(value);
    }
    if (known) {
      AppendBackslash(value);
      return Variant::Str(value + text.substr(colon + 1));
    }
    // Reached when the name has no value in either source. The whole text must match, so
    // REDLINEPATH:x does not get the option path, and these paths are returned without
    // AppendBackslash.
    if (EqualNoCase(text, "REDLINEPATH:")) return Variant::Str(options.RedlinePath);
    if (EqualNoCase(text, "RASTERFILEPATH:")) return Variant::Str(options.RasterFilePath);
    if (EqualNoCase(text, "SEEDFILEPATH:")) return Variant::Str(options.SeedFilePath);
    if (EqualNoCase(text, "REFFILEPATH:")) return Variant::Str(options.ReferenceSearchPath);
    // A name found nowhere comes back with its colon: ABC returns ABC:.
    return Variant::Str(text);
  }

  // The closure keeps a reference to the control and a copy of the body, so the result must not
  // outlive the control.
  static MemberBodies Method(KrtcustomCtrl& c, Body body) {
    MemberBodies b;
    b.method_or_get = [&c, body](Invocation& call) { return body(c, call); };
    return b;
  }

  static MemberBodies Find(KrtcustomCtrl& c, const std::string& name) {
    using K = KrtcustomCtrl;
    // Built on the first call and shared by all controls, so its bodies use the control passed to
    // them, and Method binds it afterwards.
    static const std::map<std::string, Body> methods = {
        {"GetFileDimension",
         [](K& c, Invocation&) {
           InstanceRecord* r = Bound(c);
           return Variant::I4(r ? r->MasterKind : kNoFileOpen);
         }},
        {"GetFileExtents", [](K& c, Invocation& call) { return RangeInto(c, call, GetDesignExtents); }},
        {"GetFileExtentsAll", [](K& c, Invocation& call) { return RangeInto(c, call, GetAllFileExtents); }},
        {"GetGlobalOrigin", GlobalOrigin},
        {"GetFileInfo", FileInfo},
        {"GeoTiffGetTmatrix", GeoMatrix},
        {"CompressDesignFile", Compress},
        {"RedLineFileOpen", RedlineOpen},
        {"FileSaveAsDxf", [](K& c, Invocation& call) { return SaveDrawing(c, call, 2); }},
        {"FileSaveAsDwg", [](K& c, Invocation& call) { return SaveDrawing(c, call, 1); }},
        {"GetKrtEnvironmentVariable", [](K&, Invocation& call) { return Environment(call); }},
        {"CellLibraryGetNameOf",
         [](K& c, Invocation&) {
           InstanceRecord* r = Bound(c);
           const CellLibrary* cells = r && r->Settings ? r->Settings->Cells.get() : nullptr;
           return Variant::Str(cells ? cells->FileName() : "");
         }},
        {"GetFileNameCurrentElement",
         [](K& c, Invocation&) {
           CurrentElement* e = ElementOf(c);
           char name[kMaxPath] = {};
           if (e) e->GetFileName(name, sizeof name);
           return Variant::Str(name);
         }},
        {"FileHandleGetNumberOf",
         [](K& c, Invocation&) {
           return Variant::I4(Bound(c) ? GetAttachedFileCount(c.instance_index_) : kNoFileOpen);
         }},
        {"FileHandleGetHandle",
         [](K& c, Invocation& call) {
           return ByIndex(c, call, [](int i, int n) { return GetAttachedFileInfo(i, n, nullptr, 0, nullptr, nullptr); });
         }},
        {"FileHandleGetFileName",
         [](K& c, Invocation& call) {
           char name[kMaxPath] = {};
           if (Bound(c)) GetAttachedFileInfo(c.instance_index_, call.arg(0).i4().value_or(-1), name, sizeof name, nullptr, nullptr);
           return Variant::Str(name);
         }},
        {"FileHandleGetLastProcessedByte",
         [](K& c, Invocation& call) {
           return ByIndex(c, call, [](int i, int n) {
             // Doubled as in GetFilePosCurrentElement: an engine value of 512 is reported as 1024.
             return NodeField(i, n, [](AttachedFileNode&, int, int32_t last) { return last * 2; });
           });
         }},
        {"FileHandleGetReadWriteStatus",
         [](K& c, Invocation& call) {
           return ByIndex(c, call, [](int i, int n) {
             return NodeField(i, n, [](AttachedFileNode&, int writable, int32_t) { return writable; });
           });
         }},
        {"FileHandleGetIndexByHandle",
         [](K& c, Invocation& call) {
           if (!Bound(c)) return Variant::I4(kNoFileOpen);
           AttachedFileNode* node = AttachedFileFromHandle(c.instance_index_, call.arg(0).i4().value_or(0));
           return Variant::I4(node ? GetAttachedFileIndex(c.instance_index_, node) : kNoSuchAttachedFile);
         }},
        {"FileHandleGetUpdateSequence",
         [](K& c, Invocation& call) { return ByIndex(c, call, GetAttachedUpdateSequence); }},
        {"FileHandleSetUpdateSequence",
         [](K& c, Invocation& call) {
           const int value = call.arg(1).i4().value_or(0);
           return ByIndex(c, call, [value](int i, int n) { return SetAttachedUpdateSequence(i, n, value); });
         }},
        {"FileHandleGetNumberOfImages",
         [](K& c, Invocation& call) { return ByIndex(c, call, GetAttachedImageCount); }},
        {"FileHandleGetImageNumber",
         [](K& c, Invocation& call) { return ByIndex(c, call, GetAttachedImageNumber); }},
        {"FileHandleSetImageNumber",
         [](K& c, Invocation& call) {
           const int value = call.arg(1).i4().value_or(0);
           return ByIndex(c, call, [value](int i, int n) { return SetAttachedImageNumber(i, n, value); });
         }},
        {"GetFileHandleCurrentElement",
         [](K& c, Invocation&) {
           CurrentElement* e = ElementOf(c);
           if (!e) return Variant::I4(kNoFileOpen);
           // 0 means a current element with no file handle, as distinct from kNoFileOpen.
           return Variant::I4(e->GetFileHandle() ? e->GetFileHandle()->Handle : 0);
         }},
        {"SetFileHandleCurrentElement",
         [](K& c, Invocation& call) {
           CurrentElement* e = ElementOf(c);
           if (!e) return Variant::I4(kNoFileOpen);
           AttachedFileNode* node = AttachedFileFromHandle(c.instance_index_, call.arg(0).i4().value_or(0));
           // Read before the change, since the answer is the handle in force before the call.
           const int32_t previous = e->GetFileHandle() ? e->GetFileHandle()->Handle : 0;
           // An unknown handle is stopped before SetFileHandle would get a null node; both
           // failures raise the same error and return an empty result.
           if (!node || e->SetFileHandle(node) != 0) {
             call.errors().Raise(platform::kBadFileHandleError, kInvalidFileHandleText);
             return Variant();
           }
           return Variant::I4(previous);
         }},
        {"GetFilePosCurrentElement",
         [](K& c, Invocation&) {
           CurrentElement* e = ElementOf(c);
           return Variant::I4(e ? e->GetFilePosition() * 2 : kNoFileOpen);
         }},
        {"SetFilePosCurrentElement",
         [](K& c, Invocation& call) {
           CurrentElement* e = ElementOf(c);
           if (!e) return Variant::I4(kNoFileOpen);
           const int32_t previous = e->GetFilePosition() * 2;
           // Halved on the way in and doubled on the way out, so an odd position loses its last
           // unit: 1025 is set as 512, which doubles back to 1024.
           e->SetFilePosition(call.arg(0).i4().value_or(0) / 2);
           return Variant::I4(previous);
         }},
    };
    if (const auto it = methods.find(name); it != methods.end()) return Method(c, it->second);
    if (name == "GlobalOriginX") return OriginAxis(c, 0);
    if (name == "GlobalOriginY") return OriginAxis(c, 1);
    if (name == "GlobalOriginZ") return OriginAxis(c, 2);
    if (name == "Version") {
      MemberBodies b;
      b.method_or_get = [](Invocation&) { return Variant::Str(kVersionText); };
      // Accepts and drops the value, so writing the property raises no error and changes nothing.
      b.put = [](Invocation&) { return Variant(); };
      return b;
    }
    return MemberBodies{};
  }
};

MemberBodies FileMemberBodies(KrtcustomCtrl& control, const std::string& name) {
  return FileMembers::Find(control, name);
}

// Lists the folders a path may lie in: that of the open design, under conditions, then those the
// site grants. The list can be empty; AllowPath adds the work directory to it.
std::vector<std::string> KrtcustomCtrl::AccessRoots(bool stored_names) {
  std::vector<std::string> roots;
  // The record itself: while a design opens, its load pass asks before the control keeps it.
  const InstanceRecord* r = GetInstanceRecord(instance_index_);
  const bool held = r && r->State != kInstanceFree && r->MasterFileName[0];
  const bool package = held && r->Streams && r->Streams->IsPackage();
  // The design's folder counts when the control's flag allows it, a named master file is held and
  // that file is not a work file. With stored_names set, the folder of a package is left out as
  // well; with it clear, a package is treated like other designs.
  if (design_folder_trusted_ && held && !IsWorkFileName(r->MasterFileName) && !(stored_names && package))
    roots.push_back(std::filesystem::path(r->MasterFileName).parent_path().string());
  if (site() != nullptr)
    for (const std::string& root : site()->GrantedRoots()) roots.push_back(root);
  return roots;
}

// Rebuilds the policy on each call, so a newly opened design or a changed grant counts from the
// next check. On refusal it fires the control's error event itself, with the path in the text, so
// callers just return their own code.
bool KrtcustomCtrl::AllowPath(const std::string& path, std::string* canonical) {
  access_policy_.Clear();
  for (const std::string& root : AccessRoots()) access_policy_.AddRoot(root);
  access_policy_.AddRoot(GetWorkDirectory());
  if (access_policy_.Allows(path, canonical)) return true;
  FireCodeAndText(kKrtError, kPlainErrorCode, kAccessDeniedText + path);
  return false;
}

}  // namespace krt::control

/*
 * Opens views on design, raster and V8 files, fits ranges into the window and converts between
 * pixels, view and design coordinates. The functions work on the instance's current ViewRecord and
 * share its rotation, ViewRange and WindowArea. OpenView takes a stored view or a raster's size
 * and sends its range through the fitting functions to SetViewArea, which gives it the window's
 * proportions and has the scales updated. ViewPixelToDesign depends on those scales and refuses
 * while they are zero. The range functions at the end turn points by the view rotation and gather
 * their bounds, with a start flag marking the first point.
 */
#include "engine/display/view_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "engine/attachments/file_probe.h"
#include "engine/attachments/raster_attachment.h"
#include "engine/core/dgn_format.h"
#include "engine/core/attached_files.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_host.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/message_format.h"
#include "engine/core/result_codes.h"
#include "engine/core/saved_views.h"
#include "engine/core/string_table.h"
#include "engine/display/display_list.h"
#include "engine/display/view_frame.h"
#include "engine/display/view_record.h"
#include "engine/elements/directions.h"
#include "engine/formats/format_documents.h"
#include "engine/geometry/element_words.h"
#include "engine/geometry/intersections.h"
#include "engine/geometry/plane_points.h"
#include "engine/geometry/rotations.h"
#include "engine/geometry/standard_views.h"
#include "engine/tools/tool_services.h"
#include "platform/window/window.h"

namespace krt {

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
// The top of the signed 32-bit range. UsableViewInfo lets the lower end go one further, to
// -2147483648.
constexpr double kLargestDesignValue = 2147483647.0;
// The fit's margin on each side: this part of the range's extent, and one unit more.
constexpr double kFitMarginDivisor = 20;

// Gives null for a missing record, an index out of range or a view slot not yet filled, so callers
// have to test the result. The instance keeps ownership.
ViewRecord* CurrentViewOf(InstanceRecord* r) {
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return nullptr;
  return r->Views[static_cast<size_t>(r->CurrentView)].get();
}

ViewRecord* CurrentViewOf(int instance) { return CurrentViewOf(GetInstanceRecord(instance)); }

// Accepts null, which lets callers ask for the kind before they have checked the record.
int FileKindOf(const InstanceRecord* r) { return r ? r->MasterKind : 0; }

// The words of the element, counted from its words-to-follow field.

void StartOrWiden(double range[6], const double p[3], int start) {
  for (int i = 0; i < 3; ++i) {
    if (start) {
      range[i] = range[i + 3] = p[i];
    } else {
      range[i] = std::min(range[i], p[i]);
      range[i + 3] = std::max(range[i + 3], p[i]);
    }
  }
}

// The bits of the corner number choose the high side: 1 for x, 2 for y, 4 for z. Corner 5 is
// therefore high x, low y, high z.
void BoxCorner(const double box[6], int corner, Point3d* p) {
  *p = {box[corner & 1 ? 3 : 0], box[corner & 2 ? 4 : 1], box[corner & 4 ? 5 : 2]};
}

// Calls widen(corner point, whether it is the first corner) for the eight corners of a box.
template <typename Widen>
void ForEachBoxCorner(const double box[6], Widen widen) {
  for (int corner = 0; corner < 8; ++corner) {
    Point3d p;
    BoxCorner(box, corner, &p);
    widen(p, corner == 0);
  }
}

// Takes a design point to view axes, about the origin and without any shift.
void ApplyRotation(const RotationMatrix& m, const Point3d& p, double out[3]) {
  for (int row = 0; row < 3; ++row)
    out[row] = m.at(row, 0) * p.x + m.at(row, 1) * p.y + m.at(row, 2) * p.z;
}

// The transpose of a rotation is its inverse, so this takes view axes back to design axes. It
// holds only for a pure rotation without scaling.
void ApplyTranspose(const RotationMatrix& m, const Point3d& p, double out[3]) {
  for (int col = 0; col < 3; ++col)
    out[col] = m.at(0, col) * p.x + m.at(1, col) * p.y + m.at(2, col) * p.z;
}

// Rotation, standard view kind, conversion, active z and depth planes of a stored view record,
// given its range.
void ApplyViewInfoGeometry(InstanceRecord* r, ViewRecord* v, const ViewInfo& info,
                           const double range[6], int kind) {
  std::copy(range, range + 6, v->ViewRange);
  RotationMatrix m;
  v->StandardViewKind = DecodeViewRotation(kind, &m, info.Rotation, nullptr);
  v->Rotation = m;
  v->Conversion = info.Conversion;
  v->DepthBack = range[5] < 0 ? (range[5] - range[2]) - range[2] : range[5];
  v->DepthFront = range[2];
  // The stored active z counts from the front plane: with the front at -100, a stored 5 gives a
  // depth of -95. DepthFront must be set first.
  v->ActiveDepth = info.ActiveZ + v->DepthFront;
  // Display depth clipping survives only in a top view.
  if (v->StandardViewKind != kViewTop) v->DisplayDepthClip = 0;
  UpdateViewDisplayDepth(r->Index);
}

// The stored flags word and level mask become the view's, and the levels the instance shows.
void ApplyViewInfoSwitches(InstanceRecord* r, ViewRecord* v, const ViewInfo& info) {
  // Only the low 16 bits come from the file: 0xABCD0012 with stored flags 0x0034 becomes
  // 0xABCD0034.
  v->Flags1 = (v->Flags1 & 0xFFFF0000u) | info.Flags;
  std::copy(info.LevelMask, info.LevelMask + 4, v->LevelMask);
  uint8_t levels[kLevelFlagCount];
  ExpandLevelMask(info.LevelMask, levels);
  // The copy is as long as LevelDisplay, which must not hold more than kLevelFlagCount entries.
  std::copy(levels, levels + r->LevelDisplay.size(), r->LevelDisplay.begin());
}

// A stored view whose window leaves the design plane or whose rotation is not a rotation (an
// entry not finite or beyond one) is not usable: every later conversion of the window to pixels
// and grid steps would start from values no design holds.
bool UsableViewInfo(const ViewInfo& info, const double range[6]) {
  // The comparisons are written negated so that a NaN, for which they are false, is rejected too.
  for (int i = 0; i < 6; ++i)
    if (!(range[i] >= -kLargestDesignValue - 1 && range[i] <= kLargestDesignValue)) return false;
  // The slack admits rounding in the stored entries: 1.0000005 passes and 1.00001 does not.
  constexpr double kLargestRotationEntry = 1.0 + 1e-6;
  RotationMatrix m;
  DecodeViewRotation(kKindDgn3d, &m, info.Rotation, nullptr);
  for (double entry : m.m)
    if (!(std::fabs(entry) <= kLargestRotationEntry)) return false;
  return std::isfinite(info.Conversion);
}

// The header's view record n (1-8), when the header element holds it whole and it is usable.
bool HeaderViewInfo(const uint16_t* header, int n, ViewInfo* info) {
  if (!header || n < 1 || n > kHeaderViewCount) return false;
  // Records lie one after another, so view 3 begins two record lengths behind the first. The
  // length check below needs the element to hold the record to its last word.
  const int first = kHeaderViewInfoWord + kViewInfoWords * (n - 1);
  if (ElementLength(header) < first + kViewInfoWords) return false;
  *info = DecodeViewInfo(header + first);
  double range[6];
  DecodeViewInfoRange(*info, range);
  // info is already filled when this returns false, so callers must go by the result and not by
  // the contents.
  return UsableViewInfo(*info, range);
}

int OpenSavedView(InstanceRecord* r, ViewRecord* v, FileBlock* record, int n, int kind) {
  char description[32] = {}, name[8] = {};
  // The position starts at -1, so a lookup that sets nothing is recognised below.
  int32_t position = -1;
  GetSavedView(r->Index, description, name, &position, n);
  if (position < 0) return kViewFileNotOpened;
  const uint16_t* element = ReadElementAtWord(position, record);
  if (!element || ElementLength(element) < kSavedViewInfoWord + kViewInfoWords)
    return kViewFileNotOpened;
  const ViewInfo info = DecodeViewInfo(element + kSavedViewInfoWord);
  double range[6];
  DecodeSavedViewRange(info, range);
  // Everything is checked before the first field of the view changes, so a failed call leaves the
  // view's geometry and switches as they were.
  if (!UsableViewInfo(info, range)) return kViewFileNotOpened;
  ApplyViewInfoGeometry(r, v, info, range, kind);
  ApplyViewInfoSwitches(r, v, info);
  // The fit comes after the geometry because it reads the rotation and standard view kind set
  // there.
  FitRangeInView(r->Index, range);
  if (v->Window) {
    platform::SetWindowText(v->Window, std::string(r->MasterFileName) + " " + name);
  }
  return 0;
}

void OpenHeaderView(InstanceRecord* r, ViewRecord* v, FileBlock* record, int n, int kind) {
  const uint16_t* header = ReadElementAtWord(0, record);
  ViewInfo info;
  // An unusable header record leaves the view as it is and reports nothing. The flags and levels
  // are not applied here; OpenView does that after the scale update.
  if (!HeaderViewInfo(header, n, &info)) return;
  double range[6];
  DecodeViewInfoRange(info, range);
  ApplyViewInfoGeometry(r, v, info, range, kind);
  std::snprintf(v->Title, sizeof v->Title, "View %d ", n);
  FitRangeInView(r->Index, range);
}

// A raster shown alone spans its pixels; the master's node keeps the size in its attachment.
void OpenRasterView(InstanceRecord* r, FileBlock* record, int kind) {
  FileTypeInfo info;
  info.kind = kind;
  // Without a loaded copy the probe gets a null pointer and a count of 0, and has the file name to
  // go by.
  const uint8_t* bytes = record->CopyLoaded() ? record->Copy() : nullptr;
  const int32_t count = bytes ? record->Length : 0;
  if (ProbeRasterDetails(r->Index, record->Name, bytes, count, &info) != 0) return;
  int32_t w = info.width, h = info.height;
  // Width and height trade places: 1000 by 600 with orientation 8 is shown as 600 by 1000.
  if (kind == kKindTiff && info.scanline_orientation == 8) std::swap(w, h);
  // An Intergraph image stored in vertical scan lines shows its lines across.
  const bool intergraph = kind == kKindIngrType24 || kind == kKindIngrType9 || kind == kKindIngrTiled ||
                          kind == kKindIngrTiledSub2 || kind == kKindIngrType2;
  if (intergraph && info.scanline_orientation >= 0 && info.scanline_orientation <= 3) std::swap(w, h);
  // SetViewArea changes this array to match the window, so the attachment below takes its size
  // from w and h instead.
  double range[6] = {0, 0, 0, static_cast<double>(w), static_cast<double>(h), 0};
  SetViewArea(r->Index, range, 0);
  AttachedFileNode* master = r->AttachedFiles;
  if (!master) return;
  // An attachment already on the node is kept and only its size renewed. A new one belongs to the
  // node, and its name loses its blanks: "my map.tif" gives "mymap.tif On Server".
  if (!master->Raster) {
    master->Raster = new RasterAttachment{};
    master->Raster->Kind = kind;
    std::string name = master->Name;
    name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
    std::snprintf(master->Raster->FileName, sizeof master->Raster->FileName, "%s On Server",
                  name.c_str());
  }
  master->Raster->Width = w;
  master->Raster->Height = h;
}

bool IsRasterKindForView(int kind) {
  switch (kind) {
    case kKindIngrType24: case kKindIngrType9: case kKindIngrTiled: case kKindIngrTiledSub2:
    case kKindIngrType2: case kKindBmp: case kKindPcx: case kKindJpeg: case kKindTiff:
      return true;
    default:
      return false;
  }
}

// Strips spaces and tabs at both ends; a text of nothing else becomes empty.
void Trim(std::string* text) {
  const size_t first = text->find_first_not_of(" \t");
  if (first == std::string::npos) {
    text->clear();
    return;
  }
  const size_t last = text->find_last_not_of(" \t");
  *text = text->substr(first, last - first + 1);
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The cast is needed because tolower is undefined for negative char values other than EOF.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

// Goes through the header's views in order and gives the first usable one whose view-on flag is
// set. View 1 is the answer for other file kinds, for a file that does not open and when no view
// is on.
int FindFirstDisplayedView(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !IsDgnKind(r->MasterKind)) return 1;
  char name[kMaxPath];
  std::snprintf(name, sizeof name, "%s", r->MasterFileName);
  FileBlock* record = nullptr;
  if (OpenFileAndGetRecord(instance, name, kFileModeReadOnly, 0, 1, &record) > kOpenNew || !record)
    return 1;
  const uint16_t* header = ReadElementAtWord(0, record);
  for (int n = 1; n <= kHeaderViewCount; ++n) {
    ViewInfo info;
    if (HeaderViewInfo(header, n, &info) && (info.Flags & view_flag::kViewOn)) return n;
  }
  return 1;
}

int OpenView(int instance, int view, int mode, int which_file) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return kViewNoInstance;
  if (r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return kViewNoInstance;
  auto& slot = r->Views[static_cast<size_t>(r->CurrentView)];
  // The view record is created on first use, so CurrentViewOf finds none until a view has been
  // opened here.
  if (!slot) slot = std::make_unique<ViewRecord>(instance, r->CurrentView);
  ViewRecord* v = slot.get();
  // The indexes are tied to the view being replaced, so they are reset before anything is read for
  // the new one.
  ResetElementIndexes(instance);

  char name[kMaxPath];
  int open_mode = 0;
  if (which_file == 0) {
    std::snprintf(name, sizeof name, "%s", r->MasterFileName);
    if (r->AttachedFiles) open_mode = r->AttachedFiles->OpenMode;
  } else {
    std::snprintf(name, sizeof name, "%s", r->RedlineFileName);
  }
  FileBlock* record = nullptr;
  if (OpenFileAndGetRecord(instance, name, open_mode, 0, 1, &record) > kOpenNew || !record)
    return kViewFileNotOpened;
  const int kind = which_file == 0 ? r->MasterKind : record->Kind;

  // A view number the header cannot hold counts as the default view.
  if (view < 1 || (mode != 1 && IsDgnKind(kind) && view > kHeaderViewCount)) view = -1;
  AttachedFileNode* master = r->AttachedFiles;
  V8File* v8 = which_file == 0 && master ? master->V8 : nullptr;
  // The default depends on the file: the first displayed view of a design file, the active view of
  // a loaded V8 file, otherwise 1. With mode 0, view 9 of a design file ends up here, while in
  // mode 1 numbers above the header's count are kept because they count saved views.
  if (view == -1) {
    if (IsDgnKind(kind)) {
      view = FindFirstDisplayedView(instance);
    } else if (kind == kKindV8_2d || kind == kKindV8_3d) {
      view = v8 ? GetV8ActiveView(v8) : 1;
    } else {
      view = 1;
    }
  }
  if (kind != kKindDwg) v->ClearDisplayList();

  if (mode == 1) {
    // A saved view returns straight away, and Opened is set only if it could be applied.
    const int saved = OpenSavedView(r, v, record, view, kind);
    if (saved == 0) v->Opened = 1;
    return saved;
  }

  if (IsDgnKind(kind)) {
    OpenHeaderView(r, v, record, view, kind);
  } else if (IsRasterKindForView(kind)) {
    OpenRasterView(r, record, kind);
  } else if ((kind == kKindV8_2d || kind == kKindV8_3d) && v8) {
    ActivateV8View(v8, view);
  }
  // The scale is brought up to date even if no stored view was usable. The header is then read
  // again for the flags and levels, which OpenHeaderView left alone.
  UpdateViewScale(r);
  if (IsDgnKind(kind)) {
    ViewInfo info;
    if (HeaderViewInfo(ReadElementAtWord(0, record), view, &info)) ApplyViewInfoSwitches(r, v, info);
  }
  v->Opened = 1;
  return 0;
}

// Widens range to the window's proportions and makes it the view's area. The caller's array is
// changed in place, so pass a copy if the original is still needed.
int SetViewArea(int instance, double range[6], int mode) {
  InstanceRecord* r = GetInstanceRecord(instance);
  ViewRecord* v = CurrentViewOf(r);
  if (!v || !range) return kViewWindowEmpty;
  NormalizeRange(range);
  const double ph = v->PixelRect[3] - v->PixelRect[1];
  const double pw = v->PixelRect[2] - v->PixelRect[0];
  // A window without width or height has no proportions, and the divisions below would be by zero.
  if (ph == 0 || pw == 0) return kViewWindowEmpty;

  const double ex = range[3] - range[0], ey = range[4] - range[1];
  // ey_matched is the height that suits the range's width, ex_matched the width that suits its
  // height. For a range of 100 by 100 in a window 200 wide and 100 high, ex_matched is 200.
  const double ey_matched = ex * ph / pw, ex_matched = ey * pw / ph;
  double high_x = 0, high_y = 0;
  // The shorter side grows and the other stays. In a window 100 wide and 200 high, a range of 100
  // by 100 becomes 100 by 200. One of 100 by 300 would be cut at 200, so its height is kept and
  // the width becomes 150.
  if (ph > pw) {
    high_y = range[1] + ey_matched;
    high_x = range[3];
    if (high_y < range[4]) {
      high_y = range[4];
      high_x = range[0] + ex_matched;
    }
  } else if (range[0] + ex_matched >= range[3]) {
    high_x = range[0] + ex_matched;
    high_y = range[4];
  } else {
    high_y = range[1] + ey_matched;
    high_x = range[3];
  }
  if (IsDgnKind(FileKindOf(r))) {
    // The high corner of a design file is pulled back to the largest coordinate, both axes giving
    // up the same amount: a high x 100 too large lowers high x and high y by 100.
    if (high_x > kLargestDesignValue) {
      const double excess = high_x - kLargestDesignValue;
      high_x -= excess;
      high_y -= excess;
    }
    if (high_y > kLargestDesignValue) {
      const double excess = high_y - kLargestDesignValue;
      high_x -= excess;
      high_y -= excess;
    }
  }
  // Mode 1 holds the top edge and lets the bottom move. If y from 0 to 100 needs a height of 200,
  // mode 1 gives -100 to 100 and the other modes 0 to 200.
  if (mode == 1) {
    range[1] = range[4] - (high_y - range[1]);
  } else {
    range[4] = high_y;
  }
  range[3] = high_x;
  // Only x and y are stored; the z entries of WindowArea stay as they were. The scale update
  // follows because the area has changed.
  v->WindowArea[0] = range[0];
  v->WindowArea[1] = range[1];
  v->WindowArea[3] = range[3];
  v->WindowArea[4] = range[4];
  v->AreaSet = 1;
  UpdateViewScale(r);
  return 0;
}

void FitViewToRange(int instance, const double range[6]) {
  InstanceRecord* r = GetInstanceRecord(instance);
  ViewRecord* v = CurrentViewOf(r);
  if (!v || !range) return;
  double fitted[6];
  std::copy(range, range + 6, fitted);
  const double* m = v->Rotation.m;
  // Only a turned 2D view needs its corners turned here; other ranges go on unchanged.
  if (FileKindOf(r) == kKindDgn2d && (m[0] != 1 || m[4] != 1)) {
    const double ax = std::trunc(range[0]), ay = std::trunc(range[1]);
    const double corners[4][2] = {
        {range[0], range[1]}, {range[3], range[1]}, {range[3], range[4]}, {range[0], range[4]}};
    for (const auto& c : corners) {
      const double dx = c[0] - ax, dy = c[1] - ay;
      const double x = ax + m[0] * dx + m[1] * dy, y = ay + m[3] * dx + m[4] * dy;
      // The bounds start from the unturned range and only grow. A range of 100 by 50 at the
      // origin, turned by 90 degrees, reaches x from -50 to 100 and y from 0 to 100.
      fitted[0] = std::min(fitted[0], x);
      fitted[1] = std::min(fitted[1], y);
      fitted[3] = std::max(fitted[3], x);
      fitted[4] = std::max(fitted[4], y);
    }
  }
  SetViewArea(instance, fitted, 0);
}

int ShowRangeWhole(int instance, const double range[6]) {
  InstanceRecord* r = GetInstanceRecord(instance);
  ViewRecord* v = CurrentViewOf(r);
  if (!v || !range) return kViewWindowEmpty;
  double shown[6];
  std::copy(range, range + 6, shown);
  NormalizeRange(shown);
  // Ink on the range's edge would touch the window's edge, or fall one pixel past it.
  const double mx = (shown[3] - shown[0]) / kFitMarginDivisor + 1;
  // An extent of 200 gets 200 / 20 + 1 = 11 on each side. The added unit keeps a range without
  // extent, such as a single point, from giving an empty area.
  const double my = (shown[4] - shown[1]) / kFitMarginDivisor + 1;
  // The middle must be taken before SetViewArea, which stretches shown to the window's
  // proportions.
  const double middle_x = (shown[0] + shown[3]) / 2, middle_y = (shown[1] + shown[4]) / 2;
  shown[0] -= mx, shown[3] += mx, shown[1] -= my, shown[4] += my;
  if (SetViewArea(instance, shown, 0) != 0) return kViewWindowEmpty;
  // SetViewArea widens the short side upwards; the fit shows the range in the middle.
  const double dx = middle_x - (v->WindowArea[0] + v->WindowArea[3]) / 2;
  const double dy = middle_y - (v->WindowArea[1] + v->WindowArea[4]) / 2;
  // Moving both edges by the same amount keeps the area's size, so the scales are not computed
  // again.
  v->WindowArea[0] += dx, v->WindowArea[3] += dx;
  v->WindowArea[1] += dy, v->WindowArea[4] += dy;
  return 0;
}

void ViewRangeOfDesignRange(InstanceRecord* record, const double range[6], double out[6]) {
  // The copy carries z through unchanged; the first turned corner then replaces x and y, and the
  // others widen them.
  std::copy(range, range + 6, out);
  const double corners[4][2] = {
      {range[0], range[1]}, {range[3], range[1]}, {range[3], range[4]}, {range[0], range[4]}};
  for (int k = 0; k < 4; ++k) {
    Point3d p = {corners[k][0], corners[k][1], 0};
    ApplyViewRotation(record, &p);
    if (k == 0 || p.x < out[0]) out[0] = p.x;
    if (k == 0 || p.y < out[1]) out[1] = p.y;
    if (k == 0 || p.x > out[3]) out[3] = p.x;
    if (k == 0 || p.y > out[4]) out[4] = p.y;
  }
}

void FitRangeInView(int instance, const double range[6]) {
  InstanceRecord* r = GetInstanceRecord(instance);
  ViewRecord* v = CurrentViewOf(r);
  if (!v || !range) return;
  // Unturned views and 2D files need no turned box. The range is copied because SetViewArea writes
  // into its argument.
  if (v->StandardViewKind == 0 || FileKindOf(r) == kKindDgn2d) {
    double placed[6];
    std::copy(range, range + 6, placed);
    SetViewArea(instance, placed, 0);
    return;
  }
  // The box takes the range's own depth: its z extent, not a copy of its y extent.
  const double box[6] = {0, 0, 0, range[3] - range[0], range[4] - range[1], range[5] - range[2]};
  double turned[6];
  // Only the extents of the turned box matter, so it starts at the origin. A box of 100 by 50 by
  // 20, seen so that design z points up, measures 100 by 20 by 50 in the view.
  ViewRangeOfBox(instance, box, turned);
  const double bx = turned[3] - turned[0], by = turned[4] - turned[1], bz = turned[5] - turned[2];
  double o[3];
  // The range's low corner is turned as well and becomes the place from which the turned extents
  // are laid off.
  ApplyRotation(v->Rotation, {range[0], range[1], range[2]}, o);
  const double fitted[6] = {o[0], o[1], o[2], o[0] + bx, o[1] + by, o[2] + bz};
  FitViewToRange(instance, fitted);
}

void ApplyViewRotation(InstanceRecord* record, Point3d* p) {
  ViewRecord* v = CurrentViewOf(record);
  if (!v || !p || v->StandardViewKind == 0) return;
  const double* m = v->Rotation.m;
  // The pivot is the low corner of ViewRange and not the origin, so the result depends on
  // ViewRange being current. z comes back as 0, except in an unturned view, which returns the
  // point untouched.
  const double cx = v->ViewRange[0], cy = v->ViewRange[1];
  const double dx = p->x - cx, dy = p->y - cy;
  *p = {cx + m[0] * dx + m[1] * dy, cy + m[3] * dx + m[4] * dy, 0};
}

// Reverses ApplyViewRotation for 2D files and leaves points of other kinds alone. Changing the
// signs of m[1] and m[3] inverts the turn only where they are opposite, as in a plane rotation: at
// 90 degrees an offset (10, 0) goes to (0, 10) and comes back as (10, 0).
void UndoViewRotation(InstanceRecord* record, Point3d* p) {
  ViewRecord* v = CurrentViewOf(record);
  if (!v || !p || FileKindOf(record) != kKindDgn2d || v->StandardViewKind == 0) return;
  const double* m = v->Rotation.m;
  const double cx = v->ViewRange[0], cy = v->ViewRange[1];
  const double dx = p->x - cx, dy = p->y - cy;
  *p = {cx + m[0] * dx - m[1] * dy, cy - m[3] * dx + m[4] * dy, 0};
}

double GetViewRotationAngle(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  ViewRecord* v = CurrentViewOf(r);
  if (!v) return 0;
  RotationMatrix m = v->Rotation;
  // A 2D matrix may have no z entry; the copy gets a 1 there so that the angles come from a
  // complete rotation. The view's own matrix is not changed.
  if (FileKindOf(r) == kKindDgn2d && m.m[8] == 0) m.m[8] = 1.0;
  double ax = 0, ay = 0, az = 0;
  GetRotationAngles(m, &ax, &ay, &az);
  return az;
}

// Turns the view by a degrees on top of its present angle, keeping the design point at the
// window's centre in place. A 3D design file is refused, and an angle that is not finite changes
// nothing.
int RotateViewByAngle(int instance, double a) {
  InstanceRecord* r = GetInstanceRecord(instance);
  ViewRecord* v = CurrentViewOf(r);
  if (FileKindOf(r) == kKindDgn3d) return kViewRotationRefused;
  if (!v || !std::isfinite(a)) return 0;
  // Any angle a caller gives is brought into one turn first.
  a = std::fmod(a, 360.0);
  NormalizeAngle360(&a);
  const double old = GetViewRotationAngle(instance);
  double turned = old + a;
  NormalizeAngle360(&turned);
  const double t = turned / kDegreesPerRadian;
  v->Rotation.m[0] = std::cos(t);
  v->Rotation.m[1] = -std::sin(t);
  v->Rotation.m[3] = std::sin(t);
  v->Rotation.m[4] = std::cos(t);
  // The kind has to follow the matrix, since ApplyViewRotation and its reverse do nothing while it
  // is 0.
  v->StandardViewKind = GetStandardViewName(v->Rotation, nullptr);

  // The present window becomes the range whose low corner is the pivot of the view rotation. That
  // corner must move with the angle, or the picture would swing about it and not about the centre.
  std::copy(v->WindowArea, v->WindowArea + 6, v->ViewRange);
  const Point3d low = {v->ViewRange[0], v->ViewRange[1], 0};
  const double ex = v->ViewRange[3] - v->ViewRange[0], ey = v->ViewRange[4] - v->ViewRange[1];
  const Point3d centre = {low.x + ex / 2, low.y + ey / 2, 0};
  double phi = VectorAngleDegrees(centre.x, centre.y, low.x, low.y);
  const double dist = std::hypot(low.x - centre.x, low.y - centre.y);
  Point3d moved;
  // This is the design point under the window's centre: the old turn is undone about the low
  // corner.
  RotatePointAbout2d(low, centre, &moved, -old);
  phi -= old;
  NormalizeAngle360(&phi);
  phi -= a;
  NormalizeAngle360(&phi);
  Point3d new_low;
  // The new low corner lies at the old distance from that point, in the direction turned back by
  // the new total angle. Going from 0 to 90 degrees with a window from (0,0) to (100,100), the
  // direction changes from 225 to 135 and the corner lands on (0,100).
  PolarPoint2d(moved, &new_low, phi, dist);
  v->ViewRange[0] = new_low.x;
  v->ViewRange[1] = new_low.y;
  v->ViewRange[3] = new_low.x + ex;
  v->ViewRange[4] = new_low.y + ey;
  // The extents are unchanged, so the scale still holds, but the indexes were made for the old
  // turn and are reset.
  std::copy(v->ViewRange, v->ViewRange + 6, v->WindowArea);
  ResetElementIndexes(instance);
  return 0;
}

int ViewPixelToDesign(InstanceRecord* record, double px, double py) {
  ViewRecord* v = CurrentViewOf(record);
  if (!v) return kViewNotPlaced;
  // The inverse of the projection, through the same scales and from the window's top edge; a
  // view without scales has no window area placed.
  if (v->XScale == 0 || v->YScale == 0) return kViewNotPlaced;
  // Pixel y runs downward, hence the subtraction from the top edge. At a scale of 2 with left edge
  // 100 and top edge 200, pixel (50, 50) is (125, 175). The answer goes into the record's
  // CursorPoint, which a failed call leaves alone.
  Point3d p = {v->WindowArea[0] + px / v->XScale, v->WindowArea[4] - py / v->YScale, 0};
  record->CursorPoint = {p.x, p.y, p.z};
  const int kind = FileKindOf(record);
  if (kind == kKindDgn3d || kind == kKindV8_3d) {
    double design[3];
    // 3D points are turned back to design axes here; a turned 2D view needs UndoViewRotation
    // afterwards. In a top view a pixel says nothing about depth, so the active depth is used.
    ApplyTranspose(v->Rotation, p, design);
    if (v->StandardViewKind == kViewTop) design[2] = v->ActiveDepth;
    record->CursorPoint = {design[0], design[1], design[2]};
  }
  return 0;
}

int AttachSavedView(int instance, const char* name) {
  std::string wanted = name ? name : "";
  Trim(&wanted);
  int32_t count = 0;
  // Asked for number 0, the lookup puts the number of saved views in the place of the position.
  GetSavedView(instance, nullptr, nullptr, &count, 0);
  for (int n = 1; n <= count; ++n) {
    char description[32] = {}, saved[8] = {};
    int32_t position = -1;
    GetSavedView(instance, description, saved, &position, n);
    std::string candidate = saved;
    Trim(&candidate);
    // Both names are trimmed and case is ignored, so " plan " finds "PLAN". The first match is
    // taken.
    if (SameIgnoringCase(candidate, wanted)) {
      OpenView(instance, n, 1, 0);
      return 0;
    }
  }
  HostReportError(instance, kErrorCodeNoSuchSavedView,
                  FormatString(LoadResourceString(kStrNoSuchSavedView), wanted.c_str()));
  return kSavedViewNotFound;
}

// Turns x and y about the origin, not about ViewRange's low corner as ApplyViewRotation does, and
// passes z through.
void WidenRangeByViewPoint2d(int instance, const Point3d& p, double range[6], int start) {
  ViewRecord* v = CurrentViewOf(instance);
  const RotationMatrix m = v ? v->Rotation : RotationMatrix{};
  const double q[3] = {m.m[0] * p.x + m.m[1] * p.y, m.m[3] * p.x + m.m[4] * p.y, p.z};
  StartOrWiden(range, q, start);
}

void WidenRangeByViewPoint3d(int instance, const Point3d& p, double range[6], int start) {
  ViewRecord* v = CurrentViewOf(instance);
  double q[3];
  ApplyRotation(v ? v->Rotation : RotationMatrix{}, p, q);
  StartOrWiden(range, q, start);
}

void ViewRangeOfBox(int instance, const double box[6], double range[6]) {
  // The first corner starts the range, so its earlier contents do not matter.
  ForEachBoxCorner(box, [&](const Point3d& p, bool first) {
    WidenRangeByViewPoint3d(instance, p, range, first);
  });
}

void WidenRangeByViewBox(int instance, const double box[6], double range[6]) {
  // No corner starts the range, so it must already hold valid bounds, for example from
  // ViewRangeOfBox.
  ForEachBoxCorner(box, [&](const Point3d& p, bool) {
    WidenRangeByViewPoint3d(instance, p, range, 0);
  });
}

// rect holds low x, low y, high x, high y. Its corners are taken at z = 0, so the resulting z
// range is 0 to 0.
void ViewRangeOfRectangle(int instance, const double rect[4], double range[6]) {
  const Point3d corners[4] = {
      {rect[0], rect[1], 0}, {rect[2], rect[1], 0}, {rect[2], rect[3], 0}, {rect[0], rect[3], 0}};
  for (int i = 0; i < 4; ++i) WidenRangeByViewPoint2d(instance, corners[i], range, i == 0);
}

void WidenRangeByDesignPoint(int instance, const Point3d& p, double range[6], int start) {
  ViewRecord* v = CurrentViewOf(instance);
  double q[3];
  ApplyTranspose(v ? v->Rotation : RotationMatrix{}, p, q);
  StartOrWiden(range, q, start);
}

// The result bounds the turned box and can exceed it. A square of side 10 turned by 45 degrees has
// bounds of 14.14, and turning those bounds back gives 20, so a round trip does not restore the
// box.
void DesignRangeOfViewBox(int instance, const double box[6], double range[6]) {
  ForEachBoxCorner(box, [&](const Point3d& p, bool first) {
    WidenRangeByDesignPoint(instance, p, range, first);
  });
}

void GetViewRotation(int instance, RotationMatrix* matrix) {
  ViewRecord* v = CurrentViewOf(instance);
  *matrix = v ? v->Rotation : RotationMatrix{};
}

int GetViewStoredRange(int instance, double range[6]) {
  ViewRecord* v = CurrentViewOf(instance);
  // A view never opened on a file has no range yet; culling by its zeros would hide everything.
  if (!v || std::all_of(v->ViewRange, v->ViewRange + 6, [](double d) { return d == 0; }))
    return -1;
  std::copy(v->ViewRange, v->ViewRange + 6, range);
  return 0;
}

int GetViewWindowCorners(int instance, Point3d corners[4]) {
  InstanceRecord* r = GetInstanceRecord(instance);
  ViewRecord* v = CurrentViewOf(r);
  if (!v) return -1;
  // While a list records, the view's scale is the recording's, finer than the window's pixels
  // by the list's factor: so are the corner pixels. The recording keeps what lies within a
  // margin of the window too, so that an element just outside whose width reaches in (a line
  // weight, a node marker) is in the list as it is in the picture.
  constexpr double kRecordingMargin = 32;  // window pixels
  const bool recording = v->MagnifiedRecording && v->Display && v->Display->Factor() > 0;
  // With a factor of 4 and a window 800 pixels wide, w is 3200 and m is 128, so the corners lie at
  // x = -128 and 3328.
  const double fine = recording ? v->Display->Factor() : 1.0, m = recording ? kRecordingMargin * fine : 0;
  const double w = (v->PixelRect[2] - v->PixelRect[0]) * fine, h = (v->PixelRect[3] - v->PixelRect[1]) * fine;
  const double pixels[4][2] = {{-m, -m}, {w + m, h + m}, {w + m, -m}, {-m, h + m}};
  // ViewPixelToDesign answers through CursorPoint, so the user's cursor position is kept here and
  // put back on both ways out.
  const auto kept = r->CursorPoint;
  for (int i = 0; i < 4; ++i) {
    if (ViewPixelToDesign(r, pixels[i][0], pixels[i][1]) != 0) {
      r->CursorPoint = kept;
      return -1;
    }
    Point3d p = {r->CursorPoint[0], r->CursorPoint[1], r->CursorPoint[2]};
    UndoViewRotation(r, &p);
    corners[i] = p;
  }
  r->CursorPoint = kept;
  return 0;
}

}  // namespace krt

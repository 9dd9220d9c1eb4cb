/*
 * Keeps the display switches of an instance and hands them to drawing code as plain numbers. Type,
 * level and raster option switches are bytes in the instance record, while the attribute flags,
 * update request, device context and window belong to its current view. Each call looks the record
 * or view up again from the instance number, so no pointer is kept between calls. Changing a
 * switch or flag also invalidates the file's views, whereas the update request is merely stored
 * for a later reader.
 */
#include "engine/core/view_switches.h"

#include "engine/core/dgn_format.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/result_codes.h"
#include "engine/display/display_services.h"

namespace krt {
namespace {

// These types have no curve switch of their own: SetElementTypeDisplay writes the B-spline curve's
// value to them as well.
constexpr int kBsplineComponentTypes[] = {element_type::kBsplinePole, element_type::kBsplineSurface,
                                          element_type::kBsplineBoundary, element_type::kBsplineKnot,
                                          element_type::kBsplineWeight};

// The common gate of the view functions: null without an instance, with a view number out of range
// or with an empty view slot. Each caller picks its own answer for that case.
ViewRecord* CurrentView(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return nullptr;
  return r->Views[r->CurrentView].get();
}

// Word 1 is Flags1; any other number selects Flags2, so a flag must be passed with the word its
// bit belongs to.
uint32_t* FlagWord(ViewRecord* v, int word) { return word == 1 ? &v->Flags1 : &v->Flags2; }

// without_view lets a caller tell a missing view from a cleared bit, where the getter passes -1
// instead of 0.
int GetFlag(int instance, int word, uint32_t bit, int without_view) {
  ViewRecord* v = CurrentView(instance);
  if (!v) return without_view;
  return (*FlagWord(v, word) & bit) ? 1 : 0;
}

// Only the lowest bit of on counts: 1 and -1 set the flag, 0 and 2 clear it.
void SetFlag(int instance, int word, uint32_t bit, int on) {
  ViewRecord* v = CurrentView(instance);
  if (!v) return;
  uint32_t* flags = FlagWord(v, word);
  *flags = (on & 1) ? (*flags | bit) : (*flags & ~bit);
  InvalidateFileViews(instance);
}

int ToggleFlag(int instance, int word, uint32_t bit, int without_view) {
  ViewRecord* v = CurrentView(instance);
  if (!v) return without_view;
  InvalidateFileViews(instance);
  uint32_t* flags = FlagWord(v, word);
  // The state is read before the flip, since the caller is given the former one.
  int was = (*flags & bit) ? 1 : 0;
  *flags ^= bit;
  return was;
}

// Bounds-checks the index before writing, so bytes must point to at least count entries. The value
// is kept as a byte, not reduced to 0 or 1: 5 stays 5, and 256 is stored as 0.
int SetByte(int instance, uint8_t* bytes, int count, int index, int value) {
  if (index < 0 || index >= count) return kTypeNotHandled;
  bytes[index] = static_cast<uint8_t>(value);
  InvalidateFileViews(instance);
  return 0;
}

}  // namespace

// Any nonzero on is stored as 1. Switching the curve or raster header overwrites the switches of
// its component types, so a component that is to differ must be set afterwards.
int SetElementTypeDisplay(int instance, int type, int on) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return kNoInstance;
  if (type < 0 || type >= kElementTypes) return kTypeNotHandled;
  uint8_t value = on ? 1 : 0;
  r->TypeDisplay[type] = value;
  if (type == element_type::kBsplineCurve)
    for (int t : kBsplineComponentTypes) r->TypeDisplay[t] = value;
  if (type == element_type::kRasterHeader) r->TypeDisplay[element_type::kRasterComponent] = value;
  InvalidateFileViews(instance);
  return 0;
}

// A missing instance or a type out of range gives 0, the same as a type switched off.
int GetElementTypeDisplay(int instance, int type) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || type < 0 || type >= kElementTypes) return 0;
  return r->TypeDisplay[type] ? 1 : 0;
}

int SetLevelDisplay(int instance, int level, int on) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return kNoInstance;
  return SetByte(instance, r->LevelDisplay.data(), kLevels, level, on);
}

// Gives the stored byte as it is, so a level set with 5 reads back as 5.
int GetLevelDisplay(int instance, int level) {
  InstanceRecord* r = GetInstanceRecord(instance);
  return r && level >= 0 && level < kLevels ? r->LevelDisplay[level] : 0;
}

int GetLevelUsed(int instance, int level) {
  InstanceRecord* r = GetInstanceRecord(instance);
  return r && level >= 0 && level < kLevels ? r->LevelUsed[level] : 0;
}

int SetDisplayOption(int instance, int option, int value) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return kNoInstance;
  return SetByte(instance, r->DisplayOptions.data(), kDisplayOptions, option, value);
}

int GetDisplayOption(int instance, int option) {
  InstanceRecord* r = GetInstanceRecord(instance);
  return r && option >= 0 && option < kDisplayOptions ? r->DisplayOptions[option] : 0;
}

// The flags from weights to area fill are kept in word 1, user line styles and tag text in word 2.
// A setter and its getter must name the same word and bit.
int GetViewWeight(int i) { return GetFlag(i, 1, view_flag::kWeights, 0); }
void SetViewWeight(int i, int on) { SetFlag(i, 1, view_flag::kWeights, on); }
int GetViewTextNode(int i) { return GetFlag(i, 1, view_flag::kTextNodes, 0); }
void SetViewTextNode(int i, int on) { SetFlag(i, 1, view_flag::kTextNodes, on); }
int GetViewGrid(int i) { return GetFlag(i, 1, view_flag::kGrid, 0); }
void SetViewGrid(int i, int on) { SetFlag(i, 1, view_flag::kGrid, on); }
int GetViewLevelSymbology(int i) { return GetFlag(i, 1, view_flag::kLevelSymbology, 0); }
void SetViewLevelSymbology(int i, int on) { SetFlag(i, 1, view_flag::kLevelSymbology, on); }
int GetViewAreaFill(int i) { return GetFlag(i, 1, view_flag::kAreaFill, -1); }
void SetViewAreaFill(int i, int on) { SetFlag(i, 1, view_flag::kAreaFill, on); }
int GetViewUDL(int i) { return GetFlag(i, 2, view_flag::kUserLineStyles, -1); }
void SetViewUDL(int i, int on) { SetFlag(i, 2, view_flag::kUserLineStyles, on); }
int GetViewTagText(int i) { return GetFlag(i, 2, view_flag::kTagText, -1); }
void SetViewTagText(int i, int on) { SetFlag(i, 2, view_flag::kTagText, on); }
int ToggleViewWeight(int i) { return ToggleFlag(i, 1, view_flag::kWeights, 0); }
int ToggleViewAreaFill(int i) { return ToggleFlag(i, 1, view_flag::kAreaFill, -1); }

// Both special codes are turned into a full redraw before the pending request is compared, so they
// are never stored themselves.
void RequestViewUpdate(int instance, int code) {
  ViewRecord* v = CurrentView(instance);
  if (!v) return;
  if (code == kUpdateInvalidate) {
    InvalidateFileViews(instance);
    code = kUpdateFullRedraw;
  } else if (code == kUpdateRedrawAll) {
    code = kUpdateFullRedraw;
  }
  // Only code 2 gives way to a pending full redraw. Any other code replaces the request, so 0
  // clears it.
  if (v->UpdateRequest == kUpdateFullRedraw && code == 2) return;
  v->UpdateRequest = code;
}

int GetViewUpdateRequest(int instance) {
  ViewRecord* v = CurrentView(instance);
  return v ? v->UpdateRequest : 0;
}

// Without a view *out keeps its old value, so the caller should set it beforehand.
void GetViewDC(int instance, platform::DeviceContext** out) {
  ViewRecord* v = CurrentView(instance);
  if (v && out) *out = v->DeviceContext;
}

void SetViewDC(int instance, platform::DeviceContext* dc) {
  if (ViewRecord* v = CurrentView(instance)) v->DeviceContext = dc;
}

void GetViewWindow(int instance, platform::Window* out) {
  ViewRecord* v = CurrentView(instance);
  if (v && out) *out = v->Window;
}

void ScaleByViewFactors(int instance, double* x, double* y) {
  ViewRecord* v = CurrentView(instance);
  if (!v) return;
  if (x) *x *= v->XScale;
  if (y) *y *= v->YScale;
}

// With 10 subunits per master unit and 100 UORs per subunit, a length of 2500 gives 2500 / 1000 =
// 2.5.
double UorsToMasterUnits(int instance, double length) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Settings || r->MasterKind == kKindDwg) return length;
  double per_master = r->Settings->SubUnitsPerMaster * r->Settings->UorsPerSubUnit;
  // Units not read yet would divide by zero; the length is then left as it is.
  return per_master > 0 ? length / per_master : length;
}

}  // namespace krt

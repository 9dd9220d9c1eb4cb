// The control a container embeds: one engine instance per object, its persisted properties and
// the members of its dispatch interface.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/tools/tool_services.h"
#include "control/member_catalog.h"
#include "platform/automation/control.h"

namespace krt {
struct InstanceRecord;
}

namespace krt::control {

// The control's persisted properties, with the defaults of a reset.
struct PersistedProperties {
  std::string SRC;
  int16_t DesignFileFunction = 0;
  int16_t ClipBoard = 0;
  int16_t Edit = 0;
  int16_t Fence = 0;
  int16_t Measure = 0;
  int16_t KrtDialogs = 0;
  int16_t Place = 0;
  int16_t Undo = 0;
  int16_t Zoom = 0;
  int16_t ViewNum = 0;
  bool ScrollBars = true;
  std::string DesignFile;
  bool SearchFitElement = true;
  bool SearchReferenceFiles = true;
  bool SearchCaseSensitive = false;
  bool SearchTextWildCard = true;
  bool DisableUpdates = false;
  bool DisableWrite = false;
  bool DisableUndo = false;
  bool ActiveDisplayDepthDisable = false;
  bool ReferenceFileClipDisable = false;
  bool All3D = false;
  bool PlaceRepeatMode = true;
  double SearchZoomFactor = 1.0;
  int32_t ScrollLine = 3;
  int32_t ScrollPage = 15;
  int32_t FenceLock = 0;
  int32_t FenceOperation = 0;
  int32_t SnapLock = 0;
  int16_t RightButtonDoubleClickAction = 0;
  double FitZoomFactor = 2.0;
  bool CellUseShared = false;
  double LineStyleScaleFactor = 0.0;
  bool DisablePopUpErrorMessages = false;
  uint32_t TransparentColor = 0xFFFFFFFFu;
  double RasterPixelFactor = 1.0;
  int16_t MouseOverEvent = 0;
  uint32_t GridColor = 0xFFFFFF;
  bool MouseOverDisableOnLocate = true;
  int16_t MousePointer = 0;
  platform::FontDescription PrintLabelFont = DefaultPrintLabelFont();
  std::string PrintLabel;
  int32_t PrintHeight = 0;
  int32_t PrintWidth = 0;
  bool PrintAlwaysBlack = false;
  bool PrintCutLines = false;
  bool PrintPageNumbers = false;
  bool PrintWhiteAsBlack = false;
  int16_t PrintPosition = 0;
  int32_t MouseDownTime = 100;

  static platform::FontDescription DefaultPrintLabelFont() {
    return platform::FontDescription{"MS Sans Serif", 12, 700, 0, false, false, false};
  }
};

inline constexpr uint32_t kPropertyVersion = 0x10000;
// What GetDoubleArrayElement answers outside the buffer.
inline constexpr double kIndexOutsideBuffer = -142.0;
inline constexpr size_t kDoubleArrayCapacity = 8000;
inline constexpr int32_t kNoFileOpen = -11;
inline constexpr uint32_t kControlTimer = 22;

class KrtcustomCtrl : public platform::ControlBase {
 public:
  explicit KrtcustomCtrl(platform::ModuleLock* lock);
  ~KrtcustomCtrl() override;

  int instance_index() const { return instance_index_; }
  const PersistedProperties& properties() const { return props_; }
  platform::HResult ResetState() override;

  // Binds the control's instance before a member works: it becomes the engine's current one
  // and, with a file open, its current view draws into the control window.
  void BindInstance();
  // 1 when the slot holds an open file.
  int IsFileOpen(int index);

  // Keeps a copy of the last coordinates handed out through a VARIANT array; at most the
  // buffer's capacity is kept.
  void KeepDoubles(const double* values, size_t count);
  const std::string& cache_file_name() const { return cache_file_name_; }
  int32_t double_array_count() const { return static_cast<int32_t>(double_count_); }
  double DoubleArrayElement(int32_t index) const;

 protected:
  void DoPropExchange(platform::PropertyExchange& exchange) override;
  void BeforeInvoke() override;
  void AfterInvoke(platform::InvokeResult& result) override;

 private:
  friend struct CoreMembers;
  void ExchangeProperties(platform::PropertyExchange& exchange);
  void CopySettingsIntoEngine();
  void DownloadSource();
  void SetZoom(int16_t value);
  // The bodies this control gives a member of the catalog; none for a member not built yet.
  MemberBodies BodiesFor(const CatalogMember& member);

  platform::MemberTable table_;
  PersistedProperties props_;
  int instance_index_ = 0;
  krt::InstanceRecord* instance_ = nullptr;
  ToolEvent event_;
  // The control window as the engine's views hold it.
  platform::Window view_window_;
  bool view_pattern_ = false;
  bool timer_started_ = false;
  bool on_load_done_ = false;
  std::string cache_file_name_;
  std::unique_ptr<double[]> double_array_;
  size_t double_count_ = 0;
  // Whether the exchange running now loads (steps after it) or resets.
  bool resetting_ = false;
};

}  // namespace krt::control

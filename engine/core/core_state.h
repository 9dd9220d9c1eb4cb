#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/file_block.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/time_text.h"
#include "engine/core/tool_tip_window.h"

namespace krt {

inline constexpr int kExaminedElementWords = 779;
inline constexpr int kLocateTypes = 128;
inline constexpr int kElementBufferCount = 12;
inline constexpr int kElementBufferBytes = 2800;
inline constexpr int kTokenBufferCount = 6;
inline constexpr int kTokenBufferBytes = 2000;

// What the display code reads of the operating system: this engine always reports a current
// NT-family system.
struct OsVersionFlags {
  int32_t Nt351OrOlder = 0;
  int32_t PlatformId = 2;
  int32_t NtAbove4 = 1;
  int32_t Windows9x = 0;  // 95 or 98 on that platform
};

struct ElementBuffer {
  int32_t Capacity = 0;  // bytes
  std::unique_ptr<uint8_t[]> Bytes;
};

// What the drawing kit's host services keep: the instance of the drawing opened, shown or
// reloaded last, the read position in the initialisation data, and the buffered files opened for
// the kit, which the state closes when it goes.
struct KitFileStream;
class DwgDocument;
struct KitServicesState {
  int current_dwg_instance = -1;
  // The drawing documents' process-wide state: the current document, the kit's start and the
  // callbacks' registration (each once per engine run, counted for the tests), the reference
  // drawing flag, the screen and output rectangle handed to the kit, the current view's size,
  // the 256-colour palette (0xRRGGBB) and the kit's colour-index map.
  DwgDocument* current_document = nullptr;
  int first_prepare_done = 0, kit_started = 0, callbacks_registered = 0;
  int kit_starts = 0, callback_registrations = 0;
  int reference_drawing = 0;
  int16_t screen_width = 0, screen_height = 0;
  std::array<int32_t, 4> output_rect{};
  double view_width = 0, view_height = 0;
  std::array<uint32_t, 256> palette{};
  std::array<uint8_t, 256> colour_map{};
  const uint8_t* init_data = nullptr;
  size_t init_size = 0, init_position = 0;
  std::vector<KitFileStream*> files;  // owned
  // The view states saved around printing (slot 0) and page rendering (slot 1): the window
  // rectangle (left, top, width, height) and the view block's vectors, centre and size.
  struct SavedDwgView {
    std::array<int32_t, 4> window{};
    std::array<double, 14> block{};
    int32_t saved = 0;
  };
  std::array<SavedDwgView, 2> saved_views{};
  KitServicesState() = default;
  KitServicesState(const KitServicesState&) = delete;
  KitServicesState& operator=(const KitServicesState&) = delete;
  ~KitServicesState();
};

struct CoreState {
  InstanceTable instances;
  int current_instance = 0;
  // Settings records are owned here; instance records point at them.
  std::array<std::unique_ptr<FileSettings>, kInstanceSlots> settings;
  int settings_count = 0;  // slots ever filled
  std::unique_ptr<FileSettings> default_settings;

  FileBlock built_in_block;          // the default instance's design before any file opens
  FileBlock* open_files = nullptr;  // head of the open-file list
  FileBlock* current_block = nullptr;
  // The last id handed out for an attached-file node; the host holds ids, never node pointers.
  int32_t last_attached_file_handle = 0;

  std::array<uint16_t, kExaminedElementWords> examined{};
  TimerState timer;
  std::array<uint8_t, kLocateTypes> locate_types{};
  // The level mask that cell placement fills.
  std::array<uint16_t, 4> scratch_level_mask{};

  // The UI translation table: source text and its translation, in file order.
  std::vector<std::pair<std::string, std::string>> translations;
  bool translations_read = false;
  bool resource_files_read = false;
  // The resource entries of the first package served are written out and loaded once; later
  // packages do not replace them.
  bool package_resources_extracted = false;

  OsVersionFlags os;
  std::array<ElementBuffer, kElementBufferCount> element_buffers;
  std::array<std::unique_ptr<char[]>, kTokenBufferCount> token_buffers;

  // The private directory made for work files when none is configured; removed at shut-down.
  std::string private_work_directory;

  // Set by the control's DisablePopUpErrorMessages: reports of corrupt files show no box.
  bool disable_popup_errors = false;
  KitServicesState kit;
  // The engine's raster pixel factor, set from the control's RasterPixelFactor.
  double raster_pixel_factor = 1.0;
  // The first service reached since the last clear whose road is not built yet.
  std::string not_built_service;
  // The database name the load pass read last (at most 63 characters).
  std::string database_name;
  // The one-shot permission of the next element append.
  bool element_append_armed = false;
  // The compressor's window, allocated on first use.
  std::vector<uint8_t> compress_buffer;
  // The locate pass's scratch block, allocated on first use and freed by a pass without instance.
  std::unique_ptr<uint16_t[]> locate_scratch;
  // The text and element copies of the element search, from the first search to shut-down.
  std::unique_ptr<uint8_t[]> search_buffer;
  // The voice listening thread held until StopVoiceListening (none when not listening).
  std::shared_ptr<struct VoiceSession> voice_session;
  // Where the pointer moved last, in client pixels, and over which instance's window.
  int32_t last_cursor_x = 0, last_cursor_y = 0;
  int last_cursor_instance = 0;
  // The one tool tip shown.
  ToolTipState tool_tip;
  // The record MakeMismatchRecord fills.
  std::array<uint8_t, 88> mismatch_record{};
};

}  // namespace krt

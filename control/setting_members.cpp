// The control's switches that reach into the instance (updates, writes, undo, transparent
// colour, cursor) and the utilities a container's script lacks: sleeping, the client size, the
// current-element test, reading a text file and splitting a string into an array.
#include "control/setting_members.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "control/krtcustom_ctrl.h"
#include "control/member_arguments.h"
#include "engine/core/instance_table.h"
#include "engine/core/result_codes.h"
#include "engine/display/view_record.h"
#include "engine/elements/current_element.h"
#include "platform/automation/converters.h"
#include "platform/automation/errors.h"
#include "platform/system/files.h"
#include "platform/window/cursors.h"

namespace krt::control {

using platform::Invocation;
using platform::Variant;

namespace {

constexpr char kStringArrayText[] = "Array must be of type string";
constexpr char kOneDimensionalText[] = "Array must be one dimensional";
constexpr char kFileArrayTooSmallText[] = "Array not large enough, use REDIM";
constexpr char kParseArrayTooSmallText[] = "Output array not large enough";
constexpr int32_t kCannotReadTextFile = -39;
// A line longer than this comes back as several elements.
constexpr size_t kLineChunk = 510;
constexpr size_t kReadBlock = 64 * 1024;
constexpr int16_t kCustomCursorChoice = 99;

// The system cursor of each MousePointer value; 0 for a value that sets none.
uint32_t SystemCursorOf(int16_t choice) {
  switch (choice) {
    case 1: case 4: return platform::IDC_ARROW;
    case 2: return platform::IDC_CROSS;
    case 3: return platform::IDC_IBEAM;
    case 5: case 15: return platform::IDC_SIZEALL;
    case 6: return platform::IDC_SIZENESW;
    case 7: return platform::IDC_SIZENS;
    case 8: return platform::IDC_SIZENWSE;
    case 9: return platform::IDC_SIZEWE;
    case 10: return platform::IDC_UPARROW;
    case 11: return platform::IDC_WAIT;
    case 12: return platform::IDC_NO;
    case 13: return platform::IDC_APPSTARTING;
    case 14: return platform::IDC_HELP;
    default: return 0;
  }
}

// The caller's string array, or null after raising what is wrong with it.
platform::SafeArray* StringArray(Invocation& call) {
  platform::SafeArray* array = ArgumentAt(call, 0).array_target();
  if (!array || array->element_type() != platform::VT_BSTR) {
    call.errors().Raise(platform::kArrayMisuseError, kStringArrayText);
    return nullptr;
  }
  if (array->dimensions() != 1) {
    call.errors().Raise(platform::kArrayMisuseError, kOneDimensionalText);
    return nullptr;
  }
  return array;
}

std::string TextArgument(Invocation& call, size_t index) {
  std::string text;
  platform::VariantToString(ArgumentAt(call, index), &text);
  return text;
}

// The whole file as its text-mode reader sees it: a carriage return before a line feed is
// dropped. False when the file cannot be read.
bool ReadTextFile(const std::string& path, std::string* text) {
  const platform::OsHandle h = platform::OpenFile(path, platform::OpenMode::kRead);
  if (h == platform::kBadOsHandle) return false;
  std::string bytes, block(kReadBlock, '\0');
  bool ok = true;
  for (;;) {
    const int64_t n = platform::ReadFile(h, block.data(), block.size());
    if (n < 0) ok = false;
    if (n <= 0) break;
    bytes.append(block.data(), static_cast<size_t>(n));
  }
  platform::CloseFile(h);
  text->clear();
  for (size_t i = 0; i < bytes.size(); ++i)
    if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) text->push_back(bytes[i]);
  return ok;
}

// The elements a text file gives: each line without its line feed, in pieces of at most 510
// characters, trailing blanks and tabs trimmed from each piece. A last line without a line
// feed counts whole; nothing follows a final line feed.
std::vector<std::string> FileElements(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    size_t piece = start;
    do {
      const size_t length = std::min(kLineChunk, end - piece);
      std::string element = text.substr(piece, length);
      element.erase(element.find_last_not_of(" \t") + 1);
      out.push_back(std::move(element));
      piece += length;
    } while (piece < end);
    start = end + 1;
  }
  return out;
}

// How a full array that may grow takes the next element.
enum class Growth { kDouble, kByOne };

// The texts into the array from index 0: their count, or nothing after raising too_small when a
// full array may not grow (the texts stored before stay).
Variant StoreElements(Invocation& call, platform::SafeArray* array, const std::vector<std::string>& texts,
                      Growth growth, const char* too_small) {
  int32_t stored = 0;
  for (const std::string& text : texts) {
    if (static_cast<size_t>(stored) >= array->size()) {
      const size_t size = array->size();
      const size_t grown = growth == Growth::kDouble ? std::max<size_t>(1, size * 2) : size + 1;
      if (!array->is_resizable() || grown > platform::SafeArray::kMaxElements ||
          !array->Redim(static_cast<uint32_t>(grown))) {
        call.errors().Raise(platform::kArrayMisuseError, too_small);
        return Variant();
      }
    }
    array->PutStr(static_cast<size_t>(stored++), platform::Bstr::FromUtf8(text));
  }
  return Variant::I4(stored);
}

Variant GetFile(KrtcustomCtrl& c, Invocation& call) {
  platform::SafeArray* array = StringArray(call);
  if (!array) return Variant();
  std::string path, text;
  // Any text file a script names: only inside the access policy.
  if (!c.AllowPath(TextArgument(call, 1), &path) || !ReadTextFile(path, &text))
    return Variant::I4(kCannotReadTextFile);
  return StoreElements(call, array, FileElements(text), Growth::kDouble, kFileArrayTooSmallText);
}

// The pieces between the delimiters (exact, case-sensitive); an empty delimiter never matches.
std::vector<std::string> SplitAt(const std::string& text, const std::string& delimiter) {
  std::vector<std::string> out;
  size_t start = 0;
  if (!delimiter.empty())
    for (size_t at = text.find(delimiter); at != std::string::npos; at = text.find(delimiter, start)) {
      out.push_back(text.substr(start, at - start));
      start = at + delimiter.size();
    }
  out.push_back(text.substr(start));
  return out;
}

Variant ParseString(Invocation& call) {
  platform::SafeArray* array = StringArray(call);
  if (!array) return Variant();
  return StoreElements(call, array, SplitAt(TextArgument(call, 1), TextArgument(call, 2)), Growth::kByOne,
                       kParseArrayTooSmallText);
}

}  // namespace

struct SettingMembers {
  // A switch the control keeps and, with a file open, copies into the instance; it does not
  // mark the control modified.
  static MemberBodies InstanceSwitch(KrtcustomCtrl& c, bool PersistedProperties::*kept,
                                     int32_t InstanceRecord::*flag) {
    MemberBodies b;
    b.method_or_get = [&c, kept](Invocation&) { return Variant::Bool(c.props_.*kept); };
    b.put = [&c, kept, flag](Invocation& call) {
      c.props_.*kept = call.value().boolean().value_or(false);
      if (BindWithFile(c)) GetInstanceRecord(c.instance_index_)->*flag = c.props_.*kept ? 1 : 0;
      return Variant();
    };
    return b;
  }

  static MemberBodies TransparentColor(KrtcustomCtrl& c) {
    MemberBodies b;
    b.method_or_get = [&c](Invocation&) { return Variant::Colour(c.props_.TransparentColor); };
    b.put = [&c](Invocation& call) {
      c.props_.TransparentColor = call.value().colour().value_or(0xFFFFFFFFu);
      if (BindWithFile(c))
        GetInstanceRecord(c.instance_index_)->NoFillColor = static_cast<int32_t>(c.props_.TransparentColor);
      return Variant();
    };
    return b;
  }

  static MemberBodies MousePointer(KrtcustomCtrl& c) {
    MemberBodies b;
    b.method_or_get = [&c](Invocation&) { return Variant::I2(c.props_.MousePointer); };
    b.put = [&c](Invocation& call) {
      const int16_t choice = call.value().i2().value_or(0);
      c.props_.MousePointer = choice;
      c.SetModifiedFlag();
      if (!BindWithFile(c)) return Variant();
      InstanceRecord* r = GetInstanceRecord(c.instance_index_);
      const ViewRecord* v = ControlCurrentView(c);
      platform::Window window = v ? v->Window : c.window();
      if (choice == kCustomCursorChoice) {
        platform::SetClassCursor(window, platform::LoadCursor(platform::IDC_ARROW));
        c.SetCustomCursor(LoadCustomCursor(c, c.custom_cursor_file_));
        platform::SetClassCursor(window, c.custom_cursor_);
      } else if (const uint32_t id = SystemCursorOf(choice)) {
        platform::SetClassCursor(window, platform::LoadCursor(id));
      }
      r->CursorFixed = choice;
      return Variant();
    };
    return b;
  }

  // The cursor of a cursor file the access policy allows; none when it cannot be loaded.
  static platform::Cursor LoadCustomCursor(KrtcustomCtrl& c, const std::string& file) {
    std::string path;
    if (file.empty() || !c.AllowPath(file, &path)) return platform::Cursor();
    return platform::LoadCursorFromFile(path);
  }

  static MemberBodies MouseIcon(KrtcustomCtrl& c) {
    MemberBodies b;
    b.method_or_get = [&c](Invocation&) { return Variant::Str(c.mouse_icon_); };
    b.put = [&c](Invocation& call) {
      platform::VariantToString(call.value(), &c.mouse_icon_);
      c.SetModifiedFlag();
      if (BindWithFile(c)) c.custom_cursor_file_ = c.mouse_icon_;
      return Variant();
    };
    return b;
  }

  static MemberBodies Method(std::function<Variant(Invocation&)> body) {
    MemberBodies b;
    b.method_or_get = std::move(body);
    return b;
  }

  // The client area's width or height in pixels; 0 without a window.
  static int32_t ClientSide(KrtcustomCtrl& c, bool width) {
    platform::Rect client{};
    if (!c.window() || !platform::GetClientRect(c.window(), &client)) return 0;
    return width ? client.right - client.left : client.bottom - client.top;
  }

  static MemberBodies Find(KrtcustomCtrl& c, const std::string& name) {
    using P = PersistedProperties;
    if (name == "DisableUpdates") return InstanceSwitch(c, &P::DisableUpdates, &InstanceRecord::UpdatesDisabled);
    if (name == "DisableWrite") return InstanceSwitch(c, &P::DisableWrite, &InstanceRecord::DisableWrite);
    if (name == "DisableUndo") return InstanceSwitch(c, &P::DisableUndo, &InstanceRecord::UndoOff);
    if (name == "TransparentColor") return TransparentColor(c);
    if (name == "MousePointer") return MousePointer(c);
    if (name == "MouseIcon") return MouseIcon(c);
    if (name == "KrtSleep")
      return Method([](Invocation& call) {
        // A negative time would be an endless wait: it sleeps not at all.
        const int32_t ms = std::max(0, platform::VariantToLong(ArgumentAt(call, 0)));
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return Variant::I4(0);
      });
    if (name == "CheckForCurrentElement")
      return Method([&c](Invocation&) {
        if (!BindWithFile(c)) return Variant::I4(kNoFileOpen);
        const CurrentElement* e = FileCurrentElement(GetInstanceRecord(c.instance_index_));
        return Variant::I4(e && e->CheckFor() == 0 ? 0 : kNoValidCurrentElement);
      });
    if (name == "GetWidth") return Method([&c](Invocation&) { return Variant::I4(ClientSide(c, true)); });
    if (name == "GetHeight") return Method([&c](Invocation&) { return Variant::I4(ClientSide(c, false)); });
    if (name == "UtilityGetFile") return Method([&c](Invocation& call) { return GetFile(c, call); });
    if (name == "UtilityParseString") return Method(ParseString);
    return {};
  }
};

void KrtcustomCtrl::SetCustomCursor(platform::Cursor cursor) {
  if (custom_cursor_) platform::DestroyCursor(custom_cursor_);
  custom_cursor_ = cursor;
}

MemberBodies SettingMemberBodies(KrtcustomCtrl& control, const std::string& name) {
  return SettingMembers::Find(control, name);
}

}  // namespace krt::control

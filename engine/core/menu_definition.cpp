// Menu definition texts, the popup menu and the menu bar.
#include "engine/core/menu_definition.h"

#include <algorithm>
#include <cstdlib>

#include "engine/core/directories.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/stream_store.h"
#include "engine/core/system_layer.h"
#include "engine/core/text_util.h"
#include "engine/macro/macro_interpreter.h"

namespace krt {

// Turns a line-based menu text into a platform menu tree, for a popup menu or a menu bar. The text
// comes from a file opened through the instance, from the caller, or from the built-in default
// below, and Parse then feeds it line by line to ParseLine. Item lines append to the current menu,
// while lines between the macro markers go to the macro compiler instead. The current menu, its
// stack, the split fields and the macro block state carry over from one line to the next, so lines
// must be parsed in order. Parsing happens once per object.
const char kDefaultMenuText[] =
    ">File\r\n"
    "Print            =    3001\r\n"
    "<\r\n"
    ">Edit\r\n"
    "Fence = 503\r\n"
    "Copy to Clipboard = 402\r\n"
    "<\r\n"
    ">View\r\n"
    "zoom in       = 200\r\n"
    "zoom out      = 201\r\n"
    "window center = 202\r\n"
    "window area   = 204\r\n"
    "fit           = 203\r\n"
    "Update = 205\r\n"
    "Update Fence  = 208\r\n"
    "<\r\n"
    "About = 106\r\n";

namespace {

bool Contains(const std::string& lower, const char* marker) {
  return lower.find(marker) != std::string::npos;
}

}  // namespace

MenuDefinition::MenuDefinition(int instance, bool popup, size_t field_chars)
    : instance_(instance), popup_(popup), field_chars_(field_chars) {}

// Destroying a menu also destroys the submenus attached to it, so freeing each stack entry would
// free them twice.
MenuDefinition::~MenuDefinition() {
  // The submenus go with the top menu.
  if (stack_[0]) platform::DestroyMenu(stack_[0]);
}

// A file that opens but is empty gives an empty menu; only a failed open or read falls back to the
// built-in text.
void MenuDefinition::Load(const char* file_name, int kind) {
  file_name_ = file_name ? file_name : "";
  const std::string path = GetFontDirectory() + file_name_;
  const FileHandle h = OpenInstanceFileByKind(instance_, path.c_str(), kind);
  if (h != kInvalidHandle) {
    // Must be set before Parse, because ParseLine uses it to decide whether macro source may
    // compile.
    from_package_ = IsStreamHandle(h);
    const int32_t length = GetFileLength(h);
    std::string text(static_cast<size_t>(std::max(length, 0)), '\0');
    const int32_t got = length > 0 ? ReadFileBytes(h, text.data(), length) : 0;
    CloseFileHandle(h);
    if (got >= 0) {
      text.resize(static_cast<size_t>(got));
      text_ = std::move(text);
      Parse();
      return;
    }
    from_package_ = false;
  }
  // Neither the package nor the disk has one: the built-in menus, silently.
  SetText(kDefaultMenuText, static_cast<int>(sizeof kDefaultMenuText - 1));
  Parse();
}

// The length is explicit, so the text needs no terminator. Null text or a negative length gives an
// empty definition.
void MenuDefinition::SetText(const char* text, int length) {
  text_.assign(text ? text : "", text ? static_cast<size_t>(std::max(length, 0)) : 0);
}

// Submenus are made here too, so they are of the same kind as their top menu.
platform::Menu MenuDefinition::NewMenu() const {
  return popup_ ? platform::CreatePopupMenu() : platform::CreateMenu();
}

// The flag makes repeated calls harmless, but text set after the first call is never parsed.
void MenuDefinition::Parse() {
  if (parsed_) return;
  parsed_ = true;
  stack_[0] = NewMenu();
  current_ = stack_[0];
  depth_ = 0;
  size_t start = 0;
  while (start < text_.size()) {
    size_t end = text_.find('\n', start);
    // A last line without a newline runs to the end of the text; start then lands past the end and
    // the loop stops.
    if (end == std::string::npos) end = text_.size();
    std::string line = text_.substr(start, end - start);
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    ParseLine(std::move(line));
    start = end + 1;
  }
  // A block the text never ended ends with it.
  if (in_macro_) EndMacroBlock();
}

void MenuDefinition::EndMacroBlock() {
  in_macro_ = false;
  if (Engine().macro.interpreter) MacroInterpreter::CloseBlocksTo(instance_, macro_depth_);
}

// The fields are kept from line to line: a line without "=" leaves the id as it was.
void MenuDefinition::SplitFields(const std::string& line) {
  // "zoom in = 200" gives "zoom in " and " 200". Without "=", the whole line is the label; a
  // second "=" ends the id field.
  const size_t equals = line.find('=');
  fields_[0] = line.substr(0, std::min(equals, line.size()));
  if (equals != std::string::npos) {
    const size_t next = line.find('=', equals + 1);
    fields_[1] = line.substr(equals + 1, next == std::string::npos ? std::string::npos
                                                                   : next - equals - 1);
  }
  for (std::string& field : fields_)
    if (field.size() > field_chars_) field.resize(field_chars_);
}

void MenuDefinition::ParseLine(std::string line) {
  if (line.size() > kMaxMenuLineChars) line.resize(kMaxMenuLineChars);
  TrimBlanks(line);
  if (line.empty() || line[0] == '/') return;
  // Markers match in any letter case and anywhere in the line, while the label keeps its own case.
  std::string lower = line;
  MakeLowerCase(lower);
  if (Contains(lower, "<startqsm>")) {
    // A repeated start marker keeps the first depth, so the end closes everything opened since the
    // outermost start.
    if (!in_macro_) macro_depth_ = MacroInterpreter::CompileDepth(instance_);
    in_macro_ = true;
    return;
  }
  if (Contains(lower, "<endqsm>")) {
    if (in_macro_) EndMacroBlock();
    return;
  }
  MacroState& macro = Engine().macro;
  if (in_macro_ && macro.interpreter) {
    // Source from a package compiles only where the host allows server macros.
    if (StartupProgramRead(macro)) return;
    if (from_package_ && !CurrentEngineHost().allows_server_macros) return;
    // Taken before compiling, so that the mark covers the code this line adds.
    const size_t first = macro.interpreter->CodeEnd();
    MacroInterpreter::CompileLine(instance_, line);
    if (from_package_) macro.interpreter->MarkOutsideCode(first);
    compiled_ = true;
    return;
  }
  SplitFields(line);
  const std::string& label = fields_[0];
  // strtol skips the blanks after "=", and an id without leading digits becomes 0.
  const auto id = static_cast<uint32_t>(std::strtol(fields_[1].c_str(), nullptr, 10));
  if (label[0] == '-') {
    platform::AppendMenu(current_, platform::MF_SEPARATOR, id, "");
  } else if (label[0] == '>') {
    // The stack holds 20 menus: a deeper submenu is left out.
    if (depth_ + 1 >= kMenuStackEntries) return;
    const platform::Menu sub = NewMenu();
    stack_[++depth_] = sub;
    // The submenu is attached to its parent before current_ moves into it; substr drops the ">".
    platform::AppendMenu(current_, platform::MF_POPUP, sub.raw(), label.substr(1));
    current_ = sub;
  } else if (label[0] == '<') {
    // A surplus "<" at the top level stays in the top menu.
    if (depth_ > 0) --depth_;
    current_ = stack_[depth_];
  } else {
    platform::AppendMenu(current_, platform::MF_STRING, id, label);
  }
}

PopupMenu::PopupMenu(int instance) : MenuDefinition(instance, true, kPopupFieldChars) {}

PopupMenu::PopupMenu(int instance, const char* file_name) : PopupMenu(instance) {
  Load(file_name, kEntryPopupMenu);
  // What the definition compiled is finished; a definition that compiled nothing leaves the
  // interpreter alone.
  const MacroState& macro = Engine().macro;
  if (compiled_ && macro.interpreter && !StartupProgramRead(macro)) MacroInterpreter::FinishMenuMacros(instance);
}

std::unique_ptr<PopupMenu> PopupMenu::PopupMenuFromText(int instance, const char* text, int length) {
  std::unique_ptr<PopupMenu> menu(new PopupMenu(instance));
  menu->SetText(text, length);
  menu->Parse();
  return menu;
}

// Parse does nothing if the menu is already built.
uint32_t PopupMenu::ShowAtScreenPoint(platform::Window window, int x, int y) {
  Parse();
  return platform::TrackPopupMenu(TopMenu(), platform::TPM_RIGHTBUTTON, x, y, window);
}

// The point is converted in place from window to screen coordinates, which the tracking call
// takes.
uint32_t PopupMenu::ShowAtClientPoint(platform::Window window, int x, int y) {
  platform::Point point{x, y};
  platform::ClientToScreen(window, &point);
  return ShowAtScreenPoint(window, point.x, point.y);
}

MenuBar::MenuBar(int instance) : MenuDefinition(instance, false, kMenuBarFieldChars) {}

MenuBar::MenuBar(int instance, const char* file_name) : MenuBar(instance) {
  Load(file_name, kEntryMainMenu);
}

std::unique_ptr<MenuBar> MenuBar::MenuBarFromText(int instance, const char* text, int length) {
  std::unique_ptr<MenuBar> menu(new MenuBar(instance));
  menu->SetText(text, length);
  menu->Parse();
  return menu;
}

}  // namespace krt

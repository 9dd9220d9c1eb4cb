// Where macro code comes from and how the engine runs it: program files (text with
// continuations, directives and includes, or scrambled records), the start-up program, key-ins,
// event statements and command procedures.
#include "engine/macro/macro_program.h"

#include <algorithm>
#include <cstring>

#include "engine/core/directories.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_access_policy.h"
#include "engine/core/instance_table.h"
#include "engine/core/message_format.h"
#include "engine/core/stream_store.h"
#include "engine/core/system_layer.h"
#include "engine/macro/macro_interpreter.h"
#include "engine/macro/macro_words.h"
#include "engine/tools/content_trust.h"

namespace krt {

namespace {

constexpr size_t kLineBuffer = 1000;
// A physical line is read whole; past this much its rest is dropped, as no statement needs it.
constexpr size_t kPhysicalLineChars = size_t{1} << 20;
// Includes nest 10 deep; the stack and the file list keep whole paths, however long.
constexpr size_t kNestingLevels = 10;
constexpr int kFileListEntries = 500;
constexpr size_t kDefineEntries = 99;
constexpr size_t kConditionDepth = 39;
constexpr int kRecordLimit = 1000;
constexpr int kOpenProgramFailed = 8;
constexpr char kStartupProgram[] = "morvane.qsm";
// An instance index no record has: text files are then opened from the file system only.
constexpr int kNoStreamStore = -1;

// The program's own constants: three key bytes and the offset of the running key.
constexpr unsigned char kKey0 = 0x5A, kKey2 = 0xA5, kKey3 = 0x3C;
constexpr unsigned kKeyOffset = 0x17;

bool StartsWithUpper(const std::string& line, const char* prefix) {
  for (size_t i = 0; prefix[i]; ++i)
    if (i >= line.size() || std::toupper(static_cast<unsigned char>(line[i])) != prefix[i]) return false;
  return true;
}

std::vector<std::string> DirectiveWords(const std::string& line) {
  const std::string expanded = ExpandTabs(line);
  std::vector<std::string> words;
  size_t i = 0;
  while (i < expanded.size()) {
    while (i < expanded.size() && (expanded[i] == ' ' || expanded[i] == '\r' || expanded[i] == '\n')) ++i;
    size_t j = i;
    while (j < expanded.size() && expanded[j] != ' ' && expanded[j] != '\r' && expanded[j] != '\n') ++j;
    if (j > i) words.push_back(expanded.substr(i, j - i));
    i = j;
  }
  return words;
}

// The engine's own program and the files it includes from the engine's folder are the
// installer's: they are read whoever asks and whatever the access policy.
bool InEngineFolder(const std::string& path) {
  FileAccessPolicy engine_folder;
  engine_folder.AddRoot(GetModuleDirectory());
  return engine_folder.Allows(path);
}

// One line of the file, whole whatever its length (the compiler bounds its tokens and values);
// false at the end of the file.
bool ReadPhysicalLine(TextFile* file, std::string* line) {
  char buffer[kLineBuffer + 1];
  line->clear();
  bool got = false;
  while (ReadTextLine(buffer, static_cast<int>(sizeof buffer), file)) {
    got = true;
    const size_t n = strnlen(buffer, sizeof buffer);
    if (line->size() < kPhysicalLineChars) line->append(buffer, std::min(n, kPhysicalLineChars - line->size()));
    if (n > 0 && buffer[n - 1] == '\n') break;
  }
  return got;
}

}  // namespace

std::string TranslateLogicalName(const std::string& path) {
  const size_t colon = path.find(':');
  if (colon == std::string::npos || colon < 3) return path;
  const std::string value = MacroEnvironment(path.substr(0, colon));
  if (value.empty()) FatalErrorHook(FormatString("Warning logical name %s translation skipped", path.c_str()), 0);
  return value + path.substr(colon + 1);
}

void UnscrambleProgramLine(char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (i == 1) continue;
    const unsigned char key = i == 0 ? kKey0 : i == 2 ? kKey2 : i == 3 ? kKey3
                                                                : static_cast<unsigned char>((i + kKeyOffset) & 0xFF);
    text[i] = static_cast<char>(static_cast<unsigned char>(text[i]) ^ key);
  }
}

// Directives; 1 when the line was one (or lies in a false conditional), 0 otherwise.
int MacroInterpreter::ProgramDirective(const std::string& line) {
  if (StartsWithUpper(line, "#EN")) {
    if (conditions_.empty()) ReportMacroError("unexpected #ENDIF");
    else conditions_.pop_back();
    return 1;
  }
  for (bool c : conditions_)
    if (!c) return 1;
  if (StartsWithUpper(line, "#U")) {
    defines_.clear();
    conditions_.clear();
    return 1;
  }
  const std::vector<std::string> words = DirectiveWords(line);
  if (StartsWithUpper(line, "#D")) {
    if (words.size() < 2) return 1;
    const std::string name = words[1].substr(0, 63);
    const std::string value = words.size() > 2 ? words[2].substr(0, 63) : "";
    for (auto& d : defines_)
      if (d.first == name) {
        d.second = value;
        return 1;
      }
    if (defines_.size() >= kDefineEntries) ReportMacroError("out of define space");
    else defines_.emplace_back(name, value);
    return 1;
  }
  if (StartsWithUpper(line, "#IF")) {
    bool defined = false;
    if (words.size() >= 2)
      for (const auto& d : defines_) defined = defined || d.first == words[1];
    if (conditions_.size() < kConditionDepth) conditions_.push_back(defined);
    else ReportMacroError("too many nested #IF");
    return 1;
  }
  return 0;
}

void MacroInterpreter::ReadProgramText(int instance, const std::string& path) {
  if (nesting_.size() >= kNestingLevels) {
    ReportMacroError(FormatString("can not read program file %s: nested too deep", path.c_str()));
    return;
  }
  // The engine's own program, and what it includes from the engine's folder, are the
  // installer's: they are read whoever asks. Any other file obeys the access policy.
  if (!(instance == kNoStreamStore && InEngineFolder(path)) && !PathAllowed(instance_, path)) return;
  nesting_.push_back(path);
  TextFile* file = OpenTextFile(instance, path.c_str(), "r");
  if (!file) {
    ReportMacroMessage(FormatString("can not open program file %s\n", path.c_str()), kOpenProgramFailed);
    nesting_.pop_back();
    return;
  }
  if (files_opened_ + 1 >= kFileListEntries) {
    ReportMacroError("too many include files");
    CloseTextFile(file);
    nesting_.pop_back();
    return;
  }
  ++files_opened_;
  file_list_.push_back(path);
  ++nesting_level_;
  int32_t line_counter = 0;
  for (;;) {
    std::string joined;
    bool got = false;
    for (;;) {
      // A continued statement stops at the line buffer's end.
      if (joined.size() + 1 >= kLineBuffer) break;
      std::string physical;
      if (!ReadPhysicalLine(file, &physical)) break;
      got = true;
      joined += physical;
      ++line_counter;
      file_line_ = line_counter;
      source_position_ = line_counter + (nesting_level_ - 1) * 65536 - 1;
      const size_t last = joined.find_last_not_of(" \t\n\r");
      if (last == std::string::npos) break;
      if (joined[last] == '-' && joined.find('!') == std::string::npos) {
        joined.resize(last);
        continue;
      }
      break;
    }
    if (!got) break;
    if (joined.find_first_not_of(" \t\n\r") == std::string::npos) continue;
    if (!joined.empty() && joined[0] == '#' && ProgramDirective(joined)) continue;
    bool skipped = false;
    for (bool c : conditions_) skipped = skipped || !c;
    if (skipped) continue;
    if (StartsWithUpper(joined, "#IN")) {
      const size_t a = joined.find('\'');
      const size_t b = a == std::string::npos ? a : joined.find('\'', a + 1);
      if (b != std::string::npos) {
        compiling_file_ = true;
        ReadProgramText(instance, joined.substr(a + 1, b - a - 1));
        // The compiler raises the position itself: the reader's count goes on from here.
      }
      if (fatal_abort_) break;
      continue;
    }
    const size_t end = joined.find_last_not_of(" \t\n\r");
    joined.resize(end + 1);
    // The reader has set the position: the compiler adds its own 1 to it.
    CompileLine(joined);
    if (print_line_) {
      Console(joined + "\n");
      print_line_ = false;
    }
    if (fatal_abort_) break;
  }
  CloseTextFile(file);
  --nesting_level_;
  nesting_.pop_back();
}

void MacroInterpreter::ReadScrambledProgram(const std::string& name) {
  const std::string path = TranslateLogicalName(name);
  if (!PathAllowed(instance_, path)) return;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return;
  unsigned char head[2];
  char record[kRecordLimit + 1];
  while (std::fread(head, 1, 2, f) == 2) {
    const auto n = static_cast<int16_t>(head[0] | (head[1] << 8));
    if (n < 0 || n >= kRecordLimit) {
      ReportMacroError(FormatString("bad record in program file %s", path.c_str()));
      break;
    }
    if (std::fread(record, 1, static_cast<size_t>(n), f) != static_cast<size_t>(n)) break;
    record[n] = '\0';
    UnscrambleProgramLine(record, static_cast<size_t>(n));
    ++source_position_;
    CompileLine(std::string_view(record, strnlen(record, static_cast<size_t>(n))));
    if (fatal_abort_) break;
  }
  std::fclose(f);
}

void MacroInterpreter::RunProgramFile(const std::string& name) {
  compiling_file_ = true;
  const std::string path = TranslateLogicalName(name);
  if (path.find(".bin") != std::string::npos) {
    ReadScrambledProgram(path);
  } else {
    file_list_.clear();
    nesting_.clear();
    nesting_level_ = 0;
    files_opened_ = 0;
    ReadProgramText(0, path);
  }
  compiling_file_ = false;
}

// Runs.

namespace {

// Closes the blocks a run left open down to depth, telling it once.
void CloseOpenBraces(MacroInterpreter& m, int depth = 0) {
  if (m.BraceDepth() <= depth) return;
  // Like a stray "}", an unclosed "{" is told but keeps nothing from running.
  m.ReportMacroError("mismatched {");
  const bool aborted = m.FatalAbort();
  while (m.BraceDepth() > depth) m.CompileLine("}");
  // The closing lines clear an abort of the run's own compile: it still keeps the run from starting.
  if (aborted) m.ReportMacroAbort("compilation aborted");
}

}  // namespace

void CompileMacroRun(MacroInterpreter& m, const std::string& text, bool program_file) {
  const int depth = m.BraceDepth();
  if (program_file) m.RunProgramFile(text);
  else m.CompileLine(text);
  CloseOpenBraces(m, depth);
}

size_t KeptIntegerCount(const MacroInterpreter& m, size_t saved) {
  size_t kept = saved;
  for (size_t i = 1; i < m.SymbolTableSize(); ++i) {
    const MacroSymbol& s = m.Symbol(static_cast<int>(i));
    if (s.link == -1 || s.address < 0 || static_cast<size_t>(s.address) < saved) continue;
    // An integer scalar's slot, and the sizes a dimensioned array keeps there.
    if (s.type == 'i') kept = std::max(kept, static_cast<size_t>(s.address) + 1);
    const bool array = s.type == 'I' || s.type == 'F' || s.type == 'S' || s.type == 'U' || s.type == 'G';
    if (array && s.dimensions > 0 && s.elements)
      kept = std::max(kept, static_cast<size_t>(s.address) + static_cast<size_t>(s.dimensions));
  }
  return std::min(kept, m.IntegerCount());
}

void MacroInterpreter::DiscardTransient(size_t end) {
  // Labels defined in the discarded words would lead into whatever is compiled there next.
  for (size_t n = end; n < code_end_; ++n)
    if (MacroOpcode(code_[n]) == macro_op::kLabel) {
      const uint32_t symbol = MacroOperand(code_[n]);
      if (symbol < symbols_.size()) Sym(static_cast<int>(symbol)).address = -1;
    }
  // A resident label the discarded words redefined goes back to where it was; the earliest
  // move is undone last.
  while (!moved_labels_.empty() && moved_labels_.back().at >= end) {
    const MovedLabel m = moved_labels_.back();
    moved_labels_.pop_back();
    if (m.address >= 0 && static_cast<size_t>(m.address) <= end && static_cast<size_t>(m.symbol) < symbols_.size()) {
      Sym(m.symbol).address = m.address;
      Sym(m.symbol).label_scope = m.scope;
    }
  }
  code_end_ = end;
  if (linked_end_ > end) linked_end_ = end;
}

int MacroInterpreter::Keyin(int instance, const std::string& text, bool statement) {
  LoadMacroVariablesFromInstance(instance);
  if (statement) fatal_abort_ = false;
  source_position_ = 0;
  compile_errors_ = 0;
  const size_t saved_pc = pc_;
  const size_t start = code_end_;
  const size_t saved_integers = integer_count_;
  const bool saved_outside = run_outside_;
  run_outside_ = !ContentIsTrusted();
  if (!statement && !text.empty() && text[0] == '@') {
    if (!Refused(text)) CompileMacroRun(*this, text.substr(1), true);
  } else {
    CompileMacroRun(*this, text, false);
  }
  if (code_end_ > start) {
    LinkCode(start, code_end_ - 1);
    if (statement) compile_errors_ = 0;
    Execute(start, code_end_ - 1);
  }
  if (!statement) integer_count_ = KeptIntegerCount(*this, saved_integers);
  DiscardTransient(start);
  pc_ = saved_pc;
  run_outside_ = saved_outside;
  return StoreMacroVariablesToInstance();
}

int MacroInterpreter::StartupProgram(int instance) {
  if (startup_compile_count_ > 0) return 0;
  const std::string path = GetModuleDirectory() + kStartupProgram;
  // A package's start-up program is read only where the host allows server macros, and its
  // procedures stay outside code whoever calls them.
  InstanceRecord* r = GetInstanceRecord(instance);
  const bool from_package = r && r->Streams && CurrentEngineHost().allows_server_macros &&
                            r->Streams->HoldsEntry(kStartupProgram);
  const size_t first = code_end_;
  compiling_file_ = true;
  file_list_.clear();
  nesting_.clear();
  nesting_level_ = 0;
  files_opened_ = 0;
  // The engine's own program is read from its directory alone: no package answers for it or
  // for its includes.
  ReadProgramText(from_package ? instance : kNoStreamStore, from_package ? std::string(kStartupProgram) : path);
  compiling_file_ = false;
  // Its braces close with it: the key-ins after it start outside any block.
  CloseOpenBraces(*this);
  if (from_package && code_end_ > first) outside_code_.emplace_back(first, code_end_);
  startup_compiled_ = 1;
  ++startup_compile_count_;
  if (code_end_ > linked_end_) LinkCode(linked_end_, code_end_ - 1);
  linked_end_ = resident_end_ = code_end_;
  int result = 0;
  if (fatal_abort_) result = -1;
  else if (compile_errors_ != 0) result = -2;
  if (result == -2) Console("compilation errors\n");
  compile_errors_ = 0;
  return result;
}

// The engine's entry points reach the process's one interpreter.

int MacroInterpreter::CompileStartupProgram(int instance) {
  MacroInterpreter* m = Engine().macro.interpreter.get();
  return m ? m->StartupProgram(instance) : 0;
}

int MacroInterpreter::RunStatement(int instance, const std::string& statement) {
  if (MacroInterpreter* m = Engine().macro.interpreter.get()) m->Keyin(instance, statement, true);
  return 0;
}

int MacroInterpreter::RunCommandProcedure(int instance, int id) {
  return RunStatement(instance, FormatString("CALLD \"QSM%d\"", id));
}

int MacroInterpreter::RunKeyin(int instance, const std::string& text) {
  MacroInterpreter* m = Engine().macro.interpreter.get();
  return m ? m->Keyin(instance, text, false) : 0;
}

void MacroInterpreter::FinishMenuMacros(int) {
  if (MacroInterpreter* m = Engine().macro.interpreter.get()) m->FinishMenuMacros();
}

int MacroInterpreter::CompileDepth(int) {
  const MacroInterpreter* m = Engine().macro.interpreter.get();
  return m ? m->BraceDepth() : 0;
}

void MacroInterpreter::CloseBlocksTo(int, int depth) {
  if (MacroInterpreter* m = Engine().macro.interpreter.get()) CloseOpenBraces(*m, depth);
}

}  // namespace krt

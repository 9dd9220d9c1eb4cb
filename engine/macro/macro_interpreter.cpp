// The interpreter's storages, their growth, the string arena and its error reports.
#include "engine/macro/macro_interpreter.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "engine/core/engine_state.h"
#include "engine/core/message_format.h"
#include "engine/macro/macro_log.h"
#include "engine/macro/macro_memory.h"
#include "engine/macro/macro_words.h"
#include "platform/system/files.h"

namespace krt {

namespace {

// Before each growth: a test may make it fail as running out of memory would.
bool AllocationRefused() { return platform::InjectedFault(platform::FaultKind::kAllocate) != 0; }

// Doubles a storage, keeping its index space within the code words' 24-bit operands.
template <typename T>
bool DoubleStorage(std::vector<T>& storage, size_t at_least) {
  // The refusal comes before the size is worked out, so a refused growth leaves the storage as it
  // was.
  if (AllocationRefused()) return false;
  size_t size = storage.size() ? storage.size() : 1;
  while (size < at_least) size *= 2;
  // The loop stops at once when the present size already covers at_least, so this line makes sure
  // a growth at least doubles. With 122000 words and 122001 asked for, the result is 244000.
  size = std::max(size, storage.size() * 2);
  if (size > kMacroOperandLimit) size = kMacroOperandLimit;
  // At the operand limit the capped size may bring no growth, or too little for the caller, and
  // both count as failure.
  if (size <= storage.size() || size < at_least) return false;
  try {
    // resize may move the elements, so indices survive a growth while pointers and references into
    // the storage do not. If it throws, the old contents remain.
    storage.resize(size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

MacroInterpreter::MacroInterpreter(int instance) : instance_(instance) {
  // Running out of memory here leaves an interpreter that compiles nothing and says why.
  try {
    code_.resize(kMacroCodeWords);
  } catch (const std::bad_alloc&) {
    // Each storage group has its own try block, so one failure is reported and the others are
    // still built.
    StorageFailed("can't get program store");
  }
  try {
    symbols_.resize(kMacroSymbolEntries);
  } catch (const std::bad_alloc&) {
    StorageFailed("can't allocate symbol table");
  }
  try {
    integers_.resize(kMacroIntegerSlots);
    reals_.resize(kMacroRealSlots);
    string_constants_.resize(kMacroStringConstantBytes);
    stack_strings_.resize(kMacroStackStrings);
    for (auto& s : stack_strings_) s = std::make_unique<char[]>(kMacroArenaBlockBytes);
    arena_.push_back(std::make_unique<char[]>(kMacroArenaBlockBytes));
  } catch (const std::bad_alloc&) {
    StorageFailed("mem failure 14 \n");
  }
  // The reports cope without the predefined names: while lasterrorcode_ is 0 they give code 0
  // instead of reading a symbol.
  if (!symbols_.empty() && !integers_.empty()) MakePredefinedSymbols();
  source_position_ = 0;
  state_ = 1;
}

MacroInterpreter::~MacroInterpreter() {
  // The units hold plain FILE pointers, which nothing else here would close; the other storages
  // free themselves.
  for (Unit& u : units_)
    if (u.file) std::fclose(u.file);
}

// The false result lets a growth method report and fail in one return statement. Both the stop
// flag and, through ReportMacroAbort, the fatal flag end up set.
bool MacroInterpreter::StorageFailed(const std::string& text) {
  ReportMacroAbort(text);
  stop_ = true;
  return false;
}

bool MacroInterpreter::EnsureCodeRoom() {
  // The subtraction is unsigned, so code_end_ must not pass the buffer's size. With 122000 words
  // and code_end_ at 121745, 255 are left, one short of the reserve, and the buffer doubles.
  if (code_.size() - code_end_ >= kMacroCodeReserve) return true;
  if (!DoubleStorage(code_, code_end_ + kMacroCodeReserve))
    return StorageFailed("cannot reallocate memory for program code");
  return true;
}

void MacroInterpreter::Emit(uint32_t word) {
  // A line of many tokens may outgrow the room the start of the line made.
  if (code_end_ >= code_.size() && !DoubleStorage(code_, code_end_ + 1)) {
    StorageFailed("cannot reallocate memory for program code");
    // The word is dropped and code_end_ stays put. Nothing is returned, so a caller can only learn
    // of it from the flags.
    return;
  }
  code_[code_end_++] = word;
}

bool MacroInterpreter::GrowSymbols() {
  // The table grows by a fixed step instead of doubling. Entries keep their indices, so the
  // chains' links stay valid, but a MacroSymbol reference taken earlier does not.
  const size_t size = symbols_.size() + kMacroSymbolGrowth;
  Console("attempting to reallocate symbol table\n");
  if (AllocationRefused() || size > kMacroOperandLimit)
    return StorageFailed("out of memory reallocating symbol table");
  try {
    symbols_.resize(size);
  } catch (const std::bad_alloc&) {
    return StorageFailed("out of memory reallocating symbol table");
  }
  Console("reallocate succeeded, next time try using -p option\n");
  return true;
}

bool MacroInterpreter::NewIntegerSlot(int32_t value, uint32_t* slot) {
  // Growth starts while three slots are still free. On failure neither the count nor the caller's
  // slot changes.
  if (integer_count_ + 3 >= integers_.size() && !DoubleStorage(integers_, integer_count_ + 4))
    return StorageFailed("cannot get integer storage");
  if (integer_count_ >= kMacroOperandLimit) return StorageFailed("cannot get integer storage");
  integers_[integer_count_] = value;
  *slot = static_cast<uint32_t>(integer_count_++);
  return true;
}

bool MacroInterpreter::NewRealSlot(double value, uint32_t* slot) {
  // With the initial 64 slots, the value that finds real_count_ at 61 asks for 65 and gets 128.
  if (real_count_ + 3 >= reals_.size() && !DoubleStorage(reals_, real_count_ + 4))
    return StorageFailed("cannot get real storage");
  if (real_count_ >= kMacroOperandLimit) return StorageFailed("cannot get real storage");
  reals_[real_count_] = value;
  *slot = static_cast<uint32_t>(real_count_++);
  return true;
}

// The text is kept with a terminator, and its offset becomes the operand. With the end at 1, "abc"
// takes bytes 1 to 3, the terminator byte 4, and the end moves to 5. The text must not lie in
// string_constants_ itself, as growth may free the old buffer.
bool MacroInterpreter::StoreStringConstant(std::string_view text, uint32_t* offset) {
  const size_t o = string_constant_end_;
  const size_t n = text.size();
  if (o + n + 3 >= string_constants_.size() && !DoubleStorage(string_constants_, o + n + 4))
    return StorageFailed("cannot reallocate string constant storage");
  std::memcpy(string_constants_.data() + o, text.data(), n);
  string_constants_[o + n] = '\0';
  string_constant_end_ = o + n + 1;
  *offset = static_cast<uint32_t>(o);
  return true;
}

MacroStringRef MacroInterpreter::StoreText(std::string_view text) {
  if (text.empty()) return {};
  if (text.size() > kMacroLongestText) text = text.substr(0, kMacroLongestText);
  const size_t need = 2 + text.size() + 1;
  // Only the newest block is filled. A text that does not fit leaves the rest of that block
  // unused.
  if (arena_.empty() || arena_used_ + need > kMacroArenaBlockBytes) {
    // Older blocks stay: variables still point into them. They count toward the program's
    // memory with its arrays.
    if (MacroProgramArrayBytes(*this) + kMacroArenaBlockBytes > kMacroArrayBytes) {
      // Reaching the program's memory limit is an ordinary error that stops the run, whereas a
      // failed allocation below is also fatal.
      ReportMacroError("out of dynamic memory trying to get array string storage");
      return {};
    }
    try {
      if (AllocationRefused()) throw std::bad_alloc();
      arena_.push_back(std::make_unique<char[]>(kMacroArenaBlockBytes));
    } catch (const std::bad_alloc&) {
      StorageFailed("could not obtain string memory");
      return {};
    }
    // This is reset only once the new block exists; done earlier, a failure would let the next
    // text overwrite the old block.
    arena_used_ = 0;
  }
  char* block = arena_.back().get();
  const auto capacity = static_cast<uint16_t>(text.size());
  // The capacity goes in by memcpy because arena_used_ may be odd. For "abc" at 0, bytes 0 and 1
  // hold 3, the text lies at 2 to 4, the terminator at 5, and the reference's offset is 2.
  std::memcpy(block + arena_used_, &capacity, 2);
  std::memcpy(block + arena_used_ + 2, text.data(), text.size());
  block[arena_used_ + 2 + text.size()] = '\0';
  MacroStringRef ref{static_cast<int32_t>(arena_.size() - 1), static_cast<uint32_t>(arena_used_ + 2)};
  arena_used_ += need;
  return ref;
}

std::string_view MacroInterpreter::TextOf(MacroStringRef ref) const {
  if (ref.block < 0 || static_cast<size_t>(ref.block) >= arena_.size()) return {};
  // The view ends at the first zero byte and shows arena memory directly, so a later assignment in
  // place changes what it reads.
  return std::string_view(arena_[static_cast<size_t>(ref.block)].get() + ref.offset);
}

// Reuses the variable's place when the new text fits, otherwise takes a new one and abandons the
// old.
bool MacroInterpreter::AssignString(MacroStringRef* ref, std::string_view text) {
  if (text.size() > kMacroLongestText) text = text.substr(0, kMacroLongestText);
  if (ref->block >= 0 && static_cast<size_t>(ref->block) < arena_.size()) {
    char* at = arena_[static_cast<size_t>(ref->block)].get() + ref->offset;
    uint16_t capacity = 0;
    std::memcpy(&capacity, at - 2, 2);
    // The capacity is that of the first text stored here and does not shrink, so a six-character
    // place set to "ab" can still take six characters later. Any other reference to the same place
    // sees the new text too.
    if (text.size() <= capacity) {
      std::memcpy(at, text.data(), text.size());
      at[text.size()] = '\0';
      return true;
    }
  }
  if (text.empty()) {
    *ref = {};
    return true;
  }
  const MacroStringRef fresh = StoreText(text);
  // The text is not empty here, so block -1 can only mean failure, and the variable keeps its
  // former text.
  if (fresh.block < 0) return false;
  *ref = fresh;
  return true;
}

// The errors.

std::string MacroInterpreter::PositionText() const {
  if (compiling_file_) {
    const std::string path = nesting_.empty() ? std::string() : nesting_.back();
    return FormatString("source line %d in %s", file_line_, path.c_str());
  }
  const auto file = static_cast<size_t>(static_cast<uint32_t>(source_position_) >> 16);
  const std::string path = file < file_list_.size() ? file_list_[file] : std::string();
  return FormatString("source line %d in %s", source_position_ & 0xFFFF, path.c_str());
}

int MacroInterpreter::ReportMacroError(const std::string& message) {
  stop_ = true;
  const int code = lasterrorcode_ > 0 ? IntegerOf(lasterrorcode_) : 0;
  ReportMacroMessage(FormatString("%s  \n * ERROR * %s", message.c_str(), PositionText().c_str()),
                     code);
  return code;
}

int MacroInterpreter::ReportMacroErrorWithToken(const std::string& message, const std::string& token) {
  stop_ = true;
  // Unlike ReportMacroError, this also counts toward CompileErrors and raises the print-line flag.
  ++compile_errors_;
  print_line_ = true;
  const int code = lasterrorcode_ > 0 ? IntegerOf(lasterrorcode_) : 0;
  ReportMacroMessage(FormatString("%s - %s * ERROR * %s ", message.c_str(), token.c_str(),
                                  PositionText().c_str()),
                     code);
  return code;
}

// Sets the fatal flag alone; a caller that must also stop the run sets stop_ itself, as
// StorageFailed does.
void MacroInterpreter::ReportMacroAbort(const std::string& message) {
  ReportMacroMessage(message, kMacroAbortCode);
  fatal_abort_ = true;
}

namespace {
bool log_echo = true;

void KeepMessage(std::deque<MacroMessage>& kept, MacroMessage m) {
  // The interpreter's own log: standard error, where krtview's messages go too.
  if (log_echo) {
    std::fputs(m.text.c_str(), stderr);
    if (m.text.empty() || m.text.back() != '\n') std::fputc('\n', stderr);
  }
  // The move empties m.text, so it has to follow the echo. The oldest message goes once more than
  // 100 are kept.
  kept.push_back(std::move(m));
  while (kept.size() > kMacroKeptMessages) kept.pop_front();
}
}  // namespace

// Affects standard error only; messages are kept either way, for every interpreter in the process.
void SetMacroLogEcho(bool on) { log_echo = on; }

void MacroInterpreter::ReportMacroMessage(const std::string& text, int code) {
  KeepMessage(messages_, MacroMessage{text, code, false});
}

void MacroInterpreter::Console(const std::string& text) {
  KeepMessage(messages_, MacroMessage{text, 0, true});
}

// The engine's entry points reach the process's one interpreter.
void MacroInterpreter::CompileLine(int, const std::string& line) {
  // Passing one argument picks the member overload, not this static one. Without an interpreter
  // the line is dropped silently.
  if (MacroInterpreter* m = Engine().macro.interpreter.get()) m->CompileLine(line);
}

}  // namespace krt

// The process-wide interpreter of the macro language: its storages, its compiler and its
// symbol table.
#pragma once

#include <array>
#include <cstdio>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace krt {

// Where a text of the string arena lies; block -1 is the one shared empty text.
struct MacroStringRef {
  int32_t block = -1;
  uint32_t offset = 0;
};

// One occurrence record: what a located element gives a program.
struct MacroOccurrence {
  uintptr_t pointer = 0;
  int32_t value = 0;
  int16_t first = 0, second = 0;
};

// An array's element block; only the vector of the array's type is used.
struct MacroArrayBlock {
  std::vector<int32_t> integers;          // I
  std::vector<double> reals;              // F
  std::vector<MacroStringRef> strings;    // S
  std::vector<MacroOccurrence> occurrences;  // U
  std::vector<uint64_t> graphics;         // G
};

inline constexpr int kMacroSymbolNameChars = 32;

struct MacroSymbol {
  char name[kMacroSymbolNameChars] = {};
  int32_t link = -1;  // -1 a free slot; the next entry of the chain, or the entry's own index
  char type = 0;      // i f s u g l I F S U G, 0 not typed yet
  uint8_t internal = 0;  // made while the interpreter was built: matches in every scope
  int32_t address = -1;
  int32_t dimensions = 0;
  int32_t capacity = 0;
  int32_t count = 0;
  int32_t scope = 0;
  int32_t label_scope = 0;  // labels: the braces they were written in, which calld does not enter
  std::unique_ptr<MacroArrayBlock> elements;  // arrays
  MacroStringRef text;                        // string scalars
  MacroOccurrence occurrence;                 // the occurrence scalar
};

// A value as the evaluator hands it to an assignment.
struct MacroValue {
  enum class Kind { kInteger, kReal, kString, kOccurrence, kWholeArray, kTab, kGraphics };
  Kind kind = Kind::kInteger;
  int32_t integer = 0;
  double real = 0;
  std::string text;
  MacroOccurrence occurrence;
  int32_t symbol = 0;  // kWholeArray: the array
  int64_t offset = 0;  // kWholeArray: a row's first element
  int64_t length = 0;  // kWholeArray: a row's elements, 0 for the whole array
  static MacroValue Integer(int32_t v) { MacroValue m; m.integer = v; return m; }
  static MacroValue Real(double v) { MacroValue m; m.kind = Kind::kReal; m.real = v; return m; }
  static MacroValue String(std::string v) {
    MacroValue m;
    m.kind = Kind::kString;
    m.text = std::move(v);
    return m;
  }
};

// A place in an array: one element, or the whole array or a row of it.
struct MacroArrayPlace {
  bool ok = false;
  bool whole = false;   // A(~), or a row A(i, ~) when length is set
  int64_t index = 0;    // the element; a row's first element
  int64_t length = 0;   // a row's elements
};

// A message the interpreter reported, as its log keeps it.
struct MacroMessage {
  std::string text;
  int code = 0;
  bool console = false;  // the interpreter's console lines, never a user's dialog
};

// Constants of the storages.
inline constexpr int kMacroHashSlots = 4519;
inline constexpr int kMacroSymbolEntries = kMacroHashSlots + kMacroHashSlots / 2 + 1;  // 6778
inline constexpr int kMacroSymbolGrowth = 100;
inline constexpr size_t kMacroCodeWords = 122000;
inline constexpr size_t kMacroCodeReserve = 256;
inline constexpr size_t kMacroIntegerSlots = 65000;
inline constexpr size_t kMacroRealSlots = 64;
inline constexpr size_t kMacroStringConstantBytes = 40000;
inline constexpr size_t kMacroArenaBlockBytes = 2048;
// The arena keeps each text's 16-bit capacity before it and its terminator after it.
inline constexpr size_t kMacroLongestText = kMacroArenaBlockBytes - 3;
inline constexpr int kMacroStackStrings = 75;
inline constexpr int kMacroTokenChars = 511;
inline constexpr int kMacroBraceDepths = 20;
inline constexpr int64_t kMacroArrayElementCap = 16777216;
inline constexpr int kMacroWholeArray = -8888;  // the value of "~"
inline constexpr size_t kMacroKeptMessages = 100;
inline constexpr int kMacroAbortCode = 4444;
inline constexpr int kMacroUnits = 251;  // 0-250; programs open 1-250
inline constexpr int kMacroByteUnit = -6666;

// The fence mode words of h_fp$, in the order of the choice kept.
inline constexpr std::array<const char*, 5> kMacroFenceModes = {
    "INSIDE", "INSIDEOVERLAP", "OUTSIDE", "OUTSIDEOVERLAP", "OVERLAP"};

// A name as the symbol table keeps it: lower case, without blanks.
std::string MacroNameOf(std::string_view text);

class MacroInterpreter {
 public:
  explicit MacroInterpreter(int instance);
  ~MacroInterpreter();
  MacroInterpreter(const MacroInterpreter&) = delete;
  MacroInterpreter& operator=(const MacroInterpreter&) = delete;
  int Instance() const { return instance_; }

  // The engine's entry points, on the process's interpreter.
  // Compiles the start-up macro "morvane.qsm" of the program directory, once per process: 0,
  // -1 after a fatal compile error, -2 after compile errors.
  static int CompileStartupProgram(int instance);
  // Compiles the statement and runs it at once for the instance, despite compile errors.
  static int RunStatement(int instance, const std::string& statement);
  // Runs the procedure named after a command id 10000-20000.
  static int RunCommandProcedure(int instance, int id);
  // Compiles one line of macro source into the program being built (menu definitions carry it).
  static void CompileLine(int instance, const std::string& line);
  // Links the code compiled so far (the menu definitions' macro blocks) once.
  static void FinishMenuMacros(int instance);
  // The brace depth the compiler is at, and closing the blocks left open down to a depth (told
  // as "mismatched {"): a macro block of a menu leaves the depth where it found it.
  static int CompileDepth(int instance);
  static void CloseBlocksTo(int instance, int depth);
  // Runs a key-in the engine does not know itself; the interpreter's result.
  static int RunKeyin(int instance, const std::string& text);

  // The compiler: one line of source appended to the code buffer as code words.
  void CompileLine(std::string_view text);

  // Linking and running a stretch of code words, both ends included.
  void LinkCode(size_t first, size_t last);
  void Execute(size_t first, size_t last);
  // Links what was compiled since the last link (never a stretch twice) and marks the menus done.
  void FinishMenuMacros();
  int State() const { return state_; }

  // The evaluator: from the current word position, the values left numbered from 1.
  void EvaluateExpression();
  void ApplyOperator();
  const std::vector<MacroValue>& Values() const { return values_; }
  int ValueCount() const { return static_cast<int>(values_.size()) - 1; }
  size_t WordPosition() const { return pc_; }
  void SetWordPosition(size_t position) { pc_ = position; }
  size_t ReturnDepth() const { return return_stack_.size(); }
  size_t SelectDepth() const { return select_stack_.size(); }

  // Symbols. 1 when the name was found, 0 when it was inserted (or, looking up only, absent);
  // the symbol becomes the current one. The name is as the compiler keeps it; global tells
  // that it was written with a capital first letter.
  int FindOrInsertMacroSymbol(std::string_view name, bool global);
  void SetLookupOnly(bool on) { lookup_only_ = on; }
  int CurrentSymbol() const { return current_symbol_; }
  // The symbol of a name as a program writes it (scope and case as the compiler applies them),
  // or -1.
  int FindSymbol(std::string_view written) const;
  // The label of a name, its first character raised as labels are kept, or -1.
  int FindLabel(std::string_view written) const;
  const MacroSymbol& Symbol(int index) const { return symbols_[static_cast<size_t>(index)]; }
  size_t SymbolTableSize() const { return symbols_.size(); }
  int NextCollisionSlot() const { return next_collision_; }
  static int HashSlot(std::string_view name);

  // Arrays: a dim of the array with its sizes, the place a list of subscripts names, and the
  // assignment to a scalar or element with the values the evaluator left. Each is 0 on success,
  // else -1 with the error reported (the stop flag set).
  int DimensionArray(int symbol, std::span<const MacroValue> sizes);
  MacroArrayPlace ComputeArrayIndex(int symbol, std::span<const MacroValue> subscripts);
  int Assign(int symbol, std::span<const MacroValue> subscripts, std::span<const MacroValue> values);

  // Values of scalars and elements.
  int32_t IntegerOf(int symbol) const;
  double RealOf(int symbol) const;
  std::string StringOf(int symbol) const;
  int32_t IntegerElement(int symbol, int64_t index) const;
  double RealElement(int symbol, int64_t index) const;
  std::string StringElement(int symbol, int64_t index) const;
  int64_t ElementCount(int symbol) const;  // the block's size
  int FenceModeChoice() const { return fence_mode_; }
  void SetLastErrorCode(int32_t value);
  int32_t LastErrorCode() const { return lasterrorcode_ > 0 ? IntegerOf(lasterrorcode_) : 0; }

  // The active settings of the instance into the predefined variables and back.
  void LoadMacroVariablesFromInstance(int instance);
  int StoreMacroVariablesToInstance();

  // Errors. Each report sets the stop flag and gives the current value of lasterrorcode.
  int ReportMacroError(const std::string& message);
  int ReportMacroErrorWithToken(const std::string& message, const std::string& token);
  void ReportMacroAbort(const std::string& message);
  void ReportMacroMessage(const std::string& text, int code);
  void Console(const std::string& text);
  std::string PositionText() const;
  bool Stopped() const { return stop_; }
  bool FatalAbort() const { return fatal_abort_; }
  int CompileErrors() const { return compile_errors_; }
  bool PrintLineFlag() const { return print_line_; }
  void ClearStop() { stop_ = false; }
  void ClearFatalAbort() { fatal_abort_ = false; }
  void ClearCompileErrors() { compile_errors_ = 0; }
  void ClearPrintLine() { print_line_ = false; }
  // The last messages, oldest first.
  const std::deque<MacroMessage>& Messages() const { return messages_; }

  // The code buffer and storages.
  const std::vector<uint32_t>& Code() const { return code_; }
  size_t CodeEnd() const { return code_end_; }
  size_t CodeCapacity() const { return code_.size(); }
  int32_t IntegerConstant(uint32_t slot) const { return integers_[slot]; }
  double RealConstant(uint32_t slot) const { return reals_[slot]; }
  const char* StringConstant(uint32_t offset) const { return string_constants_.data() + offset; }
  size_t IntegerCount() const { return integer_count_; }
  size_t RealCount() const { return real_count_; }
  size_t StringConstantEnd() const { return string_constant_end_; }
  size_t ArenaBlocks() const { return arena_.size(); }
  int BraceDepth() const { return brace_depth_; }
  int Scope() const { return scope_; }
  void SetSourcePosition(int32_t position) { source_position_ = position; }
  int32_t SourcePosition() const { return source_position_; }

  // The arena: a text stored in a place of its own (cut to the longest text), and read back.
  MacroStringRef StoreText(std::string_view text);
  std::string_view TextOf(MacroStringRef ref) const;

 private:
  // Growth of the storages; false after reporting the failure (the storage keeps its size).
  bool EnsureCodeRoom();
  bool GrowSymbols();
  bool NewIntegerSlot(int32_t value, uint32_t* slot);
  bool NewRealSlot(double value, uint32_t* slot);
  bool StoreStringConstant(std::string_view text, uint32_t* offset);
  bool StorageFailed(const std::string& text);
  void Emit(uint32_t word);

  // Compiler steps.
  void StartLine();
  void ClearLineModes();
  void EmitName(std::string_view written);
  void EmitLabelDefinition(std::string_view token);
  bool EmitOperator(std::string token, int kind);
  bool IntegerByRule(std::string_view name);

  // Symbols and arrays.
  // The entry of the name's chain that matches (labels: of type label; else in the scope or
  // internal), or -1 with last the chain's end.
  int SearchChain(std::string_view name, int scope, bool labels, int* last) const;
  MacroSymbol& Sym(int index) { return symbols_[static_cast<size_t>(index)]; }
  void MakePredefinedSymbols();
  int MakePredefined(const char* name, char type);
  void MakeAlias(const char* name, int of);
  int MakePredefinedArray(const char* name, int32_t size);
  int64_t SubscriptValue(const MacroValue& v, bool* ok);
  bool GrowArray(MacroSymbol& s, int64_t elements);
  bool SetElement(int symbol, int64_t index, const MacroValue& value);
  int AssignWhole(int symbol, const MacroArrayPlace& place, std::span<const MacroValue> values);
  int AssignScalar(int symbol, const MacroValue& value);
  bool AssignString(MacroStringRef* ref, std::string_view text);
  bool IsNamed(int symbol, const char* name) const;
  void SetReal(int symbol, double value);

  // Evaluation.
  enum class EvalStop { kNormal, kBracket, kOnOff };
  void Evaluate(EvalStop stop);
  bool PushValue(MacroValue v);
  void PushVariable(uint32_t word);
  void ApplyFunction(int code, int symbol, size_t base);
  void ApplyElementAccess(int symbol, size_t base);
  void ApplyBinary(int code);
  MacroValue& Top(int back = 0) { return values_[values_.size() - 1 - static_cast<size_t>(back)]; }
  void Replace(size_t first, MacroValue v);
  int32_t UnitState(const MacroValue& unit, bool* ok);

  // Running.
  void RunAssignment();
  bool TakeTarget(int* symbol, std::vector<MacroValue>* subscripts);
  bool ReadTarget(int symbol, const std::vector<MacroValue>& subscripts, double* value);
  void RunStatementWord(int code, size_t word_at);
  void RunIf(bool elseif);
  void RunFor(size_t for_at);
  void RunCase();
  void RunCalld();
  void RunDim();
  void RunOperatorStatement();
  void EndRun() { run_ended_ = true; }
  size_t JumpTarget(size_t at) const;
  bool NextIs(uint32_t opcode, int code) const;

  struct OperatorEntry {
    int code = 0, precedence = 0, symbol = 0, operands = 0;
    size_t base = 0;  // the values below the entry when it was pushed
  };
  std::vector<MacroValue> values_;
  std::vector<OperatorEntry> operators_;
  int bracket_depth_ = 0;
  bool eval_overflow_ = false;
  // Where the resident program ends; key-ins compile after it.
  size_t resident_end_ = 0;
  // Stretches of resident code compiled from outside source (a package's start-up program).
  std::vector<std::pair<size_t, size_t>> outside_code_;
  // Labels a redefinition moved: where each was, so discarding the words that moved it gives
  // a resident label its place back.
  struct MovedLabel {
    int symbol;
    int32_t address, scope;
    size_t at;  // the code end when it moved
  };
  std::vector<MovedLabel> moved_labels_;
  bool run_outside_ = false;
  bool OutsideCode(size_t at) const;
  // Whether the statement at the current word belongs to an outside run.
  bool OutsideRun() const { return run_outside_ || OutsideCode(pc_); }
  void RunOtherStatement(int code);
  // The runs: words compiled after the resident program, linked, run and discarded.
  int Keyin(int instance, const std::string& text, bool statement);
  void DiscardTransient(size_t end);
  int StartupProgram(int instance);

 public:
  // Program sources.
  void RunProgramFile(const std::string& name);
  void ReadProgramText(int instance, const std::string& path);
  void ReadScrambledProgram(const std::string& name);
  int StartupCompileCount() const { return startup_compile_count_; }
  // Words from first to the code end came from outside source (a package's menu block): their
  // statements run as outside content whoever calls them.
  void MarkOutsideCode(size_t first) {
    if (code_end_ > first) outside_code_.emplace_back(first, code_end_);
  }
  size_t ResidentEnd() const { return resident_end_; }

 private:
  int ProgramDirective(const std::string& line);
  std::vector<std::pair<std::string, std::string>> defines_;
  std::vector<bool> conditions_;
  int nesting_level_ = 0;
  int files_opened_ = 0;
  void RunPrint();
  void RunOpen(int code);
  void RunClose();
  void RunRead();
  void RunParse();
  void RunStrReal();
  void RunNested();
  bool TakeUnit(int32_t* unit);
  bool Refused(const std::string& what);
  struct Unit {
    std::FILE* file = nullptr;
    int32_t state = 0;
  };
  std::array<Unit, kMacroUnits> units_{};
  int last_read_symbol_ = 0;
  int64_t last_read_index_ = -1;
  size_t pc_ = 0;
  size_t run_end_ = 0;
  bool reentry_ = false;
  bool run_ended_ = false;
  int run_depth_ = 0;
  uint64_t steps_ = 0;  // words an outermost run and its nested runs have executed
  size_t linked_end_ = 0;
  std::vector<size_t> return_stack_;
  std::vector<MacroValue> select_stack_;
  std::vector<std::pair<size_t, int>> for_counters_;

  int32_t state_ = 0;
  int32_t reserved_ = 0;
  int32_t startup_compiled_ = 0;
  int32_t startup_compile_count_ = 0;
  int32_t instance_ = 0;
  int32_t color_table_changed_ = 0;

  std::vector<uint32_t> code_;
  size_t code_end_ = 0;
  std::vector<MacroSymbol> symbols_;
  int next_collision_ = kMacroHashSlots + 1;
  int current_symbol_ = 0;
  bool lookup_only_ = false;
  std::vector<int32_t> integers_;
  size_t integer_count_ = 0;
  std::vector<double> reals_;
  size_t real_count_ = 0;
  std::vector<char> string_constants_;
  size_t string_constant_end_ = 1;
  std::vector<std::unique_ptr<char[]>> arena_;
  size_t arena_used_ = 0;
  std::vector<std::unique_ptr<char[]>> stack_strings_;

  // Errors and positions.
  bool stop_ = false;
  bool fatal_abort_ = false;
  int compile_errors_ = 0;
  bool print_line_ = false;
  int32_t source_position_ = 0;
  std::deque<MacroMessage> messages_;
  // The program reader's: set while a file compiles, its line counter, the paths of the nested
  // files, and every file compiled (a line marker's high part indexes it).
  bool compiling_file_ = false;
  int32_t file_line_ = 0;
  std::vector<std::string> nesting_;
  std::vector<std::string> file_list_;

  // Compile state across lines.
  bool int_declaration_ = false;
  int brace_depth_ = 0;
  std::array<int32_t, kMacroBraceDepths> block_counters_{};
  int32_t scope_ = 0;
  bool constructing_ = false;
  char forced_type_ = 0;  // 'i', 'f' or 's' while the predefined names are made
  // Within one line.
  bool label_name_mode_ = false;
  bool label_reference_mode_ = false;
  bool array_declaration_mode_ = false;
  bool comparison_mode_ = false;
  bool array_needs_bracket_ = false;
  bool name_just_emitted_ = false;
  bool unary_minus_allowed_ = false;
  int previous_kind_ = 0;
  std::string previous_text_;
  uint32_t previous_word_ = 0;
  bool previous_emitted_ = false;

  // Predefined symbols the assignments and the settings copies reach.
  int lasterrorcode_ = 0;
  int fence_mode_ = 0;
  struct Predefined {
    int level = 0, color = 0, weight = 0, font = 0, justification = 0, viewgrid = 0;
    int spacing = 0, height = 0, width = 0, tx = 0, xscale = 0, yscale = 0, zscale = 0, as = 0;
    int angle = 0, xangle = 0, yangle = 0, color_table = 0;
    int printlabel = 0, designfile = 0, fence = 0;
  } pre_;
};

struct MacroState {
  std::unique_ptr<MacroInterpreter> interpreter;
  // The start-up program is compiled once per process, whichever paint or stream asks first.
  bool startup_compiled = false;
};

inline void CompileStartupProgramOnce(MacroState& macro, int instance) {
  if (macro.startup_compiled) return;
  macro.startup_compiled = true;
  MacroInterpreter::CompileStartupProgram(instance);
}

// Whether the start-up program was read: the menu readers then compile no more macro blocks.
inline bool StartupProgramRead(const MacroState& macro) {
  return macro.interpreter && macro.interpreter->StartupCompileCount() > 0;
}

}  // namespace krt

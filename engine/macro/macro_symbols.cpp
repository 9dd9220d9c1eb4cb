// The symbol table, the predefined variables, arrays and assignment, and the copies of an
// instance's active settings into the variables and back.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/message_format.h"
#include "engine/core/result_codes.h"
#include "engine/core/working_units.h"
#include "engine/display/view_record.h"
#include "engine/macro/macro_interpreter.h"
#include "engine/macro/macro_memory.h"
#include "engine/tools/active_settings.h"
#include "engine/tools/tool_engine.h"
#include "platform/system/files.h"

namespace krt {

namespace {

// Capital type letters stand for arrays, small ones for scalars. Assign uses this to decide
// whether subscripts must be present, so a new array type has to be added here as well as in the
// switches below.
bool IsArrayType(char type) {
  return type == 'I' || type == 'F' || type == 'S' || type == 'U' || type == 'G';
}

// A real truncated toward zero into the 32-bit range; a value past it keeps the range's end.
int32_t TruncatedInteger(double v) {
  // NaN fails both range tests below, and casting it to an integer is undefined, so it is turned
  // into 0 first.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// Up to three colon-separated fields of numbers or fractions: what the working-unit parser
// reads as a distance. Anything else would silently read as 0.
bool WorkingUnitsText(std::string_view text) {
  if (text.empty()) return false;
  int fields = 1;
  bool digit = false;
  for (char c : text) {
    if (c == ':') {
      ++fields;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      digit = true;
    } else if (!std::strchr(" ./+-eE", c)) {
      return false;
    }
  }
  // "1:2:3/4" has three fields and passes; "1:2:3:4" has four and fails; "::" has no digit and
  // fails.
  return digit && fields <= 3;
}

// Counts the elements held, not the spare room of the vectors. The five vectors are summed without
// looking at the type, since a vector that was not grown adds 0.
size_t BlockBytes(const MacroSymbol& s) {
  if (!s.elements) return 0;
  const MacroArrayBlock& b = *s.elements;
  return b.integers.size() * sizeof(int32_t) + b.reals.size() * sizeof(double) +
         b.strings.size() * sizeof(MacroStringRef) + b.occurrences.size() * sizeof(MacroOccurrence) +
         b.graphics.size() * sizeof(uint64_t);
}

// An array as a new one: no block, capacity and count 0; later uses grow it.
void MakeEmpty(MacroSymbol& s) {
  s.elements.reset();
  s.dimensions = 0;
  s.capacity = 0;
  s.count = 0;
}

// Null also when the record exists but has no settings, so a caller that gets a record may
// dereference Settings without a further test.
InstanceRecord* SettingsInstance(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  return r && r->Settings ? r : nullptr;
}

// The index is checked before the lookup because a record may have no current view. The result can
// still be null when the slot itself is empty.
ViewRecord* CurrentViewOf(InstanceRecord* r) {
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return nullptr;
  return r->Views[static_cast<size_t>(r->CurrentView)].get();
}

}  // namespace

// The hash is the plain sum of the name's bytes, so names with the same letters in another order
// collide: "ab" and "ba" both sum to 195. SearchChain then tells them apart by comparing the
// names.
int MacroInterpreter::HashSlot(std::string_view name) {
  long sum = 0;
  for (char c : name) sum += static_cast<unsigned char>(c);
  if (sum < kMacroHashSlots) sum += kMacroHashSlots;
  // Adding 1 gives slots 1 to kMacroHashSlots. Entry 0 is therefore no symbol's place, which lets
  // MakePredefined return 0 for failure and Assign refuse index 0.
  return static_cast<int>(sum % kMacroHashSlots) + 1;
}

// Walks the chain of a hash slot and returns the matching entry or -1. On a miss, last is the tail
// of the chain, where FindOrInsertMacroSymbol hangs a new entry; on an unused slot it is the slot
// itself.
int MacroInterpreter::SearchChain(std::string_view name, int scope, bool labels, int* last) const {
  const int slot = HashSlot(name);
  *last = slot;
  // A link of -1 marks an entry that holds no symbol.
  if (symbols_.empty() || symbols_[static_cast<size_t>(slot)].link == -1) return -1;
  for (int index = slot;;) {
    const MacroSymbol& s = symbols_[static_cast<size_t>(index)];
    // Labels are matched by type alone, whatever their scope. Otherwise the scope must agree,
    // except that the predefined symbols are seen from any scope.
    const bool match = labels ? s.type == 'l' : (s.scope == scope || s.internal);
    if (name == s.name && match) return index;
    *last = index;
    // The tail of a chain links to itself; without this test the walk would not end.
    if (s.link == index) return -1;
    index = s.link;
  }
}

// Returns 1 when the symbol exists, 0 when it does not or was just made, and -1 without a table or
// room for it. current_symbol_ is set on a hit and on an insertion, but a miss under lookup_only_
// leaves it as it was.
int MacroInterpreter::FindOrInsertMacroSymbol(std::string_view name, bool global) {
  if (symbols_.empty()) return -1;
  // Cutting the name here leaves room for the closing zero. Names that agree in these first
  // characters are one symbol.
  name = name.substr(0, kMacroSymbolNameChars - 1);
  const int scope = global ? 0 : scope_;
  int last = 0;
  const int found = SearchChain(name, scope, false, &last);
  if (found >= 0) {
    current_symbol_ = found;
    return 1;
  }
  // A miss uses up the lookup-only request, so the next unknown name is inserted again.
  if (lookup_only_) {
    lookup_only_ = false;
    return 0;
  }
  const int slot = HashSlot(name);
  int target = slot;
  if (Sym(slot).link != -1) {
    // Growth comes before anything is linked, so a failure leaves the chain whole. The tail is
    // kept as an index, not a reference, because growing may move the table.
    if (static_cast<size_t>(next_collision_) + 2 >= symbols_.size() && !GrowSymbols()) return -1;
    target = next_collision_++;
    Sym(last).link = target;
  }
  MacroSymbol& s = Sym(target);
  s = MacroSymbol{};
  // The self link both marks the entry as used and makes it the new tail of its chain.
  s.link = target;
  std::memcpy(s.name, name.data(), name.size());
  s.scope = scope;
  // Symbols made while the predefined set is being built are flagged internal: SearchChain finds
  // them from any scope and the shared array budget leaves them out.
  s.internal = constructing_ ? 1 : 0;
  current_symbol_ = target;
  return 0;
}

// Searches without inserting and without touching current_symbol_. A capital first letter as
// written selects the global scope: "Total" is looked up in scope 0, "total" in the current one.
// The test uses the written text, not the name MacroNameOf returns.
int MacroInterpreter::FindSymbol(std::string_view written) const {
  if (written.empty()) return -1;
  const std::string name = MacroNameOf(written.substr(0, kMacroSymbolNameChars - 1));
  int last = 0;
  return SearchChain(name, written[0] >= 'A' && written[0] <= 'Z' ? 0 : scope_, false, &last);
}

int MacroInterpreter::FindLabel(std::string_view written) const {
  std::string name = MacroNameOf(written.substr(0, kMacroSymbolNameChars - 1));
  if (name.empty()) return -1;
  // Labels are looked up with the first character lowered by 32, which turns 'a' (97) into 'A'
  // (65).
  name[0] = static_cast<char>(name[0] - 32);
  int last = 0;
  return SearchChain(name, 0, true, &last);
}

// The predefined variables.

int MacroInterpreter::MakePredefined(const char* name, char type) {
  if (FindOrInsertMacroSymbol(MacroNameOf(name), true) < 0) return 0;
  // current_symbol_ moves with the next lookup, so the index is kept here for the caller.
  const int index = current_symbol_;
  MacroSymbol& s = Sym(index);
  s.type = type;
  uint32_t slot = 0;
  // Numeric variables keep their value in integers_ or reals_ and only the slot number in the
  // symbol, which is what allows MakeAlias to share it. The types 'u' and 'g' get no slot.
  if (type == 'i' && NewIntegerSlot(0, &slot)) s.address = static_cast<int32_t>(slot);
  if (type == 'f' && NewRealSlot(0.0, &slot)) s.address = static_cast<int32_t>(slot);
  if (type == 's') s.address = index;
  return index;
}

// The alias takes over type and slot number, so a value stored under one name is read under the
// other. The source symbol is looked up after the insertion, which may have grown the table.
void MacroInterpreter::MakeAlias(const char* name, int of) {
  if (FindOrInsertMacroSymbol(MacroNameOf(name), true) < 0) return;
  MacroSymbol& s = Sym(current_symbol_);
  s.type = Sym(of).type;
  s.address = Sym(of).address;
}

int MacroInterpreter::MakePredefinedArray(const char* name, int32_t size) {
  if (FindOrInsertMacroSymbol(MacroNameOf(name), true) < 0) return 0;
  const int index = current_symbol_;
  // The type has to be set before dimensioning, because GrowArray picks the vector and the element
  // size by it.
  Sym(index).type = 'I';
  const MacroValue sizes[] = {MacroValue::Integer(size)};
  // A size of 10 gives 11 elements, numbered 0 to 10.
  DimensionArray(index, sizes);
  return index;
}

// Needs an existing symbol table and has to run before settings are copied in either direction:
// both copies give up while pre_.level is 0. The indices kept in pre_ spare them a search by name.
void MacroInterpreter::MakePredefinedSymbols() {
  constructing_ = true;
  forced_type_ = 'i';
  MakePredefined("occ", 'u');
  const int whole = MakePredefined("~", 'i');
  // The variable "~" holds the marker that ComputeArrayIndex takes for a whole array or a whole
  // row, so it can be written as an ordinary subscript.
  integers_[static_cast<size_t>(Sym(whole).address)] = kMacroWholeArray;
  lasterrorcode_ = MakePredefined("lasterrorcode", 'i');
  MakePredefined("TERM", 'i');
  const auto with_alias = [&](const char* name, const char* alias, char type) {
    const int index = MakePredefined(name, type);
    if (alias) MakeAlias(alias, index);
    return index;
  };
  pre_.level = with_alias("ActiveLevel", "LV", 'i');
  pre_.color = with_alias("ActiveColor", "CO", 'i');
  pre_.weight = with_alias("ActiveWeight", "WT", 'i');
  pre_.font = with_alias("ActiveFont", "FT", 'i');
  pre_.justification = with_alias("ActiveJustification", "JU", 'i');
  const auto integer = [&](const char* name, int32_t value) {
    const int index = MakePredefined(name, 'i');
    integers_[static_cast<size_t>(Sym(index).address)] = value;
    return index;
  };
  integer("Signif", 4);
  // PURPLE and MAGENTA start with the same value 5 but have separate slots, unlike the grey
  // spellings below, which are aliases of one slot.
  const std::pair<const char*, int32_t> colours[] = {
      {"WHITE", 0}, {"BLUE", 1},    {"GREEN", 2}, {"RED", 3},  {"YELLOW", 4},
      {"PURPLE", 5}, {"ORANGE", 6}, {"BLACK", 255}, {"CYAN", 7}, {"MAGENTA", 5}};
  for (const auto& [name, value] : colours) integer(name, value);
  const int dark = integer("DARKGREY", 192);
  for (const char* alias : {"DGREY", "DARKGRAY", "DGRAY"}) MakeAlias(alias, dark);
  const int light = integer("LIGHTGREY", 64);
  for (const char* alias : {"LGREY", "LIGHTGRAY", "LGRAY"}) MakeAlias(alias, light);
  MakeAlias("GRAY", integer("GREY", 128));
  pre_.viewgrid = MakePredefined("VIEWGRID", 'i');

  forced_type_ = 'f';
  pre_.spacing = with_alias("ActiveSpacing", "TS", 'f');
  pre_.height = with_alias("ActiveHeight", "TH", 'f');
  pre_.width = with_alias("ActiveWidth", "TW", 'f');
  pre_.tx = MakePredefined("TX", 'f');
  pre_.xscale = with_alias("ActiveXScale", "XS", 'f');
  pre_.yscale = with_alias("ActiveYScale", "YS", 'f');
  pre_.zscale = with_alias("ActiveZScale", "ZS", 'f');
  pre_.as = MakePredefined("AS", 'f');
  pre_.angle = with_alias("ActiveAngle", "AA", 'f');
  pre_.xangle = MakePredefined("ActiveXAngle", 'f');
  pre_.yangle = MakePredefined("ActiveYAngle", 'f');

  forced_type_ = 'i';
  pre_.color_table = MakePredefinedArray("ColorTableRGB", 256);
  for (const char* name : {"H_FP", "H_INDEX", "H_X", "H_Y", "H_WWORD"}) MakePredefinedArray(name, 10);
  MakePredefinedArray("H_LINK", 128);
  MakePredefinedArray("G_D", 8);
  MakePredefinedArray("G_I", 8);
  MakePredefined("v$", 'g');

  forced_type_ = 's';
  pre_.printlabel = MakePredefined("printlabel", 's');
  pre_.designfile = MakePredefined("designfile", 's');
  MakePredefined("lc", 's');
  MakePredefined("activestyle", 's');
  pre_.fence = MakePredefined("h_fp$", 's');
  MakePredefined("h_db$", 's');
  forced_type_ = 0;
  // From here on new symbols are the program's own: bound to a scope and charged to the array
  // budget.
  constructing_ = false;
}

// Values.

int32_t MacroInterpreter::IntegerOf(int symbol) const {
  // The type is not checked, so the caller must know the symbol is an integer; for a dimensioned
  // array the address leads to its first stored size. A symbol without a slot reads as 0.
  const MacroSymbol& s = Symbol(symbol);
  if (s.address < 0 || static_cast<size_t>(s.address) >= integers_.size()) return 0;
  return integers_[static_cast<size_t>(s.address)];
}

double MacroInterpreter::RealOf(int symbol) const {
  const MacroSymbol& s = Symbol(symbol);
  if (s.address < 0 || static_cast<size_t>(s.address) >= reals_.size()) return 0;
  return reals_[static_cast<size_t>(s.address)];
}

std::string MacroInterpreter::StringOf(int symbol) const {
  return std::string(TextOf(Symbol(symbol).text));
}

// The number of elements allocated, element 0 included, not the count a program sets through A(0).
// An array dimensioned with 10 gives 11; a scalar or an array without a block gives 0.
int64_t MacroInterpreter::ElementCount(int symbol) const {
  const MacroSymbol& s = Symbol(symbol);
  if (!s.elements) return 0;
  switch (s.type) {
    case 'I': return static_cast<int64_t>(s.elements->integers.size());
    case 'F': return static_cast<int64_t>(s.elements->reals.size());
    case 'S': return static_cast<int64_t>(s.elements->strings.size());
    case 'U': return static_cast<int64_t>(s.elements->occurrences.size());
    case 'G': return static_cast<int64_t>(s.elements->graphics.size());
    default: return 0;
  }
}

// Reads the block as it is: an index outside it yields 0 without an error and without growing the
// array. Index 0 is the raw element, not the count.
int32_t MacroInterpreter::IntegerElement(int symbol, int64_t index) const {
  const MacroSymbol& s = Symbol(symbol);
  if (!s.elements || index < 0 || index >= static_cast<int64_t>(s.elements->integers.size())) return 0;
  return s.elements->integers[static_cast<size_t>(index)];
}

double MacroInterpreter::RealElement(int symbol, int64_t index) const {
  const MacroSymbol& s = Symbol(symbol);
  if (!s.elements || index < 0 || index >= static_cast<int64_t>(s.elements->reals.size())) return 0;
  return s.elements->reals[static_cast<size_t>(index)];
}

std::string MacroInterpreter::StringElement(int symbol, int64_t index) const {
  const MacroSymbol& s = Symbol(symbol);
  if (!s.elements || index < 0 || index >= static_cast<int64_t>(s.elements->strings.size())) return {};
  return std::string(TextOf(s.elements->strings[static_cast<size_t>(index)]));
}

// An exact comparison with the stored name, so capitals matter and an alias does not match the
// name of the symbol it shares a slot with.
bool MacroInterpreter::IsNamed(int symbol, const char* name) const {
  return std::strcmp(Symbol(symbol).name, name) == 0;
}

// Does nothing for a symbol without a slot, and does not check the type.
void MacroInterpreter::SetReal(int symbol, double value) {
  const MacroSymbol& s = Sym(symbol);
  if (s.address >= 0 && static_cast<size_t>(s.address) < reals_.size())
    reals_[static_cast<size_t>(s.address)] = value;
}

// Arrays.

size_t MacroProgramArrayBytes(const MacroInterpreter& m) {
  // The first arena block is free of charge; three blocks count as two.
  size_t bytes = m.ArenaBlocks() > 1 ? (m.ArenaBlocks() - 1) * kMacroArenaBlockBytes : 0;
  for (size_t i = 0; i < m.SymbolTableSize(); ++i) {
    const MacroSymbol& s = m.Symbol(static_cast<int>(i));
    // Unused entries and the predefined arrays are passed over.
    if (s.link != -1 && !s.internal) bytes += BlockBytes(s);
  }
  return bytes;
}

// Makes room for the given number of elements, element 0 included. The symbol's type must be set
// already. Capacity and count are left alone; the callers update capacity once this has succeeded.
bool MacroInterpreter::GrowArray(MacroSymbol& s, int64_t elements) {
  const char* refused = s.type == 'S' ? "out of dynamic memory trying to get array string storage"
                                      : "out of storage";
  if (elements > kMacroArrayElementCap) {
    ReportMacroError(refused);
    return false;
  }
  const auto n = static_cast<size_t>(elements);
  size_t element_bytes = sizeof(int32_t);
  switch (s.type) {
    case 'F': element_bytes = sizeof(double); break;
    case 'S': element_bytes = sizeof(MacroStringRef); break;
    case 'U': element_bytes = sizeof(MacroOccurrence); break;
    case 'G': element_bytes = sizeof(uint64_t); break;
    default: break;
  }
  // The array's present share of the budget, taken off the total when its new size is added. With
  // 4000 bytes in use, 400 of them here, growing to 800 bytes is judged as 4400.
  const size_t before = BlockBytes(s);
  // A block never shrinks: a row's or a copy's size is no reason to drop elements.
  if (n * element_bytes <= before) return true;
  // The predefined arrays are the engine's own; every other array shares one budget.
  if (!s.internal && MacroProgramArrayBytes(*this) - before + n * element_bytes > kMacroArrayBytes) {
    ReportMacroError(refused);
    return false;
  }
  if (!s.elements) s.elements = std::make_unique<MacroArrayBlock>();
  const char* failure = "could not reallocate integer storage";
  try {
    // An injected fault takes the same way out as a real shortage of memory.
    if (platform::InjectedFault(platform::FaultKind::kAllocate)) throw std::bad_alloc();
    switch (s.type) {
      // Resizing keeps the old elements and sets the new ones to 0.
      case 'I': s.elements->integers.resize(n); break;
      case 'F': failure = "could not reallocate real storage"; s.elements->reals.resize(n); break;
      case 'S': failure = "could not reallocate string storage"; s.elements->strings.resize(n); break;
      case 'U': s.elements->occurrences.resize(n); break;
      case 'G': failure = "could not reallocate graphics universe"; s.elements->graphics.resize(n); break;
      default: break;
    }
  } catch (const std::bad_alloc&) {
    return StorageFailed(failure);
  }
  return true;
}

int64_t MacroInterpreter::SubscriptValue(const MacroValue& v, bool* ok) {
  *ok = true;
  if (v.kind == MacroValue::Kind::kInteger) return v.integer;
  // A real subscript loses its fraction: 2.9 becomes 2 and -0.5 becomes 0. The limit of 9e18 lies
  // inside the 64-bit range, so the cast is defined; other kinds of value are refused.
  if (v.kind == MacroValue::Kind::kReal && std::isfinite(v.real) && std::fabs(v.real) < 9e18)
    return static_cast<int64_t>(v.real);
  *ok = false;
  return 0;
}

// Returns 0, or -1 after an error. A size n allows subscripts 0 to n, so the element count is the
// product of size + 1: sizes 3 and 4 give 4 * 5 = 20.
int MacroInterpreter::DimensionArray(int symbol, std::span<const MacroValue> sizes) {
  MacroSymbol& s = Sym(symbol);
  if (sizes.empty()) {
    ReportMacroError("no dimension given");
    return -1;
  }
  // Dimensioning again is reported but not refused; the old elements are dropped.
  if (s.elements) ReportMacroMessage(FormatString("Array %s already dimensioned", s.name), 2000);
  // Declared anew: whatever follows, nothing of the old block or its sizes stays. A failure
  // leaves the array as a new one, which later uses grow.
  MakeEmpty(s);
  int64_t product = 1;
  std::vector<int32_t> dims;
  for (const MacroValue& v : sizes) {
    bool ok = false;
    const int64_t size = SubscriptValue(v, &ok);
    if (!ok || size < 0 || size >= kMacroArrayElementCap) {
      // The product carries the reason out of the loop: a size too large goes past the cap and is
      // reported as lack of storage, while a negative or non-numeric one becomes 0 and is reported
      // as bad dimensions.
      product = ok && size >= kMacroArrayElementCap ? kMacroArrayElementCap + 1 : 0;
      break;
    }
    dims.push_back(static_cast<int32_t>(size));
    product *= size + 1;
    // Stopping as soon as the cap is passed keeps further sizes from driving the product into
    // overflow.
    if (product > kMacroArrayElementCap) break;
  }
  if (product < 1) {
    ReportMacroError("BAD DIMENSIONS GIVEN");
    return -1;
  }
  if (product > kMacroArrayElementCap) {
    ReportMacroError(s.type == 'S' ? "out of dynamic memory trying to get array string storage"
                                   : "out of storage");
    return -1;
  }
  // The sizes are kept last size first.
  const auto address = static_cast<int32_t>(integer_count_);
  // The sizes take consecutive integer slots, which ComputeArrayIndex reads as address + i. For
  // sizes 3 and 4 the slots hold 4, then 3.
  for (auto it = dims.rbegin(); it != dims.rend(); ++it) {
    uint32_t slot = 0;
    if (!NewIntegerSlot(*it, &slot)) return -1;
  }
  if (!GrowArray(s, product)) {
    MakeEmpty(s);
    return -1;
  }
  // The symbol is pointed at the new sizes only after both the slots and the block have been
  // obtained.
  s.address = address;
  s.dimensions = static_cast<int32_t>(dims.size());
  s.capacity = dims.back();
  s.count = 0;
  return 0;
}

// Turns subscripts into a place in the block. A one-dimensional array grows to fit the subscript;
// one with more dimensions keeps its declared limits.
MacroArrayPlace MacroInterpreter::ComputeArrayIndex(int symbol, std::span<const MacroValue> subscripts) {
  MacroSymbol& s = Sym(symbol);
  MacroArrayPlace place;
  // An array that was not dimensioned has 0 here and is used as one-dimensional.
  const int dims = std::max(1, s.dimensions);
  if (static_cast<int>(subscripts.size()) != dims) {
    ReportMacroError("wrong # of parameters in array");
    return place;
  }
  if (dims == 1) {
    bool ok = false;
    const int64_t v = SubscriptValue(subscripts[0], &ok);
    if (ok && v == kMacroWholeArray) {
      // Length stays 0, by which AssignWhole tells a whole array from a row.
      place.ok = place.whole = true;
      return place;
    }
    if (!ok || v < 0) {
      ReportMacroError("bad dimensions given");
      FatalErrorHook(FormatString("subscript 1 value %lld is out of range, lim is %ld\n",
                                  static_cast<long long>(v), static_cast<long>(s.capacity)),
                     0);
      return place;
    }
    if (v >= s.capacity || !s.elements) {
      // Doubling saves growing at each step of a rising subscript. Subscript 10 gives capacity 20
      // and 21 elements; subscript 0 on an array without a block gives capacity 1 and 2 elements.
      const int64_t capacity = std::max<int64_t>(v * 2, v + 1);
      if (!GrowArray(s, capacity + 1)) return place;
      s.capacity = static_cast<int32_t>(capacity);
    }
    place.ok = true;
    place.index = v;
    return place;
  }
  // The sizes lie last size first; subscript i counts from the last one written.
  int64_t index = 0;
  int64_t stride = 1;
  for (int i = 0; i < dims; ++i) {
    // The last subscript written runs fastest. With sizes 3 and 4, place (2,1) takes 1 * 1, then 2
    // * 5, and gives index 11.
    const int32_t size = integers_[static_cast<size_t>(s.address + i)];
    const MacroValue& sub = subscripts[static_cast<size_t>(dims - 1 - i)];
    bool ok = false;
    const int64_t v = SubscriptValue(sub, &ok);
    if (i == 0 && ok && v == kMacroWholeArray) {
      // The marker is accepted only as the last subscript written. With sizes 3 and 4, (2,~) gives
      // index 10 and length 5, the row's element 0 included.
      place.whole = true;
      place.length = size + 1;
    } else if (!ok || v < 0 || v > size) {
      ReportMacroError("bad dimensions given");
      FatalErrorHook(FormatString("subscript %d value %lld is out of range, lim is %ld\n", i + 1,
                                  static_cast<long long>(v), static_cast<long>(size)),
                     0);
      // The whole flag may already be set at this point, so a caller has to test ok first.
      return place;
    } else {
      index += v * stride;
    }
    stride *= size + 1;
  }
  place.ok = true;
  place.index = index;
  return place;
}

// Stores one value at a position in the block, converting between integer and real where the
// array's type allows it. The index must already exist: growing to reach it is the work of
// ComputeArrayIndex.
bool MacroInterpreter::SetElement(int symbol, int64_t index, const MacroValue& v) {
  MacroSymbol& s = Sym(symbol);
  if (!s.elements || index < 0 || index >= ElementCount(symbol)) {
    ReportMacroError("bad dimensions given");
    return false;
  }
  const auto at = static_cast<size_t>(index);
  using K = MacroValue::Kind;
  switch (s.type) {
    case 'I':
      if (v.kind == K::kInteger) s.elements->integers[at] = v.integer;
      else if (v.kind == K::kReal) s.elements->integers[at] = TruncatedInteger(v.real);
      else return ReportMacroError("bad integer assignment"), false;
      return true;
    case 'F':
      if (v.kind == K::kInteger) s.elements->reals[at] = v.integer;
      else if (v.kind == K::kReal) s.elements->reals[at] = v.real;
      else if (v.kind == K::kOccurrence)
        return ReportMacroError("attempt to assign occurrence to real array"), false;
      else return ReportMacroError("bad real assignment"), false;
      return true;
    case 'S':
      if (v.kind != K::kString) return ReportMacroError("bad string assignment"), false;
      if (!AssignString(&s.elements->strings[at], v.text)) return false;
      // A string array also grows ahead of its count, after the text is stored. With capacity 10
      // and count 9 the capacity becomes 20 and the block has 21 elements.
      if (s.count >= s.capacity - 1) {
        const int64_t capacity = std::max<int64_t>(2 * int64_t{s.capacity}, 1);
        if (!GrowArray(s, capacity + 1)) return false;
        s.capacity = static_cast<int32_t>(capacity);
      }
      return true;
    case 'U':
      if (v.kind != K::kOccurrence) return ReportMacroError("bad occurrence assignment"), false;
      s.elements->occurrences[at] = v.occurrence;
      return true;
    case 'G':
      if (v.kind != K::kOccurrence) return ReportMacroError("bad occurrence assignment"), false;
      // The occurrence is kept as its raw 8 bytes, with no numeric conversion.
      std::memcpy(&s.elements->graphics[at], &v.occurrence, sizeof(uint64_t));
      return true;
    default:
      return ReportMacroError(FormatString("bad assignment targettype %d", s.type)), false;
  }
}

// Fills an array or a row from element 1 on, either from a list of values or from another whole
// array. Returns 0, or -1 after an error.
int MacroInterpreter::AssignWhole(int symbol, const MacroArrayPlace& place,
                                  std::span<const MacroValue> values) {
  MacroSymbol& s = Sym(symbol);
  using K = MacroValue::Kind;
  if (s.type == 'G') return ReportMacroError(FormatString("bad assignment targettype %d", s.type)), -1;
  // From another whole array: its elements 1 to count.
  if (values.size() == 1 && values[0].kind == K::kWholeArray) {
    const MacroSymbol& from = Symbol(values[0].symbol);
    // Whole arrays are copied only between two integer or two occurrence arrays.
    if ((s.type != 'I' && s.type != 'U') || from.type != s.type)
      return ReportMacroError(FormatString("bad assignment targettype %d", s.type)), -1;
    // An array without a block (never grown, or after a failed dim) holds no elements.
    const int32_t n = from.elements ? std::max(0, from.count) : 0;
    if ((n >= s.capacity || !s.elements) && !GrowArray(s, int64_t{n} + 1)) return -1;
    s.capacity = std::max(s.capacity, n);
    // A program can set the source's count to any number through A(0), so the loop is also bounded
    // by the elements that exist in both arrays. With a count of 50 and 11 elements, elements 1 to
    // 10 are copied.
    for (int32_t i = 1; i <= n && i < ElementCount(values[0].symbol) && i < ElementCount(symbol); ++i) {
      if (s.type == 'I') s.elements->integers[static_cast<size_t>(i)] = from.elements->integers[static_cast<size_t>(i)];
      else s.elements->occurrences[static_cast<size_t>(i)] = from.elements->occurrences[static_cast<size_t>(i)];
    }
    s.count = n;
    return 0;
  }
  const auto n = static_cast<int64_t>(values.size());
  if (place.length > 0) {  // a row of a multi-dimensional array
    // Element 0 of the row stays free, so a row of length 5 takes at most 4 values. Too many are
    // refused before any is written. The row at index 10 fills elements 11 to 14.
    if (n > place.length - 1) return ReportMacroError("cannot reallocate multidimensonal array"), -1;
    for (int64_t i = 0; i < n; ++i)
      if (!SetElement(symbol, place.index + 1 + i, values[static_cast<size_t>(i)])) return -1;
    return 0;
  }
  if (n >= s.capacity || !s.elements) {
    if (!GrowArray(s, n + 1)) return -1;
    s.capacity = static_cast<int32_t>(n);
  }
  for (int64_t i = 0; i < n; ++i)
    if (!SetElement(symbol, i + 1, values[static_cast<size_t>(i)])) return -1;
  // The count is set last: a refused value leaves the old count, though the values before it are
  // already stored.
  s.count = static_cast<int32_t>(n);
  return 0;
}

// Stores one value in a scalar according to its type. Some predefined variables also pass the
// value on to other variables, the fence mode or the instance.
int MacroInterpreter::AssignScalar(int symbol, const MacroValue& v) {
  MacroSymbol& s = Sym(symbol);
  using K = MacroValue::Kind;
  switch (s.type) {
    case 'i':
      if (s.address < 0) return -1;
      if (v.kind == K::kInteger) integers_[static_cast<size_t>(s.address)] = v.integer;
      else if (v.kind == K::kReal) integers_[static_cast<size_t>(s.address)] = TruncatedInteger(v.real);
      else return ReportMacroError("bad integer assignment"), -1;
      return 0;
    case 'f': {
      double value = 0;
      if (v.kind == K::kInteger) {
        value = v.integer;
      } else if (v.kind == K::kReal) {
        value = v.real;
      } else if (v.kind == K::kString &&
                 (IsNamed(symbol, "tx") || IsNamed(symbol, "tw") || IsNamed(symbol, "th") ||
                  IsNamed(symbol, "ts"))) {
        // A typed distance in working units; a text the parser would misread changes nothing.
        if (!WorkingUnitsText(v.text)) return 0;
        value = ParseWorkingUnits(FileWorkingUnits(instance_), v.text);
      } else {
        return ReportMacroError("bad real assignment"), -1;
      }
      SetReal(symbol, value);
      // Setting this one also sets height and width, but not the other way round. Storing to the
      // instance uses height and width, so the copies made here are how the value gets there.
      if (symbol == pre_.tx) {
        SetReal(pre_.height, value);
        SetReal(pre_.width, value);
      } else if (symbol == pre_.as) {
        SetReal(pre_.xscale, value);
        SetReal(pre_.yscale, value);
        InstanceRecord* r = GetInstanceRecord(instance_);
        // The Z scale follows only in a 3D file; otherwise, or without an instance record, it is
        // put at 1.
        SetReal(pre_.zscale, r && r->MasterKind == kKindDgn3d ? value : 1.0);
      }
      return 0;
    }
    case 's': {
      if (v.kind != K::kString) return ReportMacroError("bad string assignment"), -1;
      std::string text = v.text;
      if (symbol == pre_.fence) {
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const auto it = std::find(kMacroFenceModes.begin(), kMacroFenceModes.end(), text);
        // The text is checked before anything is stored, so an unknown mode leaves both the
        // variable and fence_mode_ as they were. A known one is stored in capitals.
        if (it == kMacroFenceModes.end()) return ReportMacroError("bad value to h_fp$"), -1;
        fence_mode_ = static_cast<int>(it - kMacroFenceModes.begin());
      }
      if (!AssignString(&s.text, text)) return -1;
      if (symbol == pre_.printlabel) {
        // The record gets the first 255 characters; the variable keeps the full text.
        if (InstanceRecord* r = GetInstanceRecord(instance_)) r->PrintLabel = text.substr(0, 255);
      }
      return 0;
    }
    case 'u':
      if (v.kind != K::kOccurrence) {
        Console(FormatString("%s can only be used to hold occurrences\n", s.name));
        return ReportMacroError("bad occurrence assignment"), -1;
      }
      s.occurrence = v.occurrence;
      return 0;
    default:
      return ReportMacroError(FormatString("bad assignment targettype %d", s.type)), -1;
  }
}

// The entry point for assignments: it checks the symbol and the shape of the statement, then hands
// over to AssignScalar, AssignWhole or SetElement. Returns 0, or -1 after an error.
int MacroInterpreter::Assign(int symbol, std::span<const MacroValue> subscripts,
                             std::span<const MacroValue> values) {
  if (symbol <= 0 || static_cast<size_t>(symbol) >= symbols_.size()) {
    ReportMacroError("bad assignment from validate");
    return -1;
  }
  // StoreMacroVariablesToInstance writes the colour table back only when this flag is set.
  if (symbol == pre_.color_table) color_table_changed_ = 1;
  MacroSymbol& s = Sym(symbol);
  const bool array = IsArrayType(s.type);
  // An array needs subscripts and a scalar must have none; either mismatch is refused.
  if (array != !subscripts.empty()) {
    ReportMacroError("bad assignment from validate");
    return -1;
  }
  if (values.empty()) {
    ReportMacroError("no expression right of equal sign");
    return -1;
  }
  // When several values are given to a scalar, the last one counts.
  if (!array) return AssignScalar(symbol, values.back());
  const MacroArrayPlace place = ComputeArrayIndex(symbol, subscripts);
  if (!place.ok) return -1;
  if (place.whole) return AssignWhole(symbol, place, values);
  const MacroValue& v = values.back();
  // Only the count changes here; the block's own element 0 is not written. In an array of more
  // dimensions index 0 is an ordinary element.
  if (std::max(1, s.dimensions) == 1 && place.index == 0) {  // A(0) is the count
    if (v.kind == MacroValue::Kind::kInteger) s.count = v.integer;
    else if (v.kind == MacroValue::Kind::kReal) s.count = TruncatedInteger(v.real);
    else return ReportMacroError("bad integer assignment"), -1;
    return 0;
  }
  return SetElement(symbol, place.index, v) ? 0 : -1;
}

// The settings of an instance.

void MacroInterpreter::LoadMacroVariablesFromInstance(int instance) {
  // Set even when the instance has no settings, since later assignments and the copy back refer to
  // it.
  instance_ = instance;
  InstanceRecord* r = SettingsInstance(instance);
  if (!r || symbols_.empty() || pre_.level == 0) return;
  const FileSettings& f = *r->Settings;
  const auto set_int = [&](int symbol, int32_t value) {
    integers_[static_cast<size_t>(Sym(symbol).address)] = value;
  };
  set_int(pre_.level, f.ActiveLevel);
  set_int(pre_.color, f.ActiveColor);
  set_int(pre_.weight, f.ActiveWeight);
  set_int(pre_.font, f.ActiveFont);
  set_int(pre_.justification, f.ActiveJustification);
  SetReal(pre_.spacing, f.ActiveSpacing);
  SetReal(pre_.height, f.ActiveHeight);
  SetReal(pre_.width, f.ActiveWidth);
  SetReal(pre_.xscale, f.ActiveXScale);
  SetReal(pre_.yscale, f.ActiveYScale);
  SetReal(pre_.zscale, f.ActiveZScale);
  SetReal(pre_.angle, f.ActiveAngle);
  SetReal(pre_.xangle, f.ActiveXAngle);
  SetReal(pre_.yangle, f.ActiveYAngle);
  AssignString(&Sym(pre_.designfile).text, r->MasterFileName);
  // The grid flag and the colours are loaded only when there is a current view.
  if (ViewRecord* view = CurrentViewOf(r)) {
    set_int(pre_.viewgrid, (view->Flags1 & view_flag::kGrid) ? 1 : 0);
    MacroSymbol& table = Sym(pre_.color_table);
    if (table.elements && table.elements->integers.size() >= kColorEntries) {
      const ColorTable& colours = f.ColorTables[kDrawingColors];
      // Three bytes are packed with the first one lowest: 1, 2, 3 become 1 + 512 + 196608 =
      // 197121.
      for (size_t i = 0; i < kColorEntries; ++i)
        table.elements->integers[i] = colours[i][0] | (colours[i][1] << 8) | (colours[i][2] << 16);
      // A one-dimensional array's element 0 is its count: entry 0 is read and written there.
      table.count = table.elements->integers[0];
    }
  }
}

// The way back: writes the variables into the instance last given to
// LoadMacroVariablesFromInstance, through the setters of the active settings. Without settings or
// predefined variables it returns kNoFileOpen and changes nothing.
int MacroInterpreter::StoreMacroVariablesToInstance() {
  const int instance = instance_;
  InstanceRecord* r = SettingsInstance(instance);
  if (!r || symbols_.empty() || pre_.level == 0) return kNoFileOpen;
  SetActiveLevel(instance, IntegerOf(pre_.level));
  SetActiveColor(instance, IntegerOf(pre_.color));
  SetActiveWeight(instance, IntegerOf(pre_.weight));
  SetActiveFont(instance, IntegerOf(pre_.font));
  SetActiveJustification(instance, IntegerOf(pre_.justification));
  SetActiveSpacing(instance, RealOf(pre_.spacing));
  SetActiveHeight(instance, RealOf(pre_.height));
  SetActiveWidth(instance, RealOf(pre_.width));
  SetActiveXScale(instance, RealOf(pre_.xscale));
  SetActiveYScale(instance, RealOf(pre_.yscale));
  SetActiveZScale(instance, RealOf(pre_.zscale));
  SetActiveXAngle(instance, RealOf(pre_.xangle));
  SetActiveYAngle(instance, RealOf(pre_.yangle));
  SetActiveAngle(instance, RealOf(pre_.angle));
  if (ViewRecord* view = CurrentViewOf(r)) {
    if (IntegerOf(pre_.viewgrid))
      view->Flags1 |= view_flag::kGrid;
    else
      view->Flags1 &= ~view_flag::kGrid;
  }
  // The table is written back only after an assignment to it, so a macro that leaves the colours
  // alone does not touch the file's table.
  if (color_table_changed_) {
    const MacroSymbol& table = Sym(pre_.color_table);
    if (table.elements && table.elements->integers.size() >= kColorEntries) {
      for (int i = 0; i < static_cast<int>(kColorEntries); ++i) {
        // Assign puts a value for element 0 into the count, so entry 0 has to come from there; the
        // block would give the colour as it was loaded.
        const int32_t rgb = i == 0 ? table.count : table.elements->integers[static_cast<size_t>(i)];
        SetColorTableEntry(instance, i, static_cast<uint32_t>(rgb));
      }
    }
    color_table_changed_ = 0;
  }
  return 0;
}

}  // namespace krt

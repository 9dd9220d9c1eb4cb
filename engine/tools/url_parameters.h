// The view parameters of a server package: the key-ins they stand for, the linked row they name
// and the zoom they ask for, applied once the package's design is open.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace krt {

// At most this many characters of the parameter text are read (its field holds 340 bytes), and
// at most this many fields split from it; a text of more fields is ignored as a whole.
inline constexpr size_t kUrlParameterChars = 339;
inline constexpr int kUrlParameterFields = 8;
// The factor that means "no zoom".
inline constexpr double kNoUrlZoom = 1.7;
inline constexpr char kUrlValueDroppedText[] = "View parameter dropped: ";

// One viewing statement of the parameters: its word (view, levels, windowarea or
// windowareauors) and its value as given.
struct UrlViewStep {
  std::string word, value;
  bool operator==(const UrlViewStep&) const = default;
};

struct UrlKeyins {
  std::string text;  // the key-ins, joined by ";"
  std::vector<UrlViewStep> steps;  // the same, in order, for the engine to apply itself
  int32_t mslink = 0, entity = 0;
  bool use_mslink = false, use_entity = false;
};

// "name=value?name=value...": view, savedview, levels, windowarea (quoted values) and
// windowareauors (bare) become key-ins; mslink and entity are remembered. A quoted value holding
// a double quote, ";", CR or LF could end its key-in early, and a bare value that is not 4 or 6
// whole numbers separated by commas would be compiled as code, so such a pair is dropped with a
// message to the instance's host.
UrlKeyins BuildUrlKeyins(int instance, std::string_view parameters);
// Applies one viewing statement to the instance's current view as the macro language's
// statement of that word does: "view" 1-8 opens that view, any other value the saved view of
// that name; "levels" switches the listed levels on and all others off; "windowarea" shows the
// range of 4 or 6 working-unit values (x, y[, z] twice, from the global origin), "windowareauors"
// of 4 or 6 whole design units. False when the value names nothing the word can show.
bool ApplyUrlViewStep(int instance, const UrlViewStep& step);
// Runs the parameters of the instance's package as outside content: the viewing statements, the
// linked element's locate and the zoom about the view's centre. None of them needs the macro
// language, which only compiles its start-up program here when one is loaded.
void ApplyUrlParameters(int instance);
// The first element whose database linkage has the mslink and entity used becomes the located
// one, zoomed to at 2.0, references searched too; SearchElements' result.
int LocateLinkedElement(int instance, int32_t mslink, bool use_mslink, int32_t entity,
                        bool use_entity);

}  // namespace krt

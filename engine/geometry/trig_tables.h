// Sine and cosine at whole degrees, for evaluators that do not ask for exact trigonometry, and
// the engine-wide stroke resolution.
#pragma once

#include <cstddef>

namespace krt {

// Entries 0..720; 360..720 repeat 0..360 so that a start angle plus a sweep needs no reduction.
inline constexpr size_t kTrigTableSize = 721;

// Fills both tables; start-up runs it once.
void BuildTrigTables();

// The table entry of the whole degree the angle truncates to. Callers bring the angle into
// [0, 360) first; anything outside the table is reduced into it rather than read past its end.
double TableSine(double degrees);
double TableCosine(double degrees);

// How finely curves and arcs are stroked: -1 every stored vertex or 1-degree arc steps, other
// negative n arc steps of -n degrees, 0 stored vertices without the extra end vertices or the
// caller's step, positive n that many steps over an arc's sweep.
inline constexpr int kDefaultStrokeResolution = 20;
// Arcs drawn on the screen: 4-degree steps.
inline constexpr int kArcStrokeResolution = -4;
void SetStrokeResolution(int resolution);
int GetStrokeResolution();

}  // namespace krt

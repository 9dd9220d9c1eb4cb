/*
 * Sorts view rotations into standard view codes and labels. DecodeViewRotation unpacks the stored
 * doubles into a 3 x 3 matrix and passes it to GetStandardViewName, so a decoded rotation and one
 * given directly are classified by the same tests.
 */
#include "engine/geometry/standard_views.h"

#include "engine/geometry/field_codecs.h"

namespace krt {
namespace {

constexpr int kFileKind2d = 2;

struct ViewClass {
  int code;
  const char* name;
};

// Exact comparisons: the stored rotations of standard views hold exact 0s and 1s.
ViewClass Classify(const double* m) {
  if (m[6] == 0 && m[7] == 0 && m[8] == 0) {
    if (m[0] == 1 && m[1] == 0 && m[3] == 0 && m[4] == 1) return {kViewPlan, ""};
    return {kViewRotated2d, ""};
  }
  if (m[4] == 1) return {kViewTop, "TOP"};
  if (m[4] == -1) return {kViewBottom, "BOTTOM"};
  if (m[1] == -1) return {kViewLeft, "LEFT"};
  if (m[1] == 1) return {kViewRight, "RIGHT"};
  if (m[0] == 1 && m[5] == 1) return {kViewFront, "FRONT"};
  if (m[0] == -1) return {kViewBack, "BACK"};
  // Whatever meets no exact test ends here: with m[0] = 1 and m[4] = 0.9999999 the answer is ISO,
  // not TOP.
  return {kViewIso, "ISO"};
}

}  // namespace

int GetStandardViewName(const RotationMatrix& matrix, std::string* name) {
  ViewClass view = Classify(matrix.m);
  if (name) name->append(view.name);
  return view.code;
}

int DecodeViewRotation(int file_kind, RotationMatrix* out, const uint16_t stored[36],
                       std::string* name) {
  double v[9];
  // A double takes four words, so the ninth starts at word 32. All nine are read for 2D files too.
  for (int i = 0; i < 9; ++i) v[i] = GetElementDouble(stored, 4 * i);
  if (file_kind == kFileKind2d) {
    *out = RotationMatrix{{v[0], v[1], 0, v[2], v[3], 0, 0, 0, 1}};
  } else {
    for (int i = 0; i < 9; ++i) out->m[i] = v[i];
  }
  return GetStandardViewName(*out, name);
}

}  // namespace krt

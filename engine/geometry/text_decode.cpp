/*
 * Decodes the raw 16-bit words of text and text node elements, each in a 2D and a 3D layout.
 * ReadTextFields checks type and length and unpacks the fixed fields; DecodeTextElement and
 * MarkEnterDataFields call it first and stop if it fails. DecodeTextElement then scales the sizes,
 * derives the angles and moves the origin by the justification offset. DecodeTextNode makes its
 * own checks and returns the origin as stored.
 */
#include "engine/geometry/text_decode.h"

#include <cmath>
#include <cstring>

#include "engine/core/dgn_format.h"
#include "engine/core/result_codes.h"
#include "engine/elements/text_box.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/rotations.h"

namespace krt {
namespace {

// Words before the characters of a text, and of a text node header.
constexpr int kText2dFixedWords = 30;
constexpr int kText3dFixedWords = 38;
constexpr int kTextNode2dWords = 35;
constexpr int kTextNode3dWords = 43;

// Counts bytes in memory order: on a little-endian machine byte 36 is the low half of word 18 and
// byte 37 its high half.
uint8_t ByteAt(const uint16_t* e, int byte) {
  return reinterpret_cast<const uint8_t*>(e)[byte];
}

// The angles are read back from the matrix built here, so both outputs describe the same rotation.
// Either may be null.
void Angles3d(const uint16_t* e, int word, double angles[3], RotationMatrix* matrix) {
  RotationMatrix m;
  ElementQuaternionToMatrix(word, e, &m);
  double ax = 0, ay = 0, az = 0;
  GetRotationAngles(m, &ax, &ay, &az);
  if (angles) {
    angles[0] = ax;
    angles[1] = ay;
    angles[2] = az;
  }
  if (matrix) *matrix = m;
}

void Angles2d(double angle, double angles[3]) {
  if (!angles) return;
  angles[0] = 0;
  angles[1] = 0;
  angles[2] = angle;
}

}  // namespace

// The 0.01 lifts products that fall just short of a whole number: multiplier 333 gives 1.998, then
// 2.008, and truncates to 2.
double TextSizeFromMultiplier(int32_t multiplier) {
  return std::trunc(multiplier * 6.0 / 1000.0 + 0.01);
}

// Here 333 stays at 1.998 and truncates to 1, so the two size functions are not interchangeable.
double TextNodeSizeFromMultiplier(int32_t multiplier) {
  return std::trunc(multiplier * 6.0 / 1000.0);
}

int ReadTextFields(int dimension, ElementView element, TextFields* f) {
  if (!element || element.Type() != element_type::kText) return kTypeNotHandled;
  const uint16_t* e = element.words;
  bool three_d = dimension == 3;
  int fixed = three_d ? kText3dFixedWords : kText2dFixedWords;
  int words = element.Decodable();
  // Has to come before the reads below, which go as far as the two count bytes in word fixed - 1.
  if (words < fixed) return kElementLength;
  f->Font = ByteAt(e, 36);
  f->Justification = ByteAt(e, 37);
  f->LengthMultiplier = GetElementLong(e, 19);
  f->HeightMultiplier = GetElementLong(e, 21);
  f->Rotation = three_d ? 0 : GetElementLong(e, 23);
  // The 3D layout has a quaternion from word 23 where 2D has one angle, which moves the origin
  // from word 25 to word 31.
  if (three_d) {
    f->Origin[0] = GetElementLong(e, 31);
    f->Origin[1] = GetElementLong(e, 33);
    f->Origin[2] = GetElementLong(e, 35);
  } else {
    f->Origin[0] = GetElementLong(e, 25);
    f->Origin[1] = GetElementLong(e, 27);
    f->Origin[2] = 0;
  }
  int count_byte = 2 * (fixed - 1);
  // A count that reaches past the element's words is cut to the bytes it holds.
  int stored = ByteAt(e, count_byte);
  // A 2D element of 33 words leaves 2 * (33 - 30) = 6 bytes for characters, so a stored count of
  // 10 becomes 6.
  int room = 2 * (words - fixed);
  f->CharacterCount = stored < room ? stored : room;
  f->EnterDataFieldCount = ByteAt(e, count_byte + 1);
  f->Characters = reinterpret_cast<const char*>(e) + 2 * fixed;
  return 0;
}

void MarkEnterDataFields(int dimension, ElementView element, char* characters, int count) {
  TextFields f;
  if (!characters || ReadTextFields(dimension, element, &f) != 0) return;
  const uint16_t* e = element.words;
  constexpr int kDescriptorBytes = 3;
  const int fixed = dimension == 3 ? kText3dFixedWords : kText2dFixedWords;
  const int element_bytes = 2 * element.Decodable();
  // Uses the stored count, not the cut one in f. If that count runs past the element, so does this
  // position, and the loop takes no descriptor.
  int at = 2 * fixed + ByteAt(e, 2 * (fixed - 1));
  for (int n = 0; n < f.EnterDataFieldCount && at + kDescriptorBytes <= element_bytes;
       ++n, at += kDescriptorBytes) {
    // Start 3 and length 2 cover indexes 2 and 3. A stored start of 0 becomes -1, and the loop
    // then begins at index 0.
    const int start = ByteAt(e, at) - 1, length = ByteAt(e, at + 1);
    for (int i = start < 0 ? 0 : start; i < start + length && i < count; ++i)
      if (characters[i] == ' ') characters[i] = '_';
  }
}

int DecodeTextElement(int instance, int dimension, ElementView element, int* justification,
                      int* font, int* character_count, int* enter_data_fields,
                      double* length_size, double* height_size, double angles[3],
                      Point3d* origin, char* characters, RotationMatrix* matrix) {
  TextFields f;
  if (int rc = ReadTextFields(dimension, element, &f); rc != 0) return rc;
  const uint16_t* e = element.words;
  if (justification) *justification = f.Justification;
  if (font) *font = f.Font;
  if (character_count) *character_count = f.CharacterCount;
  if (enter_data_fields) *enter_data_fields = f.EnterDataFieldCount;
  if (characters) {
    // Relies on the count already cut to the element; the raw count byte could make this copy read
    // beyond it.
    std::memcpy(characters, f.Characters, static_cast<size_t>(f.CharacterCount));
    characters[f.CharacterCount] = '\0';
  }
  if (length_size) *length_size = TextSizeFromMultiplier(f.LengthMultiplier);
  if (height_size) *height_size = TextSizeFromMultiplier(f.HeightMultiplier);
  Point3d offset;
  // The offset depends on the rotation, so the angle is worked out first; 3D passes on only the
  // angle about z. The 2D branch leaves matrix untouched.
  if (dimension == 3) {
    double a[3] = {};
    Angles3d(e, 23, a, matrix);
    if (angles) std::memcpy(angles, a, sizeof a);
    ComputeTextRange3d(instance, e, a[2], &offset);
  } else {
    double rotation = f.Rotation / kAngleUnitsPerDegree;
    Angles2d(rotation, angles);
    ComputeTextOrigin2d(instance, e, rotation, &offset);
    offset.z = 0;
  }
  if (origin)
    *origin = {f.Origin[0] - offset.x, f.Origin[1] - offset.y, f.Origin[2] - offset.z};
  return 0;
}

int DecodeTextNode(int dimension, ElementView element, int* string_count, int* node_number,
                   int* maximum_used, int* maximum_length, int* justification, int* font,
                   double* line_spacing, double* length_size, double* height_size,
                   double angles[3], Point3d* origin, RotationMatrix* matrix) {
  if (!element || element.Type() != element_type::kTextNode) return kTypeNotHandled;
  const uint16_t* e = element.words;
  bool three_d = dimension == 3;
  // The minimums cover the last field read: the 2D origin ends in word 34, the 3D one in word 42.
  if (element.Decodable() < (three_d ? kTextNode3dWords : kTextNode2dWords)) return kElementLength;
  if (string_count) *string_count = e[19];
  if (node_number) *node_number = e[20];
  if (maximum_length) *maximum_length = ByteAt(e, 42);
  if (maximum_used) *maximum_used = ByteAt(e, 43);
  if (font) *font = ByteAt(e, 44);
  if (justification) *justification = ByteAt(e, 45);
  // Passed on in stored units, without the factor that the two sizes below get.
  if (line_spacing) *line_spacing = GetElementLong(e, 23);
  if (length_size) *length_size = TextNodeSizeFromMultiplier(GetElementLong(e, 25));
  if (height_size) *height_size = TextNodeSizeFromMultiplier(GetElementLong(e, 27));
  if (three_d) {
    Angles3d(e, 29, angles, matrix);
    if (origin)
      *origin = {static_cast<double>(GetElementLong(e, 37)),
                 static_cast<double>(GetElementLong(e, 39)),
                 static_cast<double>(GetElementLong(e, 41))};
  } else {
    Angles2d(GetElementAngle(e, 29), angles);
    if (origin)
      *origin = {static_cast<double>(GetElementLong(e, 31)),
                 static_cast<double>(GetElementLong(e, 33)), 0};
  }
  return 0;
}

}  // namespace krt

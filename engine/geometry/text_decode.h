// The placement of texts and text nodes read from their words, without drawing them: font,
// justification, sizes, rotation and origin.
#pragma once

#include <cstdint>

#include "engine/core/dgn_format.h"
#include "engine/geometry/geometry_types.h"

namespace krt {

// Character counts are unsigned bytes; a buffer of this size holds every text terminated.
inline constexpr int kTextCharacterBuffer = 256;

// The stored fields of a text element (type 17) of a 2D (dimension 2) or 3D file. The character
// count is bounded by the bytes the element holds.
struct TextFields {
  int Font = 0;
  int Justification = 0;
  int32_t LengthMultiplier = 0;
  int32_t HeightMultiplier = 0;
  int32_t Rotation = 0;  // 2D: the stored angle; 3D: see the quaternion at word 23
  int32_t Origin[3] = {};
  int CharacterCount = 0;
  int EnterDataFieldCount = 0;
  const char* Characters = nullptr;  // inside the element, not terminated
};
// 0, kTypeNotHandled for an element other than a text, kElementLength for a text too short
// for its fixed fields.
int ReadTextFields(int dimension, ElementView element, TextFields* fields);
inline int ReadTextFields(int dimension, const uint16_t* element, TextFields* fields) {
  return ReadTextFields(dimension, ViewOfWords(element), fields);
}

// Replaces every blank inside the text element's enter-data fields by '_' in the caller's copy
// of its characters (count of them); dimension 2 the 2D layout, else the 3D one. Field
// descriptors (start from 1, length, a byte unused) follow the characters; a descriptor or a
// field past the element's words or the copy is not taken.
void MarkEnterDataFields(int dimension, ElementView element, char* characters, int count);
inline void MarkEnterDataFields(int dimension, const uint16_t* element, char* characters,
                                int count) {
  MarkEnterDataFields(dimension, ViewOfWords(element), characters, count);
}
// Sizes of a text: multiplier x 6 / 1000 plus 0.01, truncated; of a text node without the 0.01.
double TextSizeFromMultiplier(int32_t multiplier);
double TextNodeSizeFromMultiplier(int32_t multiplier);

// Any output may be null. The origin is the stored one less the justification offset, so it
// is the placement point of the text; characters receive at most 255 bytes, terminated.
// 0, or the code of ReadTextFields with nothing written.
int DecodeTextElement(int instance, int dimension, ElementView element, int* justification,
                      int* font, int* character_count, int* enter_data_fields,
                      double* length_size, double* height_size, double angles[3],
                      Point3d* origin, char* characters, RotationMatrix* matrix);
inline int DecodeTextElement(int instance, int dimension, const uint16_t* element,
                             int* justification, int* font, int* character_count,
                             int* enter_data_fields, double* length_size, double* height_size,
                             double angles[3], Point3d* origin, char* characters,
                             RotationMatrix* matrix) {
  return DecodeTextElement(instance, dimension, ViewOfWords(element), justification, font,
                           character_count, enter_data_fields, length_size, height_size, angles,
                           origin, characters, matrix);
}

// The origin is the stored one. 0, kTypeNotHandled for an element other than a text node,
// kElementLength for one too short for its fields.
int DecodeTextNode(int dimension, ElementView element, int* string_count, int* node_number,
                   int* maximum_used, int* maximum_length, int* justification, int* font,
                   double* line_spacing, double* length_size, double* height_size,
                   double angles[3], Point3d* origin, RotationMatrix* matrix);
inline int DecodeTextNode(int dimension, const uint16_t* element, int* string_count,
                          int* node_number, int* maximum_used, int* maximum_length,
                          int* justification, int* font, double* line_spacing,
                          double* length_size, double* height_size, double angles[3],
                          Point3d* origin, RotationMatrix* matrix) {
  return DecodeTextNode(dimension, ViewOfWords(element), string_count, node_number,
                        maximum_used, maximum_length, justification, font, line_spacing,
                        length_size, height_size, angles, origin, matrix);
}

}  // namespace krt

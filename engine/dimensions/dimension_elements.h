// The decoder and drawer of dimension elements (type 33) that the element renderer of each
// instance owns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/dgn_format.h"
#include "engine/display/display_state.h"
#include "engine/display/text_drawing.h"
#include "engine/geometry/byte_codecs.h"
#include "engine/geometry/geometry_types.h"

namespace krt {

struct AttachedFileNode;
struct DisplayParams;
struct ElementAttributes;
struct ElementChain;
struct ElementLocation;
struct FlaggedDataPoint;
struct InstanceRecord;

// Words of a dimension element (type 33); 32-bit body values are stored low word first.
namespace dimension_word {
inline constexpr int kScaleFactor = 18;  // VAX D
inline constexpr int kNoDisplay = 22;
inline constexpr int kKind = 23;         // high byte kind, low byte kept
inline constexpr int kPointCount = 24;   // high byte
inline constexpr int kSecondaryLabel = 27;
inline constexpr int kTextWidth = 28;
inline constexpr int kTextHeight = 30;
inline constexpr int kFont = 32;         // low byte font, high byte text colour
inline constexpr int kTextWeight = 33;
inline constexpr int kAccuracy = 34;     // low byte English, high byte metric
inline constexpr int kLabel = 35;
inline constexpr int kWitnessOffset = 36;  // nine longs to word 53
inline constexpr int kFlags = 54;
inline constexpr int kFlags2 = 55;
inline constexpr int kSymbols = 56;
inline constexpr int kSuffix = 57;
inline constexpr int kAssociationId = 58;
inline constexpr int kRotation = 60;     // four longs
inline constexpr int kFirstPoint = 68;
inline constexpr int kPointWords = 10;
// Word 15 from which the first block after the points may override the terminators.
inline constexpr int kBlockAttributeIndex = 76;
inline constexpr uint16_t kTerminatorBlock = 0x0B04;
}  // namespace dimension_word

// Bits of a point's flags word.
namespace dimension_point {
inline constexpr uint16_t kAssociated = 0x1;
inline constexpr uint16_t kNoWitness = 0x10;
inline constexpr uint16_t kPrimaryOverride = 0x100;
inline constexpr uint16_t kSecondaryOverride = 0x800;
}  // namespace dimension_point

// Byte offsets of the record a V8 document hands a dimension over in.
namespace dimension_v8 {
inline constexpr size_t kLength = 4;        // words
inline constexpr size_t kTrailing = 8;      // words
inline constexpr size_t kScaleFactor = 120;
inline constexpr size_t kCountKind = 132;
inline constexpr size_t kStyle = 140;
inline constexpr size_t kWeight = 144;
inline constexpr size_t kColour = 148;
inline constexpr size_t kTextWidth = 152;
inline constexpr size_t kTextHeight = 160;
inline constexpr size_t kFont = 168;
inline constexpr size_t kTextColour = 172;
inline constexpr size_t kTextWeight = 176;
inline constexpr size_t kLabelQualifier = 180;
inline constexpr size_t kAccuracyLabel = 184;
inline constexpr size_t kWitnessOffset = 192;  // nine doubles
inline constexpr size_t kFlags = 264;
inline constexpr size_t kSymbols = 268;
inline constexpr size_t kRotation = 272;  // four doubles
inline constexpr size_t kFirstPoint = 304;
inline constexpr size_t kPointBytes = 48;
inline constexpr int kMaxAreaBlocks = 100;
inline constexpr int kValueBlockType = 10;
inline constexpr size_t kValueBlockByte = 24;
}  // namespace dimension_v8

inline constexpr int kDimensionSlots = 128;  // dimensions 1..127 of one element have room
inline constexpr int kDimensionTextBytes = 256;
inline constexpr int kMaxAffixedText = 511;

// A point of a dimension as decoded; a V8 record stores its points in this very layout.
struct DimensionPoint {
  double x = 0, y = 0, z = 0;
  double offset = 0;  // point 0: the dimension line's distance; others: the text's position
  uint8_t spare[8] = {};
  int16_t textOffset = 0;  // of the override text in the text area
  uint16_t flags = 0;      // dimension_point bits
};
static_assert(sizeof(DimensionPoint) == dimension_v8::kPointBytes);

// Replaces the colour, weight and style of an element on the level by the file's level
// symbology, as the current view and the file's switches ask; each output only when given.
void ApplyLevelSymbology(int instance, int level, int32_t* colour, int32_t* weight,
                         int32_t* style);

// The 32-bit value at word 0, 2, 4 or 6 of a point record, low word first, and the writers.
int32_t LoadPointX(const uint16_t* point);
int32_t LoadPointY(const uint16_t* point);
int32_t LoadPointZ(const uint16_t* point);
int32_t LoadPointOffset(const uint16_t* point);
void StorePointX(uint16_t* point, int32_t value);
void StorePointY(uint16_t* point, int32_t value);
void StorePointZ(uint16_t* point, int32_t value);
void StorePointOffset(uint16_t* point, int32_t value);

// Watches the strokes of dimensions as they go to the display (never in a measure-only pass):
// each segment in design coordinates and each text with its placement once drawn (its start written).
struct DimensionStrokeWatcher {
  void (*segment)(void* context, const Point3d& start, const Point3d& end) = nullptr;
  void (*text)(void* context, const std::string& text, const TextParams& placement) = nullptr;
  void* context = nullptr;
};
// Null stops the watching.
void SetDimensionStrokeWatcher(const DimensionStrokeWatcher* watcher);

inline constexpr int kMaxOverrideText = 511;
// GetVertices: an associated point could not be resolved.
inline constexpr int kDimensionVertexUnresolved = -68;
// The creators build at most this many points: 68 + 10 n words fill one 768-word element.
inline constexpr int kMaxCreatedDimensionPoints = 70;

// The handler of one dimension: Parse decodes an element into the fields below, which the
// stroker, the accessors and the creators then read. The fields keep the element's own names.
class DimensionElement {
 public:
  explicit DimensionElement(int instance);
  ~DimensionElement() = default;
  DimensionElement(const DimensionElement&) = delete;
  DimensionElement& operator=(const DimensionElement&) = delete;

  // Decodes the element of a file of that kind (2, 3, 12 or 13). For 12 and 13 the words are
  // the V8 record's bytes. Decoding never fails: what the element does not hold reads as 0.
  void Parse(int fileKind, ElementView element, AttachedFileNode* modelList);
  // The same for words the caller may have rewritten by StoreBody.
  void Parse(int fileKind, uint16_t* element, int wordCount, AttachedFileNode* modelList);
  void ParseV8(int fileKind, ByteSpan record, AttachedFileNode* modelList);
  // The caller's symbology override for the next Draw.
  void SetDisplayOverride(const DisplayParams* params);
  // Strokes the decoded dimension into the current view and records its values, text widths,
  // the requested texts and the range; with measureOnly nothing is drawn. 0, or the association
  // failure that ended the stroke.
  int Draw();
  // The current segment, in design coordinates (DrawSegment) or view coordinates
  // (DrawViewSegment), to the display and into the range; the current segment stays as it was.
  void DrawSegment();
  void DrawViewSegment();
  // One arrowhead whose tip is the design point, its body along the angle (degrees).
  void DrawTerminator(int fileKind, const Point3d& tip, double angle, double width,
                      double height, int closed, int filled);
  // Underline and frame of a text whose box point the placement holds.
  void DrawTextDecorations(const TextParams& placement, double angle, double width);
  int DrawNote();
  // The strokers of the angular, radial, ordinate and centre-mark kinds; 0, or the association
  // failure that ended the stroke.
  int DrawAngular();
  int DrawRadial();
  int DrawOrdinate();
  int DrawCenterMark();
  // One value text at the design point along the angle (degrees): the radial, ordinate and
  // outside angular texts, and the angular texts that lie on their arc.
  void DrawValueText(const Point3d& point, double angle, const std::string& primary,
                     const std::string& secondary);
  void DrawAngularValueText(const Point3d& point, double angle, const std::string& primary,
                            const std::string& secondary);
  // The tolerance block: read into toleranceMode, the two values and their texts (0); appended
  // in line, keeping a copy of the text before; stacked over and under the copy in mode 2.
  int ReadTolerance();
  void AppendTolerance(std::string* text);
  void BuildStackedTolerance(std::string* text) const;
  int32_t GetAssocId() const { return associationId; }

  // Accessors of the decoded dimension.
  double GetTextWidth() const { return textWidth; }
  double GetTextHeight() const { return textHeight; }
  double GetTerminatorWidth() const { return terminatorWidth; }
  double GetTerminatorHeight() const { return terminatorHeight; }
  double GetWitnessOffset() const { return witnessOffset; }
  double GetWitnessExtension() const { return witnessExtension; }
  int GetFormat() const { return format; }
  int GetDimensionCount() const { return dimensionCount; }
  int GetPrimaryUnits() const;
  int GetSecondaryUnits() const;
  int GetPrimaryAccuracy() const;
  int GetSecondaryAccuracy() const;
  int GetAlignment() const { return alignment; }
  int GetPointCount() const { return pointCount; }
  int GetWitnessDisplay() const;
  // The offsets of every point, of points 1 .. n-1; their count.
  int GetWitnessLengths(std::vector<double>* out) const;
  int GetTextOffsets(std::vector<double>* out) const;
  // x and y of every point, associated ones resolved (z 0); the count, or
  // kDimensionVertexUnresolved with the points before the failing one filled in.
  int GetVertices(std::vector<Point3d>* out);
  // The primary or secondary text of dimension index + 1, measured without drawing; 0.
  int GetText(std::string* out, int index);
  int GetSecondaryText(std::string* out, int index);
  // The kind's name, "unknown" for a kind without one; 0.
  int GetKindName(std::string* name) const;
  // Point i (0 .. pointCount - 1) as decoded; false, and a cleared point, past the points held.
  bool DecodePoint(int index, DimensionPoint* out) const;
  // The byte offset of the text area in the element (or of the V8 text in the record); -1
  // when there is none.
  int FindTextArea() const;
  // The zero-terminated text at the byte offset of the text area, cut at the 256-byte field
  // and at the element's end; empty when there is no such text.
  std::string TextAreaString(int offset) const;
  // Writes the text sizes, the nine distances and the orientation back into the element.
  void StoreBody();

  // Values and texts.
  static void DecodeAccuracy(uint16_t accuracyWord, int* index, int* decimal, int which);
  static void MapV8Accuracy(int accuracyByte, int* index, int* decimal);
  static void TrimZeros(std::string* text, int accuracy, int leadingZero, int trailingZeros);
  void AddSymbolAffixes(std::string* text) const;
  // The secondary text of a value already scaled; nothing unless dualUnits.
  void FormatSecondaryValue(const TextParams& placement, double value, int accuracy,
                            int decimal, std::string* text, double* width) const;

  // Build a new dimension element into the chain from the data points and their extension-line
  // flags, with the attributes and the placement mode (0 automatic, 1 semi-automatic, 2 manual):
  // linear kinds 1-4, angular kinds 5 and 6. 0, or -1 when writing is refused.
  int CreateLinear(const FlaggedDataPoint* points, int count, const ElementAttributes& attributes,
                   ElementChain* chain, int placement_mode);
  int CreateAngular(const FlaggedDataPoint* points, int count, const ElementAttributes& attributes,
                    ElementChain* chain, int placement_mode);
  int instance() const { return instance_; }

  AttachedFileNode* modelList = nullptr;
  InstanceRecord* instanceRecord = nullptr;
  const uint8_t* element = nullptr;  // the element's words or the V8 record, as bytes
  int32_t instance_ = 0;
  int32_t fileKind = 0;
  const uint16_t* elementWords = nullptr;  // null for a V8 record
  RotationMatrix rotation;
  int32_t pointCount = 0;
  int32_t textWidth = 0, textHeight = 0;
  int32_t witnessOffset = 0, witnessExtension = 0, textLift = 0, textMargin = 0,
          minimumLeader = 0, terminatorWidth = 0, terminatorHeight = 0, stackOffset = 0,
          centerSize = 0;
  int32_t rotationValues[4] = {};
  int32_t noDisplay = 0;
  int32_t associationId = 0;
  int32_t kindWord = 0;
  double toleranceTextSize = 0;
  int32_t prefixSymbol = 0;
  int32_t word55Bit1 = 0;
  int32_t underlineText = 0;
  int32_t textFrame = 0;
  int32_t secondaryUnitCode = 0;
  int32_t level = 0;
  int32_t colour = 0, weight = 0, style = 0;
  int32_t terminatorColour = 0, terminatorWeight = 0, terminatorStyle = 0;
  int32_t terminatorPenColour = 0, terminatorPenWeight = 0, terminatorPenStyle = 0;
  char primaryText[kDimensionTextBytes] = {};
  char secondaryText[kDimensionTextBytes] = {};
  int32_t dimensionCount = 0;
  int32_t v8TextLength = 0;
  char v8Text[kDimensionTextBytes] = {};
  int32_t linePenColour = 0, linePenWeight = 0, linePenStyle = 0;
  int32_t hasDisplayOverride = 0;
  DisplayParams displayOverride;
  TextParams textParams;
  struct {
    uint8_t unused[8];
    char upper[64];
    char lower[64];
  } toleranceTexts = {};
  int32_t primaryAccuracy = 0, secondaryAccuracy = 0;
  int32_t primaryDecimal = 0, secondaryDecimal = 0;
  int32_t labelMode = 0;
  int32_t format = 0;
  int32_t fromFirstPoint = 0;
  int32_t leadingZero = 0, trailingZeros = 0;
  int32_t alignment = 0;
  int32_t textOrientation = 0;
  int32_t dualUnits = 0;
  int32_t terminatorMode = 0;
  int32_t joinerLine = 0;
  int32_t textColour = 0, textWeight = 0, font = 0;
  int32_t closedArrow = 0, filledArrow = 0;
  int32_t metricPrimary = 0;
  int32_t accuracyLow = 0;
  int32_t toleranceMode = 0;
  double toleranceUpper = 0, toleranceLower = 0;
  int16_t kind = 0;
  int32_t kindLowByte = 0;
  double scaleFactor = 0;
  double v8Value = 0;
  double range[6] = {};
  int32_t measureOnly = 0;
  int32_t requestedText = 0;
  char textBeforeTolerance[128] = {};
  double dimensionValues[kDimensionSlots] = {};
  double textWidths[kDimensionSlots] = {};
  double elementLengths[kDimensionSlots] = {};

 private:
  // Word i of the element, 0 past the words it holds; the long at i, low word first.
  uint16_t Word(int i) const;
  int32_t Long(int i) const;
  bool IsV8() const;
  size_t ByteCount() const { return byte_count_; }
  void ResetDecoding(int fileKind, const uint8_t* bytes, size_t count,
                     AttachedFileNode* modelList);

  int DrawLinear();
  // Draws without drawing, so that the texts of dimension index + 1 are kept.
  void MeasureTexts(int index);
  int CreateFromPoints(const FlaggedDataPoint* points, int count, const ElementAttributes& attributes,
                       ElementChain* chain, int mode, bool angular);
  int ResolvePoint(DimensionPoint* point, int index, ElementLocation* target = nullptr);
  // Where the override texts of the angular, radial and ordinate kinds start: the byte offset,
  // -1 without a text area, kNoStroke when a zero length byte ends the stroke.
  static constexpr int kNoStroke = -2;
  int KindTextArea() const;
  std::string NextOverride(int* cursor) const;
  double WidthAt(const std::string& text, double angle, int font_number) const;
  void StrokeLine(const Point3d& a, const Point3d& b, bool own_symbology);
  void StrokePolyline(const std::vector<Point3d>& points, bool own_symbology);
  void StrokeArc(const Point3d& centre, double radius, double start, double sweep);
  void DrawKindText(const std::string& text, TextParams* placement, int colour, int weight);
  void DrawValueTextAs(Point3d point, double angle, const std::string& primary,
                       const std::string& secondary, bool on_arc);
  void KeepTexts(int dimension, double value, double width, const std::string& primary,
                 const std::string& secondary);
  void DimensionTerminator(const Point3d& tip, const Point3d& toward, double turn);
  std::string OverrideText(int index, bool primary) const;
  double TextWidthOf(const std::string& text) const;
  void SelectPen(int colour, int weight, int style);
  void DrawViewLine(const Point3d& a, const Point3d& b);
  void DrawDimensionText(const std::string& text, TextParams* placement);

  RotationMatrix working_;  // the construction's axes while one Draw runs
  int32_t raw_weight_ = 0;  // the weight of word 17, before it became a pixel width
  uint16_t* writable_ = nullptr;
  size_t byte_count_ = 0;      // bytes of the element or record that may be read
  size_t v8_area_ = 0;         // the record's V8 area: its first byte and its end
  size_t v8_area_end_ = 0;
};

}  // namespace krt

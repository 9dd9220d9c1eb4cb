// The word layout of design files of the older generation: 16-bit little-endian words, elements
// addressed by the index of their first word.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

namespace krt {

static_assert(std::endian::native == std::endian::little,
              "element words are read in place and are little-endian in the file");

inline constexpr uint16_t kEndWord = 0xFFFF;
inline constexpr int kMaxElementWords = 768;   // also the size of the read window, in words
inline constexpr int kWindowBytes = 2 * kMaxElementWords;
inline constexpr int kFirstElementWord = 768;  // after the design header
inline constexpr int kDesignHeaderType = 9;  // element_type::kDesignHeader
inline constexpr int kDesignHeaderWordsToFollow = 766;
inline constexpr int kViewBlockWords = 59;
inline constexpr int kViewBlocks = 8;
inline constexpr int kLevels = 64;

// Words of the design header element.
namespace header_word {
inline constexpr int kGridLock = 14;  // bit 0
inline constexpr int kGridUnits = 19;
inline constexpr int kGridReference = 21;
inline constexpr int kFirstViewBlock = 23;
inline constexpr int kWorkArea = 554;
inline constexpr int kSubPerMaster = 556;
inline constexpr int kPosPerSub = 558;
inline constexpr int kMasterUnitName = 560;
inline constexpr int kSubUnitName = 561;
inline constexpr int kActiveAngle = 562;
inline constexpr int kActiveScale = 570;
inline constexpr int kTextHeight = 586;
inline constexpr int kTextWidth = 588;
inline constexpr int kTextLineSpacing = 590;
inline constexpr int kTextJustification = 592;  // high byte
inline constexpr int kActiveFont = 593;         // low byte; high byte the readout angle format
inline constexpr int kTextJustification2 = 595; // low byte; wins on reading
inline constexpr int kSettingsBlock = 596;      // 18 bytes
inline constexpr int kDimensionSettings = 601;  // 5 words
inline constexpr int kActiveLevel = 603;        // low byte
inline constexpr int kCoordinateReadout = 604;  // accuracy code, readout form bits 8-9, fraction flag
inline constexpr int kActiveSymbology = 606;
inline constexpr int kGlobalOrigin = 620;
inline constexpr int kCellLibraryName = 632;    // Radix-50, 3 words
inline constexpr int kCellLibraryExt = 635;
inline constexpr int kDimensionBits = 767;      // bits 8-10
}  // namespace header_word

// The element types the engine reads by name.
namespace element_type {
inline constexpr int kLibraryCellHeader = 1;
inline constexpr int kCellHeader = 2;
inline constexpr int kLine = 3;
inline constexpr int kLineString = 4;
inline constexpr int kGroupData = 5;  // saved views, the colour table
inline constexpr int kShape = 6;
inline constexpr int kTextNode = 7;
inline constexpr int kDesignHeader = 9;
inline constexpr int kLevelSymbology = 10;
inline constexpr int kCurve = 11;
inline constexpr int kChainHeader = 12;
inline constexpr int kComplexShape = 14;
inline constexpr int kEllipse = 15;
inline constexpr int kArc = 16;
inline constexpr int kText = 17;
inline constexpr int kSurfaceHeader = 18;
inline constexpr int kSolidHeader = 19;
inline constexpr int kBsplinePole = 21;
inline constexpr int kPointString = 22;
inline constexpr int kCone = 23;
inline constexpr int kBsplineSurface = 24;
inline constexpr int kBsplineBoundary = 25;
inline constexpr int kBsplineKnot = 26;
inline constexpr int kBsplineCurve = 27;
inline constexpr int kBsplineWeight = 28;
inline constexpr int kDimension = 33;
inline constexpr int kSharedCellDefinition = 34;
inline constexpr int kSharedCell = 35;
inline constexpr int kMultiLine = 36;
inline constexpr int kTag = 37;
inline constexpr int kApplication = 66;
inline constexpr int kRasterHeader = 87;
inline constexpr int kRasterComponent = 88;
inline constexpr int kRasterReference = 90;
// No element of a design file: the stand-in of a drawing's entity.
inline constexpr int kDwgEntity = 0xFF;
}  // namespace element_type

// Header word 0 of an element.
inline int ElementType(uint16_t w0) { return (w0 >> 8) & 0x7F; }
inline int ElementLevel(uint16_t w0) { return w0 & 0x3F; }
inline bool IsComplexComponent(uint16_t w0) { return (w0 & 0x80) != 0; }
inline bool IsDeletedElement(uint16_t w0) { return (w0 & 0x8000) != 0; }

// Words of the common element header.
namespace element_word {
inline constexpr int kWordsToFollow = 1;
inline constexpr int kRange = 2;
inline constexpr int kGraphicGroup = 14;
inline constexpr int kAttributeIndex = 15;
inline constexpr int kProperties = 16;
inline constexpr int kSymbology = 17;
inline constexpr int kFirstBodyWord = 18;
}  // namespace element_word

// An element's length in words by its own count (word 1). The end word has no count: a reader
// checks for it first.
inline int ElementLength(const uint16_t* e) { return e[element_word::kWordsToFollow] + 2; }

// One element's words: length is what the element counts and the file holds. A decoder reads no
// more than Decodable() words, the most one element can have.
struct ElementView {
  const uint16_t* words = nullptr;
  int length = 0;

  explicit operator bool() const { return words != nullptr; }
  uint16_t operator[](int i) const { return words[i]; }
  int Type() const { return ElementType(words[0]); }
  int Decodable() const { return std::min(length, kMaxElementWords); }
};

// A view of words a caller holds whole (at most one element's worth is read of them).
inline ElementView ViewOfWords(const uint16_t* e) {
  return {e, e ? std::min(ElementLength(e), kMaxElementWords) : 0};
}

inline constexpr uint16_t kPropertyLocked = 0x100;
inline constexpr uint16_t kPropertyHasLinkages = 0x800;

// A position as users see it: 1-based block of 256 words and 1-based word within it.
struct BlockAndWord {
  int block;
  int word;
};
inline BlockAndWord PositionToBlockAndWord(int position) {
  return {position / 256 + 1, position % 256 + 1};
}

}  // namespace krt

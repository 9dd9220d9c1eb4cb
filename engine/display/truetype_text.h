// Font numbers mapped to TrueType faces: the process-wide map the mapping member fills, and the
// fonts the TrueType drawer keeps while texts of one face, size and direction repeat.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>

#include "platform/gdi/gdi.h"

namespace krt {

inline constexpr int kTrueTypeMapEntries = 256;
inline constexpr int kTrueTypeFaceChars = 64;

class TrueTypeFontMap {
 public:
  // Every number unmapped.
  TrueTypeFontMap();
  // Stores the face name (cut to 63 characters), the font description and the scale and marks
  // the number mapped; 0, or -1 for a number outside 0-255, which changes nothing.
  int SetMapping(int font, const char* face, const platform::LogFont& description, double scale);
  // The face name into a buffer of 64 characters (empty for a number never mapped); 0.
  int GetFaceName(int font, char* face) const;
  int GetLogFont(int font, platform::LogFont* description) const;
  // The kept scale factor; 0 for a number never mapped.
  double GetScale(int font) const;
  // -1 when the number lies outside 0-255 or is not mapped, else 0.
  int IsUnmapped(int font) const;

 private:
  struct Entry {
    int32_t mapped = -1;
    char face[kTrueTypeFaceChars] = {};
    platform::LogFont description;
    double scale = 0;
  };
  const Entry* Find(int font) const;
  std::array<Entry, kTrueTypeMapEntries> entries_;
};

// The fonts of the last few faces, sizes and escapements drawn, so that repeating texts create no
// font, and the faces whose substitution was already reported. Freed with the display state.
class TrueTypeFontCache {
 public:
  struct Key {
    platform::LogFont request;  // the mapped description with the first height and escapement
    double aspect = 1;          // width / height of the text
    bool operator==(const Key& other) const;
  };
  struct Font {
    platform::FontHandle handle;
    std::string face;  // what the context says it drew with
  };

  TrueTypeFontCache() = default;
  ~TrueTypeFontCache() { Clear(); }
  TrueTypeFontCache(const TrueTypeFontCache&) = delete;
  TrueTypeFontCache& operator=(const TrueTypeFontCache&) = delete;

  // The kept font of the key, null when none is kept.
  const Font* Find(const Key& key);
  // Keeps the font under the key, the oldest kept font deleted when all places are taken.
  const Font* Keep(const Key& key, Font font);
  void Clear();
  // True the first time the face is named, so that its substitution is said once.
  bool FirstReport(const std::string& face) { return reported_.insert(face).second; }

  // Fonts created for texts so far: what a caller can compare before and after a text.
  uint64_t creations = 0;

 private:
  static constexpr int kKept = 16;
  struct Slot {
    Key key;
    Font font;
    uint64_t used = 0;
  };
  std::array<Slot, kKept> slots_{};
  uint64_t clock_ = 0;
  std::set<std::string> reported_;
};

}  // namespace krt

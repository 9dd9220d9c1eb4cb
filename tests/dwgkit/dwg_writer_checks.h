// What the DWG writer tests compare: a model's groups, its entities' fields without the links a
// write renews, and the records they add to a drawing read from DWG.
#pragma once

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dwgkit/drawing.h"
#include "platform/dwgkit/drawing_edit.h"
#include "platform/dwgkit/drawing_views.h"
#include "tests/support/test_files.h"

namespace platform::dwgkit::writer_checks {

namespace fs = std::filesystem;

inline std::string FileBytes(const fs::path& path) { return krt::test::ReadWholeFile(path.string()); }

inline const uint8_t* U8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Every group of the model as text, in order: code, type and value (reals by their bits).
inline std::vector<std::string> ModelGroups(const Drawing& d) {
  std::vector<std::string> out;
  out.reserve(d.groups.size());
  for (const Group& g : d.groups) {
    std::string key = std::to_string(g.code) + ":";
    switch (g.type) {
      case GroupType::kReal: {
        uint64_t bits;
        std::memcpy(&bits, &g.real, 8);
        key += "r" + std::to_string(bits);
        break;
      }
      case GroupType::kInteger: key += "i" + std::to_string(g.integer); break;
      default: key += "t" + std::string(d.Bytes(g));
    }
    out.push_back(std::move(key));
  }
  return out;
}

// A record for the model space of a drawing read from DWG, in the groups the engine gives.
inline uint32_t AddEntity(Drawing& d, std::string_view kind, int type, auto fill) {
  RecordBuilder b(d, kind);
  b.Text(100, "AcDbEntity");
  fill(b);
  const uint32_t r = b.Finish();
  d.records[r].type = static_cast<int16_t>(type);
  const_cast<Block*>(d.ModelSpace())->entities.push_back(r);
  return r;
}

inline const Record* ByHandle(const Drawing& d, KitHandle h) {
  const uint32_t at = FindRecordByHandle(d, h);
  return at == UINT32_MAX ? nullptr : &d.records[at];
}

// An entity record's groups as text, without the ones a write from the model gives anew: its
// handle, owner, dictionary and reactor links, and the names of objects that are not written.
inline std::vector<std::string> EntityGroups(const Drawing& d, const Record& r) {
  std::vector<std::string> out;
  const std::string_view kind = d.KindName(r);
  bool in_braces = false, raw = false;
  for (uint32_t i = 1; i < r.count; ++i) {
    const int code = d.GroupOf(r, i).code;
    if (code == 5 || code == 102 || code == 360 || code == 330 || code == 67 || code == 8 || code == 6 ||
        code == 62 || code == 370 || code == 48 || code == 60)
      continue;
    raw = code == 310;
    break;
  }
  for (uint32_t i = 1; i < r.count; ++i) {
    const Group& g = d.GroupOf(r, i);
    if (g.code == 102) {
      in_braces = d.Bytes(g).size() > 1 && d.Bytes(g)[0] == '{';
      continue;
    }
    if (in_braces || g.code == 5 || g.code == 330 || g.code == 360 || g.code == 340) continue;
    // A kind kept whole carries its bytes, links and handles among them, which a write renews.
    if (g.code == 310 && raw) continue;
    // Dimension styles and viewport numbers are the drawing's, not the entity's.
    if (g.code == 3 && (kind == "DIMENSION" || kind == "LEADER" || kind == "TOLERANCE")) continue;
    if ((g.code == 68 || g.code == 69) && kind == "VIEWPORT") continue;
    // Multi-line styles are objects, which a drawing written from its model does not hold.
    if (g.code == 2 && kind == "MLINE") continue;
    // R13 and R14 tolerances carry a text height and gap the R2000 form does not.
    if ((g.code == 40 || g.code == 41) && kind == "TOLERANCE" && d.version < kVersionR2000) continue;
    std::string key = std::to_string(g.code) + ":";
    switch (g.type) {
      case GroupType::kReal: {
        uint64_t bits;
        std::memcpy(&bits, &g.real, 8);
        key += "r" + std::to_string(bits);
        break;
      }
      case GroupType::kInteger: key += "i" + std::to_string(g.integer); break;
      default: {
        std::string text(d.Bytes(g));
        // A style the file does not name reads as "STANDARD", the style of that name as it is
        // spelled; by-block and continuous linetypes as the R2000 form spells them.
        if (g.code == 7 || g.code == 6)
          for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        key += "t" + text;
      }
    }
    out.push_back(std::move(key));
  }
  return out;
}

// Every entity of every block in order, its children included, as kind and groups.
inline std::vector<std::vector<std::string>> AllEntities(const Drawing& d) {
  std::vector<std::vector<std::string>> out;
  for (const Block& b : d.blocks)
    for (uint32_t e : b.entities)
      for (uint32_t k = 0; k <= d.records[e].children && e + k < d.records.size(); ++k) {
        std::vector<std::string> groups = EntityGroups(d, d.records[e + k]);
        groups.insert(groups.begin(), b.name + " " + std::string(d.KindName(d.records[e + k])));
        out.push_back(std::move(groups));
      }
  return out;
}

}  // namespace platform::dwgkit::writer_checks

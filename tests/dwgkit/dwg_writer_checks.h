// What the DWG writer tests compare: a model's groups, its entities' fields without the links a
// write renews, and the records they add to a drawing read from DWG.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dwgkit/drawing.h"
#include "platform/dwgkit/drawing_edit.h"
#include "platform/dwgkit/drawing_views.h"
#include "platform/dwgkit/dwg_reader.h"
#include "platform/dwgkit/dwg_writer.h"
#include "tests/support/test_files.h"

namespace platform::dwgkit::writer_checks {

namespace fs = std::filesystem;

inline std::string FileBytes(const fs::path& path) { return krt::test::ReadWholeFile(path.string()); }

inline const uint8_t* U8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// A group as text: code, type and value (reals by their bits), its text as given.
inline std::string GroupKey(const Group& g, const std::string& text) {
  std::string key = std::to_string(g.code) + ":";
  switch (g.type) {
    case GroupType::kReal: {
      uint64_t bits;
      std::memcpy(&bits, &g.real, 8);
      return key + "r" + std::to_string(bits);
    }
    case GroupType::kInteger: return key + "i" + std::to_string(g.integer);
    default: return key + "t" + text;
  }
}

// Every group of the model as text, in order.
inline std::vector<std::string> ModelGroups(const Drawing& d) {
  std::vector<std::string> out;
  out.reserve(d.groups.size());
  for (const Group& g : d.groups) out.push_back(GroupKey(g, std::string(d.Bytes(g))));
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
    std::string text(g.type == GroupType::kReal || g.type == GroupType::kInteger ? std::string_view() : d.Bytes(g));
    // A style the file does not name reads as "STANDARD", the style of that name as it is
    // spelled; by-block and continuous linetypes as the R2000 form spells them.
    if (g.code == 7 || g.code == 6)
      for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    out.push_back(GroupKey(g, text));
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

// Every entity of the drawing in base recoloured (and its first vertex moved), so that each is
// encoded anew, written on base and read back: each comes back with the fields its reading gave.
// The bytes written, "" when they do not read; the kinds changed go into kinds.
inline std::string RecolourEveryEntity(const std::string& base, const std::string& file, std::set<std::string>* kinds) {
  Drawing d;
  KitStatus s;
  EXPECT_TRUE(ReadDwg(U8(base), base.size(), &d, &s)) << file;
  size_t vertices = 0;
  for (const Block& b : std::vector<Block>(d.blocks))
    for (uint32_t e : b.entities)
      for (uint32_t k = 0; k <= d.records[e].children; ++k) {
        const std::string_view kind = d.KindName(d.records[e + k]);
        if (kind == "SEQEND") continue;
        SetRecordInteger(d, e + k, 62, 3);
        kinds->emplace(kind);
        if (kind == "VERTEX" && ++vertices == 1) SetRecordReal(d, e + k, 10, 12.5);
      }
  std::string bytes;
  Drawing back;
  if (!WriteDwg(d, U8(base), base.size(), &bytes, &s) || !ReadDwg(U8(bytes), bytes.size(), &back, &s)) {
    ADD_FAILURE() << file << ": " << KitErrorText(s);
    return "";
  }
  EXPECT_TRUE(back.damage.empty()) << file << ": " << back.damage.front();
  EXPECT_EQ(back.kept_raw, d.kept_raw) << file;
  // A colour the entity had not goes after its fields in the model and before them as read.
  auto sorted = [](std::vector<std::vector<std::string>> all) {
    for (auto& groups : all) std::sort(groups.begin() + 1, groups.end());
    return all;
  };
  const auto want = sorted(AllEntities(d)), got = sorted(AllEntities(back));
  EXPECT_EQ(got.size(), want.size()) << file;
  for (size_t i = 0; i < want.size() && i < got.size(); ++i) EXPECT_EQ(got[i], want[i]) << file << " entity " << i;
  return bytes;
}

}  // namespace platform::dwgkit::writer_checks

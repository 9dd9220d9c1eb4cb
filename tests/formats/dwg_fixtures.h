// What the drawing document suites share: DXF text from code/value pairs, a generated R2000
// drawing with blocks and layouts, and an instance that opens a drawing as the viewer does.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/attached_files.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/display/view_record.h"
#include "engine/formats/dwg_document.h"
#include "tests/support/engine_fixture.h"

namespace krt::test {

// An ASCII DXF file from code/value pairs.
inline std::string Dxf(const std::vector<std::pair<int, std::string>>& groups) {
  std::string out;
  for (const auto& [code, value] : groups) out += std::to_string(code) + "\n" + value + "\n";
  return out;
}
using Groups = std::vector<std::pair<int, std::string>>;
inline Groups operator+(Groups a, const Groups& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// An R2000 drawing: a block record and block per space name, the entities given per block, and
// one LAYOUT object per (name, space) pair.
inline std::string R2000(const std::vector<std::pair<std::string, Groups>>& blocks,
                  const std::vector<std::pair<std::string, int>>& layouts, const Groups& objects = {},
                  const Groups& entities = {}) {
  Groups g = {{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, "AC1015"}, {9, "$HANDSEED"},
              {5, "1000"}, {0, "ENDSEC"}, {0, "SECTION"}, {2, "TABLES"}, {0, "TABLE"},
              {2, "BLOCK_RECORD"}};
  for (size_t i = 0; i < blocks.size(); ++i) {
    char h[8];
    std::snprintf(h, sizeof h, "%zX", 0x100 + i);
    g = g + Groups{{0, "BLOCK_RECORD"}, {5, h}, {2, blocks[i].first}};
  }
  g = g + Groups{{0, "ENDTAB"}, {0, "ENDSEC"}, {0, "SECTION"}, {2, "BLOCKS"}};
  for (const auto& [name, content] : blocks)
    g = g + Groups{{0, "BLOCK"}, {8, "0"}, {2, name}, {70, "0"}} + content + Groups{{0, "ENDBLK"}};
  g = g + Groups{{0, "ENDSEC"}, {0, "SECTION"}, {2, "ENTITIES"}} + entities +
      Groups{{0, "ENDSEC"}, {0, "SECTION"}, {2, "OBJECTS"}};
  for (const auto& [name, block] : layouts) {
    char h[8];
    std::snprintf(h, sizeof h, "%X", 0x100 + block);
    g = g + Groups{{0, "LAYOUT"}, {100, "AcDbPlotSettings"}, {1, ""}, {100, "AcDbLayout"},
                   {1, name}, {70, "1"}, {330, h}};
  }
  g = g + objects + Groups{{0, "ENDSEC"}, {0, "EOF"}};
  return Dxf(g);
}

inline const Groups kViewport = {{0, "VIEWPORT"}, {8, "0"}, {10, "5"}, {20, "5"}, {40, "10"}, {41, "10"}, {69, "2"}};

class DwgDocumentTest : public EngineTest {
 protected:
  // The drawing opened into instance 1 as the viewer opens a master, its view's window w x h.
  DwgDocument* OpenInInstance(const std::string& path, int width = 400, int height = 300) {
    EXPECT_EQ(AllocateInstance(), 1);
    EXPECT_EQ(OpenInstance(1, path.c_str(), kKindDwg, 0, kFileModeReadOnly, nullptr), 1);
    record_ = GetInstanceRecord(1);
    if (!record_ || !record_->AttachedFiles) return nullptr;
    if (ViewRecord* v = record_->Views[static_cast<size_t>(record_->CurrentView)].get())
      v->PixelRect[2] = width, v->PixelRect[3] = height;
    return record_->AttachedFiles->Dwg;
  }
  DwgDocument* Loaded(const std::string& path, int width = 400, int height = 300) {
    DwgDocument* d = OpenInInstance(path, width, height);
    if (!d) return nullptr;
    EXPECT_EQ(d->Prepare(), 0);
    EXPECT_EQ(d->Load(), 0);
    return d;
  }
  std::vector<std::string> Boxes() const { return host_.Texts("box"); }
  InstanceRecord* record_ = nullptr;
};

}  // namespace krt::test

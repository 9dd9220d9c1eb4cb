// Stand-in for a container: opens a design file through the engine and reports what it holds.
// The drawn view comes with the display engine; until then this prints the design's summary.
#include <cstdio>
#include <cstring>
#include <map>

#include "engine/attachments/file_probe.h"
#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/system_layer.h"
#include "engine/geometry/field_codecs.h"

namespace {

int Summarize(const char* path) {
  using namespace krt;
  char name[kMaxPath];
  std::snprintf(name, sizeof name, "%s", path);
  FileBlock* block = nullptr;
  int rc = OpenFileAndGetRecord(0, name, kFileModeReadOnly, 0, 1, &block);
  if (rc > kOpenNew || !block) {
    std::fprintf(stderr, "krtview: cannot open %s as a design file\n", path);
    return 1;
  }
  if (!IsDgnKind(block->Kind)) {
    std::fprintf(stderr, "krtview: %s is of kind %d, which this viewer cannot show yet\n", path,
                 block->Kind);
    return 1;
  }
  const uint16_t* header = ReadElementAtWord(0, block);
  std::printf("file: %s\n", path);
  std::printf("kind: %s design, %d bytes\n", block->Kind == kKindDgn3d ? "3D" : "2D", block->Length);
  if (header) {
    char mu[3] = {static_cast<char>(header[560] & 0xFF), static_cast<char>(header[560] >> 8), 0};
    char su[3] = {static_cast<char>(header[561] & 0xFF), static_cast<char>(header[561] >> 8), 0};
    std::printf("working units: %d %s per master %s, %d positional units per sub unit\n",
                GetElementLong(header, header_word::kSubPerMaster), su, mu,
                GetElementLong(header, header_word::kPosPerSub));
  }

  std::map<int, int> by_type;
  int total = 0, deleted = 0, status = 0, position = kFirstElementWord;
  bool end_word = false;
  for (;;) {
    const uint16_t* e = ReadElementAtWord(position, block, &status);
    if (!e) break;
    if (status == kReadEndWord) {
      end_word = true;
      break;
    }
    if (IsDeletedElement(e[0])) {
      ++deleted;
    } else {
      ++by_type[ElementType(e[0])];
      ++total;
    }
    position += e[1] + 2;
  }
  std::printf("elements: %d (%d deleted)\n", total, deleted);
  for (auto [type, count] : by_type) std::printf("  type %3d: %d\n", type, count);
  if (end_word) {
    BlockAndWord at = PositionToBlockAndWord(position);
    std::printf("end of design at word %d (block %d, word %d)\n", position, at.block, at.word);
  } else if (status == kElementLength) {
    std::printf("corrupt element at word %d: it runs past the end of the file\n", position);
  } else {
    std::printf("no end word: the design ends at the file's end, word %d\n", position);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: krtview DESIGN-FILE\n");
    return 2;
  }
  krt::InitializeEngine();
  int rc = Summarize(argv[1]);
  krt::ShutdownEngine();
  return rc;
}

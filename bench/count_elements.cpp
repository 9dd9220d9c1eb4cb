// Opens a design read-only through the engine and counts its elements by their headers: what
// the peer comparison times against ogrinfo's summary of the same file.
// usage: count_elements DESIGN.dgn
#include <cstdio>
#include <string>

#include "engine/core/attached_files.h"
#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: count_elements DESIGN.dgn\n");
    return 2;
  }
  krt::InitializeEngine();
  const int instance = krt::AllocateInstance();
  int result = 1;
  if (krt::OpenInstance(instance, argv[1], krt::kKindDgn2d, -1, krt::kFileModeReadOnly, nullptr) == instance) {
    krt::InstanceRecord* r = krt::GetInstanceRecord(instance);
    char name[krt::kMaxPath];
    std::snprintf(name, sizeof name, "%s", r->AttachedFiles->Name);
    krt::FileBlock* block = nullptr;
    krt::OpenFileAndGetRecord(instance, name, krt::kFileModeReadOnly, 0, 1, &block);
    if (block) {
      long elements = 0;
      int status = 0, position = krt::kFirstElementWord;
      for (;;) {
        const uint16_t* e = krt::ReadElementAtWord(position, block, &status);
        if (!e || status == krt::kReadEndWord) break;
        position += e[1] + 2;
        ++elements;
      }
      std::printf("%ld elements\n", elements);
      result = 0;
    }
  }
  if (result) std::fprintf(stderr, "count_elements: cannot open %s\n", argv[1]);
  krt::ShutdownEngine();
  return result;
}

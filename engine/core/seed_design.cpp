// The blank design the engine shows when it is started without a file.
#include <cstdio>
#include <cstring>

#include "engine/core/design_header.h"
#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/result_codes.h"
#include "engine/display/scan_registrations.h"
#include "engine/geometry/field_codecs.h"

namespace krt {
namespace {

constexpr int32_t kSeedBytes = 100000;
constexpr int kSeedEndWord = 1024;
constexpr int kUorsPerPixel = 100;
constexpr int kViewOriginWord = 28;

void WriteSeedWords(uint16_t* w) {
  namespace hw = header_word;
  w[0] = 0x0908;
  w[1] = kDesignHeaderWordsToFollow;
  w[hw::kGridLock] = 0x0411;
  SetElementLong(w, hw::kGridUnits, 100);
  w[hw::kGridReference] = 10;
  w[hw::kFirstViewBlock] = 0xB09C;
  SetElementLong(w, hw::kWorkArea, 0x418937);
  SetElementLong(w, hw::kSubPerMaster, 10);
  SetElementLong(w, hw::kPosPerSub, 100);
  // The first letter goes in the low byte: 'M' (0x4D) and 'U' (0x55) give 0x554D.
  w[hw::kMasterUnitName] = 'M' | 'U' << 8;
  w[hw::kSubUnitName] = 'S' | 'U' << 8;
  SetElementDouble(w, hw::kActiveScale, 1.0);
  SetElementDouble(w, hw::kActiveScale + 4, 1.0);
  SetElementDouble(w, hw::kActiveScale + 8, 2.0);
  SetElementLong(w, hw::kTextHeight, 200);
  SetElementLong(w, hw::kTextWidth, 200);
  SetElementLong(w, hw::kTextLineSpacing, 75);
  w[hw::kTextJustification] = 0x0728;
  w[hw::kTextJustification2] = 0x0006;
  w[601] = 0x8280;
  w[602] = 0x5200;
  w[603] = 0x5001;
  w[604] = 0x0171;
  w[hw::kActiveSymbology] = 0x0218;
  // A settings element and an empty level symbology table follow the header.
  w[768] = 0x0800;
  // Words to follow chain the elements: 768 + 2 + 176 = 946, where the next one starts, and 946 +
  // 2 + 76 = 1024, which is kSeedEndWord. Changing one length means moving everything after it.
  w[769] = 176;
  w[946] = 0x0A00;
  w[947] = 76;
  w[kSeedEndWord] = kEndWord;
}

}  // namespace

// Builds the design in the memory copy of a file block instead of reading it from disk. The block
// must be open and its copy allocated before the words are written, and the words and EndWord must
// be in place before the header is loaded. The instance number in the name keeps the seeds of
// different instances apart.
int CreateSeedDesign(int instance, int client_width, int client_height) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return kNoInstance;
  char name[kMaxPath];
  std::snprintf(name, sizeof name, "%s%d", kWorkFilePrefix, instance);
  FileBlock* f = nullptr;
  int opened = OpenFileAndGetRecord(instance, name, kFileModeReadWrite, 0, 1, &f);
  if (opened > kOpenNew) return opened;
  if (!f) return kNoFileBlock;
  f->Length = kSeedBytes;
  f->Handle = kNullDeviceHandle;
  f->InUse = 1;
  f->Kind = kKindDgn2d;
  f->storage.UseMemoryCopy();
  f->storage.SetCopyLoaded(false);
  ReadElementAtWord(0, f);
  uint8_t* copy = f->Copy();
  // The result of the read above is not looked at; whether the copy exists and holds kSeedBytes
  // decides. The clearing and the word writes below rely on this check.
  if (!copy || f->CopyCapacity() < kSeedBytes) return kNoMemoryForCopy;
  std::memset(copy, 0, kSeedBytes);
  auto* w = reinterpret_cast<uint16_t*>(copy);
  WriteSeedWords(w);
  f->EndWord = kSeedEndWord;
  int rc = LoadDesignHeader(r, name, kFileModeReadWrite, kHeaderRead);
  if (rc > kOpenNew) return rc;
  // A client of 800 by 600 pixels gives a range from 0, 0 to 80000, 60000. Without a positive size
  // the view words stay as they are.
  if (client_width > 0 && client_height > 0) {
    double range[6] = {0, 0, 0, static_cast<double>(client_width) * kUorsPerPixel,
                       static_cast<double>(client_height) * kUorsPerPixel, 0};
    EncodeViewOriginDelta(range, w + kViewOriginWord);
  }
  return 0;
}

}  // namespace krt

/*
 * Loads a design file whole into memory, walks its 16-bit words once to note where each kept
 * element starts, and answers element queries from those positions. LoadAll runs on first need,
 * called by indexing, by reading the view rotation and by the copying writers, and the buffer it
 * fills is then reused. Writers add at end_position_, which comes from indexing an existing file
 * or from creating a new one, and then move it on themselves. Appended elements go to disk only:
 * this image's bytes and index do not show them.
 */
#include "engine/core/design_file_image.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "engine/attachments/file_probe.h"
#include "engine/attachments/reference_attachment.h"
#include "engine/core/file_kind.h"
#include "engine/geometry/reference_transform.h"
#include "engine/geometry/standard_views.h"

namespace krt {
namespace {

static_assert(std::endian::native == std::endian::little,
              "design words are read in place from the little-endian file bytes");

constexpr uint16_t kEndWord = 0xFFFF;
constexpr uint16_t kDeletedBit = 0x8000;
constexpr uint16_t kComplexBit = 0x0080;
constexpr uint32_t kMaxWordsToFollow = 766;
constexpr int32_t kReadPiece = 100000;
// The nine doubles of saved view 1: word 17 of the first 59-word view block at word 23.
constexpr int32_t kViewRotationWord = 40;
constexpr int kViewRotationWords = 36;
constexpr int kTextType = 17;
constexpr int kTextFontByte = 36;
constexpr int kNodeFontByte = 44;

// The high byte holds the deleted bit and a seven-bit type, so masking with 0x7F gives the same
// type for a deleted element: 0x0501 and 0x8501 are both type 5, level 1.
int TypeOf(uint16_t header) { return static_cast<int8_t>(header >> 8) & 0x7F; }
int LevelOf(uint16_t header) { return header & 0x3F; }

// Elements that carry no range: the design header, group data, digitizer setup and application
// elements.
bool IsGraphic(int type) {
  switch (type) {
    case 0: case 1: case 5: case 8: case 9: case 10: case 66: return false;
    default: return true;
  }
}

// The high word comes first and the value is stored 2^31 too large. Words 0x8000 and 0x0064 make
// 0x80000064, which reads as 100.
double RangeValue(const uint16_t* e, int word) {
  uint32_t v = static_cast<uint32_t>(e[word]) << 16 | e[word + 1];
  return static_cast<double>(static_cast<int64_t>(v) - 0x80000000LL);
}

}  // namespace

bool IsReferenceAttachmentElement(uint16_t header) {
  int type = TypeOf(header), level = LevelOf(header);
  return (type == 5 && level == 9) || (type == 66 && level == 5);
}

DesignFileImage::DesignFileImage(int slot, const char* path)
    : slot_(slot), path_(path ? path : "") {
  if (path_.size() >= static_cast<size_t>(kMaxPath)) path_.resize(kMaxPath - 1);
}

DesignFileImage::DesignFileImage(int slot, const uint8_t* bytes, int32_t size)
    : slot_(slot), size_(bytes ? std::max(size, 0) : 0), bytes_(bytes) {}

DesignFileImage::~DesignFileImage() {
  if (handle_ != kInvalidHandle) CloseFileHandle(handle_);
}

bool DesignFileImage::Allocate(int32_t size) {
  try {
    // Whole words are allocated, so an odd file is padded: 5 bytes take 3 words, while size_ stays
    // 5. A word vector also gives the alignment that reading elements in place needs.
    storage_.assign(static_cast<size_t>(size + 1) / 2, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  size_ = size;
  bytes_ = reinterpret_cast<const uint8_t*>(storage_.data());
  return true;
}

int DesignFileImage::OpenForRead() {
  if (handle_ != kInvalidHandle) return 0;
  handle_ = OpenFileForRead(path_.c_str());
  writable_ = false;
  return handle_ == kInvalidHandle ? -1 : 0;
}

int DesignFileImage::OpenForWrite() {
  if (handle_ != kInvalidHandle && writable_) return 0;
  if (handle_ != kInvalidHandle) CloseFileHandle(handle_);
  handle_ = CreateNewFile(path_.c_str());
  writable_ = handle_ != kInvalidHandle;
  return writable_ ? 0 : -1;
}

int32_t DesignFileImage::GetFileLength() {
  if (handle_ == kInvalidHandle) return Loaded() ? size_ : 0;
  return krt::GetFileLength(handle_);
}

int32_t DesignFileImage::LoadAll() {
  if (!storage_.empty() || (Loaded() && path_.empty())) return size_;
  if (OpenForRead() != 0) return -1;
  int32_t length = krt::GetFileLength(handle_);
  if (length < 0 || !Allocate(length)) return -1;
  uint8_t* into = reinterpret_cast<uint8_t*>(storage_.data());
  int32_t total = 0;
  if (length > 0 && SetFilePosition(handle_, 0, 0) < 0) total = -1;
  // A file of 250,000 bytes is asked for in pieces of 100,000, 100,000 and 50,000. A failed or
  // early-ending read leaves total short of length, and the buffer is then dropped, so no
  // half-read file reaches the index.
  while (total >= 0 && total < length) {
    int32_t n = ReadFileBytes(handle_, into + total, std::min(kReadPiece, length - total));
    if (n <= 0) break;
    total += n;
  }
  if (total != length) {
    storage_.clear();
    bytes_ = nullptr;
    size_ = 0;
    return -1;
  }
  return total;
}

int DesignFileImage::IndexElements(const RotationMatrix* rotation, bool skip_references) {
  if (LoadAll() < 0) return -1;
  const int32_t words = size_ / 2;
  const uint16_t* w = reinterpret_cast<const uint16_t*>(bytes_);
  index_.clear();
  index_.reserve(static_cast<size_t>(size_ / 80 > 0 ? size_ / 80 : 100));
  kind_ = ProbeFileBuffer(slot_, bytes_, nullptr, size_);
  total_words_ = 0;
  int32_t i = 0;
  while (i < words) {
    uint16_t h = w[i];
    // An existing file's end position is learned here. A walk that stops for another reason leaves
    // end_position_ as it was, and the writers refuse while it is still -1.
    if (h == kEndWord) {
      end_position_ = i;
      break;
    }
    if (i + 1 >= words) break;
    uint32_t follow = w[i + 1];
    int32_t length = static_cast<int32_t>(follow) + 2;
    if (i + length > words) break;
    // Tested before the size limit, so an oversized deleted element is stepped over, while an
    // oversized live one ends the walk.
    if (h & kDeletedBit) {
      i += length;
      continue;
    }
    if (follow > kMaxWordsToFollow) break;
    if (skip_references && IsReferenceAttachmentElement(h)) {
      i += length;
      continue;
    }
    // Only a simple element or a complex header is measured. A complex component is not tested
    // alone, so it stays whenever its header stays.
    if (clip_ && IsGraphic(TypeOf(h)) && !(h & kComplexBit) &&
        OutsideClip(w + i, length, rotation)) {
      // The header and every complex component after it go together.
      i += length;
      while (i + 1 < words && w[i] != kEndWord && (w[i] & kComplexBit) &&
             i + w[i + 1] + 2 <= words)
        i += w[i + 1] + 2;
      continue;
    }
    index_.push_back(i);
    total_words_ += length;
    i += length;
  }
  return static_cast<int>(index_.size());
}

bool DesignFileImage::OutsideClip(const uint16_t* e, int words, const RotationMatrix* rotation) const {
  if (!clip_->ClipBoxActive) return false;
  const bool three_d = kind_ == kKindDgn3d;
  // A 3D range fills words 2 to 13; a 2D one is read from words 2 to 5 and 8 to 11. An element too
  // short for that is kept.
  if (words < (three_d ? 14 : 12)) return false;
  double low[3], high[3];
  if (three_d) {
    for (int k = 0; k < 3; ++k) {
      low[k] = RangeValue(e, 2 + 2 * k);
      high[k] = RangeValue(e, 8 + 2 * k);
    }
  } else {
    low[0] = RangeValue(e, 2), low[1] = RangeValue(e, 4), low[2] = 0;
    high[0] = RangeValue(e, 8), high[1] = RangeValue(e, 10), high[2] = 0;
  }
  double box[4] = {1e300, 1e300, -1e300, -1e300};
  // The bits of c pick the corner: 5 takes high x, low y and high z. All corners are needed
  // because a turned range can have its extremes at any of them.
  for (int c = 0; c < (three_d ? 8 : 4); ++c) {
    Point3d p{c & 1 ? high[0] : low[0], c & 2 ? high[1] : low[1], c & 4 ? high[2] : low[2]};
    ApplyReferenceTransform3d(clip_, &p);
    double x = p.x, y = p.y;
    if (rotation) {
      x = rotation->at(0, 0) * p.x + rotation->at(0, 1) * p.y + rotation->at(0, 2) * p.z;
      y = rotation->at(1, 0) * p.x + rotation->at(1, 1) * p.y + rotation->at(1, 2) * p.z;
    }
    box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
    box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
  }
  const double* clip = clip_->ClipBox;
  // Only x and y are compared, and a range that touches the edge stays. The box around turned
  // corners may be larger than the element, so the test can keep too much.
  return box[2] < clip[0] || box[0] > clip[3] || box[3] < clip[1] || box[1] > clip[4];
}

int DesignFileImage::ReadViewRotation(RotationMatrix* out) {
  if (!out || LoadAll() < 0) return -1;
  // The rotation ends before word 76, so at least 152 bytes must be present.
  if (size_ < (kViewRotationWord + kViewRotationWords) * 2) return -1;
  if (kind_ == 0) kind_ = ProbeFileBuffer(slot_, bytes_, nullptr, size_);
  const uint16_t* w = reinterpret_cast<const uint16_t*>(bytes_);
  DecodeViewRotation(kind_, out, w + kViewRotationWord, nullptr);
  return 0;
}

const uint16_t* DesignFileImage::GetElement(int index) const {
  if (index < 0 || index >= GetElementCount()) return nullptr;
  return reinterpret_cast<const uint16_t*>(bytes_) + index_[static_cast<size_t>(index)];
}

int DesignFileImage::GetElementWords(int index) const {
  const uint16_t* e = GetElement(index);
  return e ? e[1] + 2 : 0;
}

int DesignFileImage::GetElementType(int index) const {
  const uint16_t* e = GetElement(index);
  return e ? static_cast<int8_t>(e[0] >> 8) : 0;
}

int DesignFileImage::GetElementLevel(int index) const {
  const uint16_t* e = GetElement(index);
  return e ? LevelOf(e[0]) : 0;
}

int DesignFileImage::GetTextFont(int index) const {
  const uint16_t* e = GetElement(index);
  if (!e) return 0;
  int byte = TypeOf(e[0]) == kTextType ? kTextFontByte : kNodeFontByte;
  if (byte >= GetElementWords(index) * 2) return 0;
  return reinterpret_cast<const uint8_t*>(e)[byte];
}

int32_t DesignFileImage::Get24BitAtWord19(int index) const {
  const uint16_t* e = GetElement(index);
  if (!e || GetElementWords(index) < 21) return 0;
  const uint8_t* b = reinterpret_cast<const uint8_t*>(e);
  return b[38] | b[39] << 8 | b[40] << 16;
}

int DesignFileImage::GetPath(char* out, int size) const {
  if (!out || size <= 0) return -1;
  size_t n = std::min(path_.size(), static_cast<size_t>(size - 1));
  std::memcpy(out, path_.data(), n);
  out[n] = '\0';
  return 0;
}

void DesignFileImage::SetReferenceClip(ReferenceAttachment* attachment,
                                       const RotationMatrix& matrix) {
  clip_ = attachment;
  // Built here so that OutsideClip only has to apply it; an existing index stays unchanged until
  // IndexElements runs again. A null attachment turns clipping off.
  if (clip_) BuildReferenceTransform(attachment->Kind, attachment, matrix);
}

// ---- Writing.

bool DesignFileImage::ReadyToWrite() {
  // A file created by this image already has its end position and is not read back. One without an
  // end word cannot be written.
  if (end_position_ < 0 && IndexElements(nullptr, false) < 0) return false;
  if (end_position_ < 0) return false;
  if (handle_ != kInvalidHandle && writable_) return true;
  if (handle_ != kInvalidHandle) CloseFileHandle(handle_);
  handle_ = OpenFileForUpdate(path_.c_str());
  writable_ = handle_ != kInvalidHandle;
  return writable_;
}

bool DesignFileImage::WriteAt(int32_t word, const void* data, int32_t bytes) {
  if (SetFilePosition(handle_, word * 2, 0) < 0) return false;
  return WriteFileBytes(handle_, data, bytes) == bytes;
}

int32_t DesignFileImage::AppendElement(const uint16_t* element) {
  if (!element || element[1] > kMaxWordsToFollow) return kImageWriteFailed;
  if (!ReadyToWrite()) return kImageWriteFailed;
  int words = element[1] + 2;
  std::vector<uint16_t> out(element, element + words);
  out.push_back(kEndWord);
  // Element and new end word go out in one write, and the next append overwrites that end word.
  // With the end at 1024, 10 words to follow write 13 words and move it to 1036.
  if (!WriteAt(end_position_, out.data(), static_cast<int32_t>(out.size() * 2)))
    return kImageWriteFailed;
  end_position_ += words;
  return end_position_;
}

int32_t DesignFileImage::AppendEndWord() {
  if (!ReadyToWrite() || !WriteAt(end_position_, &kEndWord, 2)) return kImageWriteFailed;
  return ++end_position_;
}

int32_t DesignFileImage::AppendFileFrom(DesignFileImage& other) {
  if (other.LoadAll() < 0) return kImageWriteFailed;
  if (!ReadyToWrite()) return kImageWriteFailed;
  int32_t bytes = other.size_;
  std::vector<uint8_t> out(other.bytes_, other.bytes_ + bytes);
  // A design ends on a word: an odd file gets its first byte again.
  if (bytes % 2 && bytes > 0) out.push_back(out[0]);
  int32_t n = static_cast<int32_t>(out.size());
  if (n > 0 && !WriteAt(end_position_, out.data(), n)) return kImageWriteFailed;
  // Counted in words: a 5-byte file goes out as 6 bytes and moves the end by 3. The source's own
  // end word is copied with the rest.
  end_position_ += n / 2;
  return n;
}

int DesignFileImage::CopyElementsFrom(DesignFileImage& other) {
  RotationMatrix rotation;
  const bool rotated = ReadViewRotation(&rotation) == 0;
  int count = other.IndexElements(rotated ? &rotation : nullptr, true);
  if (count < 0) return kImageWriteFailed;
  for (int i = 0; i < count; ++i)
    if (AppendElement(other.GetElement(i)) < 0) return kImageWriteFailed;
  return count;
}

int DesignFileImage::WriteEmptyFile() {
  std::vector<uint8_t> block;
  try {
    block.assign(kEmptyDesignBytes, 0);
  } catch (const std::bad_alloc&) {
    return kImageNoBuffer;
  }
  // The end word stands at word 0, so the first append starts the file.
  block[0] = block[1] = 0xFF;
  if (OpenForWrite() != 0 || !WriteAt(0, block.data(), kEmptyDesignBytes)) return kImageWriteFailed;
  end_position_ = 0;
  return 0;
}

int DesignFileImage::CopyHeaderFrom(DesignFileImage& other) {
  std::vector<uint8_t> block;
  try {
    block.assign(kEmptyDesignBytes, 0);
  } catch (const std::bad_alloc&) {
    return kImageNoBuffer;
  }
  // The source is loaded before this file is created, so an unreadable source leaves no new file.
  if (other.LoadAll() < 0) return kImageNoBuffer;
  // A source shorter than 2,560 bytes is padded with zeros. Bytes copied beyond word 1,024 lie
  // behind the end word, where appends overwrite them.
  std::memcpy(block.data(), other.bytes_, static_cast<size_t>(std::min(other.size_, kEmptyDesignBytes)));
  block[kCopiedHeaderWords * 2] = block[kCopiedHeaderWords * 2 + 1] = 0xFF;
  if (OpenForWrite() != 0 || !WriteAt(0, block.data(), kEmptyDesignBytes)) return kImageWriteFailed;
  end_position_ = kCopiedHeaderWords;
  return 0;
}

}  // namespace krt

// A whole design file held in memory with an index of its live elements, read element by
// element, and a writer that builds a design file by appending elements at its end word.
//
// The bytes come from outside (any file handed to the package builder), so every element is
// checked against the words the file really holds before it enters the index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/system_layer.h"
#include "engine/geometry/geometry_types.h"

namespace krt {

struct ReferenceAttachment;

// A design that holds only its header area: 2,560 bytes, the end word at word 1,024 after a
// copied header.
inline constexpr int32_t kEmptyDesignBytes = 2560;
inline constexpr int32_t kCopiedHeaderWords = 1024;
// Results of the writers.
inline constexpr int kImageNoBuffer = -66;
inline constexpr int kImageWriteFailed = -1;

// A reference attachment element: type 5 level 9 or type 66 level 5, by its header word.
bool IsReferenceAttachmentElement(uint16_t header);

class DesignFileImage {
 public:
  DesignFileImage(int slot, const char* path);
  // Wraps the caller's bytes (not owned, not written).
  DesignFileImage(int slot, const uint8_t* bytes, int32_t size);
  ~DesignFileImage();
  DesignFileImage(const DesignFileImage&) = delete;
  DesignFileImage& operator=(const DesignFileImage&) = delete;

  // 0, or -1 when the file cannot be opened (read only) or created.
  int OpenForRead();
  int OpenForWrite();
  // Bytes read, or -1 when the file cannot be opened or read whole.
  int32_t LoadAll();

  // The live elements from word 0 up to the end word, a corrupt length or the end of the data;
  // the number indexed, or -1 when the file cannot be loaded. Reference attachments (5/9, 66/5)
  // are left out with skip_references; with a reference clip set, so are the graphic elements
  // whose range falls outside its clip box (rotated by the view rotation when one is given).
  int IndexElements(const RotationMatrix* rotation, bool skip_references);
  // The rotation of saved view 1; 0, or -1 when the file cannot be loaded or is too short.
  int ReadViewRotation(RotationMatrix* out);

  // The element's words, or null outside 0..count-1.
  const uint16_t* GetElement(int index) const;
  // Words the element holds (words to follow + 2), 0 outside the index.
  int GetElementWords(int index) const;
  int GetElementType(int index) const;
  int GetElementLevel(int index) const;
  int GetTextFont(int index) const;
  int32_t Get24BitAtWord19(int index) const;
  int GetPath(char* out, int size) const;
  int32_t GetIndexedByteLength() const { return total_words_ * 2; }
  int32_t GetFileLength();
  int GetElementCount() const { return static_cast<int>(index_.size()); }
  int GetFileKind() const { return kind_; }
  int32_t GetEndPosition() const { return end_position_; }

  // Limits later indexing to the attachment's clip box; the attachment must outlive the image.
  void SetReferenceClip(ReferenceAttachment* attachment, const RotationMatrix& matrix);

  // Writing at the end word. Each returns the new end position (AppendFileFrom the bytes
  // written), kImageNoBuffer, or kImageWriteFailed when the file takes fewer bytes than given.
  int32_t AppendElement(const uint16_t* element);
  int32_t AppendEndWord();
  int32_t AppendFileFrom(DesignFileImage& other);
  // The other image's elements (without its reference attachments), indexed with this image's
  // view rotation; their number, or kImageWriteFailed.
  int CopyElementsFrom(DesignFileImage& other);
  // Creates the file: 0, kImageNoBuffer, or kImageWriteFailed (also when it cannot be created).
  int WriteEmptyFile();
  int CopyHeaderFrom(DesignFileImage& other);

  // The whole file, once loaded.
  const uint8_t* Bytes() const { return bytes_; }
  int32_t ByteSize() const { return size_; }

 private:
  bool Loaded() const { return bytes_ != nullptr; }
  bool Allocate(int32_t size);
  // A handle that writes, and the end position known (indexing finds it).
  bool ReadyToWrite();
  bool WriteAt(int32_t word, const void* data, int32_t bytes);
  bool OutsideClip(const uint16_t* element, int words, const RotationMatrix* rotation) const;

  int kind_ = 0;
  int slot_ = 0;
  std::string path_;
  FileHandle handle_ = kInvalidHandle;
  bool writable_ = false;
  int32_t size_ = 0;
  std::vector<uint16_t> storage_;  // the owned buffer, in words
  const uint8_t* bytes_ = nullptr;
  std::vector<int32_t> index_;  // word positions of the kept elements
  int32_t total_words_ = 0;
  int32_t end_position_ = -1;
  ReferenceAttachment* clip_ = nullptr;
};

}  // namespace krt

// The engine's handle on one element of an open file: the file's located element, which
// locating, element lists and the automation members work on.
#pragma once

#include <cstdint>

namespace krt {

struct FileBlock;
struct AttachedFileNode;
struct InstanceRecord;

class CurrentElement {
 public:
  explicit CurrentElement(int instance) : instance_(instance) {}
  CurrentElement(const CurrentElement&) = delete;
  CurrentElement& operator=(const CurrentElement&) = delete;

  // Binds the element at the word position of the file and decodes it; Decode's result.
  int SetFromFilePosition(FileBlock* file, int32_t position, AttachedFileNode* node);
  // Binds the position without decoding it (the end word the writer just moved, say).
  void BindFilePosition(FileBlock* file, int32_t position, AttachedFileNode* node);
  // 0 when the element is decoded; -2 without an element, -54 at a deleted element or the end
  // word, which leaves the element empty.
  int Decode();
  void Clear();
  void SetInstance(int instance) { instance_ = instance; }
  // 0 when an element is bound, else -2; no message.
  int CheckFor() const;
  // As CheckFor with the instance existing, and with text 70 shown as an error when it fails.
  int CheckValid() const;
  // The element's words, header word first; null when no element is bound or readable.
  const uint16_t* GetElementWords() const;
  // The type from the header word, or -2.
  int GetTypeFromWords() const;
  int32_t GetFileByteOffset() const { return 2 * position_; }
  // Twice the file's end word, found by a scan when the file does not know it yet; -1 when
  // no element is bound or the scan fails.
  int32_t GetEndOfFileOffset();
  // The attribute words a complex chain or shape header keeps when its linkages go: 4 zeros.
  int GetRequiredLinkagePrefix(uint16_t* words, int* count) const;

  FileBlock* GetFileBlock() const { return file_; }
  int32_t GetFilePosition() const { return position_; }
  AttachedFileNode* GetFileHandle() const { return node_; }
  int instance() const { return instance_; }

 private:
  int instance_;
  FileBlock* file_ = nullptr;
  int32_t position_ = -1;
  AttachedFileNode* node_ = nullptr;
};

// The long-lived current element of the instance's file, made on first use; null without
// settings.
CurrentElement* FileCurrentElement(InstanceRecord* instance);

}  // namespace krt

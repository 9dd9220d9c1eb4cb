// Reference attachments: the 267-word attachment element a DGN master stores for each reference
// (type 5, level 9), and the ways a reference is attached, found and detached.
//
// Names in attachment elements are outside data. They are bounded by the element's words, keep
// the spelling they were given and are compared without regard to case; the locator decides
// where an absolute name or one that climbs with ".." may be looked up.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/attachments/reference_attachment.h"

namespace krt {

struct InstanceRecord;
struct AttachedFileNode;
struct FileBlock;

// Results of the attach services.
inline constexpr int kReferenceAttached = 0;
inline constexpr int kReferenceCannotRead = 1;
inline constexpr int kReferenceAlreadyAttached = 2;
inline constexpr int kReferenceNoName = 3;
inline constexpr int kReferenceNoMemory = 5;
inline constexpr int kXrefNeedsDwgMaster = -139;
inline constexpr int kReferenceIndexOutOfRange = -3;

// Texts of the string table and the host's error codes.
inline constexpr int kStrReferenceAlreadyAttached = 95;
inline constexpr int kStrCannotOpenReferenceFile = 10881;
inline constexpr int kErrorNoReferenceName = 1004;
inline constexpr int kErrorReferenceNotAttached = 1005;
inline constexpr char kNoReferenceNameText[] = "No reference file name was given";
inline constexpr char kReferenceNotAttachedText[] = "Reference File was NOT attached";

// The attachment element, by word.
namespace reference_word {
inline constexpr int kElementWords = 267;
inline constexpr int kFileKind = 14;
inline constexpr int kStoredNameLength = 18;
inline constexpr int kStoredName = 19;
inline constexpr int kFileNumber = 51;
inline constexpr int kDisplay = 53;  // bit 1 the display flag, high byte the nest depth
inline constexpr int kLevelMaskRecord = 54;
inline constexpr int kLevelMasks = 62;  // eight masks of four words, one per view
inline constexpr int kReferenceOrigin = 94;
inline constexpr int kMatrix = 100;
inline constexpr int kScale = 136;
inline constexpr int kMasterOrigin = 140;
inline constexpr int kLogicalLength = 146;
inline constexpr int kLogical = 147;
inline constexpr int kDescriptionLength = 158;
inline constexpr int kDescription = 159;
inline constexpr int kFlags = 180;
inline constexpr int kRawWords = 181;
inline constexpr int kZDepth = 244;
inline constexpr int kVertexCount = 246;
inline constexpr int kVertices = 247;
inline constexpr uint16_t kDisplayBit = 0x2;
}  // namespace reference_word

inline constexpr int kStoredNameChars = 64;
inline constexpr int kV8NameChars = 259;
inline constexpr int kDefaultClipVertices = 5;
// Words an attachment element of n clip vertices takes.
inline constexpr int ReferenceElementWords(int vertices) {
  return reference_word::kVertices + 4 * vertices;
}

// The placement handed to an attach.
struct ReferenceTransformRecord {
  double Offset[3] = {};
  double SecondMapOrigin[3] = {};
  double MapTarget[3] = {};
  double SecondMapTarget[3] = {};
  double Scale[3] = {1, 1, 1};
  double Angle = 0;
  int32_t OffsetGiven = 0;
  int32_t SecondMapGiven = 0;
  int32_t Overlay = 0;
  int32_t WriteElement = 0;
};

// Clears the text field of `chars` bytes from the word and stores the text's first bytes there.
void PutAttachmentText(uint16_t* element, int word, int chars, const std::string& text);

// Fills the words of a new attachment element (at least ReferenceElementWords(vertices) of
// them; the default polygon takes five). clip null takes the whole plane; level_mask_record
// null or with a first word 0 leaves words 54-61 0. master_origin null puts the master origin at
// the polygon's centre. 0.
int BuildReferenceAttachmentElement(uint16_t* element, const std::string& stored_name,
                                    const std::string& logical, const std::string& description,
                                    const uint16_t* level_mask_record, const uint16_t level_words[4],
                                    const IntPoint2d* clip, int clip_count, int file_number,
                                    const RotationMatrix& matrix, int master_kind,
                                    const int32_t* master_origin = nullptr);

// What an attachment says of its reference, read from an element or handed over by the V8 reader.
struct ReferenceValues {
  std::string name, logical, description;
  RotationMatrix matrix;
  int display = 1, locate = 1;
  int32_t reference_origin[3] = {};
  int32_t master_origin[3] = {};
  double scale = 1.0;
  int32_t z_depth = 0;
  uint16_t flags_word = 0;
  int nest_depth = 0, file_number = 0, attachment_id = 0;
  int32_t position = 0;  // of the attachment element, 0 for none
  FileBlock* file = nullptr;
  const char* package_name = nullptr;
  const char* search_list = nullptr;  // null: the options' reference search path
  int kind_hint = 0;                  // the kind when the locator cannot tell
  std::array<uint8_t, 64> levels{};   // display flag of levels 0-63
  std::vector<IntPoint2d> vertices;   // as stored: the boundary, then each mask after a separator
};

// A reference of a V8 master: the name (1-259 characters), logical (1-22) and description
// (1-42) as given, levels 1-63 on, the clip vertices truncated up to the first separator. The
// new or existing node, or null.
AttachedFileNode* AttachReferenceFromV8(int instance, const ReferenceValues& values, const Point3d* clip,
                                        int clip_count);

// The load pass's reader of one attachment element of `words` words: the reference's attachment
// (new, or the one already attached under that name and logical name), or null when the element
// is not usable. package_name and search_list may be null.
ReferenceAttachment* ReadReferenceAttachmentElement(InstanceRecord* record, const uint16_t* element,
                                                    int words, int attachment_id, int32_t position,
                                                    FileBlock* file, const char* package_name,
                                                    const char* search_list);

// Appends the attachment element of the record to the instance's write file with a journal
// entry. 0, also when nothing could be written.
int WriteReferenceAttachmentElement(int instance, const uint16_t level_words[4],
                                    ReferenceAttachment* attachment);

// Attaches the named design (or drawing) as a reference. logical, description, level_words,
// out, placement and file_buffer may be null. The codes above.
int AttachReferenceFile(InstanceRecord* record, const char* name, const char* logical,
                        const char* description, const uint16_t* level_words,
                        ReferenceAttachment** out, int write, const ReferenceTransformRecord* placement,
                        const uint8_t* file_buffer = nullptr, int32_t file_buffer_size = 0);

// What a text of keys (FILE=..., LOGICAL=..., XYZOFFSET=x,y,z, ...) or a plain file name says.
struct ReferenceText {
  std::string file, xref, logical, description;
  ReferenceTransformRecord placement;
};
ReferenceText ParseReferenceText(const char* text);
// Only these names are requested from the package server.
bool IsReferenceUrl(const std::string& name);
// Attaches what the text says. A web address is asked of the package server as the address
// followed by kReferenceRequestSuffix: the plug-in through its browser, elsewhere through
// StreamReferenceUrl.
int AttachReferenceFromText(int instance, const char* text, int write);
inline constexpr char kReferenceRequestSuffix[] = "?refattach";
inline constexpr char kReceivedReferencePrefix[] = "refattach-";
// The server's answer to the instance's reference request, attached from memory as the
// reference it asked for (its logical name and description, no element written): the bytes go
// to a new file of the engine's work folder. The attach result; kReferenceNoName when no
// reference was asked for.
int AttachReferenceFromMemory(int instance, const uint8_t* data, size_t size);
// Downloads the answer to a reference request as a download of the design would, and attaches
// it from memory: 0, kStreamUrlFailed when nothing arrived, else the attach result.
int StreamReferenceUrl(int instance, const char* url);
// 1-based index of the reference the text names ("index=n" or a file name), 0 when none.
int FindReferenceIndex(int instance, const char* text);
// The number of references walked up to the n-th (1-based), with the last one's names.
int GetReferenceFileInfo(int instance, std::string* name, std::string* logical,
                         std::string* description, int n, int* found_status);
// Reads or sets the display flag of a level of the n-th reference; n, or 0 without one.
int AccessReferenceLevel(int instance, int n, int level, int set, int value);
// The attachment's display transform for the instance's current view, made the current one.
void PrepareReferenceTransform(int instance, ReferenceAttachment* attachment);
// Reference option n of the instance (1 references on, 2 display references first).
int GetReferenceOption(int instance, int n);

}  // namespace krt

// The design-file writer: appends at the end with a fresh end word, rewrites in place, keeps the
// file's memory copy in step with the disk, and compresses deleted elements out of a file.
#pragma once

#include <cstdint>

namespace krt {

struct FileBlock;
struct ElementChain;
struct AttachedFileNode;
struct AppendedBytes;

// Results of the writer.
inline constexpr int kAppendRefused = -2;      // no permission armed, or no handle
inline constexpr int kAppendNoEnd = -3;        // the end word could not be found
inline constexpr int kAppendShortWrite = -4;
inline constexpr int kRewriteNoHandle = -2;
inline constexpr int kChainNoHandle = -8;
inline constexpr int kChainNoEnd = -40;
inline constexpr int kChainOtherDimension = -41;  // 2D elements for a 3D file, or 3D for 2D
inline constexpr int kChainShortWrite = -103;

// Results of compressing.
inline constexpr int kCompressCannotOpen = -2;
inline constexpr int kCompressTemporaryFailed = 1;
inline constexpr int kCompressNoBuffer = 2;
inline constexpr int kCompressNotDesign = 3;
inline constexpr int kCompressRenameFailed = 11;
inline constexpr int kCompressShortWrite = 14;
inline constexpr int kCompressGrew = 198;
inline constexpr int kCompressBadElement = -58;

// The file changed under the viewer and the element to be written is no longer where it was.
inline constexpr int kFileChangedElsewhere = -70;

// Before a write: a file that another program changed since this process read or wrote it (its
// stamp, or no end word where the record has it) is read again with its end word, so that an
// append lands at its end now. With a position (-1: none), the element there must still be the
// one that was read, else "<file> was changed by another program; reopen it" is shown and
// kFileChangedElsewhere given: nothing may be written then. 0 when the write may go on.
int CheckFileUnchanged(int instance, FileBlock* record, AttachedFileNode* node, int32_t position);

// Bytes written at the record's position; 0 when the write is refused. The memory copy (in
// memory mode) follows the write; with DisableWrite only the copy changes.
int32_t WriteAtCurrentPosition(int instance, FileBlock* record, const void* data, int32_t count);

// Writes the first four words of the chain's first element at the position (a delete).
// 0 when written, else a failure.
int RewriteElementHead(int instance, int position, FileBlock* record, const ElementChain* chain);
// Writes words to follow + 2 words of the element at the position; the position, or a code.
int RewriteElementAt(int instance, FileBlock* record, int position, const uint16_t* element);

// Arms the one-shot permission that the next AppendElement consumes.
void ArmElementAppend();
// The element's position, or kAppendRefused / kAppendNoEnd / kAppendShortWrite. The caller's
// buffer is only read.
int32_t AppendElement(int instance, AttachedFileNode* node, const uint16_t* element, int undo);
// Keeps what an append of that many words (end word included) at the position is about to
// overwrite, for the undo journal to take (TakeAppendedBytes).
void RememberAppendedBytes(FileBlock* record, int32_t position, int32_t words);
// Moves out what the last append at the position overwrote; false when none was kept.
bool TakeAppendedBytes(FileBlock* record, int32_t position, AppendedBytes* out);
// Makes the word position the end of the attached design: the end-of-file word, the end marker
// 0xFFFF at it and the file's current element there.
void TruncateFileAtWord(int instance, AttachedFileNode* node, int32_t position);
// Undoes an append: the overwritten bytes go back at their position and the file is cut to its
// old length (disk and memory copy), the end word at the position. 0, or kShortWrite.
int RestoreAppendedBytes(int instance, AttachedFileNode* node, const AppendedBytes& kept);
// Makes the position the end of the design.
int WriteEndWordAt(int instance, AttachedFileNode* node, int32_t position);

// Modes of RewriteElementChain: in place, in place with an undo entry of the old contents, at
// the end of the design.
inline constexpr int kRewriteInPlace = 0;
inline constexpr int kRewriteWithUndo = 1;
inline constexpr int kRewriteAtEnd = 2;
// Writes the chain's elements from the position; 0, or kShortWrite when any link fell short
// (the later links are still written).
int RewriteElementChain(int instance, int32_t position, AttachedFileNode* node,
                        const ElementChain* chain, int mode, int no_current);

// The word where an empty work file holds its end word.
inline constexpr int32_t kWorkFileEndWord = 1024;
// Empties the instance's work file: its end word at kWorkFileEndWord, the undo journal cleared.
int CreateWorkFile(int instance);
// Only the end word at kWorkFileEndWord: the journal's records of other files stay.
int EmptyWorkFile(int instance);

// Appends the chain's elements at the end of the record; the first one's position or a code.
int32_t AppendElementChain(int instance, FileBlock* record, const ElementChain* chain);
// Appends the chain to the node's file; the position, kChainNoHandle, kChainNoEnd, or 0 for a
// drawing or a V8 design.
int32_t AppendChainToAttachedFile(int instance, AttachedFileNode* node, ElementChain* chain,
                                  int undo);
// Appends the chain to the file that receives edits; its position, or 0 when nothing was written
// (a drawing's refusal: its negative code).
int32_t AppendChainToActiveFile(int instance, ElementChain* chain, int undo);
// A V8 design takes an append and writes nothing (its append answers 0): what is placed in it
// stays in the chain that was drawn. A drawing's append answers 0 too: the entity is in its
// model, and the file is written when the drawing is saved.
bool ActiveFileKeepsChainsInMemory(int instance);
// AppendChainToActiveFile, journaled: true when the file or the model in memory took the chain.
bool AppendedToActiveFile(int instance, ElementChain* chain);
// 0 with the name of the file that receives edits; 1 when there is none.
int GetWriteFileName(int instance, char* name, int size);

// Rewrites the file without its deleted elements. 0 or a reason code above.
int CompressFileInPlace(const char* path, int extra_blocks, int32_t* old_size, int32_t* new_size,
                        int32_t* deleted);
// Compresses the instance's write file (only its memory copy with DisableWrite) and reports.
int CompressDesign(int instance);

}  // namespace krt

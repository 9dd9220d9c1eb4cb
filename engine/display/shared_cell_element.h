// Shared cells: the per-file list of definitions (type 34) by name, and the handler that reads an
// instance (type 35), finds its definition and draws, measures or hit-tests the definition's
// components through the instance's transform and origin, nested up to 20 levels deep.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/geometry/geometry_types.h"

namespace krt {

struct FileBlock;
struct DisplayParams;
struct InstanceRecord;
struct LocatedElementRef;
struct AttachedFileNode;
struct ElementAttributes;
struct ElementChain;
struct Transform;
class PointList;
class SharedCellElement;
class V8File;
struct V8Record;

// One transform of the shared cells being drawn: p' = M p + origin.
struct SharedCellTransform {
  double Origin[3] = {};
  double Matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

// Results of the shared cells.
inline constexpr int kSharedCellNotFound = -335;  // no valid definition of the name in the file
inline constexpr int kDefinitionEndMarker = 4;    // the walk met the end word or a deleted element
inline constexpr int kDefinitionEnded = 5;        // the walk met the next top-level element
inline constexpr int kDefinitionBadLength = 6;    // words to follow outside -1..766
inline constexpr int kPlaceNotAllowed = -32;      // PlaceSharedCell: the instance may not write
inline constexpr int kPlaceNoCellLibrary = -27;
inline constexpr int kPlaceCellNotInLibrary = -26;
// The walk modes of DrawDefinition.
inline constexpr int kWalkDraw = 0;
inline constexpr int kWalkRange = 1;
inline constexpr int kWalkLocate = 2;

inline constexpr int kMaxSharedCellNesting = 20;
inline constexpr int kSharedCellInstanceWords = 90;
inline constexpr int kSharedCellNameChars = 6;
// Where a V8 definition record holds its name.
inline constexpr size_t kV8DefinitionNameByte = 268;
// The name a V8 shared-cell record carries: its string linkage of id 1, else the characters at
// kV8DefinitionNameByte; empty when the record holds neither.
std::string V8SharedCellName(const uint8_t* record, size_t size);
class SharedCellDefinitionList;
// The definitions of a V8 design's own name table.
SharedCellDefinitionList* V8SharedCellDefinitions(V8File* design);

// The instance element's words.
namespace shared_cell_word {
inline constexpr int kFlags = 18;
inline constexpr int kTransform = 38;  // nine VAX doubles, row-major
inline constexpr int kOrigin = 74;     // x, y, z: 32-bit, low word first
inline constexpr int kAssociationId = 80;
inline constexpr int kName = 82;       // 6 bytes
inline constexpr int kMinimumWords = 85;  // through the name
}  // namespace shared_cell_word

struct SharedCellDefinitionNode {
  int32_t Valid = 0;
  SharedCellDefinitionNode* Next = nullptr;
  char Name[kSharedCellNameChars + 2] = {};  // its first characters
  std::string FullName;  // the whole name: a V8 design's names run longer than six characters
  FileBlock* File = nullptr;
  int32_t Position = 0;
  int32_t Relative = 0;
};

// One per FileSettings. A singly linked list behind a sentinel head made on the first insertion,
// and beside it an index by upper-cased name and file, so that a lookup does not walk the list;
// the index keeps each key's nodes in list order, so the first match is the list's.
class SharedCellDefinitionList {
 public:
  explicit SharedCellDefinitionList(int owner) : owner_(owner) {}
  ~SharedCellDefinitionList() = default;
  SharedCellDefinitionList(const SharedCellDefinitionList&) = delete;
  SharedCellDefinitionList& operator=(const SharedCellDefinitionList&) = delete;

  void Clear();
  // A definition element (type 34) at the word position of the file; an element too short for
  // its name is not taken.
  void Add(int32_t position, const uint16_t* element, FileBlock* file);
  // A V8 design's definition record of size bytes (its name the string linkage of id 1, or
  // without one the characters at kV8DefinitionNameByte), at its byte offset in the name table;
  // never relative. 0, or kElementLength for a record that holds no name.
  int AddFromMemory(int32_t position, const void* element, size_t size, FileBlock* file);
  void InvalidateFile(FileBlock* file);
  // The first valid node of the name (case ignored) in the file; null when there is none.
  SharedCellDefinitionNode* Find(const char* name, FileBlock* file) const;

  int Owner() const { return owner_; }
  const SharedCellDefinitionNode* Head() const { return head_.get(); }
  bool Empty() const { return nodes_.empty(); }

 private:
  void Insert(int32_t position, const std::string& name, FileBlock* file, int32_t relative);

  int owner_;
  std::unique_ptr<SharedCellDefinitionNode> head_;
  std::vector<std::unique_ptr<SharedCellDefinitionNode>> nodes_;
  SharedCellDefinitionNode* tail_ = nullptr;
  std::unordered_map<std::string, std::vector<SharedCellDefinitionNode*>> index_;
};

// The shared cells being drawn in a file, outermost first. The transforms are kept side by side
// so that the point output reads them as one array.
struct SharedCellNesting {
  std::array<const SharedCellElement*, kMaxSharedCellNesting> Instances{};
  std::array<SharedCellTransform, kMaxSharedCellNesting> Transforms{};
  int32_t Depth = 0;
};

class SharedCellElement {
 public:
  explicit SharedCellElement(int instance);
  SharedCellElement(const SharedCellElement&) = delete;
  SharedCellElement& operator=(const SharedCellElement&) = delete;

  // Reads an instance element of the file. 0; kElementLength for an element too short for the
  // instance layout, which then is invalid and draws nothing. The writable form keeps the words
  // for SetOrigin, MoveBy and Rotate to rewrite.
  int LoadInstance(FileBlock* file, const uint16_t* element);
  int LoadInstance(FileBlock* file, uint16_t* element);
  // The instance record of a V8 design, of size bytes, whose definitions are the design's own:
  // origin, name and transform from their places in the record, flags 0. 0; kElementLength for
  // a record too short for them, which then is invalid and draws nothing, as one whose
  // transform or origin is not finite.
  int LoadInstanceFromMemory(const void* element, size_t size, FileBlock* file, V8File* design);

  int32_t GetAssocId() const { return association_id_; }
  void GetOrigin(double out[3]) const;
  void GetTransform(double out[9]) const;
  const double* Range() const { return range_; }
  const char* Name() const { return v8_ ? v8_name_.c_str() : name_; }
  bool Invalid() const { return invalid_ != 0; }
  const SharedCellDefinitionNode* CurrentDefinition() const { return definition_; }

  // 0 and the current definition set, or kSharedCellNotFound.
  int FindDefinition(const char* name);
  // Draws the loaded instance through its definition with the params; 0 when it was walked.
  int Draw(DisplayParams* params);
  // Walks the definition at the position of the file in one of the walk modes. The walk ends
  // with kDefinitionEnded, kDefinitionEndMarker, kDefinitionBadLength or kNoElementAtPosition
  // (past the file, or a component running past it); a locate walk that hit ends with 0.
  int DrawDefinition(InstanceRecord* record, int32_t position, DisplayParams* params,
                     FileBlock* file, int mode);
  int DrawDefinitionV8(InstanceRecord* record, int32_t position, DisplayParams* params,
                       FileBlock* file, int mode);
  // The range of the components as drawn, through every level of the nesting; left empty when
  // the instance is invalid or its definition missing.
  void ComputeRange();
  // Hit-tests the loaded instance's components against the cursor for the locate pass: 0 on a
  // hit the hit counter accepts (the component's word position recorded), 1 without a
  // definition, else the walk's result.
  int LocateInDefinition(InstanceRecord* record, LocatedElementRef* located, PointList* points,
                         int type, const Point3d& cursor, double tolerance, int* hit_counter,
                         AttachedFileNode* node);
  // Change the loaded writable instance and rewrite its element.
  void SetOrigin(const double origin[3]);
  void MoveBy(const double offset[3]);
  void Rotate(double degrees);
  // Moves (and in a 2D file turns) the instance element by the transform and rewrites its range;
  // 0, or the result of loading it.
  int ApplyTransform(uint16_t* element, const Transform& t);

  int instance() const { return instance_; }

 private:
  struct Walk;
  bool Push();
  void Pop();
  int WalkDefinition(Walk& walk, int32_t position, FileBlock* file);
  int WalkComponent(Walk& walk, const uint16_t* words, int length, int32_t position,
                    FileBlock* file);
  void DrawV8Component(const V8Record& record, DisplayParams* params);
  bool Is2d() const;

  double origin_[3] = {};
  const double* transform_pointer_ = transform_;
  const uint16_t* element_ = nullptr;
  SharedCellDefinitionNode* definition_ = nullptr;
  SharedCellDefinitionList* definitions_ = nullptr;
  double range_[6] = {};
  int32_t association_id_ = 0;
  int instance_;
  int32_t invalid_ = 0;
  uint16_t symbology_ = 0;
  uint16_t flags_ = 0;
  double transform_[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  char name_[kSharedCellNameChars + 1] = {};
  FileBlock* file_ = nullptr;
  V8File* v8_ = nullptr;  // the V8 design the instance and its definition lie in
  std::string v8_name_;
  InstanceRecord* record_ = nullptr;
  uint16_t* writable_ = nullptr;
};

// Rewrites the library cell header at the head of the chain as a shared-cell definition.
int BuildSharedCellDefinition(const char* name, const Point3d& origin, ElementChain* chain);
// Reduces the chain to its first element and rewrites it as an instance of the name at the
// origin, with the level, scales and angle of the attributes.
int BuildSharedCellInstance(int instance, const char* name, const Point3d& origin,
                            ElementChain* chain, const ElementAttributes& attributes);
// The place-shared-cell tool's step: 0, kPlaceNotAllowed, kPlaceNoCellLibrary or
// kPlaceCellNotInLibrary.
int PlaceSharedCell(int instance, const Point3d& origin, int mode);

}  // namespace krt

// Association keys: the per-file tree from an element's association key to its word position,
// filled while the file is scanned, and the points that dimensions, tags and multi-lines name
// by key on other elements.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/geometry/geometry_types.h"

namespace krt {

struct AttachedFileNode;
struct FileBlock;

// ElementKeyNode::Colour
inline constexpr int32_t kKeyNodeRed = 1;
inline constexpr int32_t kKeyNodeBlack = 2;
// ElementKeyNode::Marker of an entry made for a tag element.
inline constexpr int32_t kTagKeyMarker = 37;
// The user id of the linkage that carries a plain element's association key.
inline constexpr uint16_t kAssociationLinkageId = 32047;

inline constexpr int kKeyTreeInitialNodes = 128;
inline constexpr int kKeyNotFound = -1;
// FindTagElementsByTarget: no tag names the key.
inline constexpr int kNoTagsForKey = -127;

struct ElementKeyNode {
  int32_t Key = 0;
  int32_t Left = -1;
  int32_t Right = -1;
  int32_t Colour = 0;
  int32_t Position = 0;
  int32_t Marker = 0;
  int32_t TargetKey = 0;
};

// A top-down red-black tree kept in one array. Node 0 is the head, whose right link is the root;
// real nodes are 1..Count() in insertion order and keep their index when the array grows.
class ElementKeyTree {
 public:
  ElementKeyTree();
  // The key's node, inserted when absent; -1 for key 0, which is never entered.
  int InsertKey(int32_t key);
  // Inserts or finds the key and sets its three values: 0, or -1 for key 0.
  int Insert(int32_t key, int32_t position, int32_t marker, int32_t target_key);
  int FindIndex(int32_t key) const;
  const ElementKeyNode* Find(int32_t key) const;
  // Nodes 0..Count(); null otherwise.
  const ElementKeyNode* GetNode(int index) const;
  int Count() const { return count_; }
  int Capacity() const { return static_cast<int>(nodes_.size()); }

 private:
  bool GoesLeft(int32_t key, int node) const { return node != 0 && key < nodes_[node].Key; }
  int32_t& Link(int node, bool left) { return left ? nodes_[node].Left : nodes_[node].Right; }
  bool IsRed(int node) const { return node > 0 && nodes_[node].Colour == kKeyNodeRed; }
  int Rotate(int32_t key, int y);
  void Split(int32_t key, int& x, int& p, int g, int gg);

  std::vector<ElementKeyNode> nodes_;
  int count_ = 0;
};

// Frees a file's tree with its FileBlock, where the tree's type is not known.
struct ElementKeyTreeDeleter {
  void operator()(ElementKeyTree* tree) const;
};

// The 12-byte association record inside dimension and tag elements, each value low word first.
struct AssociationRecord {
  int32_t TargetKey = 0;
  int32_t Value = 0;
  int32_t Kind = 0;
};
// Reads the record from its six words.
AssociationRecord ReadAssociationRecord(const uint16_t* words);

// AssociationRecord::Kind with its low byte cleared, and the two whole kind words.
inline constexpr int32_t kAssociationKeyPoint = 0x01000000;
inline constexpr int32_t kAssociationIntersection = 0x02000000;
inline constexpr int32_t kAssociationParameter = 0x05000000;
inline constexpr int32_t kAssociationVertexFraction = 0x06000000;
inline constexpr int32_t kAssociationCentre = 0x03000001;
inline constexpr int32_t kAssociationArcStart = 0x03000002;

// Where an element lies: its file and word position.
struct ElementLocation {
  FileBlock* File = nullptr;
  int32_t Position = -1;
};

// One tag element found by FindTagElementsByTarget.
struct TagElementRef {
  FileBlock* File = nullptr;
  int32_t Position = -1;
  AttachedFileNode* Node = nullptr;
};

// Enters the element's association key, if it carries one, in its file's tree; count is the
// number of element words present, which bounds every read.
void IndexElementKey(FileBlock* file, const uint16_t* element, int count, int32_t position);
// Nothing for key 0; otherwise the key with marker 0.
void InsertElementKey(FileBlock* file, int32_t position, int32_t key);
void InsertTagElementKey(FileBlock* file, int32_t position, int32_t key, int32_t target_key);
// The file's tree, null when none was made.
ElementKeyTree* FileKeyTree(FileBlock* file);

// 0 with the element's location; -1 without a file, a tree or the key.
int FindElementByKey(int instance, AttachedFileNode* node, ElementLocation* out, int32_t key);
// Every tag of the file whose target is the key: 0 with the list; -127 none; -1 without a file
// or a tree.
int FindTagElementsByTarget(int instance, AttachedFileNode* node, std::vector<TagElementRef>* out,
                            int32_t key);

// ResolveAssociationPoint: the target key is not in the tree; the point is left as it was.
inline constexpr int kAssociationNotResolved = 4;
// The design point the record names. 0, or kAssociationNotResolved. last, when given, receives
// the file and position of the last element looked up.
int ResolveAssociationPoint(int instance, AttachedFileNode* node, Point3d* point,
                            ElementLocation* last, const AssociationRecord& record);

}  // namespace krt

// The engine's handle on one element of an open file or of an in-memory chain: the file's
// located element, which locating, element lists and the automation members work on, and the
// short-lived elements other code binds one at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/dgn_format.h"
#include "engine/elements/element_attributes.h"
#include "engine/elements/element_chain.h"
#include "engine/geometry/geometry_types.h"
#include "engine/geometry/rotations.h"
#include "platform/gdi/gdi.h"

namespace krt {

struct FileBlock;
struct AttachedFileNode;
struct InstanceRecord;
struct LineStyleLinkage;
struct DisplayParams;
class PointList;
struct FlowParameters;

// The attribute-change codes of ApplyElementAttribute.
namespace attribute_code {
inline constexpr int kLevel = 1;
inline constexpr int kColour = 2;
inline constexpr int kWeight = 3;
inline constexpr int kStyle = 4;
inline constexpr int kFont = 5;
inline constexpr int kJustification = 6;
inline constexpr int kTextWidth = 7;
inline constexpr int kTextHeight = 8;
inline constexpr int kLineSpacing = 9;
inline constexpr int kAngle = 10;
inline constexpr int kSolidHole = 11;
inline constexpr int kLocked = 12;
inline constexpr int kGraphicGroup = 15;
inline constexpr int kSymbology = 18;
inline constexpr int kLayer = 22;
}  // namespace attribute_code

// Bits of the animations an element takes part in.
namespace animation_kind {
inline constexpr int kFlash = 1;
inline constexpr int kThrob = 2;
inline constexpr int kBlink = 4;
inline constexpr int kHighlight = 8;
inline constexpr int kFlowAlong = 16;
}  // namespace animation_kind

inline constexpr int kComponentCapacity = 2200;
inline constexpr int kDwgHandleCapacity = 2000;
inline constexpr int kSaveSlots = 8;
inline constexpr int kDwgAttributeTextBytes = 512;
inline constexpr int kDwgAttributeValueBytes = 2048;
inline constexpr int kTextCharacterBytes = 256;  // 255 characters and the zero
inline constexpr int kFieldTextBytes = 512;

using DwgHandle = std::array<uint8_t, 8>;

// Names one element for lists and the selection set.
struct ElementRef {
  FileBlock* File = nullptr;
  AttachedFileNode* Node = nullptr;
  int32_t Position = -1;  // -2 a drawing's entity
  DwgHandle Handle{};
};

// Reads the element the reference names, with its components, into the chain.
int ReadElementChainAt(const ElementRef& ref, ElementChain* chain);

// The prompt, tag, default value and value of a drawing's block attribute.
struct DwgAttributeTexts {
  std::array<char, kDwgAttributeTextBytes> Prompt{};
  std::array<char, kDwgAttributeTextBytes> Tag{};
  std::array<char, kDwgAttributeTextBytes> DefaultValue{};
  std::array<char, kDwgAttributeValueBytes> Value{};
};

class CurrentElement {
 public:
  // Empty: no file block, word position -1, the file kind the instance's master has.
  explicit CurrentElement(int instance);
  // Bound to the reference (SetFromElementRef) when the instance exists.
  CurrentElement(int instance, const ElementRef& ref);
  // Bound to the element at the position and decoded when the file block is open, else empty.
  CurrentElement(int instance, FileBlock* file, int32_t position, AttachedFileNode* node);
  ~CurrentElement();
  CurrentElement(const CurrentElement&) = delete;
  CurrentElement& operator=(const CurrentElement&) = delete;

  // Binding. Each gives the decode's result unless it says otherwise.
  int SetFromFilePosition(FileBlock* file, int32_t position, AttachedFileNode* node);
  // Binds the position without decoding it (the end word the writer just moved, say).
  void BindFilePosition(FileBlock* file, int32_t position, AttachedFileNode* node);
  int SetFromElementRef(const ElementRef& ref);
  // An element that lives only in memory; the file kind from bits 12-15 of the head when set.
  int SetFromNode(ElementChain* head);
  int SetFromDwgEntity(FileBlock* file, const DwgHandle& handle, AttachedFileNode* node, int load);
  int SetFilePosition(int32_t position);
  int SetComponentPosition(int32_t position);
  // 0 when the node is a live attached file of the instance, which then holds the element;
  // else -1 and nothing changes.
  int SetFileHandle(AttachedFileNode* node);
  FileBlock* SetFileBlock(FileBlock* file);
  void Clear();
  // The node is about to be freed (its instance closes): the element, and any saved slot, that
  // lie in it are let go, so that nothing reads the node afterwards.
  void ForgetNode(const AttachedFileNode* node);
  void SetInstance(int instance) { instance_ = instance; }
  int SaveToSlot(int slot);
  int RestoreFromSlot(int slot);
  // 2 while the element is shown as located.
  int32_t HighlightState() const { return highlight_state_; }

  // 0 when an element is bound, else -2; no message.
  int CheckFor() const;
  // As CheckFor with the instance existing, and with text 70 shown as an error when it fails.
  int CheckValid();

  // 0 when the element is decoded; -2 without an element, -54 at a deleted element or the end
  // word, which leaves the element empty.
  int Decode();
  int DecodeDwgEntity(int load);
  int DecodeV8Element(int load);
  // The element's words, header word first; null when no element is bound or readable, and for
  // a drawing's entity, which has none.
  const uint16_t* GetElementWords() const;
  // The type from the header word, or -2.
  int GetTypeFromWords() const;
  // The element, with its components, as the working chain; 0 or -2, or the read's failure.
  int LoadChain();
  ElementChain* WorkingChain() const { return working_chain_; }
  int CopyToNode(ElementChain* head);
  void GetAttributes(ElementAttributes* out) const { *out = attributes_; }
  void SetAttributes(const ElementAttributes& in) { attributes_ = in; }
  const ElementAttributes& Attributes() const { return attributes_; }
  int GetWordsToFollow() const { return words_to_follow_; }
  int GetFileKind() const { return file_kind_; }
  int IsPaperSpace() const { return paper_space_; }

  // Components of a complex element, header included.
  int GetComponentCount();
  int SelectComponent(int index);
  int GetSelectedComponent() const { return selected_component_; }
  void SetDwgComponentCount(int count);

  FileBlock* GetFileBlock() const { return file_; }
  AttachedFileNode* GetFileHandle() const { return node_; }
  void GetDwgHandle(DwgHandle* out) const { *out = dwg_handle_; }
  int32_t GetFilePosition() const { return position_; }
  int32_t GetFileByteOffset() const { return 2 * position_; }
  int GetFileName(char* out, int size) const;
  int IsReference() const;
  // Twice the file's end word, found by a scan when the file does not know it yet; -1 when
  // no element is bound or the scan fails.
  int32_t GetEndOfFileOffset();
  ElementChain* InMemoryChain() const { return chain_; }
  int instance() const { return instance_; }

  // Linkages.
  // The element's attribute words, at most 767; 0 or -2; a drawing's entity leaves both alone.
  int GetLinkageWords(uint16_t* words, int* count);
  // Those of every component in turn; the last component stays selected.
  int GetAllLinkageWords(std::vector<uint16_t>* words);
  // Replaces (append 0) or extends (append 1) the element's attribute words; the element moves
  // to the end of its file. 0, -2, 3 read only, 4 not a multiple of 4, or the write's failure.
  int WriteLinkages(const uint16_t* words, int count, int append);
  int RemoveLinkages();
  // The attribute words a complex chain or shape header keeps when its linkages go: 4 zeros.
  int GetRequiredLinkagePrefix(uint16_t* words, int* count) const;
  // Removes every flash linkage and, with flags 1, appends one.
  int SetFlashLinkage(int flags);

  // Getters of the element decoded last.
  int GetType() const { return attributes_.Type; }
  // The DGN type that stands for the element: a drawing's entity kind mapped by its document.
  int GetMappedType() const;
  int GetLevel() const { return attributes_.Level; }
  int GetColor() const { return attributes_.Colour; }
  int GetWeight() const { return attributes_.Weight; }
  int GetStyle() const { return attributes_.Style; }
  int GetGraphicGroup() const { return attributes_.GraphicGroup; }
  int GetSolidHole() const { return solid_hole_; }
  int GetLockStatus() const { return locked_; }
  int GetFont() const { return attributes_.Font; }
  int GetFontText(char* out, int size) const;
  int GetJustification() const { return attributes_.Justification; }
  double GetTextWidth() const { return attributes_.TextWidth; }
  double GetTextHeight() const { return attributes_.TextHeight; }
  double GetLineSpacing() const { return attributes_.LineSpacing; }
  int GetNodeNumber() const { return attributes_.DecodedNodeNumber; }
  int GetCharacterCount() const { return attributes_.CharacterCount; }
  double GetAngle() const { return attributes_.ZAngle; }
  double GetAngleX() const { return attributes_.XAngle; }
  double GetAngleY() const { return attributes_.YAngle; }
  double GetScaleX() const { return attributes_.XScale; }
  double GetScaleY() const { return attributes_.YScale; }
  double GetScaleZ() const { return attributes_.ZScale; }
  int GetOrigin(Point3d* out) const;
  int GetTMatrix(double out[9]) const;
  int GetTagSetId() const { return tag_set_id_; }
  int GetTagId() const { return tag_id_; }
  int GetLevelName(char* out, int size) const;
  int GetStyleName(char* out, int size) const;
  const char* GetTextCharacters() const { return text_characters_.data(); }
  int GetAttribPrompt(char* out, int size) const;
  int GetAttribTag(char* out, int size) const;
  int GetAttribDefValue(char* out, int size) const;
  int GetAttribValue(char* out, int size) const;

  // Ellipses and arcs: -5 for other types (a value of -5 stands for the code).
  double GetMajorAxis() const;
  double GetMinorAxis() const;
  double GetSweepAngle() const;
  double GetStartAngle() const;
  double GetRotationAngle() const;
  double GetCurvatureRadiusAt(double radians) const;
  double GetCurvatureRadius(double degrees) const;
  int SetArcRotation(double degrees);
  int SetArcSweep(double degrees);

  // Getters that read the element's words or other elements.
  int GetCellName(char* out, int size);
  int GetCellDescription(char* out, int size);
  int GetStyleText(char* out, int size);
  int GetTagTextCount();
  int ExtractTagText(int index, char* out, int size);
  int GetAssocId(int32_t* id);
  int TagTextGetAssocId(int32_t* id);

  // Attribute changes, written back in place with an undo entry of kind 2. A failed read of
  // the element stops each of them before anything is written.
  int ChangeAttribute(int code, int value);
  int ChangeLevel(int level) { return ChangeAttribute(attribute_code::kLevel, level); }
  int ChangeColor(int colour) { return ChangeAttribute(attribute_code::kColour, colour); }
  int ChangeWeight(int weight) { return ChangeAttribute(attribute_code::kWeight, weight); }
  int ChangeStyle(int style) { return ChangeAttribute(attribute_code::kStyle, style); }
  int ChangeSymbology(int word) { return ChangeAttribute(attribute_code::kSymbology, word); }
  int ChangeGraphicGroup(int group) { return ChangeAttribute(attribute_code::kGraphicGroup, group); }
  int ChangeSolidHole(int hole) { return ChangeAttribute(attribute_code::kSolidHole, hole); }
  int ChangeLockStatus(int locked) { return ChangeAttribute(attribute_code::kLocked, locked); }
  int ChangeFont(int font) { return ChangeText(attribute_code::kFont, font); }
  int ChangeJustification(int j) { return ChangeText(attribute_code::kJustification, j); }
  int ChangeTextWidth(double width) { return ChangeText(attribute_code::kTextWidth, width); }
  int ChangeTextHeight(double height) { return ChangeText(attribute_code::kTextHeight, height); }
  int ChangeTextSpacing(double spacing) { return ChangeText(attribute_code::kLineSpacing, spacing); }
  // The text takes the justification and moves so that the box point it names lies on its
  // former user origin; -5 for a code that names no box point.
  int ChangeJustificationKeepPosition(int justification);
  // Rotates a cell, text node or text so that its angle becomes the one given; -5 otherwise.
  int ChangeAngle(double degrees);
  int ChangeLayer(const char* layer);
  // Previews: the copy drawn with the change, nothing written.
  int ShowChangedAttribute(int code, int value);
  int ShowWithWeight(int weight) { return ShowChangedAttribute(attribute_code::kWeight, weight); }
  // Translates the shared scratch chain by the vector (none: only its ranges are recomputed).
  int TranslateScratchChain(const Point3d* vector);
  // found 1 and the fill colour, or -73 without a fill linkage.
  int GetAreaFill(int* found, int* colour);
  // Mode 0 adds a fill of the params' colour, mode 1 removes it; shapes, complex shapes,
  // ellipses and texts only (0 for other types, nothing changed).
  int SetAreaFill(const DisplayParams& params, int mode);

  // Dimension, B-spline, coordinate, text and word accessors.
  // Dimension getters; -2 and -5 (as doubles for the getters of doubles).
  int DimGetType(char* out, int size);
  double DimGetTextWidth();
  double DimGetTextHeight();
  double DimGetTermWidth();
  double DimGetTermHeight();
  double DimGetWitnessOff();
  double DimGetWitnessExt();
  int DimGetPrimaryUnit();
  int DimGetSecUnit();
  int DimGetNumberOf();
  int DimGetFormat();
  int DimGetWitnessDisp();
  int DimGetPrimaryAcc();
  int DimGetSecAcc();
  int DimGetAlignment();
  int DimGetText(char* out, int size, int index);
  int DimGetSecText(char* out, int size, int index);
  int DimGetWitnessLng(std::vector<double>* out);
  int DimGetTextOffsets(std::vector<double>* out);
  int DimGetVertices(std::vector<double>* out);
  // The parse behind the dimension getters: -2, -5, or the parser's own result.
  int ParseDimension();
  // B-splines: the header as 8 (curve) or 16 (surface) doubles; the values of the n-th
  // component of a type as doubles, their number.
  int NurbsGetInfo(double out[16]);
  int NurbsGetPoles(std::vector<double>* out, int n);
  int NurbsGetKnots(std::vector<double>* out);
  int NurbsGetKnotsSecond(std::vector<double>* out);
  int NurbsGetWeights(std::vector<double>* out, int n);
  int NurbsGetBoundary(std::vector<double>* out, int n);
  int CollectBsplineComponents(std::vector<double>* first, std::vector<double>* second,
                               int* count1, int* count2, int type, int n);
  int PrepareBspline();
  // The element's coordinates, kept by the object until the next computation; their count.
  int GetCoordinates(const Point3d** out, double step);
  int Hatch();
  int DrawHatch();
  // The text of a text, text node or tag, at most size - 1 bytes, terminated.
  int ExtractText(char* out, int size, int join);
  // 0, 1 without a valid element, 2 when the file is read only.
  int TextEdit(const char* text);
  int ReadAttributes(ElementAttributes* out);
  // Enter-data fields, numbered from 1.
  int SelectEnterDataField(int n);
  int EnterDataGetTextString(int n, char* out, int size);
  int EnterDataGetLength(int n);
  int EnterDataGetTextJustification(int n);
  int EnterDataGetStartPosition(int n);
  int EnterDataGetNumberOfFields() const { return attributes_.EnterDataFieldCount; }
  int EnterDataFill(int n, const char* text);
  // The element's words as a private copy, taken at the first get or set after binding, so
  // that sets add up until WriteElementBuffer writes them.
  int LoadElementBuffer();
  int GetElementBufWord(int index);
  void SetElementBufWord(int index, int value);
  int WriteElementBuffer();

  // Points and vertices.
  int GetPoints(int whole, int* type, PointList* list, int* count, double step);
  int StrokeAllComponents(PointList* list);
  int StrokeComponent(PointList* list);
  int GetVertexCount();
  int GetEndPoints(Point3d* first, Point3d* last);
  // The element's coordinates, kept by the object until the next computation; their count.
  int GetVertices(const Point3d** out, double step);
  int DeleteVertex(int n);
  int InsertVertex(int n, int after, const Point3d& point);
  int ModifyVertex(const Point3d& point, int vertex);
  int GetRange(double range[6]);
  int Reverse();
  int GetPointAtAngle(double degrees, Point3d* out);
  int GetPointAtAngleV7(double degrees, Point3d* out);
  int PointAtAngle2d(double degrees, Point3d* out) const;
  int PointAtAngle3d(double degrees, Point3d* out) const;
  int GetStrokedLength(double* length, int reference);
  // The plane distance along the stroked outline from its start to the foot of the point on it;
  // with reference the outline is first taken into master coordinates.
  int GetDistanceAtPoint(const Point3d& point, double* distance, int reference);
  // The length of the stroked coordinates as a plane polyline; 0 or the stroke's failure.
  int GetLength(double* length) { return GetStrokedLength(length, 0); }
  // The point at that distance along the stroked coordinates and the direction there, degrees;
  // a distance past either end gives that end. 0, or kNoCoordinates without coordinates.
  int GetPointAtDistance(double distance, Point3d* point, double* direction);
  int GetCoordinate(Point3d* out, int index) const;
  int ApplyReferenceTransform(int file_kind, Point3d* points, int count);
  int ApplyReferenceTransformToList(int file_kind, PointList* list);
  int DrawRangeBox();

  // Display.
  int Draw();
  int Erase();
  int DrawIgnoringLevelSymbology();
  int DrawInHeldDCs();
  // rgb -1: the instance's highlight colour.
  int Highlight(int32_t rgb, int state);
  int UnHighlight();
  int HighlightAt(FileBlock* file, int32_t position);
  int UnHighlightAt(FileBlock* file, int32_t position);
  int BlinkStep();
  int BlinkAt(FileBlock* file, int32_t position);
  int GetHighlightState() const { return highlight_state_; }
  void BeginReferenceTransform();
  void EndReferenceTransform();
  // Draws the element fitted into the rectangle of the context; the view is as it was after.
  int DisplayInDC(platform::DcHandle dc, const platform::Rect& rect, double zoom);
  int WindowArea(double zoom);
  int DrawSelectionHandles(int draw);
  void DrawSelectionHandle(const Point3d& point, int draw);

  // Animations: 1 starts, any other value stops.
  int AnimateFlash(int start) { return Animate(animation_kind::kFlash, start, nullptr); }
  int AnimateThrob(int start) { return Animate(animation_kind::kThrob, start, nullptr); }
  int AnimateBlink(int start) { return Animate(animation_kind::kBlink, start, nullptr); }
  int AnimateHighlight(int start) { return Animate(animation_kind::kHighlight, start, nullptr); }
  int AnimateFlowAlong(int start, int steps, double arrow_size);

  // Manipulation.
  int Delete();
  // Flags: 1 erase from the views, 2 record undo.
  int DeleteFromFile(int flags);
  int Drop();
  int Copy(const Point3d& base, const Point3d& destination);
  int Move(const Point3d& base, const Point3d& destination);
  int Rotate(const Point3d& origin, double degrees);
  int Scale(const Point3d& origin, double sx, double sy, double sz);
  int TransformNodeToPoint(ElementChain* chain, const Point3d& point);

 private:
  struct SaveSlot {
    FileBlock* File = nullptr;
    int32_t Position = -1;
    AttachedFileNode* Node = nullptr;
    ElementChain* Chain = nullptr;
    int32_t Cursor = 0;
    int32_t Counted = 0;
  };

  void ResetBinding();
  void ResetDecodedFields();
  void DecodeByType(const ElementView& e);
  // Where an edit reads and rewrites the element, and the link of that chain it changes.
  int32_t EditPosition() const;
  int EditLink() const;
  // The key of the element's first tag linkage; false without one.
  bool FindTagKey(int32_t* key);
  int RebuildArc(double rotation, double sweep);
  int ChangeText(int code, double value);
  int Animate(int kind, int start, const FlowParameters* flow);
  // Reads the element at the position into the shared scratch chain; a read that fails or
  // finds no element gives its failure, and nothing may then be written.
  int ReadScratch(int32_t position, ElementChain** chain);
  // The edit through the transformer that Move, Rotate and Scale share.
  int TransformInPlace(const Transform& t, uint16_t set_bits, uint16_t clear_bits, double sx,
                       double sy, double sz, double angle);
  // The vertex edit that deletes and appends: the new points replace the element.
  int ReplaceVertices(const std::vector<Point3d>& points, int type);

  // Strokes the element (whole 1: with its components) into the kept coordinates; a text node
  // gives the closed box of its texts. Their count.
  int StrokeToCoordinates(int whole, double step, const Point3d** out);
  // Hatches the stroked element: mode 1 places the lines, 0 only draws them.
  int HatchElement(int mode);
  // Where the enter-data field n lies in the scratch chain's text; 0 or the selection's failure.
  int LocateEnterDataField(int n, ElementChain** chain, int* at, int* length, int* justification);

  int32_t paper_space_ = 0;
  std::array<uint16_t, kMaxElementWords + 1> buffer_words_{};
  int32_t buffer_taken_ = 0;
  std::array<char, kFieldTextBytes> field_text_{};
  int32_t field_justification_ = 0, field_length_ = 0, field_start_ = 0;
  std::array<uint16_t, 9> bspline_header_words_{};
  InstanceRecord* instance_record_ = nullptr;
  FileBlock* file_ = nullptr;
  int32_t position_ = -1;
  int32_t highlight_state_ = 0;
  AttachedFileNode* node_ = nullptr;
  // The words of the element decoded last, copied: a read window moves under later reads.
  std::array<uint16_t, kMaxElementWords> element_words_{};
  ElementView element_;
  int instance_;
  int32_t components_counted_ = 0;
  int32_t component_count_ = 0;
  int32_t selected_component_ = 0;
  std::vector<Point3d> coordinates_;
  int32_t component_cursor_ = 0;
  ElementChain* chain_ = nullptr;  // not owned
  ElementChain* working_chain_ = nullptr;
  ElementChain own_link_;
  int32_t file_kind_ = 0;
  ElementAttributes attributes_{};
  int32_t solid_hole_ = 0;
  int32_t locked_ = 0;
  uint16_t words_to_follow_ = 0;
  int32_t geometry_decoded_ = 0;
  int32_t matrix_present_ = 0;
  int32_t tag_set_id_ = 0, tag_id_ = 0;
  std::array<double, 9> shared_cell_matrix_{};
  std::array<char, kTextCharacterBytes> text_characters_{};
  std::unique_ptr<int32_t[]> component_positions_;
  std::unique_ptr<DwgHandle[]> dwg_handles_;
  std::unique_ptr<DwgAttributeTexts> dwg_texts_;
  std::array<SaveSlot, kSaveSlots> save_slots_{};
  int32_t closed_polyline_ = 0;
  DwgHandle dwg_handle_{};
};

// The long-lived current element of the instance's file, made on first use; null without
// settings.
CurrentElement* FileCurrentElement(InstanceRecord* instance);

// Rotates the chain about the origin through the chain transformer, the file's pending angle
// set to the angle for the call.
int RotateElementChain(int instance, ElementChain* chain, const Point3d& origin, double degrees);
// Erases the shared scratch chain and draws it again in colour index 255 (element animation).
void RedrawScratchNode();

// Makes the linkage words of the file's located element the active linkage; 0 or -2.
int CopyCurrentElementLinkages(int instance);

}  // namespace krt

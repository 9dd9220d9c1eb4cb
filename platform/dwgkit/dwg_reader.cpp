/*
 * Turns the bytes of an AC1012, AC1014 or AC1015 drawing into a Drawing made of the groups a DXF
 * file would hold, and hands older releases to ReadLegacyDwg. ReadDwg builds a Reader, which reads
 * the file header, the header variables, the classes and the object map in that order, because the
 * later steps lean on the version, locators and class numbers found earlier. The mapped objects
 * are then decoded into a shared pool of groups, where a reference to a named object stays a
 * handle, since its target may come later. Assemble finally walks the objects in DXF section
 * order, resolves those names and fills the drawing. A fault in one of the first four steps ends
 * the read, while a fault in a single object is listed and the rest goes on.
 */
#include "platform/dwgkit/dwg_reader.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dwgkit/code_page.h"
#include "platform/dwgkit/dimstyle_fields.h"
#include "platform/dwgkit/dwg_bits.h"
#include "platform/dwgkit/dwg_legacy_reader.h"
#include "platform/dwgkit/dxf_reader.h"

namespace platform::dwgkit {

namespace {

// An object map section never holds more than this, the format's own limit.
constexpr uint32_t kMapSectionMax = 2040;

// Angles are stored in radians and DXF wants degrees: a stored 1.5707963 times this gives 90.
constexpr double kDegrees = 180.0 / 3.14159265358979323846;

// Object types with fixed numbers; class-based types are numbered from 500 on.
enum : int {
  // Types the code speaks of by name. Others appear as bare numbers in kFixedNames and Decode,
  // such as 20 to 26 for the dimensions.
  kText = 1, kAttrib = 2, kAttdef = 3, kBlock = 4, kEndblk = 5, kSeqend = 6, kInsert = 7,
  kMinsert = 8, kVertex2d = 10, kVertex3d = 11, kVertexMesh = 12, kVertexPface = 13,
  kVertexPfaceFace = 14, kPolyline2d = 15, kPolyline3d = 16, kArc = 17, kCircle = 18, kLine = 19, kPoint = 27,
  k3dFace = 28, kPolylinePface = 29, kPolylineMesh = 30, kSolid = 31, kTrace = 32, kViewport = 34, kEllipse = 35, kSpline = 36,
  kDictionary = 42, kMText = 44, kBlockControl = 48, kBlockHeader = 49, kLayerControl = 50,
  kLayer = 51, kStyleControl = 52, kStyle = 53, kLtypeControl = 56, kLtype = 57,
  kViewControl = 60, kView = 61, kUcsControl = 62, kUcs = 63, kVportControl = 64, kVport = 65,
  kAppidControl = 66, kAppid = 67, kDimstyleControl = 68, kDimstyle = 69,
  kVpEntHdrControl = 70, kVpEntHdr = 71, kGroup = 72, kMlineStyle = 73, kLwPolyline = 77,
  kHatch = 78, kXRecord = 79, kPlaceholder = 80, kLayout = 82,
};

// Several types share one name, 10 to 14 all being VERTEX, so the name does not lead back to the
// type. Code that must tell them apart tests Object::type.
struct FixedName {
  int type;
  const char* name;
};
// KindOf searches this before the file's classes, so a number listed here keeps its name whatever
// the classes section says.
constexpr FixedName kFixedNames[] = {
    {kText, "TEXT"}, {kAttrib, "ATTRIB"}, {kAttdef, "ATTDEF"}, {kBlock, "BLOCK"},
    {kEndblk, "ENDBLK"}, {kSeqend, "SEQEND"}, {kInsert, "INSERT"}, {kMinsert, "INSERT"},
    {kVertex2d, "VERTEX"}, {kVertex3d, "VERTEX"}, {kVertexMesh, "VERTEX"}, {kVertexPface, "VERTEX"},
    {14, "VERTEX"}, {kPolyline2d, "POLYLINE"}, {kPolyline3d, "POLYLINE"}, {kArc, "ARC"},
    {kCircle, "CIRCLE"}, {kLine, "LINE"}, {20, "DIMENSION"}, {21, "DIMENSION"}, {22, "DIMENSION"},
    {23, "DIMENSION"}, {24, "DIMENSION"}, {25, "DIMENSION"}, {26, "DIMENSION"}, {kPoint, "POINT"},
    {k3dFace, "3DFACE"}, {29, "POLYLINE"}, {30, "POLYLINE"}, {kSolid, "SOLID"}, {kTrace, "TRACE"},
    {33, "SHAPE"}, {kViewport, "VIEWPORT"}, {kEllipse, "ELLIPSE"}, {kSpline, "SPLINE"},
    {37, "REGION"}, {38, "3DSOLID"}, {39, "BODY"}, {40, "RAY"}, {41, "XLINE"},
    {kDictionary, "DICTIONARY"}, {kMText, "MTEXT"}, {45, "LEADER"}, {46, "TOLERANCE"},
    {47, "MLINE"}, {kBlockControl, "BLOCK_CONTROL"}, {kBlockHeader, "BLOCK_RECORD"},
    {kLayerControl, "LAYER_CONTROL"}, {kLayer, "LAYER"}, {kStyleControl, "STYLE_CONTROL"},
    {kStyle, "STYLE"}, {kLtypeControl, "LTYPE_CONTROL"}, {kLtype, "LTYPE"},
    {kViewControl, "VIEW_CONTROL"}, {kView, "VIEW"}, {kUcsControl, "UCS_CONTROL"}, {kUcs, "UCS"},
    {kVportControl, "VPORT_CONTROL"}, {kVport, "VPORT"}, {kAppidControl, "APPID_CONTROL"},
    {kAppid, "APPID"}, {kDimstyleControl, "DIMSTYLE_CONTROL"}, {kDimstyle, "DIMSTYLE"},
    {kVpEntHdrControl, "VP_ENT_HDR_CONTROL"}, {kVpEntHdr, "VP_ENT_HDR"}, {kGroup, "GROUP"},
    {kMlineStyle, "MLINESTYLE"}, {74, "OLE2FRAME"}, {76, "LONG_TRANSACTION"},
    {kLwPolyline, "LWPOLYLINE"}, {kHatch, "HATCH"}, {kXRecord, "XRECORD"},
    {kPlaceholder, "ACDBPLACEHOLDER"}, {81, "VBA_PROJECT"}, {kLayout, "LAYOUT"},
    {498, "ACAD_PROXY_ENTITY"}, {499, "ACAD_PROXY_OBJECT"},
};

// The DXF kinds of class-based objects this reader decodes, as their classes name them.
struct ClassKind {
  // Compared letter for letter with the class's own DXF name.
  const char* dxf_name;
  // The number Decode switches on: a fixed type where the kind has one, otherwise one of the
  // negative constants below.
  int type;
};
// A class gets its number from the file, so these kinds have no constant number to switch on.
// Negative values keep them apart from the fixed types above.
constexpr int kImageDef = -2, kImage = -3, kImageDefReactor = -4, kDictionaryVar = -5,
              kDictionaryWithDefault = -6, kWipeoutVariables = -7, kHelix = -8;
// Kinds with a fixed number are listed too, because a file may carry them as classes; both ways
// then reach one decoder. WIPEOUT shares the IMAGE decoder but is still written as WIPEOUT, since
// Object::kind is taken from the class and not from this table.
constexpr ClassKind kClassKinds[] = {
    {"LWPOLYLINE", kLwPolyline}, {"XRECORD", kXRecord}, {"LAYOUT", kLayout},
    {"DICTIONARY", kDictionary}, {"IMAGEDEF", kImageDef}, {"HATCH", kHatch},
    {"IMAGE", kImage}, {"WIPEOUT", kImage}, {"IMAGEDEF_REACTOR", kImageDefReactor},
    {"WIPEOUTVARIABLES", kWipeoutVariables}, {"DICTIONARYVAR", kDictionaryVar},
    {"ACDBDICTIONARYWDFLT", kDictionaryWithDefault}, {"ACDBPLACEHOLDER", kPlaceholder}, {"HELIX", kHelix}};
// Kinds whose data this reader decodes to its last bit: data left over, or missing, means the
// object was not what its type says, and it is kept raw.
constexpr int kExactKinds[] = {20, 21, 22, 23, 24, 25, 26, 33, 40, 41, 45, 46, 47, kMlineStyle, kViewport, 74, kHatch, kImage, kImageDefReactor, kDictionaryVar,
                               kDictionaryWithDefault, kPlaceholder, kVpEntHdr,
                               kWipeoutVariables, kHelix};
// Takes the decode type and not the file's type number, because class-based kinds are listed under
// their negative constants. ReadObject asks it after Decode has succeeded.
bool EndsExactly(int type) { return std::find(std::begin(kExactKinds), std::end(kExactKinds), type) != std::end(kExactKinds); }

// The tables in the order a DXF file writes them, with their entries' and controls' types.
struct TableKind {
  // The name written as group 2 of the TABLE.
  const char* name;
  // Assemble collects a table's entries by this type, and IsTableEntry uses it to keep them out of
  // the OBJECTS section.
  int entry;
  // The first object of this type lends the table its handle.
  int control;
};
// Assemble writes the tables by walking this array, so its order is the order of the output.
constexpr TableKind kTables[] = {
    {"VPORT", kVport, kVportControl},   {"LTYPE", kLtype, kLtypeControl},
    {"LAYER", kLayer, kLayerControl},   {"STYLE", kStyle, kStyleControl},
    {"VIEW", kView, kViewControl},      {"UCS", kUcs, kUcsControl},
    {"APPID", kAppid, kAppidControl},   {"DIMSTYLE", kDimstyle, kDimstyleControl},
    {"BLOCK_RECORD", kBlockHeader, kBlockControl},
};

// The position in the list is the stored index: index 7 holds 25, which is 0.25 mm. Inserting or
// removing a value would shift the weights after it.
constexpr int kLineWeights[] = {0,  5,  9,  13, 15, 18, 20,  25,  30,  35,  40,  50,
                                53, 60, 70, 80, 90, 100, 106, 120, 140, 158, 200, 211};

// A stored line weight index as DXF gives it: hundredths of a millimetre, or by layer (-1),
// by block (-2), the default (-3).
int LineWeight(int index) {
  // The list has 24 entries, so indices 0 to 23 are answered here.
  if (index >= 0 && index < static_cast<int>(std::size(kLineWeights))) return kLineWeights[index];
  // Indices with no entry, such as 24 to 28, join 31 in giving the default.
  return index == 29 ? -1 : index == 30 ? -2 : -3;
}

// Only the top byte needs the cast: a uint8_t becomes an int before the shift, and 0x80 moved up
// by 24 would not fit one. Four bytes are read without a check, so callers test the range first.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// One record of the classes section. It gives meaning to object types from 500 up and is written
// back in the CLASSES section.
struct DwgClass {
  // The object type that stands for this class in this file; ClassOf searches by it.
  int number = 0;
  // Passed through unchanged as group 90.
  int proxy_flags = 0;
  std::string app, cpp_name, dxf_name;
  bool zombie = false;
  // 0x1F2 marks a class of entities. IsEntityType relies on it to choose which common data to
  // read, and the CLASSES section turns it into group 281.
  int item_class = 0;
};

// Decoded groups of one object, kept in a pool until the drawing is assembled in file order.
// A name group whose handle is not resolved yet has size kNameRef and the handle as offset.
constexpr uint32_t kNameRef = UINT32_MAX;

// One struct serves entities, table entries and other objects, so many fields keep their defaults
// for a given kind. Groups are held as ranges of pool positions and not as pointers, because the
// pool may move while it grows.
struct Object {
  uint64_t handle = 0;
  // The number as the file stores it, so a class-based object keeps its class number here even
  // when it was decoded as a known kind. Tests such as type == kBlockHeader therefore match fixed
  // types.
  int type = 0;
  std::string kind;
  uint32_t first = 0, count = 0;  // kind-specific groups in the pool
  // Tells which common data was read and whether the object is written with a layer, a colour and
  // the other entity groups.
  bool entity = false;
  // When set, the range at first holds the object's bytes in 310 chunks and not decoded groups, so
  // its first group must not be taken for a name.
  bool raw = false;
  // Where an entity belongs: 2 is model space, 1 is paper space, and otherwise the owner handle
  // says. SpaceKey turns this into one handle.
  int entmode = 2;
  // Absolute handles, with 0 for none. They are resolved after the whole map has been read, when
  // their targets are in objects_.
  uint64_t owner = 0, layer = 0, ltype = 0, prev = 0, next = 0;
  // False means the entity stores no links, and Owned then takes the next one to have the handle
  // one higher.
  bool links = false;
  // The defaults of colour and line weight, 256 and 29, both mean by layer, and EmitObject writes
  // no group for them.
  int ltype_flags = 0, colour = 256, line_weight = 29, invisible = 0;
  // A scale of 1 is the default and gets no group 48.
  double ltype_scale = 1;
  // Table entries and block headers.
  std::string name;
  // Block headers: the BLOCK and ENDBLK entities and the entity chain; owners of children
  // (POLYLINE, INSERT): the first and last child and the SEQEND.
  uint64_t begin = 0, end = 0, first_child = 0, last_child = 0, seqend = 0;
  // Set by Children. It makes EmitEntity write the owned entities and a SEQEND after this one.
  bool has_children = false;
  // Group 70 of the BLOCK, made in BlockHeader. The table record's own 70 is a separate value that
  // lies in the pool.
  int block_flags = 0;
  // The base point and the path below are stored with the block header but written with the BLOCK,
  // so they are held here and not as pool groups.
  DwgPoint base;
  std::string xref_path;
  // Extended data is read before the kind's own data but written after it, so it has a range of
  // its own.
  uint32_t eed_first = 0, eed_count = 0;
  // An entity's proxy graphics: its byte count (160) and the bytes (310 chunks).
  uint32_t graphics_first = 0, graphics_count = 0;
  std::vector<uint64_t> reactors;
  // Zero leaves out the ACAD_XDICTIONARY part in Head.
  uint64_t xdictionary = 0;
};

// About what an entity of the common kinds decodes to, for the first reservation of the pool.
inline constexpr size_t kGroupsPerObject = 8;

// Good for one read: its members fill up as the file is read and are partly given away in Read.
// The data, drawing and status are held by pointer or reference and must outlive it.
class Reader {
 public:
  // The budget limits how many object bytes ReadObject takes in altogether. A file of 1,000,000
  // bytes gets 4,065,536; the fixed 65,536 leaves small files some room.
  Reader(const uint8_t* data, size_t size, Drawing* d, KitStatus* status)
      : p_(data), size_(size), d_(*d), status_(*status), object_budget_(uint64_t{size} * 4 + 65536) {}

  bool Read() {
    // The chain stops at the first step that fails, and the failing step has already set the
    // status. The order matters: FileHeader fills the locators the other three look up.
    if (!FileHeader() || !Variables() || !Classes() || !ObjectMap()) return false;
    // The map tells how many objects follow: grown by doubling, the objects and their groups
    // would hold up to twice what they need at the read's peak.
    objects_.reserve(map_.size());
    // Reserved for the same count, so the table need not rehash while objects are added.
    index_.reserve(map_.size());
    // A first estimate and no limit: 1,000 mapped objects reserve 8,000 groups, and the pool still
    // grows past that when needed.
    pool_.reserve(map_.size() * kGroupsPerObject);
    for (const auto& [handle, location] : map_) ReadObject(handle, location);
    Assemble();
    // The drawing holds everything now; the read's own copies go before its structure is built.
    std::vector<Object>().swap(objects_);
    // Swapping with an empty vector gives the memory back, whereas clear would keep the capacity.
    std::vector<Group>().swap(pool_);
    return BuildDrawingStructure(&d_, &status_);
  }

 private:
  // Returns false in every case, so a caller can record the place and leave in one statement. The
  // place is a byte offset in the file.
  bool Damaged(int64_t where, std::string what) {
    status_ = {kKitDamagedAtOffset, where, std::move(what)};
    return false;
  }
  // Nearly all layout differences turn on this. False means the AC1012 and AC1014 layout; the two
  // spots where those differ from each other compare version_ directly.
  bool r2000() const { return version_ == kVersionR2000; }

  // The file header: version, code page and where each section lies, closed by its CRC and
  // sentinel.
  bool FileHeader() {
    // 0x19 is the end of the fixed part: the locator count sits at 0x15 and takes four bytes. The
    // reads below rely on this test.
    if (size_ < 0x19) return Damaged(static_cast<int64_t>(size_), "file header");
    acadver_.assign(reinterpret_cast<const char*>(p_), 6);
    version_ = VersionIndexOf(acadver_);
    // The code page number, low byte first.
    code_page_ = p_[0x13] | (p_[0x14] << 8);
    uint32_t n = Le32(p_ + 0x15);
    // Room is needed for the nine-byte locators, a two-byte CRC and a 16-byte sentinel: six
    // locators need 25 + 54 + 18 = 97 bytes. Testing n > 16 first also keeps n * 9 from wrapping.
    if (n > 16 || 0x19 + n * 9 + 2 + 16 > size_) return Damaged(0x15, "section locators");
    for (uint32_t i = 0; i < n; ++i) {
      // A locator is one byte of section number, then four bytes of position and four of size.
      // Whether they fit the file is tested in Locate, when a section is asked for.
      const uint8_t* r = p_ + 0x19 + i * 9;
      locators_.push_back({r[0], Le32(r + 1), Le32(r + 5)});
    }
    size_t at = 0x19 + n * 9;
    uint16_t stored = p_[at] | (p_[at + 1] << 8);
    uint16_t crc = DwgCrc(p_, at, 0);
    // The stored CRC is mixed with a value chosen by the number of locators: with six of them it
    // is 0x8461. Counts of seven and more lie past the table and are compared as they are.
    static const uint16_t kXor[] = {0, 0, 0, 0xA598, 0x8101, 0x3CC4, 0x8461};
    if (n < std::size(kXor)) crc ^= kXor[n];
    if (crc != stored) return Damaged(static_cast<int64_t>(at), "file header CRC");
    if (std::memcmp(p_ + at + 2, kFileHeaderEnd, 16) != 0)
      return Damaged(static_cast<int64_t>(at + 2), "file header sentinel");
    return true;
  }

  // A section's bytes as a locator gives them, checked against the file.
  bool Locate(uint8_t number, size_t* start, size_t* length) {
    // The first locator with the number wins, and false is returned when there is none.
    for (const auto& l : locators_)
      if (l.number == number) {
        // The size is held against what is left after the position, so no sum can wrap. The
        // position must be tested first, or the subtraction itself would.
        if (l.seeker > size_ || l.size > size_ - l.seeker) return false;
        *start = l.seeker;
        *length = l.size;
        return true;
      }
    return false;
  }

  // A sentinel-framed section: begin sentinel, RL size, data, CRC, end sentinel. The data's
  // bytes are returned.
  bool Framed(uint8_t number, const uint8_t* begin, const uint8_t* end, const char* what,
              size_t* data, size_t* data_size) {
    // The frame takes 38 bytes besides the data: 16 for the opening sentinel, 4 for the size, 2
    // for the CRC and 16 for the closing sentinel.
    size_t start = 0, length = 0;
    if (!Locate(number, &start, &length) || length < 38) return Damaged(0x15, std::string(what) + " locator");
    if (std::memcmp(p_ + start, begin, 16) != 0) return Damaged(static_cast<int64_t>(start), std::string(what) + " sentinel");
    uint32_t n = Le32(p_ + start + 16);
    // With this bound the CRC and the closing sentinel lie inside the located section, since 20 +
    // n + 18 is at most its length. The reads after it have no tests of their own.
    if (n > length - 38) return Damaged(static_cast<int64_t>(start + 16), std::string(what) + " size");
    size_t crc_at = start + 20 + n;
    uint16_t stored = p_[crc_at] | (p_[crc_at + 1] << 8);
    // The CRC covers the four size bytes as well as the data, so it starts at 16 and runs over n +
    // 4 bytes.
    if (DwgCrc(p_ + start + 16, n + 4, kSectionSeed) != stored)
      return Damaged(static_cast<int64_t>(crc_at), std::string(what) + " CRC");
    if (std::memcmp(p_ + crc_at + 2, end, 16) != 0)
      return Damaged(static_cast<int64_t>(crc_at + 2), std::string(what) + " sentinel");
    *data = start + 20;
    *data_size = n;
    return true;
  }

  // Header variables, as far as the extents of model space: the values the document takes.
  bool Variables() {
    // The section is one run of bits with no names or positions in it. A value is found only by
    // reading everything before it, so the calls whose results are dropped are as necessary as the
    // others: removing or reordering one shifts all that follow.
    size_t at = 0, n = 0;
    if (!Framed(0, kVariablesBegin, kVariablesEnd, "header", &at, &n)) return false;
    DwgBits b(p_ + at, n);
    const bool r13 = !r2000();
    for (int i = 0; i < 4; ++i) b.BD();
    for (int i = 0; i < 4; ++i) b.TV();
    b.BL();
    b.BL();
    // Reads under r13 are fields that the AC1012 and AC1014 layout has and AC1015 lacks.
    if (r13) b.BS();
    b.H();
    b.B();  // DIMASO
    b.B();  // DIMSHO
    if (r13) b.B();
    for (int i = 0; i < 7; ++i) b.B();  // PLINEGEN .. LIMCHECK
    if (r13) b.B();                     // BLIPMODE
    b.B();                              // USRTIMER
    b.B();                              // SKPOLY
    Int("$ANGDIR", 70, b.B());
    b.B();  // SPLFRAME
    if (r13) { b.B(); b.B(); }
    b.B();  // MIRRTEXT
    b.B();  // WORLDVIEW
    if (r13) b.B();
    Int("$TILEMODE", 70, b.B());
    b.B();  // PLIMCHECK
    b.B();  // VISRETAIN
    if (r13) b.B();
    b.B();  // DISPSILH
    b.B();  // PELLIPSE
    b.BS();  // PROXYGRAPHICS
    if (r13) b.BS();
    b.BS();  // TREEDEPTH
    Int("$LUNITS", 70, b.BS());
    Int("$LUPREC", 70, b.BS());
    Int("$AUNITS", 70, b.BS());
    Int("$AUPREC", 70, b.BS());
    if (r13) b.BS();
    b.BS();  // ATTMODE
    if (r13) b.BS();
    Int("$PDMODE", 70, b.BS());
    if (r13) b.BS();
    // Fifteen shorts are passed over here, and just the last of them, at i = 14, is kept, as
    // $UNITMODE.
    for (int i = 0; i < 5 + 10; ++i) {
      int v = b.BS();  // USERI1..5, SPLINESEGS .. UNITMODE
      if (i == 5 + 9) Int("$UNITMODE", 70, v);
    }
    for (int i = 0; i < 4; ++i) b.BS();  // MAXACTVP .. TEXTQLTY
    Real("$LTSCALE", 40, b.BD());
    Real("$TEXTSIZE", 40, b.BD());
    for (int i = 0; i < 5; ++i) b.BD();  // TRACEWID .. ANGBASE
    Real("$PDSIZE", 40, b.BD());
    // Twelve doubles: 1 + 5 + 4 + 2, grouped as the names at the end of the line.
    for (int i = 0; i < 1 + 5 + 4 + 2; ++i) b.BD();  // PLINEWID, USERR1..5, CHAMFERA..D, FACETRES, CMLSCALE
    Real("$CELTSCALE", 40, b.BD());
    b.TV();  // MENUNAME
    for (int i = 0; i < 8; ++i) b.BL();  // dates and timers
    Int("$CECOLOR", 62, b.CMC());
    // Handles lie among the values in this section. Objects differ: they keep theirs in a separate
    // stream after the data.
    DwgRef seed = b.H();
    // Kept as a handle, because no layer has been read yet. Assemble looks up its name for
    // $CLAYER.
    clayer_ = b.H().value;
    for (int i = 0; i < 4; ++i) b.H();  // TEXTSTYLE, CELTYPE, DIMSTYLE, CMLSTYLE
    if (r2000()) b.BD();
    DwgPoint ps[3];
    for (DwgPoint& p : ps) p = b.BD3();  // paper space INSBASE, EXTMIN, EXTMAX
    // The two reads in the braces run from left to right, so the lower limit comes first. Function
    // arguments would give no such promise.
    DwgPoint ps_lim[2] = {b.RD2(), b.RD2()};
    b.BD();
    for (int i = 0; i < 3; ++i) b.BD3();
    b.H();
    if (r2000()) {
      b.H();
      b.BS();
      b.H();
      for (int i = 0; i < 6; ++i) b.BD3();
    }
    // The model-space values have the same shape as the paper-space ones above but come later in
    // the section.
    DwgPoint ms[3];
    for (DwgPoint& p : ms) p = b.BD3();
    DwgPoint ms_lim[2] = {b.RD2(), b.RD2()};
    // Everything up to here is required. A section that ran out earlier ends the read, with the
    // bit position turned into a byte offset in the file.
    if (!b.ok()) return Damaged(static_cast<int64_t>(at + b.position() / 8), "header");
    handle_seed_ = seed.value;
    // Points are added after the test above, model space under the plain names and paper space
    // under the names that begin with $P.
    Point("$INSBASE", ms[0]);
    Point("$EXTMIN", ms[1]);
    Point("$EXTMAX", ms[2]);
    Point("$LIMMIN", ms_lim[0], false);
    Point("$LIMMAX", ms_lim[1], false);
    Point("$PINSBASE", ps[0]);
    Point("$PEXTMIN", ps[1]);
    Point("$PEXTMAX", ps[2]);
    Point("$PLIMMIN", ps_lim[0], false);
    Point("$PLIMMAX", ps_lim[1], false);
    // The rest is taken when it reads whole; a drawing whose later values do not read keeps those
    // before them.
    const size_t before = vars_.size();
    // Once a field fails to read, the values just before it may have been misread as well, so all
    // of this part is taken back and not just the failing one. The read still succeeds.
    if (!DimensionVariables(b)) vars_.resize(before);
    return true;
  }

  // The variables after the model-space limits: elevation and UCS, the dimension variables, the
  // table controls and, from R2000 on, the line weight and plot style settings.
  bool DimensionVariables(DwgBits& b) {
    // Carries on with the bit cursor where Variables left it, so the two must agree on where the
    // model-space limits end.
    const bool r13 = !r2000();
    Real("$ELEVATION", 40, b.BD());
    Point("$UCSORG", b.BD3());
    Point("$UCSXDIR", b.BD3());
    Point("$UCSYDIR", b.BD3());
    b.H();  // UCSNAME
    if (!r13) {
      b.H();
      b.BS();
      b.H();
      for (int i = 0; i < 6; ++i) b.BD3();
      Str("$DIMPOST", 1, b.TV());
      Str("$DIMAPOST", 1, b.TV());
    }
    // These four helpers read one field and record it in a single step. The lists of names below
    // therefore also fix the reading order and cannot be sorted or regrouped.
    auto flag = [&](const char* name) { Int(name, 70, b.B()); };
    auto byte = [&](const char* name) { Int(name, 70, b.RC()); };
    auto word = [&](const char* name) { Int(name, 70, b.BS()); };
    auto real = [&](const char* name) { Real(name, 40, b.BD()); };
    if (r13) {
      for (const char* n : {"$DIMTOL", "$DIMLIM", "$DIMTIH", "$DIMTOH", "$DIMSE1", "$DIMSE2", "$DIMALT",
                            "$DIMTOFL", "$DIMSAH", "$DIMTIX", "$DIMSOXD"})
        flag(n);
      byte("$DIMALTD");
      byte("$DIMZIN");
      flag("$DIMSD1");
      flag("$DIMSD2");
      byte("$DIMTOLJ");
      byte("$DIMJUST");
      byte("$DIMFIT");
      flag("$DIMUPT");
      for (const char* n : {"$DIMTZIN", "$DIMALTZ", "$DIMALTTZ", "$DIMTAD"}) byte(n);
      for (const char* n : {"$DIMUNIT", "$DIMAUNIT", "$DIMDEC", "$DIMTDEC", "$DIMALTU", "$DIMALTTD"}) word(n);
      b.H();  // DIMTXSTY
    }
    for (const char* n : {"$DIMSCALE", "$DIMASZ", "$DIMEXO", "$DIMDLI", "$DIMEXE", "$DIMRND", "$DIMDLE",
                          "$DIMTP", "$DIMTM"})
      real(n);
    if (!r13) {
      for (const char* n : {"$DIMTOL", "$DIMLIM", "$DIMTIH", "$DIMTOH", "$DIMSE1", "$DIMSE2"}) flag(n);
      // The same variable may have another width in each layout: $DIMTAD is a byte before AC1015
      // and a bit-coded short here.
      for (const char* n : {"$DIMTAD", "$DIMZIN", "$DIMAZIN"}) word(n);
    }
    for (const char* n : {"$DIMTXT", "$DIMCEN", "$DIMTSZ", "$DIMALTF", "$DIMLFAC", "$DIMTVP", "$DIMTFAC",
                          "$DIMGAP"})
      real(n);
    if (r13) {
      for (const char* n : {"$DIMPOST", "$DIMAPOST", "$DIMBLK", "$DIMBLK1", "$DIMBLK2"}) Str(n, 1, b.TV());
    } else {
      real("$DIMALTRND");
      flag("$DIMALT");
      word("$DIMALTD");
      for (const char* n : {"$DIMTOFL", "$DIMSAH", "$DIMTIX", "$DIMSOXD"}) flag(n);
    }
    for (const char* n : {"$DIMCLRD", "$DIMCLRE", "$DIMCLRT"}) word(n);
    if (!r13) {
      for (const char* n : {"$DIMADEC", "$DIMDEC", "$DIMTDEC", "$DIMALTU", "$DIMALTTD", "$DIMAUNIT",
                            "$DIMFRAC", "$DIMLUNIT", "$DIMDSEP", "$DIMTMOVE", "$DIMJUST"})
        word(n);
      flag("$DIMSD1");
      flag("$DIMSD2");
      for (const char* n : {"$DIMTOLJ", "$DIMTZIN", "$DIMALTZ", "$DIMALTTZ"}) word(n);
      flag("$DIMUPT");
      word("$DIMATFIT");
      for (int i = 0; i < 5; ++i) b.H();  // DIMTXSTY, DIMLDRBLK, DIMBLK, DIMBLK1, DIMBLK2
      // The cast keeps the sign: a stored 0xFFFF comes out as -1 whatever the width of the value
      // returned.
      Int("$DIMLWD", 70, static_cast<int16_t>(b.BS()));
      Int("$DIMLWE", 70, static_cast<int16_t>(b.BS()));
    }
    // Thirteen handles are skipped to reach the settings after them.
    for (int i = 0; i < 9 + 1 + 3; ++i) b.H();  // the table controls and three dictionaries
    if (!r13) {
      Int("$TSTACKALIGN", 70, b.BS());
      Int("$TSTACKSIZE", 70, b.BS());
      Str("$HYPERLINKBASE", 1, b.TV());
      Str("$STYLESHEET", 1, b.TV());
      for (int i = 0; i < 3; ++i) b.H();  // the layout, plot setting and plot style dictionaries
      // Several settings share this number. With 0x23D the low five bits are 29, so $CELWEIGHT is
      // -1; 0x20 gives $ENDCAPS 1; the join bits are clear; and 0x200 being set makes $LWDISPLAY
      // 0.
      const uint32_t flags = static_cast<uint32_t>(b.BL());
      Int("$CELWEIGHT", 370, LineWeight(static_cast<int>(flags & 0x1F)));
      Int("$ENDCAPS", 280, (flags & 0x60) >> 5);
      Int("$JOINSTYLE", 280, (flags & 0x180) >> 7);
      // This bit and the next are stored the other way round from DXF: set means off.
      Int("$LWDISPLAY", 290, (flags & 0x200) ? 0 : 1);
      Int("$XEDIT", 290, (flags & 0x400) ? 0 : 1);
      Int("$EXTNAMES", 290, (flags & 0x800) ? 1 : 0);
      Int("$PSTYLEMODE", 290, (flags & 0x2000) ? 1 : 0);
      Int("$OLESTARTUP", 290, (flags & 0x4000) ? 1 : 0);
      Int("$INSUNITS", 70, b.BS());
      const int plot_style = b.BS();
      Int("$CEPSNTYPE", 380, plot_style);
      // The handle is present for this one value only. Reading it in other cases, or leaving it
      // out here, would misplace the two texts below.
      if (plot_style == 3) b.H();
      Str("$FINGERPRINTGUID", 2, b.TV());
      Str("$VERSIONGUID", 2, b.TV());
    }
    return b.ok();
  }
  // The code must suit the field that is filled, because Assemble picks integer, real or text by
  // the code's type when it writes the variable.
  void Int(const char* name, int code, int64_t v) { vars_.push_back({name, code, v, 0, {}, false, false, {}}); }
  void Real(const char* name, int code, double v) { vars_.push_back({name, code, 0, v, {}, false, false, {}}); }
  // Points go by their own flag and not by the code. With z false the group 30 is left out, as for
  // the limits.
  void Point(const char* name, DwgPoint p, bool z = true) {
    vars_.push_back({name, 10, 0, 0, p, !z, true, {}});
  }
  void Str(const char* name, int code, std::string v) {
    vars_.push_back({name, code, 0, 0, {}, false, false, std::move(v)});
  }

  bool Classes() {
    size_t at = 0, n = 0;
    if (!Framed(1, kClassesBegin, kClassesEnd, "classes", &at, &n)) return false;
    DwgBits b(p_ + at, n);
    // A record takes 13 bits at the very least: two for each of its three shorts and three texts,
    // and one for the flag. Fewer bits left over are padding at the end of the section.
    while (b.ok() && b.Remaining() >= 13) {
      DwgClass c;
      c.number = b.BS();
      c.proxy_flags = b.BS();
      c.app = b.TV();
      c.cpp_name = b.TV();
      c.dxf_name = b.TV();
      c.zombie = b.B();
      c.item_class = b.BS();
      // A record that breaks off is dropped and those before it are kept. Objects of a class that
      // is missing then stay raw, and the read goes on.
      if (!b.ok()) break;
      classes_.push_back(std::move(c));
    }
    return true;
  }

  // The object map: sections of handle and location offsets, each closed by its CRC.
  bool ObjectMap() {
    // Fills map_ with the handle and file position of each object, sorted by handle. ReadObject
    // runs in that order, and so do the searches through objects_ later.
    size_t start = 0, length = 0;
    if (!Locate(2, &start, &length)) return Damaged(0x15, "object map locator");
    size_t at = start, end = start + length;
    while (true) {
      // Each section counts its handles and offsets from zero.
      uint64_t handle = 0;
      int64_t location = 0;
      if (end - at < 2) return Damaged(static_cast<int64_t>(at), "object map");
      // Map sections store their size and CRC with the high byte first, unlike the rest of the
      // file.
      uint32_t n = (p_[at] << 8) | p_[at + 1];
      // The size counts its own two bytes, so a section of size 2 is empty and marks the end of
      // the map.
      if (n == 2) break;
      // The two bytes beyond n are the CRC, which the size does not count.
      if (n < 2 || n > kMapSectionMax || n + 2 > end - at) return Damaged(static_cast<int64_t>(at), "object map section size");
      uint16_t stored = (p_[at + n] << 8) | p_[at + n + 1];
      if (DwgCrc(p_ + at, n, kSectionSeed) != stored) return Damaged(static_cast<int64_t>(at + n), "object map CRC");
      DwgBits b(p_ + at + 2, n - 2);
      while (b.ok() && b.Remaining() > 0) {
        // Both numbers are differences from the entry before. The pairs (5, 100) and (3, -20) name
        // object 5 at byte 100 and object 8 at byte 80.
        handle += b.UMC();
        // Offsets of a hostile map could carry the sum past what a number holds.
        if (__builtin_add_overflow(location, b.MC(), &location))
          return Damaged(static_cast<int64_t>(at), "object map section");
        if (!b.ok()) return Damaged(static_cast<int64_t>(at), "object map section");
        // A location outside the file names no object: it is listed as damaged, the rest read.
        if (location < 0 || static_cast<uint64_t>(location) >= size_) {
          // The running sums are kept when an entry is skipped, since the entries after it count
          // from them.
          d_.damage.push_back(HandleText(handle) + ": location");
          continue;
        }
        map_.emplace_back(handle, static_cast<size_t>(location));
      }
      at += n + 2;
    }
    // Handles are sorted in the map; a file that repeats one keeps the first.
    std::stable_sort(map_.begin(), map_.end(), [](auto& a, auto& b) { return a.first < b.first; });
    // The stable sort leaves entries with equal handles in file order, and unique keeps the first
    // of each run. With an ordinary sort the survivor would be arbitrary.
    map_.erase(std::unique(map_.begin(), map_.end(), [](auto& a, auto& b) { return a.first == b.first; }), map_.end());
    return true;
  }

  // ---- groups: into the pool while objects are decoded, into the drawing while it is assembled
  void Text(int code, std::string_view s) {
    // The bytes go straight into the drawing's arena even while the group itself goes to the pool.
    // Groups can therefore be copied from the pool into the drawing later without moving any text.
    Group g;
    g.code = static_cast<int16_t>(code);
    g.type = GroupType::kText;
    // Taken before the append, so it points to the first byte of this text.
    g.offset = d_.arena.size();
    g.size = static_cast<uint32_t>(s.size());
    d_.arena.append(s);
    out_->push_back(g);
  }
  void Binary(int code, const uint8_t* bytes, size_t n) {
    // The bytes are stored as Text stores them, and then the type of the group just added is
    // changed.
    Text(code, std::string_view(reinterpret_cast<const char*>(bytes), n));
    out_->back().type = GroupType::kBinary;
  }
  void R(int code, double v) {
    Group g;
    g.code = static_cast<int16_t>(code);
    g.type = GroupType::kReal;
    // An infinite or undefined number has no DXF form and is written as 0.
    g.real = std::isfinite(v) ? v : 0;
    out_->push_back(g);
  }
  void I(int code, int64_t v) {
    Group g;
    g.code = static_cast<int16_t>(code);
    g.type = GroupType::kInteger;
    g.integer = v;
    out_->push_back(g);
  }
  void P(int code, DwgPoint p, bool z = true) {
    // DXF spreads a point over three codes ten apart: code 11 gives 11, 21 and 31. With z false
    // the third is left out.
    R(code, p.x);
    R(code + 10, p.y);
    if (z) R(code + 20, p.z);
  }
  void Extrusion(DwgPoint e) {
    // The direction (0, 0, 1) is the default in DXF and is not written.
    if (e.x != 0 || e.y != 0 || e.z != 1) P(210, e);
  }
  void Hex(int code, uint64_t h) {
    // Sixteen hex digits and the closing zero fit. Handles are written in capitals without leading
    // zeros, so 0x1f becomes 1F.
    char s[20];
    std::snprintf(s, sizeof s, "%llX", static_cast<unsigned long long>(h));
    Text(code, s);
  }
  void NameOf(int code, uint64_t h) {
    // Leaves a note in the pool for CopyPool, which puts the name in once all objects have been
    // read. It belongs in the pool alone: a group added straight to the drawing would not be
    // resolved.
    Group g;
    g.code = static_cast<int16_t>(code);
    g.type = GroupType::kText;
    g.size = kNameRef;
    g.offset = h;
    out_->push_back(g);
  }

  std::string KindOf(int type) const {
    // A fixed name first, then the class's own name. UNKNOWN is also what ReadObject looks for
    // when it words its reason for keeping an object raw.
    for (const FixedName& f : kFixedNames)
      if (f.type == type) return f.name;
    if (const DwgClass* c = ClassOf(type)) return c->dxf_name;
    return "UNKNOWN";
  }
  const DwgClass* ClassOf(int type) const {
    // The pointer stays good because classes_ no longer changes once Classes has returned.
    for (const DwgClass& c : classes_)
      if (c.number == type) return &c;
    return nullptr;
  }
  bool IsEntityType(int type) const {
    // The answer decides whether ReadObject reads entity data or object data next, and the two
    // layouts differ from the first bit on.
    if (type >= 500) {
      const DwgClass* c = ClassOf(type);
      return c && c->item_class == 0x1F2;
    }
    // The gaps matter: 42 is a dictionary, and 48 to 73 are controls, table entries and other
    // objects without entity data.
    return (type >= 1 && type <= 41) || type == kMText || (type >= 45 && type <= 47) ||
           type == 74 || type == kLwPolyline || type == kHatch || type == 498;
  }

  // One object at its map location: its size, bits, CRC and data, decoded as far as its type
  // is known; an object that does not decode is kept raw with its common data.
  void ReadObject(uint64_t handle, size_t location) {
    // The size is read with a cursor that runs to the end of the file, because the object's own
    // end is not yet known.
    DwgBits head(p_ + location, size_ - location);
    uint32_t n = head.MS();
    size_t data = location + head.position() / 8;
    // The order of the tests keeps the unsigned subtractions from wrapping: n is known to fit
    // before it is taken away. Two more bytes are needed for the CRC.
    if (!head.ok() || n > size_ - data || size_ - data - n < 2) {
      d_.damage.push_back(HandleText(handle) + ": size");
      return;
    }
    // The objects of a file lie side by side: together they hold no more bytes than it. A map
    // whose entries lead into one object again and again (each read and checked whole) is
    // damaged past a few times the file's bytes, and the objects beyond that are not read.
    if (n > object_budget_) {
      d_.damage.push_back(HandleText(handle) + ": size");
      return;
    }
    object_budget_ -= n;
    Object o;
    o.handle = handle;
    const uint8_t* bytes = p_ + data;
    uint16_t stored = bytes[n] | (bytes[n + 1] << 8);
    // The CRC runs from the size field to the end of the data. A mismatch does not stop here: the
    // common data is still read, so that the object can be placed, but its kind is not decoded.
    bool crc_ok = DwgCrc(p_ + location, data - location + n, kSectionSeed) == stored;
    DwgBits b(bytes, n);
    o.type = b.BS();
    // A class-based object whose class is absent or not in kClassKinds gets 0, which Decode
    // refuses, so the object is kept raw.
    int decode_type = o.type;
    if (o.type >= 500) {
      decode_type = 0;
      if (const DwgClass* c = ClassOf(o.type))
        for (const ClassKind& k : kClassKinds)
          if (c->dxf_name == k.dxf_name) decode_type = k.type;
    }
    o.kind = KindOf(o.type);
    o.entity = IsEntityType(o.type);
    // AC1015 stores the length of the data here, right after the type. The older layout has it
    // further on, after the extended data and the graphics.
    uint64_t bit_size = r2000() ? b.RL() : 0;
    DwgRef own = b.H();
    o.handle = own.value;
    // The map led to some other object. It is dropped and not kept raw, since its bytes belong to
    // another handle.
    if (b.ok() && o.handle != handle) {
      d_.damage.push_back(HandleText(handle) + ": handle");
      return;
    }
    o.handle = handle;
    ReadExtendedData(b, &o);
    if (o.entity) {
      if (b.B()) {
        uint32_t graphics = b.RL();
        // The count is tested before the buffer is made, so a wrong number cannot ask for more
        // memory than the object has bytes.
        if (uint64_t{graphics} * 8 > b.Remaining()) {
          b.Fail();
        } else {
          // Kept for the regenerator, which draws them for kinds it has no drawing of.
          std::vector<uint8_t> bytes_of(graphics);
          for (uint8_t& c : bytes_of) c = b.RC();
          // Graphics get a range of their own ahead of the kind's groups. They therefore survive
          // when the kind does not decode.
          o.graphics_first = static_cast<uint32_t>(pool_.size());
          I(160, graphics);
          // Chunks hold at most 127 bytes: 300 bytes become 127, 127 and 46.
          for (uint32_t k = 0; k < graphics; k += 127)
            Binary(310, bytes_of.data() + k, std::min<uint32_t>(127, graphics - k));
          o.graphics_count = static_cast<uint32_t>(pool_.size() - o.graphics_first);
        }
      }
    }
    if (!r2000()) bit_size = b.RL();
    // The data length must not lie beyond the object or before what has already been read.
    if (bit_size > uint64_t{n} * 8 || bit_size < b.position()) b.Fail();
    // The data ends where the handles begin. The limit makes a read past the data fail, where
    // otherwise it would take handle bits for values. Leftover bits can also be measured against
    // it.
    b.Limit(bit_size);
    // A second cursor over the same bytes, set to the start of the handles. The two move on
    // separately, so a decoder may switch between values and handles as DXF order asks, as long as
    // each stream is read in its own order.
    DwgBits h(bytes, n);
    h.Seek(bit_size);
    if (o.entity) CommonEntity(b, h, &o);
    else CommonObject(b, h, &o);
    // Marked after the extended data and graphics have gone in, so that undoing a failed decode
    // removes the kind's groups and nothing before them.
    o.first = static_cast<uint32_t>(pool_.size());
    // Decode runs only when the common data was read and the CRC agrees, as the conditions are
    // tested from left to right.
    bool decoded = b.ok() && h.ok() && crc_ok && Decode(decode_type, b, h, &o);
    const bool misfit = decoded && EndsExactly(decode_type) && b.position() != b.limit();
    if (misfit) decoded = false;
    if (!decoded) {
      // Takes back whatever groups a failed decoder had already added. A decoder can thus give up
      // at any point without tidying up after itself.
      pool_.resize(o.first);
      o.raw = true;
      const char* why = o.type >= 37 && o.type <= 39 ? "modeler data kept whole"
                        : o.type == 498 || o.type == 499 ? "proxy data kept whole"
                                                         : "kept whole";
      // A wrong CRC is named before data that does not fit, because it explains the other. A kind
      // that is simply not decoded is no damage: it appears in kept_raw alone.
      if (!crc_ok) {
        d_.damage.push_back(HandleText(handle) + ": CRC");
        why = "CRC";
      } else if (misfit || !b.ok() || !h.ok()) {
        d_.damage.push_back(HandleText(handle) + ": data");
        why = "data does not fit";
      }
      std::string reason = why;
      if (o.kind == "UNKNOWN" && crc_ok) reason = "no kind for type " + std::to_string(o.type);
      // Cuts the word object and its blank, seven characters, from the front of the text and
      // leaves the handle.
      d_.kept_raw.push_back(HandleText(handle).substr(7) + " " + o.kind + ": " + reason);
      // The object's own bytes travel with it, so a later reader or writer loses nothing.
      for (uint32_t k = 0; k < n; k += 127) Binary(310, bytes + k, std::min<uint32_t>(127, n - k));
    }
    o.count = static_cast<uint32_t>(pool_.size() - o.first);
    // Set just before the push, when the size is the position the object is about to take.
    index_[o.handle] = objects_.size();
    objects_.push_back(std::move(o));
  }

  // ReadObject cuts a fixed seven characters from this text, so the wording and that number must
  // change together.
  static std::string HandleText(uint64_t h) {
    char s[32];
    std::snprintf(s, sizeof s, "object %llX", static_cast<unsigned long long>(h));
    return s;
  }

  // Extended data: per application its handle and items, kept as the 1001.. groups of DXF.
  void ReadExtendedData(DwgBits& b, Object* o) {
    // Items come in blocks, one for each application, and a size of 0 ends them. The groups are
    // added even when the object itself is kept raw later.
    o->eed_first = static_cast<uint32_t>(pool_.size());
    while (b.ok()) {
      uint32_t n = static_cast<uint16_t>(b.BS());
      if (n == 0) break;
      DwgRef app = b.H();
      if (uint64_t{n} * 8 > b.Remaining()) {
        b.Fail();
        break;
      }
      // The end is worked out from the stated size, so the cursor lands on the next block however
      // far the items could be read.
      uint64_t end = b.position() + uint64_t{n} * 8;
      // If a block's items cannot be read, the block is dropped whole, its 1001 group included.
      // Items without their application, or the reverse, would not make valid extended data.
      size_t mark = pool_.size();
      NameOf(1001, app.value);
      // A copy of the cursor with its own limit: a failure in the items does not touch the
      // object's cursor.
      DwgBits e(b);
      e.Limit(end);
      if (!ExtendedItems(e)) pool_.resize(mark);
      b.Seek(end);
    }
    o->eed_count = static_cast<uint32_t>(pool_.size() - o->eed_first);
  }
  bool ExtendedItems(DwgBits& e) {
    // An item begins with a one-byte code, so fewer than eight bits cannot start another.
    while (e.ok() && e.Remaining() >= 8) {
      int code = e.RC();
      switch (code) {
        case 0: {
          int len = r2000() ? e.RC() : e.RC();
          e.RS();  // code page
          // The length is checked before the text is made, and false drops the block.
          if (uint64_t(len) * 8 > e.Remaining()) return false;
          std::string s(len, '\0');
          for (char& c : s) c = static_cast<char>(e.RC());
          Text(1000, s);
          break;
        }
        // Braces group the items: zero opens a group and any other value closes it.
        case 2: Text(1002, e.RC() ? "}" : "{"); break;
        case 3: case 5: {
          uint64_t v = 0;
          for (int i = 0; i < 8; ++i) v = v | (uint64_t{e.RC()} << (8 * i));
          Hex(1000 + code, v);
          break;
        }
        case 4: {
          int len = e.RC();
          if (uint64_t(len) * 8 > e.Remaining()) return false;
          std::string s(len, '\0');
          for (char& c : s) c = static_cast<char>(e.RC());
          Binary(1004, reinterpret_cast<const uint8_t*>(s.data()), s.size());
          break;
        }
        // The stored code plus 1000 is the DXF code: 11 gives 1011, 1021 and 1031.
        case 10: case 11: case 12: case 13: P(1000 + code, e.RD3()); break;
        case 40: case 41: case 42: R(1000 + code, e.RD()); break;
        case 70: I(1070, static_cast<int16_t>(e.RS())); break;
        case 71: I(1071, static_cast<int32_t>(e.RL())); break;
        // An unknown code has an unknown length, so nothing after it in the block could be found.
        default: return false;
      }
    }
    return e.ok();
  }

  void CommonEntity(DwgBits& b, DwgBits& h, Object* o) {
    // Flags come from the data stream and tell which references the handle stream holds. Each
    // reference that is present must be read, even if it is dropped, because those of the kind
    // itself follow directly.
    o->entmode = b.BB();
    uint32_t reactors = static_cast<uint32_t>(b.BL());
    // The test on the left keeps the bit from being read in AC1015, which does not have it.
    bool bylayer_ltype = !r2000() && b.B();
    // The stored bit says there are no links, hence the negation.
    o->links = !b.B();
    o->colour = b.CMC();
    o->ltype_scale = b.BD();
    int plot_flags = 0;
    if (r2000()) {
      o->ltype_flags = b.BB();
      plot_flags = b.BB();
      o->invisible = b.BS();
      o->line_weight = b.RC();
    } else {
      // The older layout knows only by layer or a linetype of its own. These become 0 and 3, the
      // values AC1015 uses, so later code needs one set of tests.
      o->ltype_flags = bylayer_ltype ? 0 : 3;
      o->invisible = b.BS();
    }
    // Just an entity in neither space stores its owner. The others are placed by entmode.
    if (o->entmode == 0) o->owner = h.H().Absolute(o->handle);
    Reactors(h, reactors, o);
    // The layer and linetype come before the links in the older layout and after them in AC1015.
    // That is why the same two reads stand twice.
    if (!r2000()) {
      o->layer = h.H().Absolute(o->handle);
      if (o->ltype_flags == 3) o->ltype = h.H().Absolute(o->handle);
    }
    if (o->links) {
      o->prev = h.H().Absolute(o->handle);
      o->next = h.H().Absolute(o->handle);
    }
    if (r2000()) {
      o->layer = h.H().Absolute(o->handle);
      if (o->ltype_flags == 3) o->ltype = h.H().Absolute(o->handle);
      if (plot_flags == 3) h.H();
    }
  }
  // Other objects have no mode or links, and their owner is stored in every case.
  void CommonObject(DwgBits& b, DwgBits& h, Object* o) {
    uint32_t reactors = static_cast<uint32_t>(b.BL());
    o->owner = h.H().Absolute(o->handle);
    Reactors(h, reactors, o);
  }
  void Reactors(DwgBits& h, uint32_t n, Object* o) {
    // Each reference takes a byte at least: a count the stream cannot hold is damage.
    if (uint64_t{n} * 8 > h.Remaining()) {
      h.Fail();
      return;
    }
    // The reactors are read through to the end even where nobody looks at them, since the
    // extension dictionary comes after them.
    for (uint32_t i = 0; i < n; ++i) o->reactors.push_back(h.H().Absolute(o->handle));
    o->xdictionary = h.H().Absolute(o->handle);
  }

  // ---- kinds
  bool Decode(int type, DwgBits& b, DwgBits& h, Object* o) {
    // Adds the kind's groups to the pool and returns false when the object should be kept raw.
    // Values must be read in file order but groups added in DXF order. Where the two differ, the
    // values wait in local variables.
    const bool r15 = r2000();
    switch (type) {
      case kLine: {
        DwgPoint s, e;
        if (r15) {
          // AC1015 packs the line: the bit says that both heights are 0 and not stored. An end
          // coordinate is read against the start coordinate, so equal values take hardly any room.
          // The axes alternate, start x, end x, start y, end y.
          bool flat = b.B();
          s.x = b.RD();
          e.x = b.DD(s.x);
          s.y = b.RD();
          e.y = b.DD(s.y);
          if (!flat) {
            s.z = b.RD();
            e.z = b.DD(s.z);
          }
        } else {
          s = b.BD3();
          e = b.BD3();
        }
        P(10, s);
        P(11, e);
        Thickness(b.BT(r15));
        Extrusion(b.BE(r15));
        break;
      }
      case kPoint: {
        P(10, b.BD3());
        Thickness(b.BT(r15));
        Extrusion(b.BE(r15));
        R(50, b.BD() * kDegrees);
        break;
      }
      case kCircle: case kArc: {
        P(10, b.BD3());
        R(40, b.BD());
        Thickness(b.BT(r15));
        Extrusion(b.BE(r15));
        // An arc is stored as a circle with two angles after it.
        if (type == kArc) {
          R(50, b.BD() * kDegrees);
          R(51, b.BD() * kDegrees);
        }
        break;
      }
      case kEllipse: {
        P(10, b.BD3());
        P(11, b.BD3());
        Extrusion(b.BD3());
        R(40, b.BD());
        R(41, b.BD());
        R(42, b.BD());
        break;
      }
      case kText: case kAttrib: case kAttdef: TextEntity(type, b, h); break;
      // The name must be the first group, because Assemble takes the first group of a BLOCK as its
      // name.
      case kBlock: Text(2, b.TV()); break;
      case kEndblk: case kSeqend: break;
      case kInsert: case kMinsert: Insert(type, b, h, o); break;
      case kVertex2d: {
        int flags = b.RC();
        DwgPoint p = b.BD3();
        double sw = b.BD();
        // A negative start width means that both widths are equal and the end width is not stored:
        // -0.5 gives 0.5 twice. The end width has to be worked out before the sign is turned.
        double ew = sw < 0 ? -sw : b.BD();
        if (sw < 0) sw = -sw;
        double bulge = b.BD();
        double tangent = b.BD();
        P(10, p);
        if (sw != 0) R(40, sw);
        if (ew != 0) R(41, ew);
        if (bulge != 0) R(42, bulge);
        I(70, flags);
        // The tangent is stored in every case but counts only when flag 2 is set.
        if (flags & 2) R(50, tangent * kDegrees);
        break;
      }
      case kVertex3d: case kVertexMesh: case kVertexPface: {
        int flags = b.RC();
        P(10, b.BD3());
        // DXF has one VERTEX kind and tells the sorts apart in group 70, while the file does so by
        // object type. A polyface vertex with flags 0 is written as 192, which is 64 + 128.
        I(70, flags | (type == kVertex3d ? 32 : type == kVertexMesh ? 64 : 192));
        break;
      }
      case kPolyline2d: {
        int flags = b.BS();
        int curve = b.BS();
        double sw = b.BD(), ew = b.BD();
        double thickness = b.BT(r15);
        double elevation = b.BD();
        DwgPoint e = b.BE(r15);
        // Group 66 announces that VERTEX entities and a SEQEND follow. EmitEntity writes them
        // because Children sets has_children.
        I(66, 1);
        P(10, DwgPoint{0, 0, elevation});
        I(70, flags);
        if (curve) I(75, curve);
        if (sw != 0) R(40, sw);
        if (ew != 0) R(41, ew);
        Thickness(thickness);
        Extrusion(e);
        Children(h, o, true);
        break;
      }
      case kPolyline3d: {
        int spline = b.RC();
        int closed = b.RC();
        I(66, 1);
        P(10, DwgPoint{});
        // 8 marks a 3D polyline: one that is closed and splined becomes 8 + 1 + 4 = 13.
        I(70, 8 | (closed & 1) | (spline ? 4 : 0));
        Children(h, o, true);
        break;
      }
      case kPolylinePface: {
        int vertices = b.BS();
        int faces = b.BS();
        I(66, 1);
        P(10, DwgPoint{});
        I(70, 64);
        I(71, vertices);
        I(72, faces);
        Children(h, o, true);
        break;
      }
      case kPolylineMesh: {
        int flags = b.BS();
        int curve = b.BS();
        int m = b.BS(), n = b.BS(), m_density = b.BS(), n_density = b.BS();
        I(66, 1);
        P(10, DwgPoint{});
        // 16 marks a polygon mesh, in the way 8 marks a 3D polyline and 64 a polyface mesh.
        I(70, flags | 16);
        I(71, m);
        I(72, n);
        I(73, m_density);
        I(74, n_density);
        if (curve) I(75, curve);
        Children(h, o, true);
        break;
      }
      case kVertexPfaceFace: {
        int index[4];
        for (int& i : index) i = b.BS();
        // A face has no position of its own, only the numbers of its corners, so the point is
        // written as the origin.
        P(10, DwgPoint{});
        I(70, 128);
        for (int i = 0; i < 4; ++i) I(71 + i, index[i]);
        break;
      }
      case kSolid: case kTrace: {
        double thickness = b.BT(r15);
        double elevation = b.BD();
        for (int i = 0; i < 4; ++i) {
          DwgPoint c = b.RD2();
          // The corners are stored flat and share one height.
          c.z = elevation;
          P(10 + i, c);
        }
        Thickness(thickness);
        Extrusion(b.BE(r15));
        break;
      }
      case k3dFace: Face(b); break;
      case kViewport: Viewport(b, h, o); break;
      case kSpline: Spline(b); break;
      case kHelix: Helix(b); break;
      case 20: case 21: case 22: case 23: case 24: case 25: case 26: Dimension(type, b, h, o); break;
      case 33: {
        P(10, b.BD3());
        R(40, b.BD());
        R(50, b.BD() * kDegrees);
        R(41, b.BD());
        R(51, b.BD() * kDegrees);
        Thickness(b.BD());
        // The number names the shape in its file; without the file it is the only name there is.
        Text(2, std::to_string(b.BS()));
        Extrusion(b.BD3());
        NameOf(7, h.H().Absolute(o->handle));
        break;
      }
      case 40: case 41: {
        P(10, b.BD3());
        P(11, b.BD3());
        break;
      }
      case 45: Leader(b, h, o); break;
      case 46: {
        // Three fields come first in the older layout. The kind is listed in kExactKinds, so
        // passing them over wrongly would leave the object raw.
        if (!r15) {
          b.BS();
          R(40, b.BD());
          R(41, b.BD());
        }
        P(10, b.BD3());
        P(11, b.BD3());
        Extrusion(b.BD3());
        Text(1, b.TV());
        NameOf(3, h.H().Absolute(o->handle));
        break;
      }
      case 47: MLine(b, h, o); break;
      case kMlineStyle: MLineStyle(b, o); break;
      case 74: OleFrame(b); break;
      case kHatch: Hatch(b, h, o); break;
      case kImage: Image(b, h, o); break;
      case kImageDefReactor: I(90, b.BL()); break;
      case kDictionaryVar: {
        I(280, b.RC());
        Text(1, b.TV());
        break;
      }
      case kDictionaryWithDefault: {
        // The entries take their handles from the stream first, and the default entry's handle
        // follows them.
        Dictionary(b, h, true);
        Hex(340, h.H().Absolute(o->handle));
        break;
      }
      case kPlaceholder: break;
      case kWipeoutVariables: I(70, b.BS()); break;
      case kVpEntHdr: {
        int flags = EntryName(b, o);
        I(70, flags);
        I(290, b.B());
        break;
      }
      case kMText: MText(b, h); break;
      case kLwPolyline: LwPolyline(b); break;
      case kBlockHeader: BlockHeader(b, h, o); break;
      case kLayer: Layer(b, h, o); break;
      case kLtype: Ltype(b, h, o); break;
      case kStyle: Style(b, o); break;
      case kView: View(b, h, o); break;
      case kUcs: Ucs(b, h, o); break;
      case kVport: Vport(b, h, o); break;
      case kDimstyle: DimStyle(b, h, o); break;
      case kAppid: TableEntry(b, o); break;
      case kDictionary: Dictionary(b, h); break;
      case kLayout: Layout(b, h); break;
      // The inner check looks at the record's own bytes, and the two others at the streams they
      // were taken from.
      case kXRecord: return XRecord(b) && b.ok() && h.ok();
      case kImageDef: {
        I(90, b.BL());
        P(10, b.RD2(), false);
        Text(1, b.TV());
        I(280, b.B());
        I(281, b.RC());
        P(11, b.RD2(), false);
        break;
      }
      case kBlockControl: case kLayerControl: case kStyleControl: case kLtypeControl:
      case kViewControl: case kUcsControl: case kVportControl: case kAppidControl:
      case kDimstyleControl: case kVpEntHdrControl:
        // Just the count is taken. The entries a control refers to are not followed, because
        // Assemble finds them by their type.
        I(70, b.BL());
        break;
      default: return false;
    }
    return b.ok() && h.ok();
  }

  void Thickness(double t) {
    if (t != 0) R(39, t);
  }

  // R13 and R14 store a viewport's centre and size only; R2000 adds its view, snap and grid,
  // status, UCS and frozen layers.
  void Viewport(DwgBits& b, DwgBits& h, Object* o) {
    P(10, b.BD3());
    R(40, b.BD());
    R(41, b.BD());
    I(68, 1);
    // Numbers run from 1 in the order of decoding, which is handle order.
    I(69, ++viewports_);
    if (!r2000()) return;
    // The fields are read in file order into local variables, because DXF wants them in another
    // order. The target, for one, is stored before the direction and written after it.
    DwgPoint target = b.BD3(), direction = b.BD3();
    double twist = b.BD(), view_height = b.BD(), lens = b.BD(), front = b.BD(), back = b.BD();
    double snap_angle = b.BD();
    DwgPoint centre = b.RD2(), snap_base = b.RD2(), snap = b.RD2(), grid = b.RD2();
    int zoom = b.BS();
    uint32_t frozen = static_cast<uint32_t>(b.BL());
    uint32_t status = static_cast<uint32_t>(b.BL());
    std::string sheet = b.TV();
    int render = b.RC();
    bool ucs_at_origin = b.B(), ucs_per_viewport = b.B();
    DwgPoint ucs_origin = b.BD3(), ucs_x = b.BD3(), ucs_y = b.BD3();
    double ucs_elevation = b.BD();
    int ortho = b.BS();
    P(12, centre, false);
    P(13, snap_base, false);
    P(14, snap, false);
    P(15, grid, false);
    P(16, direction);
    P(17, target);
    R(42, lens);
    R(43, front);
    R(44, back);
    R(45, view_height);
    R(50, snap_angle * kDegrees);
    R(51, twist * kDegrees);
    I(72, zoom);
    // Each frozen layer is a reference of a byte at least in the handle stream.
    if (uint64_t{frozen} * 8 > h.Remaining()) return b.Fail();
    for (uint32_t i = 0; i < frozen && h.ok(); ++i) Hex(341, h.H().Absolute(o->handle));
    I(90, status);
    Text(1, sheet);
    I(281, render);
    I(71, ucs_per_viewport);
    I(74, ucs_at_origin);
    P(110, ucs_origin);
    P(111, ucs_x);
    P(112, ucs_y);
    I(79, ortho);
    R(146, ucs_elevation);
  }

  // The seven dimension kinds share their head and their two references; the points each kind
  // measures follow the head.
  void Dimension(int type, DwgBits& b, DwgBits& h, Object* o) {
    // The head is read first, then the points of the kind, and only then are groups written, since
    // DXF puts the definition point ahead of the text fields.
    const bool r15 = r2000();
    DwgPoint extrusion = b.BD3();
    DwgPoint middle = b.RD2();
    middle.z = b.BD();
    int flags = b.RC();
    std::string text = b.TV();
    double text_rotation = b.BD(), horizontal = b.BD();
    DwgPoint scale = b.BD3();
    double insert_rotation = b.BD();
    int attachment = 0, spacing_style = 0;
    double spacing = 1, measurement = 0;
    if (r15) {
      attachment = b.BS();
      spacing_style = b.BS();
      spacing = b.BD();
      measurement = b.BD();
    }
    DwgPoint clone = b.RD2();
    // Stored without a height, it takes that of the text's middle point.
    clone.z = middle.z;
    DwgPoint p10, p13, p14, p15, p16;
    double leader = 0, extension_rotation = 0, rotation = 0;
    // Becomes the low part of group 70, the dimension's kind in DXF numbering, which is not the
    // order of the file's types.
    int kind = 0;
    switch (type) {
      case 20:
        kind = 6;
        p10 = b.BD3();
        p13 = b.BD3();
        p14 = b.BD3();
        // The type byte turns an ordinate dimension's 6 into 70.
        if (b.RC() & 1) kind |= 64;
        break;
      case 21: case 22:
        kind = type == 21 ? 0 : 1;
        // The order of the points differs from kind to kind: here the definition point comes last,
        // while in most of the others it comes first.
        p13 = b.BD3();
        p14 = b.BD3();
        p10 = b.BD3();
        extension_rotation = b.BD();
        if (type == 21) rotation = b.BD();
        break;
      case 23:
        kind = 5;
        p10 = b.BD3();
        p13 = b.BD3();
        p14 = b.BD3();
        p15 = b.BD3();
        break;
      case 24:
        kind = 2;
        p16 = b.RD2();
        // This point is stored flat too and takes the text's height.
        p16.z = middle.z;
        p13 = b.BD3();
        p14 = b.BD3();
        p15 = b.BD3();
        p10 = b.BD3();
        break;
      default:
        // A radius dimension holds its centre first; a diameter dimension the far chord point
        // (DXF's 15) first, then the near one (10).
        kind = type == 25 ? 4 : 3;
        (type == 25 ? p10 : p15) = b.BD3();
        (type == 25 ? p15 : p10) = b.BD3();
        leader = b.BD();
        break;
    }
    // Bit 0 clear: the text was moved by hand (DXF's 128); bit 1: the block is this
    // dimension's own (DXF's 32).
    kind |= (flags & 1 ? 0 : 128) | (flags & 2 ? 32 : 0);
    // The style comes first among the references and the dimension's block second.
    NameOf(3, h.H().Absolute(o->handle));
    NameOf(2, h.H().Absolute(o->handle));
    P(10, p10);
    P(11, middle);
    P(12, clone);
    // A linear dimension (type 21) with flags 3 gives 32. With flags 2 the text counts as moved
    // and the value is 128 + 32 = 160.
    I(70, kind);
    if (r15) {
      I(71, attachment);
      if (spacing_style) I(72, spacing_style);
      if (spacing != 1) R(41, spacing);
      R(42, measurement);
    }
    Text(1, text);
    if (text_rotation != 0) R(53, text_rotation * kDegrees);
    if (horizontal != 0) R(51, horizontal * kDegrees);
    if (scale.x != 1 || scale.y != 1 || scale.z != 1) {
      R(41, scale.x);
      R(42, scale.y);
      R(43, scale.z);
    }
    if (insert_rotation != 0) R(54, insert_rotation * kDegrees);
    Extrusion(extrusion);
    switch (type) {
      case 20: P(13, p13); P(14, p14); break;
      case 21: case 22:
        P(13, p13);
        P(14, p14);
        if (type == 21) R(50, rotation * kDegrees);
        if (extension_rotation != 0) R(52, extension_rotation * kDegrees);
        break;
      case 23: P(13, p13); P(14, p14); P(15, p15); break;
      case 24: P(13, p13); P(14, p14); P(15, p15); P(16, p16); break;
      default: P(15, p15); R(40, leader); break;
    }
  }

  void Leader(DwgBits& b, DwgBits& h, Object* o) {
    const bool r15 = r2000();
    b.B();
    int annotation = b.BS();
    int path = b.BS();
    uint32_t n = static_cast<uint32_t>(b.BL());
    // Every point takes six bits at least.
    if (uint64_t{n} * 6 > b.Remaining()) return b.Fail();
    std::vector<DwgPoint> points;
    for (uint32_t i = 0; i < n && b.ok(); ++i) points.push_back(b.BD3());
    b.BD3();  // the end point projected
    DwgPoint extrusion = b.BD3(), x_direction = b.BD3(), offset = b.BD3();
    DwgPoint block_offset;
    // The one field here that divides AC1012 from AC1014. AC1012 drawings keep the origin.
    if (version_ >= kVersionR14) block_offset = b.BD3();
    if (!r15) b.BD();  // the dimension gap
    double box_height = b.BD(), box_width = b.BD();
    bool hook_on_x = b.B(), arrow = b.B();
    // None of these fields is used, but they must be read: a leader has to end exactly at its last
    // bit, or ReadObject keeps it raw.
    if (!r15) {
      b.BS();
      b.BD();
      b.B();
      b.B();
      b.BS();
      b.BS();
      b.B();
      b.B();
    } else {
      b.BS();
      b.B();
      b.B();
    }
    // The annotation's reference is stored ahead of the style's, so it is read first and held
    // until its place in the output.
    uint64_t annotation_handle = h.H().Absolute(o->handle);
    NameOf(3, h.H().Absolute(o->handle));
    I(71, arrow);
    I(72, path);
    I(73, annotation);
    I(74, hook_on_x);
    R(40, box_height);
    R(41, box_width);
    I(76, static_cast<int64_t>(points.size()));
    for (const DwgPoint& p : points) P(10, p);
    if (annotation_handle) Hex(340, annotation_handle);
    Extrusion(extrusion);
    P(211, x_direction);
    P(212, block_offset);
    P(213, offset);
  }

  void MLine(DwgBits& b, DwgBits& h, Object* o) {
    double scale = b.BD();
    int justification = b.RC();
    DwgPoint base = b.BD3(), extrusion = b.BD3();
    int flags = b.BS();
    int lines = b.RC();
    // The cast makes the count run from 0 to 65535, so it cannot be negative in the bound below.
    int n = static_cast<uint16_t>(b.BS());
    // A vertex takes eighteen bits and each of its lines four at least.
    if (uint64_t(n) * (18 + uint64_t(lines) * 4) > b.Remaining()) return b.Fail();
    NameOf(2, h.H().Absolute(o->handle));
    R(40, scale);
    I(70, justification);
    I(71, flags);
    I(72, n);
    I(73, lines);
    P(10, base);
    Extrusion(extrusion);
    for (int v = 0; v < n && b.ok(); ++v) {
      P(11, b.BD3());
      P(12, b.BD3());
      P(13, b.BD3());
      for (int l = 0; l < lines && b.ok(); ++l) {
        // A line carries two lists at each vertex, each a count and its numbers: 74 with the
        // values in 41, then 75 with the values in 42.
        for (int code : {74, 75}) {
          int k = static_cast<uint16_t>(b.BS());
          if (uint64_t(k) * 2 > b.Remaining()) return b.Fail();
          I(code, k);
          for (int i = 0; i < k && b.ok(); ++i) R(code == 74 ? 41 : 42, b.BD());
        }
      }
    }
  }

  void MLineStyle(DwgBits& b, Object* o) {
    // Kept on the object as well as in the groups, because an MLINE finds its style's name through
    // NameOf.
    o->name = b.TV();
    Text(2, o->name);
    std::string description = b.TV();
    // Bits 2 to 4 move to 4 to 6, and bits 5 to 7 move to 8 to 10. Flags of 0x25 become 1 + 16 +
    // 256 = 273.
    int flags = b.BS();
    // The file keeps the six cap bits packed above fill and miters; DXF spreads them out.
    I(70, (flags & 3) | ((flags & 0x1C) << 2) | ((flags & 0xE0) << 3));
    Text(3, description);
    I(62, b.CMC());
    R(51, b.BD() * kDegrees);
    R(52, b.BD() * kDegrees);
    int lines = b.RC();
    I(71, lines);
    for (int i = 0; i < lines && b.ok(); ++i) {
      R(49, b.BD());
      I(62, b.CMC());
      int ltype = b.BS();
      // The style stores a number and not a handle for a linetype. The two highest stand for by
      // layer and by block, and any other is written as its digits.
      Text(6, ltype == 32767 ? "BYLAYER" : ltype == 32766 ? "BYBLOCK" : std::to_string(ltype));
    }
  }

  // The frame's corners live in its data (DXF repeats them as 10 and 11 and ignores them on
  // reading): a short header, then the upper-left, upper-right, lower-right and lower-left
  // corners as three doubles each. Data whose four corners do not make an upright rectangle
  // carries none, and the frame gets no corners.
  static bool FrameCorners(const std::vector<uint8_t>& data, DwgPoint* upper_left, DwgPoint* lower_right) {
    // The corners start after two bytes, so at least 2 + 96 = 98 bytes are needed.
    constexpr size_t kAt = 2;
    if (data.size() < kAt + 12 * sizeof(double)) return false;
    double v[12];
    // Copied and not read through a pointer, because an offset of 2 does not suit the alignment of
    // a double.
    std::memcpy(v, data.data() + kAt, sizeof v);
    for (double d : v)
      if (!std::isfinite(d)) return false;
    // The numbers come in threes, x, y and z for each corner. The left corners must share x (0 and
    // 9), the right ones x (3 and 6), the top y (1 and 4) and the bottom y (7 and 10). The
    // comparison is exact.
    const bool upright = v[0] == v[9] && v[3] == v[6] && v[1] == v[4] && v[7] == v[10];
    // A frame without width or height counts as no frame.
    if (!upright || v[0] == v[3] || v[1] == v[7]) return false;
    *upper_left = DwgPoint{v[0], v[1], v[2]};
    *lower_right = DwgPoint{v[6], v[7], v[8]};
    return true;
  }

  void OleFrame(DwgBits& b) {
    const int type = b.BS();
    const int mode = r2000() ? b.BS() : 0;
    uint32_t n = static_cast<uint32_t>(b.BL());
    if (uint64_t{n} * 8 > b.Remaining()) return b.Fail();
    std::vector<uint8_t> data(n);
    for (uint8_t& c : data) c = b.RC();
    I(70, 2);
    DwgPoint upper_left, lower_right;
    // When the data gives no corners, groups 10 and 11 are left out, and the data itself is still
    // kept.
    if (FrameCorners(data, &upper_left, &lower_right)) {
      P(10, upper_left);
      P(11, lower_right);
    }
    I(71, type);
    I(72, mode);
    I(90, n);
    for (uint32_t k = 0; k < n; k += 127) Binary(310, data.data() + k, std::min<uint32_t>(127, n - k));
    // AC1015 has one more byte after the data. Without this read the frame would not end at its
    // last bit.
    if (r2000()) I(73, b.RC());
  }

  void Hatch(DwgBits& b, DwgBits& h, Object* o) {
    // Counts are read from the data and tested before their loops. The boundary objects are the
    // exception: their counts stand with the paths, their handles in the other stream, so they are
    // written last.
    double elevation = b.BD();
    DwgPoint extrusion = b.BD3();
    std::string name = b.TV();
    bool solid = b.B(), associative = b.B();
    uint32_t paths = static_cast<uint32_t>(b.BL());
    // Each count is held against the bits its items need at least before anything is kept.
    if (uint64_t{paths} * 6 > b.Remaining()) return b.Fail();
    P(10, DwgPoint{0, 0, elevation});
    Extrusion(extrusion);
    Text(2, name);
    I(70, solid);
    I(71, associative);
    I(91, paths);
    // A path with flag 4 means that one more number, the pixel size in group 47, is stored after
    // the pattern. It appears once, however many paths have the flag.
    bool derived = false;
    // The number of boundary objects for each path, kept until the handles are read at the end.
    std::vector<uint32_t> sources;
    for (uint32_t p = 0; p < paths && b.ok(); ++p) {
      int flags = b.BL();
      derived |= (flags & 4) != 0;
      I(92, flags);
      // A path is either one polyline or a list of edges, and this flag tells which layout
      // follows.
      if (flags & 2) {
        bool bulges = b.B(), closed = b.B();
        uint32_t n = static_cast<uint32_t>(b.BL());
        // A point is two whole doubles, 128 bits, and a bulge takes two bits at least.
        if (uint64_t{n} * (128 + (bulges ? 2 : 0)) > b.Remaining()) return b.Fail();
        I(72, bulges);
        I(73, closed);
        I(93, n);
        for (uint32_t i = 0; i < n && b.ok(); ++i) {
          P(10, b.RD2(), false);
          if (bulges) R(42, b.BD());
        }
      } else {
        uint32_t n = static_cast<uint32_t>(b.BL());
        if (uint64_t{n} * 8 > b.Remaining()) return b.Fail();
        I(93, n);
        for (uint32_t i = 0; i < n && b.ok(); ++i)
          if (!HatchEdge(b)) return b.Fail();
      }
      uint32_t k = static_cast<uint32_t>(b.BL());
      // Measured against the handle stream, because that is where these references lie.
      if (uint64_t{k} * 8 > h.Remaining()) return b.Fail();
      I(97, k);
      sources.push_back(k);
    }
    I(75, b.BS());
    I(76, b.BS());
    // A solid fill has no angle, scale or pattern lines in the file.
    if (!solid) {
      R(52, b.BD() * kDegrees);
      R(41, b.BD());
      I(77, b.B());
      int lines = static_cast<uint16_t>(b.BS());
      // A pattern line takes at least 12 bits: two each for the angle, the four coordinates and
      // the dash count.
      if (uint64_t(lines) * 12 > b.Remaining()) return b.Fail();
      I(78, lines);
      for (int i = 0; i < lines && b.ok(); ++i) {
        R(53, b.BD() * kDegrees);
        const DwgPoint base = BD2(b), offset = BD2(b);
        R(43, base.x);
        R(44, base.y);
        R(45, offset.x);
        R(46, offset.y);
        int dashes = static_cast<uint16_t>(b.BS());
        if (uint64_t(dashes) * 2 > b.Remaining()) return b.Fail();
        I(79, dashes);
        for (int d = 0; d < dashes && b.ok(); ++d) R(49, b.BD());
      }
    }
    if (derived) R(47, b.BD());
    uint32_t seeds = static_cast<uint32_t>(b.BL());
    if (uint64_t{seeds} * 128 > b.Remaining()) return b.Fail();
    I(98, seeds);
    for (uint32_t i = 0; i < seeds && b.ok(); ++i) P(10, b.RD2(), false);
    // The boundary objects of every path, in the handle stream after the common references.
    for (uint32_t k : sources)
      for (uint32_t i = 0; i < k && h.ok(); ++i) Hex(330, h.H().Absolute(o->handle));
  }
  // Adds one edge of a boundary path. False makes the hatch fail: an edge of unknown type has an
  // unknown length, so nothing after it could be read.
  bool HatchEdge(DwgBits& b) {
    int type = b.RC();
    I(72, type);
    switch (type) {
      case 1:
        P(10, b.RD2(), false);
        P(11, b.RD2(), false);
        return true;
      case 2:
        P(10, b.RD2(), false);
        R(40, b.BD());
        R(50, b.BD() * kDegrees);
        R(51, b.BD() * kDegrees);
        I(73, b.B());
        return true;
      case 3:
        P(10, b.RD2(), false);
        P(11, b.RD2(), false);
        R(40, b.BD());
        R(50, b.BD() * kDegrees);
        R(51, b.BD() * kDegrees);
        I(73, b.B());
        return true;
      case 4: {
        I(94, b.BL());
        bool rational = b.B();
        I(73, rational);
        I(74, b.B());
        uint32_t knots = static_cast<uint32_t>(b.BL());
        uint32_t points = static_cast<uint32_t>(b.BL());
        // Checked before either loop, with two bits for a knot and 128 for a point, plus two more
        // where points have weights.
        if (uint64_t{knots} * 2 + uint64_t{points} * (128 + (rational ? 2 : 0)) > b.Remaining()) return false;
        I(95, knots);
        I(96, points);
        for (uint32_t i = 0; i < knots && b.ok(); ++i) R(40, b.BD());
        for (uint32_t i = 0; i < points && b.ok(); ++i) {
          P(10, b.RD2(), false);
          if (rational) R(42, b.BD());
        }
        return true;
      }
      default: return false;
    }
  }

  // IMAGE and WIPEOUT: the picture's placement, display and clip boundary.
  void Image(DwgBits& b, DwgBits& h, Object* o) {
    I(90, b.BL());
    P(10, b.BD3());
    P(11, b.BD3());
    P(12, b.BD3());
    P(13, b.RD2(), false);
    I(70, b.BS());
    I(280, b.B());
    I(281, b.RC());
    I(282, b.RC());
    I(283, b.RC());
    int clip = b.BS();
    I(71, clip);
    // A rectangular clip is given by two corners and stores no count. Other boundaries store one.
    uint32_t n = clip == 1 ? 2 : static_cast<uint32_t>(b.BL());
    if (uint64_t{n} * 128 > b.Remaining()) return b.Fail();
    I(91, n);
    for (uint32_t i = 0; i < n && b.ok(); ++i) P(14, b.RD2(), false);
    // The picture's definition comes first in the handle stream and its reactor after it.
    Hex(340, h.H().Absolute(o->handle));
    Hex(360, h.H().Absolute(o->handle));
  }

  void TextEntity(int type, DwgBits& b, DwgBits& h) {
    const bool r15 = r2000();
    DwgPoint insert, align;
    double rotation = 0, oblique = 0, width = 1, height = 0, thickness = 0;
    int generation = 0, horizontal = 0, vertical = 0;
    bool has_align = true;
    DwgPoint extrusion;
    std::string text;
    if (r15) {
      // A set bit in this byte says that a field is absent and keeps the default given above. With
      // 0xF7 just bit 0x08 is clear, so of the optional fields only the rotation is stored. The
      // insertion point, height and text are there regardless.
      int df = b.RC();
      double elevation = df & 1 ? 0 : b.RD();
      insert = b.RD2();
      insert.z = elevation;
      has_align = !(df & 2);
      if (has_align) {
        // The alignment point is coded against the insertion point, so that one must be read
        // before it.
        align.x = b.DD(insert.x);
        align.y = b.DD(insert.y);
        align.z = elevation;
      }
      extrusion = b.BE(true);
      thickness = b.BT(true);
      if (!(df & 4)) oblique = b.RD();
      if (!(df & 8)) rotation = b.RD();
      height = b.RD();
      if (!(df & 0x10)) width = b.RD();
      text = b.TV();
      if (!(df & 0x20)) generation = b.BS();
      if (!(df & 0x40)) horizontal = b.BS();
      if (!(df & 0x80)) vertical = b.BS();
    } else {
      double elevation = b.BD();
      insert = b.RD2();
      insert.z = elevation;
      align = b.RD2();
      align.z = elevation;
      extrusion = b.BD3();
      thickness = b.BD();
      oblique = b.BD();
      rotation = b.BD();
      height = b.BD();
      width = b.BD();
      text = b.TV();
      generation = b.BS();
      horizontal = b.BS();
      vertical = b.BS();
    }
    P(10, insert);
    R(40, height);
    Text(1, text);
    if (rotation != 0) R(50, rotation * kDegrees);
    if (width != 1) R(41, width);
    if (oblique != 0) R(51, oblique * kDegrees);
    if (generation) I(71, generation);
    if (horizontal) I(72, horizontal);
    // The second point has a meaning only when the text is justified, so it is not written for
    // plain left-aligned text.
    if (has_align && (horizontal || vertical)) P(11, align);
    Thickness(thickness);
    Extrusion(extrusion);
    // Attributes go on with a tag and flags, and a definition also with its prompt.
    if (type != kText) {
      Text(2, b.TV());
      b.BS();  // field length
      I(70, b.RC());
      if (type == kAttdef) Text(3, b.TV());
      // The vertical alignment is group 74 for attributes but 73 for a text, so it is written in
      // two places.
      if (vertical) I(74, vertical);
    } else if (vertical) {
      I(73, vertical);
    }
    NameOf(7, h.H().value);
  }

  void Insert(int type, DwgBits& b, DwgBits& h, Object* o) {
    DwgPoint at = b.BD3();
    DwgPoint s{1, 1, 1};
    if (r2000()) {
      // The two bits say how the scale is stored. 3 means it is 1 on all axes, 1 that x is 1, 2
      // that one number serves all three axes, and 0 that x is given and the others are read
      // against it.
      switch (b.BB()) {
        case 3: break;
        case 1: s.y = b.DD(1); s.z = b.DD(1); break;
        case 2: s.x = b.RD(); s.y = s.z = s.x; break;
        default: s.x = b.RD(); s.y = b.DD(s.x); s.z = b.DD(s.x); break;
      }
    } else {
      s = b.BD3();
    }
    double rotation = b.BD();
    DwgPoint e = b.BD3();
    bool attributes = b.B();
    int columns = 1, rows = 1;
    double column_spacing = 0, row_spacing = 0;
    if (type == kMinsert) {
      columns = b.BS();
      rows = b.BS();
      column_spacing = b.BD();
      row_spacing = b.BD();
    }
    // The block's reference precedes those of the attributes, so it must be read before Children
    // is called.
    NameOf(2, h.H().Absolute(o->handle));
    if (attributes) I(66, 1);
    P(10, at);
    if (s.x != 1) R(41, s.x);
    if (s.y != 1) R(42, s.y);
    if (s.z != 1) R(43, s.z);
    if (rotation != 0) R(50, rotation * kDegrees);
    // Both kinds are written as INSERT, and these four groups are what sets the array apart.
    if (type == kMinsert) {
      I(70, columns);
      I(71, rows);
      R(44, column_spacing);
      R(45, row_spacing);
    }
    Extrusion(e);
    // The references to the attributes exist just when the bit was set.
    if (attributes) Children(h, o, true);
  }

  void Children(DwgBits& h, Object* o, bool with_ends) {
    if (!with_ends) return;
    // Records the ends of the chain for Owned and the closing SEQEND for EmitEntity. The kind's
    // other references must have been read by now.
    o->has_children = true;
    o->first_child = h.H().Absolute(o->handle);
    o->last_child = h.H().Absolute(o->handle);
    o->seqend = h.H().Absolute(o->handle);
  }

  void Face(DwgBits& b) {
    DwgPoint c[4];
    int invisible = 0;
    if (r2000()) {
      bool no_flags = b.B();
      bool flat = b.B();
      c[0].x = b.RD();
      c[0].y = b.RD();
      if (!flat) c[0].z = b.RD();
      for (int i = 1; i < 4; ++i) {
        // A coordinate is read against the same one of the corner before. In a flat face the first
        // height stays 0 and the others are still read against it.
        c[i].x = b.DD(c[i - 1].x);
        c[i].y = b.DD(c[i - 1].y);
        c[i].z = b.DD(c[i - 1].z);
      }
      if (!no_flags) invisible = b.BS();
    } else {
      for (DwgPoint& p : c) p = b.BD3();
      invisible = b.BS();
    }
    for (int i = 0; i < 4; ++i) P(10 + i, c[i]);
    if (invisible) I(70, invisible);
  }

  void Spline(DwgBits& b) {
    // Scenario 2 is a curve given by fit points and 1 one given by knots and control points. Any
    // other number has no known layout and fails.
    int scenario = b.BL();
    int degree = b.BL();
    int flags = 8;
    std::vector<double> knots, weights;
    std::vector<DwgPoint> control, fit;
    double tolerances[3] = {};
    if (scenario == 2) {
      tolerances[2] = b.BD();
      DwgPoint begin = b.BD3(), end = b.BD3();
      uint32_t n = static_cast<uint32_t>(b.BL());
      if (uint64_t{n} * 6 > b.Remaining()) return b.Fail();
      for (uint32_t i = 0; i < n && b.ok(); ++i) fit.push_back(b.BD3());
      I(70, flags);
      I(71, degree);
      I(74, static_cast<int64_t>(fit.size()));
      R(44, tolerances[2]);
      P(12, begin);
      P(13, end);
      for (const DwgPoint& p : fit) P(11, p);
      return;
    }
    if (scenario != 1) return b.Fail();
    bool rational = b.B(), closed = b.B(), periodic = b.B();
    tolerances[0] = b.BD();
    tolerances[1] = b.BD();
    uint32_t nk = static_cast<uint32_t>(b.BL());
    uint32_t nc = static_cast<uint32_t>(b.BL());
    bool weighted = b.B();
    // Every knot and point takes two bits at least.
    if (uint64_t{nk} * 2 + uint64_t{nc} * 6 > b.Remaining()) return b.Fail();
    for (uint32_t i = 0; i < nk && b.ok(); ++i) knots.push_back(b.BD());
    for (uint32_t i = 0; i < nc && b.ok(); ++i) {
      control.push_back(b.BD3());
      // The file puts a weight right after its point, while DXF gets all weights first and then
      // the points. Hence the two lists.
      if (weighted) weights.push_back(b.BD());
    }
    // Starting from 8, a closed rational curve becomes 8 + 1 + 4 = 13.
    flags |= (closed ? 1 : 0) | (periodic ? 2 : 0) | (rational ? 4 : 0);
    I(70, flags);
    I(71, degree);
    I(72, static_cast<int64_t>(knots.size()));
    I(73, static_cast<int64_t>(control.size()));
    I(74, 0);
    R(42, tolerances[0]);
    R(43, tolerances[1]);
    for (double k : knots) R(40, k);
    for (double w : weights) R(41, w);
    for (const DwgPoint& p : control) P(10, p);
  }

  // A helix: the spline that draws it, then its own part, which its 90 group opens.
  void Helix(DwgBits& b) {
    Spline(b);
    // After a failed spline the place of the helix's own fields is unknown. ReadObject takes back
    // the groups added so far.
    if (!b.ok()) return;
    I(90, b.BL());
    I(91, b.BL());
    P(10, b.BD3());
    P(11, b.BD3());
    P(12, b.BD3());
    R(40, b.BD());
    R(41, b.BD());
    R(42, b.BD());
    I(290, b.B());
    I(280, b.RC());
  }

  void MText(DwgBits& b, DwgBits& h) {
    P(10, b.BD3());
    // The direction is stored before the height and the text but written after them, so it waits
    // here.
    DwgPoint e = b.BD3();
    DwgPoint x = b.BD3();
    double width = b.BD();
    double height = b.BD();
    int attachment = b.BS();
    int direction = b.BS();
    b.BD();
    b.BD();
    std::string text = b.TV();
    R(40, height);
    R(41, width);
    I(71, attachment);
    I(72, direction);
    Text(1, text);
    P(11, x);
    Extrusion(e);
    // Line spacing is stored from AC1015 on. The last bit is read to reach the end and is not
    // kept.
    if (r2000()) {
      I(73, b.BS());
      R(44, b.BD());
      b.B();
    }
    NameOf(7, h.H().value);
  }

  void LwPolyline(DwgBits& b) {
    // Bits 1 to 32 say which fields are present, and one that is absent takes no room, so they
    // have to be tested in just this order.
    int flags = b.BS();
    double width = flags & 4 ? b.BD() : 0;
    double elevation = flags & 8 ? b.BD() : 0;
    double thickness = flags & 2 ? b.BD() : 0;
    DwgPoint normal{0, 0, 1};
    if (flags & 1) normal = b.BD3();
    uint32_t np = static_cast<uint32_t>(b.BL());
    uint32_t nb = flags & 16 ? static_cast<uint32_t>(b.BL()) : 0;
    uint32_t nw = flags & 32 ? static_cast<uint32_t>(b.BL()) : 0;
    // A point takes 4 bits at least, a bulge or width 2: counts the data cannot hold are damage.
    if (uint64_t{np} * 4 + uint64_t{nb} * 2 + uint64_t{nw} * 4 > b.Remaining()) return b.Fail();
    std::vector<DwgPoint> pts;
    pts.reserve(np);
    for (uint32_t i = 0; i < np && b.ok(); ++i) {
      DwgPoint p;
      // In the older layout the points are whole doubles. In AC1015 that holds for the first, and
      // the others are read against the point before.
      if (i == 0 || !r2000()) {
        p = b.RD2();
      } else {
        p.x = b.DD(pts.back().x);
        p.y = b.DD(pts.back().y);
      }
      pts.push_back(p);
    }
    std::vector<double> bulges, widths;
    for (uint32_t i = 0; i < nb && b.ok(); ++i) bulges.push_back(b.BD());
    for (uint32_t i = 0; i < nw && b.ok(); ++i) {
      widths.push_back(b.BD());
      widths.push_back(b.BD());
    }
    I(90, np);
    // The closed and linetype bits lie elsewhere in the file than in DXF: 512 becomes 1 and 256
    // becomes 128.
    I(70, (flags & 512 ? 1 : 0) | (flags & 256 ? 128 : 0));
    if (flags & 4) R(43, width);
    if (flags & 8) R(38, elevation);
    Thickness(thickness);
    for (uint32_t i = 0; i < pts.size(); ++i) {
      P(10, pts[i], false);
      // Widths lie in pairs, so vertex 2 has its start at 4 and its end at 5. The test also allows
      // for a list shorter than the points.
      if (2 * i + 1 < widths.size()) {
        R(40, widths[2 * i]);
        R(41, widths[2 * i + 1]);
      }
      if (i < bulges.size() && bulges[i] != 0) R(42, bulges[i]);
    }
    Extrusion(normal);
  }

  // The fields every table entry starts with; its 70 flags.
  int EntryName(DwgBits& b, Object* o) {
    // Adds the name but returns the flags unwritten, so that a caller can put its own bits in
    // before group 70. The name must be the entry's first group: Assemble overwrites that one when
    // a BLOCK knows a better name.
    o->name = b.TV();
    bool referenced = b.B();
    b.BS();
    bool dependent = b.B();
    Text(2, o->name);
    return (referenced ? 64 : 0) | (dependent ? 16 : 0);
  }
  void TableEntry(DwgBits& b, Object* o) { I(70, EntryName(b, o)); }

  // A view's four mode bits: perspective, front clip, back clip, front clip at the eye (DXF says
  // the opposite: its 16 is a front clip not at the eye; its 8, following the UCS, is a
  // viewport's own bit).
  static int ViewMode(DwgBits& b) {
    int mode = b.B() ? 1 : 0;
    if (b.B()) mode |= 2;
    if (b.B()) mode |= 4;
    // This one is turned round: the bits 1, 0, 0, 0 give 1 + 16 = 17.
    if (!b.B()) mode |= 16;
    return mode;
  }
  // The UCS a view or viewport keeps (R2000): the base UCS and the named one, after the external
  // reference's block.
  void UcsHandles(DwgBits& h, Object* o) {
    // The base is stored first and the named one second. A null reference writes no group.
    const uint64_t base = h.H().Absolute(o->handle), named = h.H().Absolute(o->handle);
    if (named) Hex(345, named);
    if (base) Hex(346, base);
  }

  void View(DwgBits& b, DwgBits& h, Object* o) {
    int flags = EntryName(b, o);
    const double height = b.BD(), width = b.BD();
    const DwgPoint centre = b.RD2(), target = b.BD3(), direction = b.BD3();
    const double twist = b.BD(), lens = b.BD(), front = b.BD(), back = b.BD();
    const int mode = ViewMode(b);
    const int render = r2000() ? b.RC() : 0;
    // The bit stands after the view's numbers in the file, so group 70 cannot be written until it
    // has been read.
    if (b.B()) flags |= 1;  // a paper-space view
    I(70, flags);
    R(40, height);
    P(10, centre, false);
    R(41, width);
    P(11, direction);
    P(12, target);
    R(42, lens);
    R(43, front);
    R(44, back);
    R(50, twist * kDegrees);
    I(71, mode);
    // Read for its place alone: the references in UcsHandles come after it.
    h.H();  // the external reference's block
    if (!r2000()) return;
    I(281, render);
    const bool ucs = b.B();
    I(72, ucs);
    if (!ucs) return;
    P(110, b.BD3());
    P(111, b.BD3());
    P(112, b.BD3());
    R(146, b.BD());
    I(79, b.BS());
    UcsHandles(h, o);
  }

  void Ucs(DwgBits& b, DwgBits& h, Object* o) {
    I(70, EntryName(b, o));
    P(10, b.BD3());
    P(11, b.BD3());
    P(12, b.BD3());
    h.H();  // the external reference's block
    if (!r2000()) return;
    const double elevation = b.BD();
    // The orthographic type follows the elevation in the file, but its group is written first.
    I(79, b.BS());
    R(146, elevation);
    // The origins of the orthographic views relative to this UCS: their kind and point.
    const int n = b.BS();
    // The test of the cursor ends the loop early when the count is larger than the data.
    for (int i = 0; i < n && b.ok(); ++i) {
      I(71, b.BS());
      P(13, b.BD3());
    }
    const uint64_t base = h.H().Absolute(o->handle);
    if (base) Hex(346, base);
  }

  void Vport(DwgBits& b, DwgBits& h, Object* o) {
    I(70, EntryName(b, o));
    const double height = b.BD(), width = b.BD();
    const DwgPoint centre = b.RD2(), target = b.BD3(), direction = b.BD3();
    const double twist = b.BD(), lens = b.BD(), front = b.BD(), back = b.BD();
    int mode = ViewMode(b);
    const int render = r2000() ? b.RC() : 0;
    const DwgPoint lower = b.RD2(), upper = b.RD2();
    // A viewport shares ViewMode with a view and then adds the bit that only it has.
    if (b.B()) mode |= 8;  // the view follows the UCS
    const int circle = b.BS();
    const bool fast = b.B();
    // Two bits make one DXF value: 1 for the icon being shown and 2 for it standing at the origin.
    int icon = b.B() ? 1 : 0;
    if (b.B()) icon |= 2;
    const bool grid = b.B();
    const DwgPoint grid_spacing = b.RD2();
    const bool snap = b.B(), snap_style = b.B();
    const int isopair = b.BS();
    const double snap_angle = b.BD();
    const DwgPoint snap_base = b.RD2(), snap_spacing = b.RD2();
    P(10, lower, false);
    P(11, upper, false);
    P(12, centre, false);
    P(13, snap_base, false);
    P(14, snap_spacing, false);
    P(15, grid_spacing, false);
    P(16, direction);
    P(17, target);
    // Height and aspect go together: a height of 5 and a width of 10 are written as 5 and 2. A
    // height of 0 gives an aspect of 1 and no division by zero.
    R(40, height);
    // DXF gives the width as the aspect of the view.
    R(41, height != 0 ? width / height : 1);
    R(42, lens);
    R(43, front);
    R(44, back);
    R(50, snap_angle * kDegrees);
    R(51, twist * kDegrees);
    I(71, mode);
    I(72, circle);
    I(73, fast);
    I(74, icon);
    I(75, snap);
    I(76, grid);
    I(77, snap_style);
    I(78, isopair);
    h.H();  // the external reference's block
    if (!r2000()) return;
    I(281, render);
    b.B();
    I(65, b.B());
    P(110, b.BD3());
    P(111, b.BD3());
    P(112, b.BD3());
    const double elevation = b.BD();
    I(79, b.BS());
    R(146, elevation);
    UcsHandles(h, o);
  }

  void DimStyle(DwgBits& b, DwgBits& h, Object* o) {
    I(70, EntryName(b, o));
    const bool r15 = r2000();
    // The fields of a style are read by table and not by code. Each row gives a DXF code and a
    // storage form, so the order of the rows is the order in the file.
    const DimField* begin = r15 ? std::begin(kDimFieldsR2000) : std::begin(kDimFieldsR13);
    const DimField* end = r15 ? std::end(kDimFieldsR2000) : std::end(kDimFieldsR13);
    for (const DimField* f = begin; f != end && b.ok(); ++f) {
      switch (f->bits) {
        case DimCode::kBit: I(f->code, b.B()); break;
        // The cast keeps negative values negative, as for the line weights in the header.
        case DimCode::kShort: I(f->code, static_cast<int16_t>(b.BS())); break;
        case DimCode::kByte: I(f->code, b.RC()); break;
        case DimCode::kDouble: R(f->code, b.BD()); break;
        case DimCode::kText: Text(f->code, b.TV()); break;
      }
    }
    b.B();
    h.H();  // the external reference's block
    // The text style, then (R2000) the leader's and the arrows' blocks.
    const int handles = r15 ? 5 : 1;
    for (int i = 0; i < handles && h.ok(); ++i) {
      // The place of the reference gives the code, so 340 is the text style and 341 the next. A
      // null one is skipped, and the count still moves on.
      const uint64_t x = h.H().Absolute(o->handle);
      if (x && h.ok()) Hex(340 + i, x);
    }
  }

  void BlockHeader(DwgBits& b, DwgBits& h, Object* o) {
    int flags = EntryName(b, o);
    bool anonymous = b.B(), attributes = b.B(), xref = b.B(), overlaid = b.B();
    if (r2000()) b.B();
    o->base = b.BD3();
    o->xref_path = b.TV();
    int inserts = 0;
    if (r2000()) {
      while (b.ok() && b.RC() != 0) ++inserts;
      b.TV();
      uint32_t preview = static_cast<uint32_t>(b.BL());
      // The preview picture is stepped over without being copied, once its size is known to fit.
      if (uint64_t{preview} * 8 > b.Remaining()) return b.Fail();
      b.Seek(b.position() + uint64_t{preview} * 8);
    }
    // The BLOCK's flags are put together from four separate bits and the dependency bit 16 of the
    // entry. An external reference that is overlaid gives 4 + 8 = 12.
    o->block_flags = (anonymous ? 1 : 0) | (attributes ? 2 : 0) | (xref ? 4 : 0) |
                     (overlaid ? 8 : 0) | (flags & 16);
    I(70, flags);
    h.H();  // the external reference's block
    o->begin = h.H().Absolute(o->handle);
    // A block that comes from another drawing stores no references to entities. Reading them would
    // take the ENDBLK's handle for the first child.
    if (!xref && !overlaid) {
      o->first_child = h.H().Absolute(o->handle);
      o->last_child = h.H().Absolute(o->handle);
    }
    o->end = h.H().Absolute(o->handle);
    if (r2000()) {
      // One reference was counted above for each insert, and these must be passed to reach the
      // layout's.
      for (int i = 0; i < inserts; ++i) h.H();
      uint64_t layout = h.H().Absolute(o->handle);
      if (h.ok() && layout) Hex(340, layout);
    }
  }

  void Layer(DwgBits& b, DwgBits& h, Object* o) {
    int flags = EntryName(b, o);
    if (r2000()) {
      // AC1015 packs the layer's state into one number. With colour 7 and 0x3B2, bit 2 turns the
      // layer off and the colour becomes -7, bit 16 leaves out group 290, and the weight index is
      // 29, by layer.
      int values = b.BS();
      flags |= (values & 1 ? 1 : 0) | (values & 4 ? 2 : 0) | (values & 8 ? 4 : 0);
      int colour = b.CMC();
      I(70, flags);
      // The bit says the layer is off; DXF says so by the colour's sign.
      I(62, (values & 2) ? -std::abs(colour) : colour);
      if (!(values & 16)) I(290, 0);
      I(370, LineWeight((values & 0x3E0) >> 5));
    } else {
      // The older layout has a bit for each state. They lead to the same DXF flags, 1 for frozen,
      // 2 for frozen in new viewports and 4 for locked.
      bool frozen = b.B(), off = b.B(), frozen_new = b.B(), locked = b.B();
      flags |= (frozen ? 1 : 0) | (frozen_new ? 2 : 0) | (locked ? 4 : 0);
      int colour = b.CMC();
      I(70, flags);
      I(62, off ? -std::abs(colour) : colour);
    }
    h.H();  // the external reference's block
    if (r2000()) h.H();  // plot style
    // The linetype is the last reference. CopyPool drops the group if no name is found for it.
    NameOf(6, h.H().Absolute(o->handle));
  }

  void Ltype(DwgBits& b, DwgBits& h, Object* o) {
    I(70, EntryName(b, o));
    Text(3, b.TV());
    double length = b.BD();
    I(72, b.RC());
    int n = b.RC();
    // The dashes are collected before any is written, because the texts they use are stored after
    // the last of them.
    struct Dash {
      double length, x, y, scale, rotation;
      int shape, flags;
    };
    std::vector<Dash> dashes;
    for (int i = 0; i < n && b.ok(); ++i) {
      Dash d;
      d.length = b.BD();
      d.shape = b.BS();
      d.x = b.RD();
      d.y = b.RD();
      d.scale = b.BD();
      d.rotation = b.BD();
      d.flags = b.BS();
      dashes.push_back(d);
    }
    // The texts of text dashes lie in one 256-byte area, each at its dash's shape number.
    std::string area(256, '\0');
    if (b.Remaining() >= 256 * 8)
      for (char& c : area) c = static_cast<char>(b.RC());
    else
      area.clear();
    I(73, static_cast<int64_t>(dashes.size()));
    R(40, length);
    // The styles of the dashes come after the external reference's block. A stream that ends
    // early names no style: the dashes stay, the styles do not.
    DwgBits styles(h);
    // Works on a copy of the handle cursor. Decode asks whether the original is still good, so
    // references that run out here do not make the linetype fail.
    styles.H();
    for (const Dash& d : dashes) {
      R(49, d.length);
      I(74, d.flags & 7);
      // A reference is stored for each dash, plain ones included, so it is read before the plain
      // ones are skipped.
      uint64_t style = styles.H().Absolute(o->handle);
      if (!styles.ok()) style = 0;
      // Flag 2 is a text and 4 a shape. A dash with neither is done after its length and flags.
      if (!(d.flags & 6)) continue;
      if (d.flags & 4) I(75, d.shape);
      else I(75, 0);
      if (style) Hex(340, style);
      R(46, d.scale);
      R(50, d.rotation * kDegrees);
      R(44, d.x);
      R(45, d.y);
      // For a text the shape number is the offset of its first byte. If the area starts with GAS,
      // a zero byte and HW, the number 4 gives HW. Numbers outside the area write no text.
      if ((d.flags & 2) && d.shape >= 0 && static_cast<size_t>(d.shape) < area.size()) {
        size_t end = area.find('\0', static_cast<size_t>(d.shape));
        Text(9, area.substr(static_cast<size_t>(d.shape), end == std::string::npos ? std::string::npos : end - d.shape));
      }
    }
  }


  void Style(DwgBits& b, Object* o) {
    int flags = EntryName(b, o);
    bool vertical = b.B(), shape = b.B();
    // The file has two bits where DXF has flags: 1 for a shape file and 4 for vertical text.
    flags |= (shape ? 1 : 0) | (vertical ? 4 : 0);
    I(70, flags);
    R(40, b.BD());
    R(41, b.BD());
    R(50, b.BD() * kDegrees);
    I(71, b.RC());
    R(42, b.BD());
    Text(3, b.TV());
    Text(4, b.TV());
  }

  // A dictionary with a default entry is a class of its own, written in its AC1015 layout
  // (cloning flag and hard-owner byte) in AC1012 and AC1014 drawings as well; the plain
  // dictionary of those versions has no cloning flag, and AC1014's has one byte of its own.
  void Dictionary(DwgBits& b, DwgBits& h, bool with_default = false) {
    uint32_t n = static_cast<uint32_t>(b.BL());
    if (r2000() || with_default) {
      I(281, b.BS());
      I(280, b.RC());
    } else if (version_ == kVersionR14) {
      b.RC();
    }
    if (uint64_t{n} * 2 > b.Remaining()) return b.Fail();
    // Names lie in the data and the entries' handles in the other stream, in the same order. They
    // are joined into pairs of 3 and 350 here.
    std::vector<std::string> names;
    for (uint32_t i = 0; i < n && b.ok(); ++i) names.push_back(b.TV());
    for (const std::string& name : names) {
      Text(3, name);
      Hex(350, h.H().value);
    }
  }

  // An XRECORD's data: groups as the file stores them, each code followed by its value. The
  // values must fill the stated bytes exactly, or the record is kept raw.
  bool XRecord(DwgBits& b) {
    // The contents are copied out first, so the values are read as whole bytes with their own end,
    // apart from the object's bit cursor.
    uint32_t n = static_cast<uint32_t>(b.BL());
    if (uint64_t{n} * 8 > b.Remaining()) return false;
    std::vector<uint8_t> data(n);
    for (uint8_t& c : data) c = b.RC();
    size_t at = 0;
    // Hands out the next k bytes, or null without moving when fewer are left. The position does
    // not pass n, so the subtraction cannot wrap.
    auto take = [&](size_t k) {
      if (k > n - at) return static_cast<const uint8_t*>(nullptr);
      const uint8_t* p = data.data() + at;
      at += k;
      return p;
    };
    auto le = [](const uint8_t* p, int k) {
      uint64_t v = 0;
      for (int i = k - 1; i >= 0; --i) v = (v << 8) | p[i];
      return v;
    };
    while (at < n) {
      const uint8_t* c = take(2);
      if (!c) return false;
      // Codes are signed 16-bit numbers, so 0xFFFF is read as -1.
      int code = static_cast<int16_t>(le(c, 2));
      const uint8_t* v = nullptr;
      // The storage form depends on the code's range. The special ranges are tested before
      // TypeOfCode is asked, which knows only text, integer, real and the like.
      if ((code >= 310 && code <= 319) || code == 1004) {
        const uint8_t* len = take(1);
        if (!len || !(v = take(*len))) return false;
        Binary(code, v, *len);
      } else if ((code >= 320 && code <= 369) || (code >= 390 && code <= 399) ||
                 (code >= 160 && code <= 169)) {
        if (!(v = take(8))) return false;
        if (code >= 160 && code <= 169) I(code, static_cast<int64_t>(le(v, 8)));
        else Hex(code, le(v, 8));
      } else if (code >= 10 && code <= 18) {
        // A point is stored as three doubles under its first code, and P spreads it over the three
        // codes DXF uses.
        if (!(v = take(24))) return false;
        double xyz[3];
        std::memcpy(xyz, v, 24);
        P(code, DwgPoint{xyz[0], xyz[1], xyz[2]});
      } else if (TypeOfCode(code) == GroupType::kReal) {
        if (!(v = take(8))) return false;
        double d;
        std::memcpy(&d, v, 8);
        R(code, d);
      } else if (TypeOfCode(code) == GroupType::kInteger) {
        // The width follows from the code: 290 has one byte, 90 has four and 70 has two. A wrong
        // width would misplace the groups after it.
        int width = (code >= 280 && code <= 299) ? 1
                    : ((code >= 90 && code <= 99) || (code >= 420 && code <= 429) ||
                       (code >= 440 && code <= 449) || code == 1071) ? 4 : 2;
        if (!(v = take(width))) return false;
        uint64_t u = le(v, width);
        int64_t x = width == 1 ? static_cast<int8_t>(u) : width == 2 ? static_cast<int16_t>(u)
                                                                     : static_cast<int32_t>(u);
        // Codes 280 to 289 are unsigned, so 0xFF stays 255. The other integers keep their sign.
        I(code, width == 1 && code >= 280 && code <= 289 ? static_cast<int64_t>(u) : x);
      } else {
        // A text: its length, a code page byte, its bytes.
        const uint8_t* len = take(3);
        if (!len) return false;
        size_t k = le(len, 2);
        if (!(v = take(k))) return false;
        Text(code, std::string_view(reinterpret_cast<const char*>(v), k));
      }
    }
    if (r2000()) I(280, b.BS());
    return true;
  }

  void Layout(DwgBits& b, DwgBits& h) {
    // The markers divide the two halves, which use some of the same codes for different things,
    // such as 1 and 70.
    Text(100, "AcDbPlotSettings");
    Text(1, b.TV());
    Text(2, b.TV());
    I(70, b.BS());
    for (int i = 0; i < 6; ++i) R(40 + i, b.BD());
    Text(4, b.TV());
    P(46, BD2(b), false);
    I(72, b.BS());
    I(73, b.BS());
    I(74, b.BS());
    P(48, BD2(b), false);
    P(140, BD2(b), false);
    Text(6, b.TV());
    R(142, b.BD());
    R(143, b.BD());
    Text(7, b.TV());
    I(75, b.BS());
    R(147, b.BD());
    P(148, BD2(b), false);
    Text(100, "AcDbLayout");
    Text(1, b.TV());
    I(71, b.BS());
    I(70, b.BS());
    P(13, b.BD3());
    P(10, b.RD2(), false);
    P(11, b.RD2(), false);
    P(12, b.BD3());
    P(16, b.BD3());
    P(17, b.BD3());
    R(146, b.BD());
    I(76, b.BS());
    P(14, b.BD3());
    P(15, b.BD3());
    Hex(330, h.H().value);
    Hex(331, h.H().value);
  }

  // Reads in separate statements, so x surely comes before y.
  static DwgPoint BD2(DwgBits& b) {
    DwgPoint p;
    p.x = b.BD();
    p.y = b.BD();
    return p;
  }

  // ---- assembly in the order of a DXF file
  std::string NameOfHandle(uint64_t h) const {
    // An empty text stands both for a missing object and for one without a name. Callers put in
    // their own default, such as 0 for a layer.
    const Object* o = Find(h);
    return o ? o->name : std::string();
  }
  // Gives null for an unknown handle. The pointer leads into objects_, so it may be used once that
  // list has stopped growing, as in Assemble.
  const Object* Find(uint64_t h) const {
    auto it = index_.find(h);
    return it == index_.end() ? nullptr : &objects_[it->second];
  }
  // Moves a range of the pool into the drawing and turns the notes left by NameOf into names. Text
  // bytes need no copy, because they already lie in the drawing's arena.
  void CopyPool(uint32_t first, uint32_t count) {
    for (uint32_t i = first; i < first + count; ++i) {
      Group g = pool_[i];
      if (g.type == GroupType::kText && g.size == kNameRef) {
        const Object* o = Find(g.offset);
        std::string name = o ? o->name : "";
        if (name.empty() && g.code == 6) continue;  // no linetype named: by layer
        // A text style that cannot be found becomes STANDARD, while other unresolved names are
        // written empty.
        Text(g.code, name.empty() && g.code == 7 ? "STANDARD" : name);
        continue;
      }
      d_.groups.push_back(g);
    }
  }

  void Head(const Object& o, std::string_view kind) {
    Text(0, kind);
    Hex(5, o.handle);
    if (o.xdictionary) {
      Text(102, "{ACAD_XDICTIONARY");
      Hex(360, o.xdictionary);
      Text(102, "}");
    }
    // An entity in model or paper space stores no owner, so the handle of the space's block is
    // used. This needs model_ and paper_ to be known.
    Hex(330, o.entity ? SpaceKey(o) : o.owner);
  }

  void EmitObject(const Object& o, bool paper = false) {
    Head(o, o.kind);
    // Values equal to the DXF default are left out: by layer for colour, linetype and weight, a
    // scale of 1, and visible. The layer is written in any case, with 0 when it has no name.
    if (o.entity) {
      if (paper) I(67, 1);
      std::string layer = NameOfHandle(o.layer);
      Text(8, layer.empty() ? "0" : layer);
      if (o.ltype_flags == 1) Text(6, "ByBlock");
      else if (o.ltype_flags == 2) Text(6, "Continuous");
      else if (o.ltype_flags == 3 && !NameOfHandle(o.ltype).empty()) Text(6, NameOfHandle(o.ltype));
      if (o.colour != 256) I(62, o.colour);
      if (r2000() && o.line_weight != 29) {
        I(370, LineWeight(o.line_weight));
      }
      if (o.ltype_scale != 1) R(48, o.ltype_scale);
      if (o.invisible & 1) I(60, 1);
    }
    CopyPool(o.first, o.count);
    // After the kind's own groups, which for a kind kept whole are its bytes in 310 chunks too.
    CopyPool(o.graphics_first, o.graphics_count);
    // Extended data closes the object, after its kind's groups and graphics.
    CopyPool(o.eed_first, o.eed_count);
  }

  // The entities of a block or owner, in the order of their links from the first to the last,
  // then any others it owns in handle order (a broken or missing link loses none).
  std::vector<size_t> Owned(const Object& owner, uint64_t key) {
    // Marks what it returns in seen_. An entity therefore comes out once, even if two owners claim
    // it or its links run into another chain.
    std::vector<size_t> out;
    auto listed = by_key_.find(key);
    if (listed == by_key_.end()) return out;
    // BLOCK, ENDBLK and SEQEND are left out because the code that writes their owner writes them
    // too.
    auto belongs = [&](size_t i) {
      const Object& e = objects_[i];
      return e.entity && !seen_[i] && SpaceKey(e) == key && e.type != kBlock && e.type != kEndblk &&
             e.type != kSeqend;
    };
    uint64_t at = owner.first_child;
    // The number of steps is held to the number of entities the owner has, so links that run in a
    // circle come to an end.
    for (size_t steps = 0; at && steps < listed->second.size(); ++steps) {
      auto it = index_.find(at);
      // A link that leads nowhere, to an entity already taken or to another owner's ends the walk.
      // The loop below then picks up the rest.
      if (it == index_.end() || !belongs(it->second)) break;
      seen_[it->second] = true;
      out.push_back(it->second);
      const Object& e = objects_[it->second];
      if (at == owner.last_child) break;
      // Without stored links the chain runs through neighbouring handles: after 2A comes 2B.
      at = e.links ? e.next : at + 1;
    }
    for (size_t i : listed->second)
      if (belongs(i)) {
        seen_[i] = true;
        out.push_back(i);
      }
    return out;
  }
  uint64_t SpaceKey(const Object& e) const {
    // Gives one handle under which an entity is grouped, whether it lies in a space, a block, a
    // polyline or an insert. The results are right only after Assemble has found the two spaces.
    if (e.entmode == 2) return model_;
    if (e.entmode == 1) return paper_;
    return e.owner;
  }

  void EmitEntity(size_t i, bool paper) {
    const Object& e = objects_[i];
    EmitObject(e, paper);
    if (!e.has_children) return;
    // Vertices and attributes name their owner by handle, so they are found under the handle of
    // this entity. They are written directly and are not searched for children of their own.
    for (size_t c : Owned(e, e.handle)) EmitObject(objects_[c], paper);
    const Object* end = Find(e.seqend);
    // The stored SEQEND is used when there is one, and marked so that it does not turn up again
    // among the objects. Otherwise one is made up, so that the sequence is closed in either case.
    if (end && end->type == kSeqend) {
      Placed(end->handle);
      EmitObject(*end, paper);
    } else {
      EmitSeqend(e, paper);
    }
  }
  // Marks an object as written elsewhere, which keeps it out of the OBJECTS section.
  void Placed(uint64_t handle) {
    auto it = index_.find(handle);
    if (it != index_.end()) seen_[it->second] = true;
  }
  void EmitSeqend(const Object& owner, bool paper) {
    Text(0, "SEQEND");
    Hex(330, owner.handle);
    if (paper) I(67, 1);
    // It has no object of its own to take a layer from, so it takes the owner's.
    std::string layer = NameOfHandle(owner.layer);
    Text(8, layer.empty() ? "0" : layer);
  }

  void Assemble() {
    out_ = &d_.groups;
    seen_.assign(objects_.size(), false);
    // The BLOCK entity names its block as the file's lookups know it: where the header holds a
    // name used twice (the second paper space), the entity holds the one it is known by.
    for (Object& o : objects_) {
      const Object* begin = o.type == kBlockHeader ? Find(o.begin) : nullptr;
      // A raw BLOCK has file bytes in its first group and no name, so it is passed over.
      if (!begin || begin->type != kBlock || begin->raw || begin->count == 0) continue;
      const Group& g = pool_[begin->first];
      if (g.code != 2 || g.size == kNameRef || g.size == 0 || o.raw || o.count == 0) continue;
      o.name = std::string(d_.Bytes(g));
      // The object's name and its group are changed together. Lookups by handle and the written
      // table entry would otherwise disagree.
      pool_[o.first] = g;  // the table entry's own name group
    }
    for (const Object& o : objects_)
      if (o.type == kBlockHeader) {
        // A drawing that names a space twice keeps the first, as lookups by name find it.
        if (!model_ && ::strcasecmp(o.name.c_str(), "*Model_Space") == 0) model_ = o.handle;
        else if (!paper_ && ::strcasecmp(o.name.c_str(), "*Paper_Space") == 0) paper_ = o.handle;
      }
    // Each owner's entities in handle order, for the ones its links do not reach.
    for (size_t i = 0; i < objects_.size(); ++i)
      if (objects_[i].entity) by_key_[SpaceKey(objects_[i])].push_back(i);
    // Room for the pooled groups and about twelve more for each object's head and common data, so
    // that the list seldom has to move.
    d_.groups.reserve(pool_.size() + objects_.size() * 12 + 64);
    Text(0, "SECTION");
    Text(2, "HEADER");
    Text(9, "$ACADVER");
    Text(1, acadver_);
    Text(9, "$DWGCODEPAGE");
    Text(3, DwgCodePageName(code_page_));
    Text(9, "$HANDSEED");
    Hex(5, handle_seed_);
    Text(9, "$CLAYER");
    std::string clayer = NameOfHandle(clayer_);
    Text(8, clayer.empty() ? "0" : clayer);
    // Variables come out in the order in which they were read.
    for (const Var& v : vars_) {
      Text(9, v.name);
      // Points are told by their flag. The others go by the type of their code, which is why a
      // variable must have been stored with a code that suits its value.
      if (v.point) {
        R(10, v.p.x);
        R(20, v.p.y);
        if (!v.two) R(30, v.p.z);
      } else if (TypeOfCode(v.code) == GroupType::kText) {
        Text(v.code, v.text);
      } else if (TypeOfCode(v.code) == GroupType::kReal) {
        R(v.code, v.real);
      } else {
        I(v.code, v.integer);
      }
    }
    Text(0, "ENDSEC");

    Text(0, "SECTION");
    Text(2, "CLASSES");
    for (const DwgClass& c : classes_) {
      Text(0, "CLASS");
      Text(1, c.dxf_name);
      Text(2, c.cpp_name);
      Text(3, c.app);
      I(90, c.proxy_flags);
      I(280, c.zombie);
      I(281, c.item_class == 0x1F2);
    }
    Text(0, "ENDSEC");

    Text(0, "SECTION");
    Text(2, "TABLES");
    for (const TableKind& t : kTables) {
      const Object* control = nullptr;
      // The first control found lends its handle. Without one the table is still written, just
      // without handle and owner.
      for (const Object& o : objects_)
        if (o.type == t.control) {
          control = &o;
          break;
        }
      if (control) Placed(control->handle);
      Text(0, "TABLE");
      Text(2, t.name);
      if (control) {
        Hex(5, control->handle);
        Hex(330, 0);
      }
      // Counted from the objects that were read and not taken from the control, so the number
      // agrees with the entries that follow.
      int64_t count = 0;
      for (const Object& o : objects_) count += o.type == t.entry;
      I(70, count);
      for (const Object& o : objects_)
        if (o.type == t.entry) EmitObject(o);
      Text(0, "ENDTAB");
    }
    Text(0, "ENDSEC");

    Text(0, "SECTION");
    Text(2, "BLOCKS");
    for (const Object& b : objects_) {
      if (b.type != kBlockHeader) continue;
      const Object* begin = Find(b.begin);
      if (begin && begin->type == kBlock) Placed(begin->handle);
      // The BLOCK's own handle is used where the entity was read, and the header's stands in where
      // it was not.
      Head(begin && begin->type == kBlock ? *begin : b, "BLOCK");
      std::string layer = begin ? NameOfHandle(begin->layer) : "";
      Text(8, layer.empty() ? "0" : layer);
      Text(2, b.name);
      I(70, b.block_flags);
      R(10, b.base.x);
      R(20, b.base.y);
      R(30, b.base.z);
      Text(3, b.name);
      Text(1, b.xref_path);
      // The two spaces appear here as empty blocks, because their entities belong in the ENTITIES
      // section.
      bool space = b.handle == model_ || b.handle == paper_;
      if (!space)
        for (size_t i : Owned(b, b.handle)) EmitEntity(i, false);
      const Object* end = Find(b.end);
      if (end) Placed(end->handle);
      Text(0, "ENDBLK");
      // The ENDBLK is written even when the file has none, then without a handle.
      if (end) Hex(5, end->handle);
      Hex(330, b.handle);
      Text(8, layer.empty() ? "0" : layer);
    }
    Text(0, "ENDSEC");

    Text(0, "SECTION");
    Text(2, "ENTITIES");
    // Model space comes first. A space that was not found has handle 0, and when no object answers
    // to it, it is skipped.
    for (uint64_t space : {model_, paper_}) {
      const Object* b = Find(space);
      if (!b) continue;
      for (size_t i : Owned(*b, space)) EmitEntity(i, space == paper_);
    }
    Text(0, "ENDSEC");

    Text(0, "SECTION");
    Text(2, "OBJECTS");
    // Runs last, because it takes what no earlier section has marked in seen_. Table entries and
    // block headers are written without a mark and are therefore told by type.
    for (size_t i = 0; i < objects_.size(); ++i) {
      const Object& o = objects_[i];
      // A second control of a table, or an entity no block owns, has no place of its own: it is
      // kept here rather than lost.
      if (o.type == kBlockHeader || IsTableEntry(o.type) || seen_[i]) continue;
      EmitObject(o);
    }
    Text(0, "ENDSEC");
    Text(0, "EOF");
    // The drawing no longer needs the pool, and the memory is given back at once.
    pool_.clear();
    pool_.shrink_to_fit();
  }
  static bool IsTableEntry(int type) {
    for (const TableKind& t : kTables)
      if (type == t.entry) return true;
    return false;
  }

  // A section's number with its place and size in the file, as FileHeader found them. They are
  // untested until Locate is asked.
  struct Locator {
    uint8_t number;
    uint32_t seeker, size;
  };
  struct Var {
    // Just a pointer, which is enough because the names are string literals in this code.
    const char* name;
    int code;
    // Of this field and the real and text ones, the one that counts is told by the code.
    int64_t integer;
    double real;
    DwgPoint p;
    // Leaves out the third coordinate.
    bool two;
    bool point;
    std::string text;
  };

  const uint8_t* p_;
  size_t size_;
  Drawing& d_;
  KitStatus& status_;
  // Goes down with each object read, and an object larger than what is left is refused.
  uint64_t object_budget_;  // object bytes still to be read
  std::string acadver_;
  int version_ = kVersionR2000;
  int code_page_ = 30;
  std::vector<Locator> locators_;
  std::vector<Var> vars_;
  uint64_t handle_seed_ = 0, clayer_ = 0;
  std::vector<DwgClass> classes_;
  // Handle and file position, sorted by handle and without repeats once ObjectMap is done.
  std::vector<std::pair<uint64_t, size_t>> map_;
  std::vector<Group> pool_;
  // Where the group helpers add their groups. It points to this Reader's own pool until Assemble
  // turns it to the drawing, so a copied Reader would write into the pool of the first.
  std::vector<Group>* out_ = &pool_;
  std::vector<Object> objects_;
  // The position of an object in objects_ by its handle.
  std::unordered_map<uint64_t, size_t> index_;
  // Runs parallel to objects_ and is set up in Assemble.
  std::vector<bool> seen_;
  // Positions of entities by their SpaceKey, in handle order.
  std::unordered_map<uint64_t, std::vector<size_t>> by_key_;
  // Handles of the two spaces' block headers, 0 until Assemble finds them by name.
  uint64_t model_ = 0, paper_ = 0;
  int viewports_ = 0;
};

}  // namespace

bool IsReadableDwg(const uint8_t* data, size_t size) {
  // Six bytes hold the version text, so anything shorter cannot be named a drawing.
  if (size < 6) return false;
  std::string_view v(reinterpret_cast<const char*>(data), 6);
  return v == "AC1012" || v == "AC1014" || v == "AC1015" || IsLegacyDwg(data, size);
}

// Clears the drawing and status before it starts and leaves the drawing empty if the read fails,
// so a caller does not see half a drawing. Both pointers are written through without a test and
// must not be null.
bool ReadDwg(const uint8_t* data, size_t size, Drawing* drawing, KitStatus* status) {
  // The releases before AC1012 stored drawings in another form altogether.
  if (IsLegacyDwg(data, size)) return ReadLegacyDwg(data, size, drawing, status);
  *drawing = Drawing();
  *status = KitStatus();
  bool ok = false;
  if (!IsReadableDwg(data, size)) {
    *status = {size >= 6 ? kKitVersionNotSupported : kKitNotADrawing, 0,
               std::string(reinterpret_cast<const char*>(data), std::min<size_t>(size, 6))};
  } else {
    // The Reader lives for this one statement, and its remaining lists are freed with it.
    ok = Reader(data, size, drawing, status).Read();
  }
  if (ok) {
    drawing->kind = kKindDwg;
    // The lists were reserved by estimate, and the drawing is likely to live on, so the spare room
    // is given back.
    drawing->groups.shrink_to_fit();
    drawing->records.shrink_to_fit();
    drawing->arena.shrink_to_fit();
  } else {
    *drawing = Drawing();
    // The status is also stored as the kit's last error. The legacy path has returned before this
    // point and does not come here.
    SetKitLastError(*status);
  }
  return ok;
}

}  // namespace platform::dwgkit

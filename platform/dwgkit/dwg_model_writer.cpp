// The DWG writer for a drawing without an AC1015 base: every table, block, entity and object
// encoded from the model (dwg_writer.h says what goes out).
#include "platform/dwgkit/dwg_model_writer.h"

#include "platform/dwgkit/code_page.h"

#include "platform/dwgkit/dwg_entity_encoder.h"

namespace platform::dwgkit::dwg_encoding {
namespace {

// Fixed object types of the objects the model writer makes.
enum : int {
  // Types below 500 are fixed by the format. Kinds that come from the drawing's class list take
  // their number from Encoder::ClassNumber instead, as ObjectType does for IMAGEDEF.
  kTypeBlockEntity = 4, kTypeEndblkEntity = 5, kTypeDictionaryObject = 42, kTypeBlockControl = 48,
  kTypeBlockHeader = 49, kTypeLayerControl = 50, kTypeLayer = 51, kTypeStyleControl = 52, kTypeStyle = 53,
  kTypeLtypeControl = 56, kTypeLtype = 57, kTypeViewControl = 60, kTypeUcsControl = 62,
  kTypeVportControl = 64, kTypeAppidControl = 66, kTypeAppid = 67, kTypeDimstyleControl = 68,
  kTypeVpEntHdrControl = 70, kTypeView = 61, kTypeUcs = 63, kTypeVport = 65, kTypeDimstyle = 69,
};

// Encodes a whole drawing in memory. PlanObjects, Tables, Blocks, DimStyles and Objects run in
// that order and add finished records to objects_ as pairs of handle and bytes. Write then sorts
// them, lays out the sections and fills in offsets and checksums last. The encoder enc_ carries
// names from one stage to the next: a stage calls Define for what it makes and later stages look
// it up with Named. Nothing resets this state, so one instance serves one Write.
class ModelWriter {
 public:
  ModelWriter(const Drawing& d, const BaseFile& classes) : d_(d), enc_(d, classes) {
    // New handles start above the highest one in the records and not below the drawing's seed, so
    // Fresh cannot hand out one already in use. With records up to 2F and a seed of 100 (hex) the
    // first new handle is 100; with a seed of 20 it is 30.
    for (const Record& r : d.records) next_ = std::max<uint64_t>(next_, r.handle + 1);
    next_ = std::max<uint64_t>(next_, d.handle_seed);
  }

  // On failure the result is false and out is untouched, because the bytes are built in a local
  // string that is moved out at the very end.
  bool Write(std::string* out, KitStatus* status) {
    // Comes first because it hands the encoder its set of known handles and finds the root
    // dictionary, both needed before any entity or object is encoded.
    PlanObjects();
    // Tables defines the layer, linetype, text style and dimension style names, and layer 0, that
    // Blocks looks up while it encodes entities. It also fills control_, which owns the block
    // headers.
    if (!Tables(status) || !Blocks(status)) return false;
    // Has to wait for Blocks: ArrowBlock resolves arrow names through the BLOCK_RECORD names that
    // Blocks defines.
    DimStyles();
    {
      std::string why;
      // Follows Blocks because a LAYOUT checks its block record against headers_ and
      // header_of_layout_, which Blocks fills.
      if (!Objects(&why)) return Fail(status, kKitCannotEncode, why);
    }
    // The sort is stable so that, of records with one handle, the one added first stays in front
    // and survives the erase below. Added as 20 A, 10 B, 20 C they sort to 10 B, 20 A, 20 C, and C
    // is dropped. A plain sort could keep either one.
    std::stable_sort(objects_.begin(), objects_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // One object a handle: a table entry of a DXF file that shares an object's keeps its place.
    objects_.erase(std::unique(objects_.begin(), objects_.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                   objects_.end());
    // The fixed file header is 88 bytes: 25 of leading fields, five section records of 9 bytes, a
    // 2-byte checksum and a 16-byte end sentinel. It is reserved now and patched in place, since
    // the section offsets are not known until the rest has been appended.
    std::string s(0x19 + 5 * 9 + 18, '\0');
    std::memcpy(s.data(), "AC1015", 6);
    s[0x0B] = 0x0F;  // maintenance release
    s[0x0C] = 0x01;
    s[0x11] = 0x19;
    // The model holds texts as bytes in the drawing's code page: the file names that page.
    const uint16_t code_page = DwgCodePageNumber(d_.code_page);
    // The page number is stored low byte first, so 30 goes out as 1E 00.
    s[0x13] = static_cast<char>(code_page & 0xFF);
    s[0x14] = static_cast<char>(code_page >> 8);
    // The count of section records, which has to agree with the five that the loop near the end
    // fills in and with the room reserved above.
    PutLe32(s, 0x15, 5);
    // An empty preview.
    PutLe32(s, 0x0D, static_cast<uint32_t>(s.size()));
    // The offset just stored is 88, the size of the string before anything is appended. The
    // preview holds a size of 1 and one zero byte between two 16-byte sentinels, 37 bytes in all,
    // so the header variables start at offset 125.
    s.append(reinterpret_cast<const char*>(kPreviewBegin), 16);
    AppendLe32(s, 1);
    s.push_back('\0');
    s.append(reinterpret_cast<const char*>(kPreviewEnd), 16);
    const size_t vars_at = s.size();
    // Header writes next_ as the handle seed and names the controls, the two spaces and the root
    // dictionary, so it runs once all of those are settled. No handle may be taken with Fresh
    // after this point, or the seed would be too low.
    Framed(&s, kVariablesBegin, kVariablesEnd, Header());
    const size_t classes_at = s.size();
    Framed(&s, kClassesBegin, kClassesEnd, Classes());
    std::vector<std::pair<uint64_t, size_t>> map;
    // The map pairs a handle with the absolute file offset of its record. The offset is taken
    // before the bytes are appended, and objects_ is already in ascending handle order, so the map
    // is too.
    for (const auto& [h, bytes] : objects_) {
      map.emplace_back(h, s.size());
      s += bytes;
    }
    const size_t map_at = s.size();
    WriteObjectMap(&s, map);
    const size_t map_size = s.size() - map_at;
    // The second header, then the measurement.
    const size_t second_at = s.size();
    struct Where { uint8_t number; size_t at, size; };
    // The sizes include the sentinels around each section. The class section ends where the first
    // object starts; the test for an empty map keeps map[0] from being read when there is none.
    const Where where[] = {{0, vars_at, classes_at - vars_at}, {1, classes_at, map.empty() ? 0 : map[0].second - classes_at},
                           {2, map_at, map_size}, {3, 0, 0}, {4, 0, 0}};
    {
      DwgBitWriter w;
      // The second header begins with its own file offset, so second_at is taken before any of its
      // bytes are appended.
      w.BL(static_cast<int32_t>(second_at));
      for (int i = 0; i < 6; ++i) w.RC(static_cast<uint8_t>("AC1015"[i]));
      for (int i = 0; i < 5; ++i) w.RC(0);
      w.RC(0x0F);
      w.RC(0x01);
      w.BS(0x19);
      w.RS(code_page);
      w.BS(5);
      for (const Where& x : where) {
        w.RC(x.number);
        w.BL(static_cast<int32_t>(x.at));
        w.BL(static_cast<int32_t>(x.size));
      }
      // The handle seed, the ten controls in the order of kControls, the root dictionary and two
      // empty places. The position in this list is written with each handle as its number, so the
      // order is part of the format.
      const uint64_t roots[14] = {next_, control_[0], control_[1], control_[2], control_[3], control_[4], control_[5],
                                  control_[6], control_[7], control_[8], control_[9], root_, 0, 0};
      w.BS(14);
      for (int i = 0; i < 14; ++i) {
        std::vector<uint8_t> v;
        // Splits a handle into as few bytes as it needs, highest first: 1A2 (hex) gives a count of
        // 2 and the bytes 01 A2. A handle of 0 gives a count of 0 and no bytes.
        for (uint64_t x = roots[i]; x; x >>= 8) v.insert(v.begin(), static_cast<uint8_t>(x & 0xFF));
        w.RC(static_cast<uint8_t>(v.size()));
        w.RC(static_cast<uint8_t>(i));
        for (uint8_t c : v) w.RC(c);
      }
      s.append(reinterpret_cast<const char*>(kSecondHeaderBegin), 16);
      const size_t size_at = s.size();
      // Unlike the size in Framed, this one counts itself (4), the stream, the checksum (2) and
      // the eight zero bytes after it. A stream of 200 bytes gives 214.
      AppendLe32(s, static_cast<uint32_t>(4 + w.bytes().size() + 2 + 8));
      s += w.bytes();
      // Covers the size field and the stream, so it is computed before the padding and the end
      // sentinel are added.
      AppendLe16(s, Crc(s, size_at, s.size() - size_at, kSectionSeed));
      s.append(8, '\0');
      s.append(reinterpret_cast<const char*>(kSecondHeaderEnd), 16);
    }
    const size_t measurement_at = s.size();
    AppendLe16(s, 0);
    // Any nonzero $MEASUREMENT is written as 1. With the zero word before it the section is 4
    // bytes, the size given for record 4 below.
    AppendLe16(s, static_cast<uint16_t>(HeaderInteger(d_, "$MEASUREMENT", 0) ? 1 : 0));
    for (int i = 0; i < 5; ++i) {
      size_t at = where[i].at, size = where[i].size;
      // The measurement is the last thing written and its offset was unknown when the list was
      // made, so record 4 is completed here.
      if (i == 4) at = measurement_at, size = 4;
      s[0x19 + i * 9] = static_cast<char>(i);
      // A record is its number in one byte, then offset and size in four bytes each. Record 2, the
      // object map, therefore sits at 25 + 18 = 43.
      PutLe32(s, 0x19 + i * 9 + 1, static_cast<uint32_t>(at));
      PutLe32(s, 0x19 + i * 9 + 5, static_cast<uint32_t>(size));
    }
    const size_t crc_at = 0x19 + 5 * 9;
    // Taken after the loop above because it covers the first 70 bytes, section records included.
    // The two checksum bytes follow at 70 and the sentinel fills 72 to 87.
    const uint16_t crc = Crc(s, 0, crc_at, 0) ^ 0x3CC4;
    s[crc_at] = static_cast<char>(crc & 0xFF);
    s[crc_at + 1] = static_cast<char>(crc >> 8);
    std::memcpy(s.data() + crc_at + 2, kFileHeaderEnd, 16);
    *out = std::move(s);
    return true;
  }

 private:
  // The order gives control_ its indices, which are used as plain numbers through the class: 0
  // block records, 1 layers, 2 text styles, 3 linetypes and so on. Header and the second header
  // write the handles in this order as well, so entries cannot be moved. The empty last name
  // stands for a control that has no table in the model.
  static constexpr const char* kControls[10] = {"BLOCK_RECORD", "LAYER", "STYLE", "LTYPE", "VIEW",
                                                "UCS", "VPORT", "APPID", "DIMSTYLE", ""};

  uint64_t Fresh() { return next_++; }
  static std::string Upper(std::string_view v) { return Encoder::Upper(v); }
  Fields F(const Record& r) const { return Fields{d_, r}; }

  // Writes a section as begin sentinel, size, stream, checksum and end sentinel. The size counts
  // the stream alone, while the checksum also covers the size field.
  static void Framed(std::string* s, const uint8_t* begin, const uint8_t* end, const DwgBitWriter& w) {
    s->append(reinterpret_cast<const char*>(begin), 16);
    const size_t size_at = s->size();
    AppendLe32(*s, static_cast<uint32_t>(w.bytes().size()));
    *s += w.bytes();
    AppendLe16(*s, Crc(*s, size_at, s->size() - size_at, kSectionSeed));
    s->append(reinterpret_cast<const char*>(end), 16);
  }


  // Joins an object's data stream b and handle stream h into one finished record. The order of
  // calls matters when two records share a handle: Write keeps the one added first.
  void Add(int type, uint64_t handle, const DwgBitWriter& b, const DwgBitWriter& h) {
    std::string bytes;
    Encoder::Finish(type, b, h, &bytes);
    objects_.emplace_back(handle, std::move(bytes));
  }
  // An object's own handle, no extended data, its reactors and its owner.
  static void Head(DwgBitWriter* b, DwgBitWriter* h, uint64_t handle, uint64_t owner) {
    // Data and handles grow in two separate streams, so the order of calls matters within each
    // stream but not between them. The two zeros in the data end the extended data and give a
    // reactor count of 0, which is why no reactor handle stands between the owner and the empty
    // extension dictionary.
    b->H(0, handle);
    b->BS(0);
    b->BL(0);
    h->H(4, owner);
    h->H(3, 0);
  }
  // Bits 64 and 16 of the DXF 70 flags go out as single bits around an external reference index of
  // 0. Flags of 80 set both; 0 clears both.
  static void EntryName(DwgBitWriter* b, std::string_view name, int flags) {
    b->TV(name);
    b->B(flags & 64);
    b->BS(0);
    b->B(flags & 16);
  }

  // The tables: controls and the entries the format's readers take (layers, linetypes, text
  // styles, applications); views, UCSs, viewports and dimension styles are not written.
  bool Tables(KitStatus*) {
    for (int i = 0; i < 10; ++i) {
      const Table* t = *kControls[i] ? d_.FindTable(kControls[i]) : nullptr;
      // A table of the drawing keeps its record's handle for the control. A missing table, or one
      // the kit added itself, takes a new handle. This is done for the ten controls at once
      // because every entry below names its control as owner.
      control_[i] = t && !(d_.records[t->record].flags & kAddedByKit) ? d_.records[t->record].handle : Fresh();
    }
    // The entries of a table in table order without the purged ones. A table the drawing lacks
    // gives an empty list, so the callers need no check of their own.
    auto entries = [&](const char* table) {
      std::vector<const Record*> out;
      if (const Table* t = d_.FindTable(table))
        for (uint32_t e : t->entries)
          if (!(d_.records[e].flags & kPurged)) out.push_back(&d_.records[e]);
      return out;
    };
    // Linetypes, the three every drawing names first.
    std::vector<std::pair<uint64_t, std::string>> ltypes;  // handle, upper name
    // All names are defined before the first linetype is encoded, and the handles are kept with
    // their upper-case names so that ByBlock and ByLayer can be told apart when the control is
    // written.
    for (const Record* r : entries("LTYPE")) {
      ltypes.emplace_back(r->handle, Upper(F(*r).Text(2)));
      enc_.Define("LTYPE", ltypes.back().second, r->handle);
    }
    // Entities, layers and header variables refer to these three by name, so a drawing that lacks
    // one gets it here, with no dashes.
    for (const char* name : {"BYBLOCK", "BYLAYER", "CONTINUOUS"})
      if (!enc_.Named("LTYPE", name)) {
        const uint64_t h = Fresh();
        enc_.Define("LTYPE", name, h);
        DwgBitWriter b, w;
        Head(&b, &w, h, control_[3]);
        // The third letter separates the two names that start with B: B in BYBLOCK, L in BYLAYER.
        EntryName(&b, name[0] == 'B' ? (name[2] == 'B' ? "ByBlock" : "ByLayer") : "Continuous", 0);
        b.TV(name[0] == 'C' ? "Solid line" : "");
        b.BD(0);
        b.RC('A');
        b.RC(0);
        // The 256-byte text area is written even for a linetype without dashes; Ltype writes one
        // of the same size.
        for (int k = 0; k < 256; ++k) b.RC(0);
        w.H(5, 0);
        Add(kTypeLtype, h, b, w);
      }
    for (const Record* r : entries("LTYPE")) Ltype(*r);
    // Layers, layer 0 first among equals.
    std::vector<uint64_t> layers;
    for (const Record* r : entries("LAYER")) {
      enc_.Define("LAYER", Upper(F(*r).Text(2)), r->handle);
      layers.push_back(r->handle);
    }
    // Layer 0 has to exist whatever the table holds: the BLOCK and ENDBLK entities written in
    // Blocks name it. It is made with colour 7, the default line weight (-3) and a continuous
    // line.
    if (!enc_.Named("LAYER", "0")) {
      const uint64_t h = Fresh();
      enc_.Define("LAYER", "0", h);
      layers.push_back(h);
      Layer(h, "0", 0, 7, -3, "CONTINUOUS");
    }
    // A DXF file may name layers its table does not hold; they are made, as readers make them.
    for (const Block& b : d_.blocks)
      for (uint32_t e : b.entities) {
        std::string_view name = F(d_.records[e]).Text(8);
        // Defining the name inside the loop makes each missing layer once: of three entities on an
        // unlisted Walls the first creates it and the other two find it. The comparison ignores
        // case, and the layer keeps the spelling of the entity met first.
        if (name.empty() || enc_.Named("LAYER", Upper(name))) continue;
        const uint64_t h = Fresh();
        enc_.Define("LAYER", Upper(name), h);
        layers.push_back(h);
        Layer(h, name, 0, 7, -3, "CONTINUOUS");
      }
    // A second pass, after all layer names are defined. Absent groups give colour 7, default line
    // weight and a plotted layer.
    for (const Record* r : entries("LAYER")) {
      Fields f = F(*r);
      Layer(r->handle, f.Text(2), static_cast<int>(f.Int(70)), static_cast<int>(f.Int(62, 7)),
            static_cast<int>(f.Int(370, -3)), Upper(f.Text(6)), f.Int(290, 1) != 0);
    }
    std::vector<uint64_t> styles;
    for (const Record* r : entries("STYLE")) {
      enc_.Define("STYLE", Upper(F(*r).Text(2)), r->handle);
      styles.push_back(r->handle);
      Style(*r);
    }
    // DimStyle falls back to STANDARD when a style names no usable text style, so one is made if
    // the table has none: free height, width factor 1, font txt.
    if (!enc_.Named("STYLE", "STANDARD")) {
      const uint64_t h = Fresh();
      enc_.Define("STYLE", "STANDARD", h);
      styles.push_back(h);
      DwgBitWriter b, w;
      Head(&b, &w, h, control_[2]);
      EntryName(&b, "Standard", 0);
      b.B(false);
      b.B(false);
      b.BD(0);
      b.BD(1);
      b.BD(0);
      b.RC(0);
      b.BD(2.5);
      b.TV("txt");
      b.TV("");
      w.H(5, 0);
      Add(kTypeStyle, h, b, w);
    }
    std::vector<uint64_t> apps;
    for (const Record* r : entries("APPID")) {
      enc_.Define("APPID", Upper(F(*r).Text(2)), r->handle);
      apps.push_back(r->handle);
      DwgBitWriter b, w;
      Head(&b, &w, r->handle, control_[7]);
      EntryName(&b, F(*r).Text(2), static_cast<int>(F(*r).Int(70)));
      b.RC(0);
      w.H(5, 0);
      Add(kTypeAppid, r->handle, b, w);
    }
    // The controls; the block records' is written with the blocks.
    std::vector<uint64_t> listed;
    for (const auto& [h, name] : ltypes)
      if (name != "BYBLOCK" && name != "BYLAYER") listed.push_back(h);
    if (!std::count(listed.begin(), listed.end(), enc_.Named("LTYPE", "CONTINUOUS")) && ltypes.size() == listed.size()) {
    }
    Control(kTypeLtypeControl, control_[3], listed, {enc_.Named("LTYPE", "BYBLOCK"), enc_.Named("LTYPE", "BYLAYER")});
    Control(kTypeLayerControl, control_[1], layers, {});
    Control(kTypeStyleControl, control_[2], styles, {});
    std::vector<uint64_t> views, ucss, vports;
    // Views, UCSs and viewports go through EntryHead and so carry their extended data and
    // extension dictionary. Layers, linetypes, text styles and applications use Head, which writes
    // neither.
    for (const Record* r : entries("VIEW")) {
      views.push_back(r->handle);
      View(*r);
    }
    for (const Record* r : entries("UCS")) {
      ucss.push_back(r->handle);
      Ucs(*r);
    }
    for (const Record* r : entries("VPORT")) {
      vports.push_back(r->handle);
      Vport(*r);
    }
    // Dimension styles name blocks, which are written next: their entries follow the blocks.
    for (const Record* r : entries("DIMSTYLE")) {
      // The name and handle are defined here so that dimensions encoded in Blocks can refer to the
      // style, while the style itself is encoded later by DimStyles.
      enc_.Define("DIMSTYLE", Upper(F(*r).Text(2)), r->handle);
      dimstyles_.push_back(r);
    }
    if (!enc_.Named("DIMSTYLE", "STANDARD")) {
      // Only the handle is reserved. A nonzero value tells DimStyles to write a Standard style of
      // its own.
      standard_dimstyle_ = Fresh();
      enc_.Define("DIMSTYLE", "STANDARD", standard_dimstyle_);
    }
    Control(kTypeViewControl, control_[4], views, {});
    Control(kTypeUcsControl, control_[5], ucss, {});
    Control(kTypeVportControl, control_[6], vports, {});
    Control(kTypeAppidControl, control_[7], apps, {});
    Control(kTypeVpEntHdrControl, control_[9], {}, {});
    return true;
  }

  // Head of an entry with the record's extended data and extension dictionary.
  void EntryHead(const Record& r, DwgBitWriter* b, DwgBitWriter* h, uint64_t owner) {
    b->H(0, r.handle);
    DwgBitWriter data;
    std::string why;
    // The extended data is encoded into a writer of its own and copied bit by bit when that
    // succeeds, so a failure leaves no partial data in the entry. The entry then goes out without
    // extended data, whereas in Objects the same failure stops the whole write.
    if (enc_.ExtendedData(r, &data, &why)) b->Copy(reinterpret_cast<const uint8_t*>(data.bytes().data()), 0, data.position());
    else b->BS(0);
    b->BL(0);
    h->H(4, owner);
    h->H(3, enc_.XDictionary(r));
  }

  // The four mode bits of a view: DXF's 16 says the front clip is not at the eye, the file's bit
  // that it is.
  static void ViewMode(DwgBitWriter* b, int mode) {
    // The last bit is the inverse of DXF's: a mode of 17 gives 1, 0, 0, 0 and a mode of 0 gives 0,
    // 0, 0, 1.
    b->B(mode & 1);
    b->B(mode & 2);
    b->B(mode & 4);
    b->B(!(mode & 16));
  }
  // Returns the handle unchanged when a UCS that is not purged has it, else 0, so that a view or
  // viewport does not point at a UCS that is not written.
  uint64_t UcsHandle(uint64_t h) const {
    if (const Table* t = d_.FindTable("UCS"))
      for (uint32_t e : t->entries)
        if (d_.records[e].handle == h && !(d_.records[e].flags & kPurged)) return h;
    return 0;
  }
  // A view's or viewport's UCS: origin, axes, elevation and orthographic kind.
  static void UcsFields(const Fields& f, DwgBitWriter* b) {
    b->BD3(f.Point(110));
    b->BD3(f.Point(111, {1, 0, 0}));
    b->BD3(f.Point(112, {0, 1, 0}));
    b->BD(f.Real(146));
    b->BS(static_cast<int16_t>(f.Int(79)));
  }
  // The base UCS (346) goes out before the named one (345). Both start as 0, which is written as
  // no reference.
  void UcsHandles(const Record& r, DwgBitWriter* w) const {
    KitHandle base = 0, named = 0;
    ParseHandle(F(r).Text(346), &base);
    ParseHandle(F(r).Text(345), &named);
    w->H(5, UcsHandle(base));
    w->H(5, UcsHandle(named));
  }

  void View(const Record& r) {
    Fields f = F(r);
    DwgBitWriter b, w;
    EntryHead(r, &b, &w, control_[4]);
    const int flags = static_cast<int>(f.Int(70));
    EntryName(&b, f.Text(2), flags);
    b.BD(f.Real(40));
    b.BD(f.Real(41));
    b.RD2(f.Real(10), f.Real(20));
    b.BD3(f.Point(12));
    b.BD3(f.Point(11, {0, 0, 1}));
    b.BD(f.Real(50) * kRadians);
    b.BD(f.Real(42, 50));
    b.BD(f.Real(43));
    b.BD(f.Real(44));
    ViewMode(&b, static_cast<int>(f.Int(71)));
    b.RC(static_cast<uint8_t>(f.Int(281)));
    b.B(flags & 1);
    // This bit decides about both streams: with it set the UCS fields follow in the data and two
    // handles follow the external reference. The two tests on it have to stay in step.
    const bool ucs = f.Int(72) != 0;
    b.B(ucs);
    if (ucs) UcsFields(f, &b);
    w.H(5, 0);  // external reference
    if (ucs) UcsHandles(r, &w);
    Add(kTypeView, r.handle, b, w);
  }

  void Ucs(const Record& r) {
    Fields f = F(r);
    DwgBitWriter b, w;
    EntryHead(r, &b, &w, control_[5]);
    EntryName(&b, f.Text(2), static_cast<int>(f.Int(70)));
    b.BD3(f.Point(10));
    b.BD3(f.Point(11, {1, 0, 0}));
    b.BD3(f.Point(12, {0, 1, 0}));
    b.BD(f.Real(146));
    b.BS(static_cast<int16_t>(f.Int(79)));
    // The orthographic origins: each 71 kind with the 13 point after it.
    std::vector<std::pair<int, DwgPoint>> origins;
    // Starts at 1 to pass over the group that names the record's kind, and stops at 1000, where
    // extended data begins.
    for (uint32_t i = 1; i < r.count; ++i) {
      const Group& g = d_.GroupOf(r, i);
      if (g.code >= 1000) break;
      // A 71 opens a new origin at zero and the 13, 23 and 33 after it fill in the coordinates. 71
      // = 1, 13 = 5, 23 = 6 gives kind 1 at (5, 6, 0). Coordinates before the first 71 have no
      // origin to belong to and are passed over.
      if (g.code == 71) origins.push_back({static_cast<int>(g.type == GroupType::kInteger ? g.integer : 0), {}});
      else if (!origins.empty() && g.type == GroupType::kReal && (g.code == 13 || g.code == 23 || g.code == 33))
        (g.code == 13 ? origins.back().second.x : g.code == 23 ? origins.back().second.y : origins.back().second.z) = g.real;
    }
    b.BS(static_cast<int16_t>(origins.size()));
    for (const auto& [kind, at] : origins) {
      b.BS(static_cast<int16_t>(kind));
      b.BD3(at);
    }
    w.H(5, 0);  // external reference
    KitHandle base = 0;
    ParseHandle(f.Text(346), &base);
    w.H(5, UcsHandle(base));
    w.H(5, 0);  // named UCS
    Add(kTypeUcs, r.handle, b, w);
  }

  void Vport(const Record& r) {
    Fields f = F(r);
    DwgBitWriter b, w;
    EntryHead(r, &b, &w, control_[6]);
    EntryName(&b, f.Text(2), static_cast<int>(f.Int(70)));
    const double height = f.Real(40, 1);
    const int mode = static_cast<int>(f.Int(71));
    const int icon = static_cast<int>(f.Int(74, 3));
    b.BD(height);
    // A height of 10 and an aspect of 1.5 are stored as 10 and 15. Both default to 1, so a
    // viewport without these groups is square.
    b.BD(height * f.Real(41, 1));  // the file keeps the width, DXF its aspect
    b.RD2(f.Real(12), f.Real(22));
    b.BD3(f.Point(17));
    b.BD3(f.Point(16, {0, 0, 1}));
    b.BD(f.Real(51) * kRadians);
    b.BD(f.Real(42, 50));
    b.BD(f.Real(43));
    b.BD(f.Real(44));
    ViewMode(&b, mode);
    b.RC(static_cast<uint8_t>(f.Int(281)));
    b.RD2(f.Real(10), f.Real(20));
    b.RD2(f.Real(11, 1), f.Real(21, 1));
    b.B(mode & 8);
    b.BS(static_cast<int16_t>(f.Int(72, 1000)));
    b.B(f.Int(73, 1) != 0);
    b.B(icon & 1);
    b.B(icon & 2);
    b.B(f.Int(76) != 0);
    b.RD2(f.Real(15), f.Real(25));
    b.B(f.Int(75) != 0);
    b.B(f.Int(77) != 0);
    b.BS(static_cast<int16_t>(f.Int(78)));
    b.BD(f.Real(50) * kRadians);
    b.RD2(f.Real(13), f.Real(23));
    b.RD2(f.Real(14, 1), f.Real(24, 1));
    b.B(false);
    b.B(f.Int(65, 1) != 0);
    // A viewport carries its UCS fields and both UCS handles without a flag, unlike View, where a
    // bit says whether they follow.
    UcsFields(f, &b);
    w.H(5, 0);  // external reference
    UcsHandles(r, &w);
    Add(kTypeVport, r.handle, b, w);
  }

  // The dimension styles, after the blocks their arrows name, with their control.
  void DimStyles() {
    // The control lists the drawing's styles in table order and then the made Standard, if there
    // is one.
    std::vector<uint64_t> listed;
    for (const Record* r : dimstyles_) {
      listed.push_back(r->handle);
      DimStyle(*r);
    }
    if (standard_dimstyle_) {
      listed.push_back(standard_dimstyle_);
      // An empty record that stands in for the missing style. It is not read for values, since the
      // handle passed with it makes DimStyle take the fallback throughout.
      static const Record kNone;
      DimStyle(kNone, standard_dimstyle_);
    }
    Control(kTypeDimstyleControl, control_[8], listed, {}, true);
  }
  // A block named by handle (an R2000 file's 341 .. 344) or by name (an R13 file's 5 .. 7), as
  // written; none when the drawing has no such block.
  uint64_t ArrowBlock(const Fields& f, int handle_code, int name_code) const {
    // Goes from the handle in the source to the block's name and from there to the handle the
    // header goes out with, since Blocks may have given that block a new one. A handle that
    // matches no record gives 0 without trying the name. A name_code of 0 means there is no R13
    // group to fall back on.
    std::string name;
    KitHandle x = 0;
    if (ParseHandle(f.Text(handle_code), &x) && x) {
      if (const Table* t = d_.FindTable("BLOCK_RECORD"))
        for (uint32_t e : t->entries)
          if (d_.records[e].handle == x) name = std::string(F(d_.records[e]).Text(2));
    } else if (name_code) {
      name = std::string(f.Text(name_code));
    }
    return name.empty() ? 0 : enc_.Named("BLOCK_RECORD", Upper(name));
  }
  // own: a handle for the Standard style the drawing lacks, written with the fallbacks alone.
  void DimStyle(const Record& r, uint64_t own = 0) {
    Fields f = F(r);
    DwgBitWriter b, w;
    const uint64_t handle = own ? own : r.handle;
    if (own) Head(&b, &w, handle, control_[8]);
    else EntryHead(r, &b, &w, control_[8]);
    EntryName(&b, own ? std::string_view("Standard") : f.Text(2), own ? 0 : static_cast<int>(f.Int(70)));
    auto value = [&](int code, double fallback) {
      // A group given in the record wins, then the older release's counterpart, then the fallback
      // of the field table. With own set the record is not consulted at all.
      if (own || !f.Find(code)) {
        // An R13 or R14 style's units and fit, where the R2000 ones are not given.
        static constexpr int kUnits[9] = {2, 1, 2, 3, 4, 5, 4, 5, 6};
        // The older 270 combined unit and fraction style, so several of its values map to one of
        // 277. A 270 of 7 without a 277 gives 5; values outside 0 to 8 are clamped before the
        // lookup.
        if (!own && code == 277 && f.Find(270)) return static_cast<double>(kUnits[std::clamp<int64_t>(f.Int(270), 0, 8)]);
        // The older fit values 0 to 3 are taken over for 289 as they are; a higher one, such as 5,
        // gives the fallback.
        if (!own && code == 289 && f.Find(287) && f.Int(287) >= 0 && f.Int(287) <= 3) return static_cast<double>(f.Int(287));
        return fallback;
      }
      return f.Real(code, fallback);
    };
    // The field table sets both the order of the fields in the stream and the encoding of each, so
    // a style is written without naming its variables here. Byte fields go out as shorts.
    for (const DimField& x : kDimFieldsR2000) {
      switch (x.bits) {
        case DimCode::kBit: b.B(value(x.code, x.fallback) != 0); break;
        case DimCode::kShort: case DimCode::kByte: b.BS(static_cast<int16_t>(value(x.code, x.fallback))); break;
        case DimCode::kDouble: b.BD(value(x.code, x.fallback)); break;
        case DimCode::kText: b.TV(own ? std::string_view() : f.Text(x.code)); break;
      }
    }
    b.B(false);
    w.H(5, 0);  // external reference
    KitHandle style = 0;
    if (!own) ParseHandle(f.Text(340), &style);
    // Drops a text style the STYLE table does not hold; the next line then uses STANDARD, which
    // Tables has made sure exists.
    style = StyleHandle(style);
    w.H(5, style ? style : enc_.Named("STYLE", "STANDARD"));
    w.H(5, own ? 0 : ArrowBlock(f, 341, 0));
    // The three arrows have an R13 block name in 5, 6 and 7 to fall back on. The leader arrow in
    // the line above is looked up by its handle alone.
    w.H(5, own ? 0 : ArrowBlock(f, 342, 5));
    w.H(5, own ? 0 : ArrowBlock(f, 343, 6));
    w.H(5, own ? 0 : ArrowBlock(f, 344, 7));
    Add(kTypeDimstyle, handle, b, w);
  }

  // Writes a table's control, which has no owner. The count covers entries alone; extra holds the
  // members that follow uncounted, ByBlock and ByLayer for linetypes and the model and paper space
  // for blocks. Entries are written as soft owners (2) and extras as hard owners (3).
  void Control(int type, uint64_t handle, const std::vector<uint64_t>& entries,
               std::vector<uint64_t> extra, bool dimstyles = false) {
    DwgBitWriter b, w;
    Head(&b, &w, handle, 0);
    b.BL(static_cast<int32_t>(entries.size()));
    if (dimstyles) b.RC(0);
    for (uint64_t e : entries) w.H(2, e);
    for (uint64_t e : extra) w.H(3, e);
    Add(type, handle, b, w);
  }

  void Layer(uint64_t handle, std::string_view name, int flags, int colour, int weight, const std::string& ltype,
             bool plotted = true) {
    DwgBitWriter b, w;
    Head(&b, &w, handle, control_[1]);
    EntryName(&b, name, flags);
    // Packs the layer's state into one short: frozen 1, off 2, frozen in new viewports 4, locked
    // 8, plotted 16 and the line weight index from bit 5 up. DXF marks a layer as off by a
    // negative colour, so flags 1 with colour -5 on a plotted layer gives 1 + 2 + 16 = 19 plus the
    // weight, and the colour is stored as 5.
    int values = (flags & 1 ? 1 : 0) | (colour < 0 ? 2 : 0) | (flags & 2 ? 4 : 0) | (flags & 4 ? 8 : 0) |
                 (plotted ? 16 : 0) | (Encoder::WeightIndex(weight) << 5);
    b.BS(static_cast<int16_t>(values));
    b.CMC(std::abs(colour));
    w.H(5, 0);  // external reference
    w.H(5, 0);  // plot style
    // The caller passes the linetype name in upper case. An empty or unknown one leads to
    // CONTINUOUS, which Tables defines before any layer is written.
    uint64_t lt = enc_.Named("LTYPE", ltype.empty() ? "CONTINUOUS" : ltype);
    w.H(5, lt ? lt : enc_.Named("LTYPE", "CONTINUOUS"));
    Add(kTypeLayer, handle, b, w);
  }

  void Ltype(const Record& r) {
    Fields f = F(r);
    DwgBitWriter b, w;
    Head(&b, &w, r.handle, control_[3]);
    EntryName(&b, f.Text(2), static_cast<int>(f.Int(70)));
    b.TV(f.Text(3));
    b.BD(f.Real(40));
    b.RC(static_cast<uint8_t>(f.Int(72, 'A')));
    // Dashes: each 49 starts one, its 74 flags, 75 shape, 340 style, 46 scale, 50 rotation,
    // 44/45 offsets and 9 text after it.
    struct Dash { double length = 0, x = 0, y = 0, scale = 1, rotation = 0; int shape = 0, flags = 0; uint64_t style = 0; std::string text; };
    std::vector<Dash> dashes;
    for (uint32_t i = 1; i < r.count; ++i) {
      const Group& g = d_.GroupOf(r, i);
      if (g.code >= 1000) break;
      const double v = g.type == GroupType::kReal ? g.real : g.type == GroupType::kInteger ? static_cast<double>(g.integer) : 0;
      // A 49 opens a dash and the groups after it belong to that dash until the next 49. Groups
      // before the first 49, such as the description and the pattern length, are passed over by
      // the next line.
      if (g.code == 49) dashes.push_back({v});
      if (dashes.empty()) continue;
      Dash& d = dashes.back();
      switch (g.code) {
        case 74: d.flags = static_cast<int>(v); break;
        case 75: d.shape = static_cast<int>(v); break;
        case 340: ParseHandle(d_.Bytes(g), &d.style); break;
        case 46: d.scale = v; break;
        case 50: d.rotation = v * kRadians; break;
        case 44: d.x = v; break;
        case 45: d.y = v; break;
        case 9: d.text = std::string(d_.Bytes(g)); break;
        default: break;
      }
    }
    // The count is written in a single byte, so a longer pattern is cut to 255 dashes.
    if (dashes.size() > 255) dashes.resize(255);
    std::string area(256, '\0');
    size_t used = 0;
    for (Dash& d : dashes)
      if ((d.flags & 2) && used + d.text.size() + 1 <= area.size()) {
        // For a dash with text (flag 2) the shape field holds the offset of its text in the area.
        // GAS and then HW get offsets 0 and 4, each text ending in a zero byte, and 7 bytes are
        // used. A text that would not fit with its zero byte is left out and the dash keeps the
        // shape number it had.
        d.shape = static_cast<int>(used);
        area.replace(used, d.text.size(), d.text);
        used += d.text.size() + 1;
      }
    b.RC(static_cast<uint8_t>(dashes.size()));
    for (const Dash& d : dashes) {
      b.BD(d.length);
      b.BS(static_cast<int16_t>(d.shape));
      b.RD(d.x);
      b.RD(d.y);
      b.BD(d.scale);
      b.BD(d.rotation);
      b.BS(static_cast<int16_t>(d.flags));
    }
    for (char c : area) b.RC(static_cast<uint8_t>(c));
    w.H(5, 0);
    // Styles are written only when the drawing has them; a dash names none otherwise.
    for (const Dash& d : dashes) w.H(5, d.style && enc_.Named("STYLE", "") != d.style ? StyleHandle(d.style) : 0);
    Add(kTypeLtype, r.handle, b, w);
  }
  // Looks in the drawing's own table and not in the encoder's names, so it works for Ltype, which
  // runs before the text styles are defined.
  uint64_t StyleHandle(uint64_t h) const {
    const Table* t = d_.FindTable("STYLE");
    if (t)
      for (uint32_t e : t->entries)
        if (d_.records[e].handle == h) return h;
    return 0;
  }

  void Style(const Record& r) {
    Fields f = F(r);
    DwgBitWriter b, w;
    Head(&b, &w, r.handle, control_[2]);
    const int flags = static_cast<int>(f.Int(70));
    EntryName(&b, f.Text(2), flags);
    b.B(flags & 4);
    b.B(flags & 1);
    b.BD(f.Real(40));
    b.BD(f.Real(41, 1));
    b.BD(f.Real(50) * kRadians);
    b.RC(static_cast<uint8_t>(f.Int(71)));
    b.BD(f.Real(42, 2.5));
    b.TV(f.Text(3));
    b.TV(f.Text(4));
    w.H(5, 0);
    Add(kTypeStyle, r.handle, b, w);
  }

  // The blocks: a header, BLOCK and ENDBLK and the entity chain of each.
  bool Blocks(KitStatus* status) {
    struct B { const Block* block; uint64_t header, begin, end; };
    std::vector<B> blocks;
    std::vector<uint64_t> listed;
    // Each block keeps its record's handle, which layouts and inserts name; only a second block
    // of one name takes a new one.
    std::unordered_set<uint64_t> headers;
    for (const Block& b : d_.blocks) {
      const std::string upper = Upper(b.name);
      const Record* record = nullptr;
      // The record is found by name, ignoring case and purged entries. The loop runs on to the
      // end, so the last match counts.
      if (const Table* t = d_.FindTable("BLOCK_RECORD"))
        for (uint32_t e : t->entries)
          if (!(d_.records[e].flags & kPurged) && Upper(F(d_.records[e]).Text(2)) == upper) record = &d_.records[e];
      uint64_t header = record ? record->handle : 0;
      // The insert fails when an earlier block took this record's handle, which is how a second
      // block of the same name comes to a new one. The layout link below is then not recorded for
      // it.
      if (!header || !headers.insert(header).second) header = Fresh();
      else if (KitHandle layout = 0; ParseHandle(F(*record).Text(340), &layout) && layout) {
        layout_of_header_.emplace(header, layout);
        header_of_layout_.emplace(layout, header);
      }
      enc_.Define("BLOCK_RECORD", upper, header);
      // An index past the records means the block has no BLOCK or ENDBLK record, and a new handle
      // is taken for it. The blocks made below use UINT32_MAX for this.
      const uint64_t begin = b.begin < d_.records.size() ? d_.records[b.begin].handle : Fresh();
      const uint64_t end = b.end < d_.records.size() ? d_.records[b.end].handle : Fresh();
      blocks.push_back({&b, header, begin, end});
      // The two spaces are kept apart because the block control names them after its counted
      // entries.
      if (&b == d_.ModelSpace()) model_ = header;
      else if (&b == d_.PaperSpace()) paper_ = header;
      else listed.push_back(header);
    }
    if (!model_) {
      model_ = Fresh();
      enc_.Define("BLOCK_RECORD", "*MODEL_SPACE", model_);
      // Static because the list keeps a pointer to the block, which is used after this scope has
      // ended.
      static const Block kEmpty{"*Model_Space", UINT32_MAX, UINT32_MAX, {}};
      blocks.push_back({&kEmpty, model_, Fresh(), Fresh()});
    }
    if (!paper_) {
      paper_ = Fresh();
      enc_.Define("BLOCK_RECORD", "*PAPER_SPACE", paper_);
      static const Block kEmpty{"*Paper_Space", UINT32_MAX, UINT32_MAX, {}};
      blocks.push_back({&kEmpty, paper_, Fresh(), Fresh()});
    }
    for (const B& x : blocks) headers_.insert(x.header);
    // A DXF file may give two entities one handle: the later ones take new handles.
    std::unordered_map<uint32_t, uint64_t> own;
    {
      // Counts the handles already claimed by table entries, planned objects, block headers, BLOCK
      // and ENDBLK and the controls, so that it is the entity that gives way in a clash with one
      // of them.
      std::unordered_map<uint64_t, int> taken;
      for (const auto& [h, bytes] : objects_) ++taken[h];
      for (uint64_t h : planned_) ++taken[h];
      for (const B& x : blocks) ++taken[x.header], ++taken[x.begin], ++taken[x.end];
      for (uint64_t c : control_) ++taken[c];
      for (const B& x : blocks)
        for (uint32_t e : x.block->entities)
          for (uint32_t k = 0; k <= d_.records[e].children && e + k < d_.records.size(); ++k) {
            const uint64_t h = d_.records[e + k].handle;
            // The count is read before it is raised, so the first to ask for a free handle keeps
            // it. Of two lines with handle 2F the first stays 2F and the second gets a new one.
            // Vertices, attributes and SEQEND are covered too, as the records right after their
            // parent. From here on handles come from own and not from the records.
            own[e + k] = taken[h]++ ? Fresh() : h;
          }
    }
    for (const B& x : blocks) {
      const Block& b = *x.block;
      const bool space = x.header == model_ || x.header == paper_;
      // Purged entities are removed before the links are made, so the chain runs past them: with
      // A, B, C and B purged, A's next is C and C's previous is A.
      std::vector<uint32_t> live;
      for (uint32_t e : b.entities)
        if (!(d_.records[e].flags & kPurged)) live.push_back(e);
      for (size_t i = 0; i < live.size(); ++i) {
        const Record& r = d_.records[live[i]];
        std::string bytes, why;
        const uint64_t prev = i ? own[live[i - 1]] : 0;
        const uint64_t next = i + 1 < live.size() ? own[live[i + 1]] : 0;
        // Builds the message from the encoder's reason and the record's own handle in hex, the one
        // found in the source and not the one in own.
        auto refuse = [&](const Record& which) {
          char hex[24];
          std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(which.handle));
          return Fail(status, kKitCannotEncode, why + " " + hex);
        };
        // A POLYLINE's vertices or an INSERT's attributes, each linked to the next, and its SEQEND.
        uint64_t kids[3] = {0, 0, 0};
        std::vector<uint32_t> children;
        uint32_t seqend = UINT32_MAX;
        const bool owns = r.children > 0;
        if (owns) {
          // Children are the records directly after their parent. SEQEND is set aside, and purged
          // children are left out just as purged entities are.
          for (uint32_t k = 1; k <= r.children && live[i] + k < d_.records.size(); ++k) {
            const uint32_t c = live[i] + k;
            if (d_.KindName(d_.records[c]) == "SEQEND") seqend = c;
            else if (!(d_.records[c].flags & kPurged)) children.push_back(c);
          }
          if (seqend == UINT32_MAX) {
            why = std::string(d_.KindName(r)) + " without its SEQEND";
            return refuse(r);
          }
          // The parent names its first child, its last child and its SEQEND. Three vertices at
          // records 11 to 13 and a SEQEND at 14 give the handles of 11, 13 and 14; with no
          // children left the first two stay 0.
          kids[2] = own[seqend];
          if (!children.empty()) kids[0] = own[children.front()], kids[1] = own[children.back()];
        }
        // Entities of model and paper space are written with an owner of 0, those of other blocks
        // with the block header's handle.
        if (!enc_.Entity(r, space ? 0 : x.header, x.header == paper_, prev, next, &bytes, &why, own[live[i]],
                         owns ? kids : nullptr))
          return refuse(r);
        objects_.emplace_back(own[live[i]], std::move(bytes));
        if (owns) {
          // A POLYLINE's flags are handed to the encoder with each of its vertices; for an
          // INSERT's attributes the value is 0.
          const int parent = d_.KindName(r) == "POLYLINE" ? static_cast<int>(F(r).Int(70)) : 0;
          for (size_t v = 0; v < children.size(); ++v) {
            const uint64_t vp = v ? own[children[v - 1]] : 0, vn = v + 1 < children.size() ? own[children[v + 1]] : 0;
            if (!enc_.Entity(d_.records[children[v]], own[live[i]], x.header == paper_, vp, vn, &bytes, &why,
                             own[children[v]], nullptr, parent))
              return refuse(d_.records[children[v]]);
            objects_.emplace_back(own[children[v]], std::move(bytes));
          }
          const Record& end = d_.records[seqend];
          // SEQEND belongs to the same parent but stands outside the chain of children, so it has
          // no previous or next.
          if (!enc_.Entity(end, own[live[i]], x.header == paper_, 0, 0, &bytes, &why, kids[2]))
            return refuse(end);
          objects_.emplace_back(kids[2], std::move(bytes));
        }
      }
      // The header.
      const Record* begin = b.begin < d_.records.size() ? &d_.records[b.begin] : nullptr;
      // Flags and base point come from the BLOCK record. A block without one, such as a made
      // space, has no flags and its base at the origin.
      const int flags = begin ? static_cast<int>(F(*begin).Int(70)) : 0;
      const DwgPoint base = begin ? F(*begin).Point(10) : DwgPoint{};
      DwgBitWriter h, w;
      Head(&h, &w, x.header, control_[0]);
      EntryName(&h, b.name, 0);
      h.B(flags & 1);
      h.B(flags & 2);
      h.B(false);  // external references are written as plain blocks
      h.B(false);
      h.B(false);
      h.BD3(base);
      h.TV("");
      h.RC(0);   // no inserts listed
      h.TV("");  // description
      h.BL(0);   // no preview
      w.H(5, 0);
      w.H(3, x.begin);
      // The two ends of the chain linked above. They have to be the same live entities the links
      // were made from; an empty block names none.
      w.H(4, live.empty() ? 0 : own[live.front()]);
      w.H(4, live.empty() ? 0 : own[live.back()]);
      w.H(3, x.end);
      w.H(5, LayoutOf(x.header));
      Add(kTypeBlockHeader, x.header, h, w);
      // BLOCK and ENDBLK, owned by the header.
      for (int k = 0; k < 2; ++k) {
        DwgBitWriter eb, ew;
        // BLOCK and ENDBLK are encoded by hand as plain entities on layer 0 with colour ByLayer
        // (256). They differ in type and handle, and BLOCK alone carries the name.
        eb.H(0, k == 0 ? x.begin : x.end);
        eb.BS(0);
        eb.B(false);
        eb.BB(0);
        eb.BL(0);
        eb.B(true);  // no links
        eb.CMC(256);
        eb.BD(1);
        eb.BB(0);
        eb.BB(0);
        eb.BS(0);
        eb.RC(29);
        if (k == 0) eb.TV(b.name);
        ew.H(4, x.header);
        ew.H(3, 0);
        ew.H(5, enc_.Named("LAYER", "0"));
        Add(k == 0 ? kTypeBlockEntity : kTypeEndblkEntity, k == 0 ? x.begin : x.end, eb, ew);
      }
    }
    Control(kTypeBlockControl, control_[0], listed, {model_, paper_});
    return true;
  }

  // ---- the OBJECTS section, from the model ---------------------------------------------------------

  // The type an object of the section goes out with, 0 for one this writer does not encode.
  int ObjectType(const Record& r) const {
    const std::string_view kind = d_.KindName(r);
    // The number from the drawing's class list comes first; the fixed one serves a drawing that
    // does not list the class.
    auto cls = [&](int fixed) { const int c = enc_.ClassNumber(kind); return c ? c : fixed; };
    if (d_.kind == kKindDwg && d_.version >= kVersionR13 && enc_.IsRaw(r)) {
      // Kept as read: its data is of the file's version, which is this one only for R2000.
      if (d_.version != kVersionR2000) return 0;
      // The type is read from the start of the kept bytes. From 500 on it is an index into the
      // source's class list, so it is looked up again by name. Bytes that do not read give 0, and
      // the object is then not planned.
      const std::string raw = enc_.Chunks(r);
      DwgBits in(reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
      const int type = in.BS();
      return in.ok() ? (type >= 500 ? enc_.ClassNumber(kind) : type) : 0;
    }
    if (kind == "DICTIONARY") return kTypeDictionaryObject;
    if (kind == "XRECORD") return cls(79);
    if (kind == "LAYOUT") return cls(82);
    if (kind == "ACDBPLACEHOLDER") return cls(80);
    if (kind == "MLINESTYLE") return 73;
    if (kind == "DICTIONARYVAR" || kind == "ACDBDICTIONARYWDFLT" || kind == "IMAGEDEF" ||
        kind == "IMAGEDEF_REACTOR" || kind == "WIPEOUTVARIABLES")
      return enc_.ClassNumber(kind);
    return 0;
  }

  // Which objects go out, before any entity names one: a reference to one that does not is
  // written as none.
  void PlanObjects() {
    for (const Section& sec : d_.sections) {
      if (sec.name != "OBJECTS") continue;
      for (uint32_t rec : sec.records) {
        const Record& r = d_.records[rec];
        if (r.flags & (kPurged | kAddedByKit)) continue;
        // The first dictionary of the section is the root, even when it cannot be encoded itself;
        // Objects then writes an empty one under its handle.
        if (!root_ && d_.KindName(r) == "DICTIONARY") root_ = r.handle;
        // A DXF file may give two objects one handle: the first goes out.
        if (ObjectType(r) && planned_.insert(r.handle).second) {
          objects_planned_.push_back(rec);
          known_.insert(r.handle);
        }
      }
    }
    for (const Record& r : d_.records) known_.insert(r.handle);
    enc_.known = &known_;
  }

  // A handle the object names, in its own groups from the nth of the code on.
  uint64_t HandleIn(const Record& r, int code, int nth = 0) const {
    KitHandle x = 0;
    const std::string_view text = F(r).Text(code);
    (void)nth;
    if (nth == 0) return ParseHandle(text, &x) ? x : 0;
    const Group* g = F(r).Find(code, nth);
    return g && ParseHandle(d_.Bytes(*g), &x) ? x : 0;
  }
  // The owner: the first 330 outside the braces of reactors.
  uint64_t OwnerOf(const Record& r) const {
    bool in = false;
    for (uint32_t i = 1; i < r.count; ++i) {
      const Group& g = d_.GroupOf(r, i);
      // A 102 with a brace and a name opens a group and a lone closing brace ends it. With 102
      // {ACAD_REACTORS, 330 C, 102 }, 330 1A the owner is 1A and C is passed over.
      if (g.code == 102) in = !in && d_.Bytes(g).size() > 1 && d_.Bytes(g)[0] == '{';
      KitHandle x = 0;
      if (!in && g.code == 330) return ParseHandle(d_.Bytes(g), &x) ? x : 0;
    }
    return 0;
  }
  // Index of the first group after the object's head (handle, braces, owner, subclass markers).
  uint32_t DataStart(const Record& r) const {
    // Only the first 330 outside braces counts as the owner; a second one is data. For the groups
    // 0, 5, 102, 330, 102, 330, 100, 3 the result is 7, the index of the 3. A record that is
    // nothing but head gives r.count, so loops that start here do not run.
    bool in = false, owner = false;
    uint32_t i = 1;
    for (; i < r.count; ++i) {
      const Group& g = d_.GroupOf(r, i);
      if (g.code == 102) {
        in = !in && d_.Bytes(g).size() > 1 && d_.Bytes(g)[0] == '{';
        continue;
      }
      if (in || g.code == 5 || g.code == 100) continue;
      if (g.code == 330 && !owner) {
        owner = true;
        continue;
      }
      break;
    }
    return i;
  }

  bool Objects(std::string* why) {
    for (uint32_t rec : objects_planned_) {
      const Record& r = d_.records[rec];
      DwgBitWriter b, h;
      b.H(0, r.handle);
      if (!enc_.ExtendedData(r, &b, why)) return false;
      const std::vector<uint64_t> reactors = enc_.Reactors(r);
      // Follows the layout of Head, with reactors. The count stands in the data and the handles
      // between the owner and the extension dictionary, so the number of handles written has to
      // match it.
      b.BL(static_cast<int32_t>(reactors.size()));
      // The root dictionary has no owner, whatever its own groups say.
      h.H(4, r.handle == root_ ? 0 : OwnerOf(r));
      for (uint64_t x : reactors) h.H(4, x);
      h.H(3, enc_.XDictionary(r));
      const int type = ObjectType(r);
      if (!ObjectData(r, type, &b, &h, why)) return false;
      std::string bytes;
      Encoder::Finish(type, b, h, &bytes);
      objects_.emplace_back(r.handle, std::move(bytes));
    }
    // Header needs a root dictionary to name. If the drawing has none, or its root was not
    // planned, an empty one is written; in the second case it keeps the old handle, so references
    // to it still hold.
    if (!root_ || std::find_if(objects_planned_.begin(), objects_planned_.end(),
                               [&](uint32_t rec) { return d_.records[rec].handle == root_; }) == objects_planned_.end()) {
      if (!root_) root_ = Fresh();
      DwgBitWriter b, w;
      Head(&b, &w, root_, 0);
      b.BL(0);
      b.BS(1);
      b.RC(0);
      Add(kTypeDictionaryObject, root_, b, w);
    }
    return true;
  }

  // The dictionary's entries the writer writes, and the handle of its entry of a name.
  std::vector<std::pair<std::string, uint64_t>> Entries(const Record& r) const {
    std::vector<std::pair<std::string, uint64_t>> out;
    std::string name;
    bool named = false;
    for (uint32_t i = DataStart(r); i < r.count; ++i) {
      const Group& g = d_.GroupOf(r, i);
      if (g.code >= 1000) break;
      // An entry is a name (3) and the handle after it (350 or 360). Clearing the flag stops a
      // second handle from reusing the name. Entries whose object does not go out are left out, so
      // the count and the handles taken from this list agree.
      if (g.code == 3) {
        name = std::string(d_.Bytes(g));
        named = true;
      } else if ((g.code == 350 || g.code == 360) && named) {
        KitHandle x = 0;
        if (ParseHandle(d_.Bytes(g), &x) && known_objects(x)) out.emplace_back(name, x);
        named = false;
      }
    }
    return out;
  }
  // The layout whose block record is this one.
  uint64_t LayoutOf(uint64_t block_record) const {
    for (uint32_t rec : objects_planned_) {
      const Record& r = d_.records[rec];
      if (d_.KindName(r) != "LAYOUT") continue;
      int markers = 0;
      for (uint32_t i = 1; i < r.count; ++i) {
        const Group& g = d_.GroupOf(r, i);
        KitHandle x = 0;
        if (g.code == 100) ++markers;
        // The 330 that names the block record comes after the second 100 marker; an earlier one is
        // the layout's owner. If no layout names the record, the link kept from the block record's
        // own 340 is used, provided that layout goes out.
        if (markers >= 2 && g.code == 330 && ParseHandle(d_.Bytes(g), &x) && x == block_record) return r.handle;
      }
    }
    const auto named = layout_of_header_.find(block_record);
    return named != layout_of_header_.end() && known_objects(named->second) ? named->second : 0;
  }
  // Tells whether the object goes out. This is narrower than known_, which also holds the handles
  // of the records in general.
  bool known_objects(uint64_t h) const {
    for (uint32_t rec : objects_planned_)
      if (d_.records[rec].handle == h) return true;
    return false;
  }
  // Finds an entry of a dictionary by name, ignoring case. The result is 0 when the dictionary or
  // the entry's object is not written, and Header passes that on as no reference.
  uint64_t Named(uint64_t dictionary, std::string_view name) const {
    for (uint32_t rec : objects_planned_)
      if (d_.records[rec].handle == dictionary)
        for (const auto& [n, x] : Entries(d_.records[rec]))
          if (::strcasecmp(n.c_str(), std::string(name).c_str()) == 0) return x;
    return 0;
  }

  bool ObjectData(const Record& r, int /*type*/, DwgBitWriter* b, DwgBitWriter* h, std::string* why) {
    Fields f = F(r);
    const std::string_view kind = d_.KindName(r);
    if (d_.kind == kKindDwg && enc_.IsRaw(r)) {
      // Its data and own handles as read, behind the head written here.
      const std::string raw = enc_.Chunks(r);
      const uint8_t* p = reinterpret_cast<const uint8_t*>(raw.data());
      DwgBits in(p, raw.size());
      in.BS();
      const uint64_t bit_size = in.RL();
      in.H();
      // Passes over the extended data: a size, an application handle and that many bytes, until a
      // size of 0. Objects has already written the extended data anew.
      while (in.ok()) {
        const uint32_t n = static_cast<uint16_t>(in.BS());
        if (n == 0) break;
        in.H();
        in.Seek(in.position() + uint64_t{n} * 8);
      }
      const uint32_t reactors = static_cast<uint32_t>(in.BL());
      const uint64_t data_from = in.position();
      DwgBits hs(p, raw.size());
      hs.Seek(bit_size);
      // The handle stream starts at bit_size with the owner, the reactors and the extension
      // dictionary, hence reactors + 2: with one reactor three handles are passed over. Objects
      // has written these itself, so copying them too would shift the object's own handles.
      for (uint32_t i = 0; i < reactors + 2 && hs.ok(); ++i) hs.H();
      // Checks both readers and the order of the two positions before copying. A failure here ends
      // the whole write and not just this object.
      if (!in.ok() || !hs.ok() || bit_size < data_from || reactors > raw.size()) {
        *why = std::string(kind) + " whose bytes do not read";
        return false;
      }
      b->Copy(p, data_from, bit_size);
      h->Copy(p, hs.position(), uint64_t{raw.size()} * 8);
      return true;
    }
    if (kind == "DICTIONARY" || kind == "ACDBDICTIONARYWDFLT") {
      // Names go to the data and handles to the handle stream in the same order, and the position
      // alone pairs them up. The 280 flag makes the references hard owners (3), otherwise they are
      // soft ones (2).
      const auto entries = Entries(r);
      b->BL(static_cast<int32_t>(entries.size()));
      b->BS(static_cast<int16_t>(f.Int(281, 1)));
      b->RC(static_cast<uint8_t>(f.Int(280)));
      for (const auto& [name, x] : entries) b->TV(name);
      for (const auto& [name, x] : entries) h->H(f.Int(280) ? 3 : 2, x);
      if (kind == "ACDBDICTIONARYWDFLT") h->H(5, known_objects(HandleIn(r, 340)) ? HandleIn(r, 340) : 0);
      return true;
    }
    if (kind == "XRECORD") return XRecord(r, b, why);
    if (kind == "LAYOUT") {
      // Its plot settings, then its own part after the second 100 marker.
      uint32_t split = r.count;
      // Without a second marker split stays at r.count, so the layout's own part is empty and
      // takes its fallbacks.
      int markers = 0;
      for (uint32_t i = 1; i < r.count; ++i)
        if (d_.GroupOf(r, i).code == 100 && ++markers == 2) split = i;
      // Makes a lookup limited to one part of the record. The two parts share codes: a 1 or a 70
      // in the plot settings is a different value from the 1 or 70 in the layout's own part, and a
      // search of the whole record would find the first one for both.
      auto in = [&](uint32_t from, uint32_t to) {
        return [this, &r, from, to](int code, double fallback) {
          for (uint32_t i = from; i < to; ++i) {
            const Group& g = d_.GroupOf(r, i);
            if (g.code == code) return Encoder::Value(g);
          }
          return fallback;
        };
      };
      auto text_in = [&](uint32_t from, uint32_t to, int code) {
        for (uint32_t i = from; i < to; ++i)
          if (d_.GroupOf(r, i).code == code) return d_.Bytes(d_.GroupOf(r, i));
        return std::string_view();
      };
      auto plot = in(1, split);
      auto own = in(split, r.count);
      b->TV(text_in(1, split, 1));
      b->TV(text_in(1, split, 2));
      b->BS(static_cast<int16_t>(plot(70, 688)));
      for (int c = 40; c <= 45; ++c) b->BD(plot(c, 0));
      b->TV(text_in(1, split, 4));
      b->BD(plot(46, 0));
      b->BD(plot(56, 0));
      b->BS(static_cast<int16_t>(plot(72, 1)));
      b->BS(static_cast<int16_t>(plot(73, 0)));
      b->BS(static_cast<int16_t>(plot(74, 5)));
      b->BD(plot(48, 0));
      b->BD(plot(58, 0));
      b->BD(plot(140, 0));
      b->BD(plot(150, 0));
      b->TV(text_in(1, split, 6));
      b->BD(plot(142, 1));
      b->BD(plot(143, 1));
      b->TV(text_in(1, split, 7));
      b->BS(static_cast<int16_t>(plot(75, 16)));
      b->BD(plot(147, 1));
      b->BD(plot(148, 0));
      b->BD(plot(158, 0));
      b->TV(text_in(split, r.count, 1));
      b->BS(static_cast<int16_t>(own(71, 0)));
      b->BS(static_cast<int16_t>(own(70, 1)));
      auto point3 = [&](int code, DwgPoint fallback) {
        b->BD(own(code, fallback.x));
        b->BD(own(code + 10, fallback.y));
        b->BD(own(code + 20, fallback.z));
      };
      point3(13, {});
      b->RD2(own(10, 0), own(20, 0));
      b->RD2(own(11, 12), own(21, 9));
      point3(12, {});
      point3(16, {1, 0, 0});
      point3(17, {0, 1, 0});
      b->BD(own(146, 0));
      b->BS(static_cast<int16_t>(own(76, 0)));
      // Extents with the minimum at 1e20 and the maximum at -1e20 say that nothing has been
      // measured yet; Header uses the same pair for $EXTMIN and $EXTMAX.
      point3(14, {1e20, 1e20, 1e20});
      point3(15, {-1e20, -1e20, -1e20});
      KitHandle block = 0, viewport = 0;
      for (uint32_t i = split; i < r.count; ++i) {
        const Group& g = d_.GroupOf(r, i);
        if (g.code == 330) ParseHandle(d_.Bytes(g), &block);
        if (g.code == 331) ParseHandle(d_.Bytes(g), &viewport);
      }
      // One without its space's record takes the record that names it.
      if (!headers_.count(block)) {
        const auto named = header_of_layout_.find(r.handle);
        if (named != header_of_layout_.end()) block = named->second;
      }
      h->H(4, block);
      // Named only when the drawing has a record with this handle, else none.
      h->H(4, known_.count(viewport) ? viewport : 0);
      h->H(5, 0);  // base UCS
      h->H(5, 0);  // named UCS
      return true;
    }
    if (kind == "ACDBPLACEHOLDER") return true;
    if (kind == "DICTIONARYVAR") {
      b->RC(static_cast<uint8_t>(f.Int(280)));
      b->TV(f.Text(1));
      return true;
    }
    if (kind == "IMAGEDEF") {
      b->BL(static_cast<int32_t>(f.Int(90)));
      b->RD2(f.Real(10), f.Real(20));
      b->TV(f.Text(1));
      b->B(f.Int(280, 1) != 0);
      b->RC(static_cast<uint8_t>(f.Int(281)));
      b->RD2(f.Real(11, 1), f.Real(21, 1));
      return true;
    }
    if (kind == "IMAGEDEF_REACTOR") {
      b->BL(static_cast<int32_t>(f.Int(90, 2)));
      return true;
    }
    if (kind == "WIPEOUTVARIABLES") {
      b->BS(static_cast<int16_t>(f.Int(70)));
      return true;
    }
    if (kind == "MLINESTYLE") {
      const int flags = static_cast<int>(f.Int(70));
      b->TV(f.Text(2));
      b->TV(f.Text(3));
      b->BS(static_cast<int16_t>((flags & 3) | ((flags >> 2) & 0x1C) | ((flags >> 3) & 0xE0)));
      // The fill colour, then per line its offset, colour and linetype.
      std::vector<const Group*> g = enc_.Own(r);
      int fill = 256;
      struct Line { double offset = 0; int colour = 256; int ltype = 32767; };
      std::vector<Line> lines;
      bool in_lines = false;
      for (const Group* x : g) {
        // The 71 separates the two meanings of 62: before it the fill colour, after it the colour
        // of the line opened by the last 49. In 62 = 1, 71 = 1, 49 = 0.5, 62 = 3 the fill is 1 and
        // the line at 0.5 has colour 3.
        if (x->code == 71) in_lines = true;
        else if (x->code == 62 && !in_lines) fill = static_cast<int>(Encoder::Value(*x));
        else if (x->code == 49 && in_lines) lines.push_back({Encoder::Value(*x)});
        else if (x->code == 62 && !lines.empty()) lines.back().colour = static_cast<int>(Encoder::Value(*x));
        else if (x->code == 6 && !lines.empty()) {
          const std::string name = Upper(d_.Bytes(*x));
          // The file holds a linetype index here: 32766 for ByBlock and 32767 for ByLayer. A name
          // made of digits is taken as the index, cut to five digits so that the conversion cannot
          // overflow and capped at 32767; 40000 gives 32767. Any other name is written as ByLayer.
          lines.back().ltype = name == "BYBLOCK" ? 32766
                               : name == "BYLAYER" || name.empty() || name.find_first_not_of("0123456789") != std::string::npos
                                   ? 32767
                                   : std::min(std::stoi(name.substr(0, 5)), 32767);
        }
      }
      b->CMC(fill);
      b->BD(f.Real(51, 90) * kRadians);
      b->BD(f.Real(52, 90) * kRadians);
      b->RC(static_cast<uint8_t>(std::min<size_t>(lines.size(), 255)));
      // Stops at 255 like the count above, which is a single byte.
      for (size_t i = 0; i < lines.size() && i < 255; ++i) {
        b->BD(lines[i].offset);
        b->CMC(lines[i].colour);
        b->BS(static_cast<int16_t>(lines[i].ltype));
      }
      return true;
    }
    *why = std::string(kind);
    return false;
  }

  // An XRECORD's groups as the file stores them: each code, then its value.
  bool XRecord(const Record& r, DwgBitWriter* b, std::string* why) {
    // Turns the groups into one run of bytes, with the cloning flag taken out of them and written
    // after the data. Where the flag sits depends on the source, so the limits from and to are
    // settled first.
    uint32_t from = DataStart(r), to = r.count;
    const uint32_t flag = DwgXRecordCloningFlag(d_, r);
    while (to > from && d_.GroupOf(r, to - 1).code >= 1000) --to;
    // Extended data starts at the first 1001. Moving the end there also ends this loop.
    for (uint32_t i = from; i < to; ++i)
      if (d_.GroupOf(r, i).code == 1001) to = i;
    int cloning = 1;
    if (flag < r.count) {
      // Read from DWG: the data, whatever its codes, runs up to the flag.
      to = std::max(from, flag);
      cloning = static_cast<int>(d_.GroupOf(r, flag).integer);
    } else if (d_.kind == kKindDwg) {
      // With no flag position from the DWG reader, a DWG record is taken to have it as its last
      // group. In a DXF record it is the first one, so 280 = 1, 1 = abc gives a cloning flag of 1
      // and data that starts at the text. Either way the group is removed from the data; without
      // one the flag stays 1.
      if (to > from && d_.GroupOf(r, to - 1).code == 280) cloning = static_cast<int>(d_.GroupOf(r, --to).integer);
    } else if (from < to && d_.GroupOf(r, from).code == 280) {
      cloning = static_cast<int>(d_.GroupOf(r, from++).integer);
    }
    std::string data;
    // Appends the low n bytes of a value, lowest first: 1234 (hex) in two bytes gives 34 12.
    auto le = [&](uint64_t v, int n) {
      for (int k = 0; k < n; ++k) data.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
    };
    auto real = [&](double v) {
      uint64_t u;
      std::memcpy(&u, &v, 8);
      le(u, 8);
    };
    for (uint32_t i = from; i < to; ++i) {
      const Group& g = d_.GroupOf(r, i);
      const int code = g.code;
      le(static_cast<uint16_t>(code), 2);
      if ((code >= 310 && code <= 319) || code == 1004) {
        std::string v;
        d_.AppendBinary(g, &v);
        // The length is a single byte, so a longer chunk is cut to what it can state.
        if (v.size() > 255) v.resize(255);
        le(v.size(), 1);
        data += v;
      } else if ((code >= 320 && code <= 369) || (code >= 390 && code <= 399)) {
        KitHandle x = 0;
        ParseHandle(d_.Bytes(g), &x);
        le(x, 8);
      } else if (code >= 160 && code <= 169) {
        le(static_cast<uint64_t>(g.integer), 8);
      } else if (code >= 10 && code <= 18) {
        real(Encoder::Value(g));
        // A point is stored under its first code with three coordinates. The Y and Z groups are
        // consumed here, so they are not written again with codes of their own; a missing one
        // becomes 0. The groups 10, 20 and 30 become 2 + 24 = 26 bytes.
        const bool y = i + 1 < to && d_.GroupOf(r, i + 1).code == code + 10;
        real(y ? Encoder::Value(d_.GroupOf(r, ++i)) : 0);
        const bool z = i + 1 < to && d_.GroupOf(r, i + 1).code == code + 20;
        real(z ? Encoder::Value(d_.GroupOf(r, ++i)) : 0);
      } else if (TypeOfCode(code) == GroupType::kReal) {
        real(Encoder::Value(g));
      } else if (TypeOfCode(code) == GroupType::kInteger) {
        // Integers have no length in the data, so the width has to follow from the code: one byte
        // for 280 to 299, four for the 32-bit ranges, two otherwise. 90 = 7 goes out as 5A 00 07
        // 00 00 00.
        const int width = (code >= 280 && code <= 299) ? 1
                          : ((code >= 90 && code <= 99) || (code >= 420 && code <= 429) ||
                             (code >= 440 && code <= 449) || code == 1071) ? 4 : 2;
        le(static_cast<uint64_t>(static_cast<int64_t>(Encoder::Value(g))), width);
      } else {
        // Cut to 32767 bytes because the length goes out as a 16-bit number.
        const std::string_view v = d_.Bytes(g).substr(0, 0x7FFF);
        le(v.size(), 2);
        le(30, 1);  // the code page: texts go out as the model holds them
        data += v;
      }
    }
    if (data.size() > 0x7FFFFFFF) {
      *why = "XRECORD too large";
      return false;
    }
    b->BL(static_cast<int32_t>(data.size()));
    // Written byte by byte because the bit stream need not stand on a byte boundary here.
    for (char c : data) b->RC(static_cast<uint8_t>(c));
    b->BS(static_cast<int16_t>(cloning));
    return true;
  }

  DwgBitWriter Classes() const {
    DwgBitWriter w;
    // Classes are numbered from 500 in the order of the section. An object's type refers to this
    // number, so the numbers ClassNumber gives have to follow the same order.
    int number = 500;
    for (const Section& sec : d_.sections) {
      if (sec.name != "CLASSES") continue;
      for (uint32_t rec : sec.records) {
        Fields f = F(d_.records[rec]);
        w.BS(static_cast<int16_t>(number++));
        w.BS(static_cast<int16_t>(f.Int(90)));
        w.TV(f.Text(3));
        w.TV(f.Text(2));
        w.TV(f.Text(1));
        w.B(f.Int(280) != 0);
        w.BS(static_cast<int16_t>(f.Int(281) ? 0x1F2 : 0x1F3));
      }
    }
    return w;
  }

  // The header variables in the format's order, from the model's header where it has them.
  DwgBitWriter Header() {
    // The variables are stored without names or tags; a reader knows them by position. Leaving one
    // out, adding one or changing its encoding shifts everything after it. The helpers below each
    // read a variable from the model, take the given fallback when it is missing, and write it in
    // one encoding.
    DwgBitWriter w;
    auto real = [&](const char* name, double fallback) { w.BD(HeaderReal(d_, name, fallback)); };
    auto flag = [&](const char* name, int fallback) { w.B(HeaderInteger(d_, name, fallback) != 0); };
    auto word = [&](const char* name, int fallback) { w.BS(static_cast<int16_t>(HeaderInteger(d_, name, fallback))); };
    auto text = [&](const char* name, const char* fallback) { w.TV(HeaderText(d_, name, fallback)); };
    auto point = [&](const char* name, DwgPoint fallback, bool three = true) {
      DwgPoint p = fallback;
      HeaderPoint(d_, name, &p);
      // Limits are stored as two raw doubles, the other points as three compressed ones, so the
      // last argument has to match the variable.
      if (three) w.BD3(p);
      else w.RD2(p.x, p.y);
    };
    auto named = [&](const char* table, const char* name, const char* fallback) {
      // Names are defined in upper case, so the variable is raised before the lookup.
      std::string v = Upper(HeaderText(d_, name, fallback));
      w.H(5, enc_.Named(table, v));
    };
    // The whole part goes out as days and the rest as milliseconds: 2451545.25 gives 2451545 and
    // 21600000.
    auto date = [&](const char* name) {
      const double v = HeaderReal(d_, name, 0);
      const double day = std::floor(v);
      w.BL(static_cast<int32_t>(day));
      w.BL(static_cast<int32_t>(std::llround((v - day) * 86400000.0)));
    };
    w.BD(412148564080.0);
    w.BD(1);
    w.BD(1);
    w.BD(1);
    w.TV("m");
    w.TV("");
    w.TV("");
    w.TV("");
    w.BL(24);
    w.BL(0);
    w.H(5, 0);
    flag("$DIMASO", 1);
    flag("$DIMSHO", 1);
    for (const char* n : {"$PLINEGEN", "$ORTHOMODE"}) flag(n, 0);
    flag("$REGENMODE", 1);
    flag("$FILLMODE", 1);
    flag("$QTEXTMODE", 0);
    flag("$PSLTSCALE", 1);
    flag("$LIMCHECK", 0);
    flag("$USRTIMER", 1);
    flag("$SKPOLY", 0);
    flag("$ANGDIR", 0);
    flag("$SPLFRAME", 0);
    flag("$MIRRTEXT", 0);
    flag("$WORLDVIEW", 1);
    flag("$TILEMODE", 1);
    flag("$PLIMCHECK", 0);
    flag("$VISRETAIN", 1);
    flag("$DISPSILH", 0);
    flag("$PELLIPSE", 0);
    word("$PROXYGRAPHICS", 1);
    word("$TREEDEPTH", 3020);
    word("$LUNITS", 2);
    word("$LUPREC", 4);
    word("$AUNITS", 0);
    word("$AUPREC", 0);
    word("$ATTMODE", 1);
    word("$PDMODE", 0);
    for (const char* n : {"$USERI1", "$USERI2", "$USERI3", "$USERI4", "$USERI5"}) word(n, 0);
    word("$SPLINESEGS", 8);
    for (const char* n : {"$SURFU", "$SURFV", "$SURFTYPE", "$SURFTAB1", "$SURFTAB2", "$SPLINETYPE"}) word(n, 6);
    word("$SHADEDGE", 3);
    word("$SHADEDIF", 70);
    word("$UNITMODE", 0);
    word("$MAXACTVP", 64);
    word("$ISOLINES", 4);
    word("$CMLJUST", 0);
    word("$TEXTQLTY", 50);
    real("$LTSCALE", 1);
    real("$TEXTSIZE", 2.5);
    real("$TRACEWID", 1);
    real("$SKETCHINC", 1);
    for (const char* n : {"$FILLETRAD", "$THICKNESS", "$ANGBASE", "$PDSIZE", "$PLINEWID", "$USERR1", "$USERR2",
                          "$USERR3", "$USERR4", "$USERR5", "$CHAMFERA", "$CHAMFERB", "$CHAMFERC", "$CHAMFERD"})
      real(n, 0);
    real("$FACETRES", 0.5);
    real("$CMLSCALE", 1);
    real("$CELTSCALE", 1);
    text("$MENU", "acad");
    for (const char* n : {"$TDCREATE", "$TDUPDATE", "$TDINDWG", "$TDUSRTIMER"}) date(n);
    w.CMC(static_cast<int>(HeaderInteger(d_, "$CECOLOR", 256)));
    // The handle seed: the first handle free for new objects, valid because every Fresh call has
    // been made by now.
    w.H(0, next_);
    named("LAYER", "$CLAYER", "0");
    named("STYLE", "$TEXTSTYLE", "STANDARD");
    named("LTYPE", "$CELTYPE", "BYLAYER");
    w.H(5, 0);  // dimension style: not written
    w.H(5, 0);  // multi-line style: not written
    real("$PSVPSCALE", 0);
    // Writes one run of variables twice, for paper space and then for model space: the prefixes
    // give $PINSBASE and then $INSBASE.
    for (const char* p : {"$P", "$"}) {
      const std::string pre = p;
      point((pre + "INSBASE").c_str(), {});
      point((pre + "EXTMIN").c_str(), {1e20, 1e20, 1e20});
      point((pre + "EXTMAX").c_str(), {-1e20, -1e20, -1e20});
      point((pre + "LIMMIN").c_str(), {}, false);
      point((pre + "LIMMAX").c_str(), {12, 9, 0}, false);
      real((pre + "ELEVATION").c_str(), 0);
      point((pre + "UCSORG").c_str(), {});
      point((pre + "UCSXDIR").c_str(), {1, 0, 0});
      point((pre + "UCSYDIR").c_str(), {0, 1, 0});
      w.H(5, 0);  // UCS name
      w.H(5, 0);  // orthographic reference
      w.BS(0);
      w.H(5, 0);  // base UCS
      for (int i = 0; i < 6; ++i) w.BD3({});
    }
    text("$DIMPOST", "");
    text("$DIMAPOST", "");
    real("$DIMSCALE", 1);
    real("$DIMASZ", 0.18);
    real("$DIMEXO", 0.0625);
    real("$DIMDLI", 0.38);
    real("$DIMEXE", 0.18);
    for (const char* n : {"$DIMRND", "$DIMDLE", "$DIMTP", "$DIMTM"}) real(n, 0);
    flag("$DIMTOL", 0);
    flag("$DIMLIM", 0);
    flag("$DIMTIH", 1);
    flag("$DIMTOH", 1);
    flag("$DIMSE1", 0);
    flag("$DIMSE2", 0);
    word("$DIMTAD", 0);
    word("$DIMZIN", 0);
    word("$DIMAZIN", 0);
    real("$DIMTXT", 0.18);
    real("$DIMCEN", 0.09);
    real("$DIMTSZ", 0);
    real("$DIMALTF", 25.4);
    real("$DIMLFAC", 1);
    real("$DIMTVP", 0);
    real("$DIMTFAC", 1);
    real("$DIMGAP", 0.09);
    real("$DIMALTRND", 0);
    flag("$DIMALT", 0);
    word("$DIMALTD", 2);
    for (const char* n : {"$DIMTOFL", "$DIMSAH", "$DIMTIX", "$DIMSOXD"}) flag(n, 0);
    for (const char* n : {"$DIMCLRD", "$DIMCLRE", "$DIMCLRT"}) word(n, 0);
    word("$DIMADEC", 0);
    word("$DIMDEC", 4);
    word("$DIMTDEC", 4);
    word("$DIMALTU", 2);
    word("$DIMALTTD", 2);
    word("$DIMAUNIT", 0);
    word("$DIMFRAC", 0);
    word("$DIMLUNIT", 2);
    word("$DIMDSEP", 46);
    word("$DIMTMOVE", 0);
    word("$DIMJUST", 0);
    flag("$DIMSD1", 0);
    flag("$DIMSD2", 0);
    word("$DIMTOLJ", 1);
    word("$DIMTZIN", 0);
    word("$DIMALTZ", 0);
    word("$DIMALTTZ", 0);
    flag("$DIMUPT", 0);
    word("$DIMATFIT", 3);
    for (int i = 0; i < 5; ++i) w.H(5, 0);  // dimension text style and arrow blocks
    word("$DIMLWD", -2);
    word("$DIMLWE", -2);
    // The nine table controls in the order of kControls, then the tenth, so this list depends on
    // the indices of control_.
    for (int i = 0; i < 9; ++i) w.H(3, control_[i]);
    w.H(3, control_[9]);
    // References through the root dictionary; one that has no such entry, or whose object is not
    // written, gives an empty handle.
    w.H(5, Named(root_, "ACAD_GROUP"));
    w.H(5, Named(root_, "ACAD_MLINESTYLE"));
    w.H(3, root_ ? root_ : RootHandle());
    word("$TSTACKALIGN", 1);
    word("$TSTACKSIZE", 70);
    text("$HYPERLINKBASE", "");
    text("$STYLESHEET", "");
    w.H(5, Named(root_, "ACAD_LAYOUT"));
    w.H(5, Named(root_, "ACAD_PLOTSETTINGS"));
    w.H(5, Named(root_, "ACAD_PLOTSTYLENAME"));
    // Packs several variables into one number: line weight index in the low five bits, end caps
    // from bit 5, join style from bit 7, single flags above. End caps 1 and join style 2 give 20 +
    // 100 = 120 (hex).
    uint32_t flags = Encoder::WeightIndex(static_cast<int>(HeaderInteger(d_, "$CELWEIGHT", -1)));
    flags |= static_cast<uint32_t>(HeaderInteger(d_, "$ENDCAPS", 0) & 3) << 5;
    flags |= static_cast<uint32_t>(HeaderInteger(d_, "$JOINSTYLE", 0) & 3) << 7;
    // $LWDISPLAY and $XEDIT are stored inverted, so their bits are set when the variable is 0.
    // With none of the single flags' variables in the model the bits 200, 800 and 2000 are set,
    // 2A00 (hex) in all.
    if (!HeaderInteger(d_, "$LWDISPLAY", 0)) flags |= 0x200;
    if (!HeaderInteger(d_, "$XEDIT", 1)) flags |= 0x400;
    if (HeaderInteger(d_, "$EXTNAMES", 1)) flags |= 0x800;
    if (HeaderInteger(d_, "$PSTYLEMODE", 1)) flags |= 0x2000;
    if (HeaderInteger(d_, "$OLESTARTUP", 0)) flags |= 0x4000;
    w.BL(static_cast<int32_t>(flags));
    word("$INSUNITS", 0);
    w.BS(0);  // plot style by layer
    text("$FINGERPRINTGUID", "");
    text("$VERSIONGUID", "");
    w.H(5, paper_);
    w.H(5, model_);
    w.H(5, enc_.Named("LTYPE", "BYLAYER"));
    w.H(5, enc_.Named("LTYPE", "BYBLOCK"));
    w.H(5, enc_.Named("LTYPE", "CONTINUOUS"));
    for (int i = 0; i < 4; ++i) {
      w.BB(0);
      w.RS(0);
    }
    return w;
  }
  uint64_t RootHandle() { return root_; }

  const Drawing& d_;
  Encoder enc_;
  uint64_t next_ = 1;
  // Indexed as kControls and filled at the start of Tables; the values are the owners of the table
  // entries and block headers.
  uint64_t control_[10] = {};
  uint64_t model_ = 0, paper_ = 0, root_ = 0;
  // Finished records in the order they were added, until Write sorts them by handle.
  std::vector<std::pair<uint64_t, std::string>> objects_;
  // Indices into the drawing's records of the objects that go out, in file order. planned_ holds
  // their handles and keeps a second object of the same handle out.
  std::vector<uint32_t> objects_planned_;
  std::unordered_set<uint64_t> known_, planned_;
  // Points into the drawing's records, which stay put because the drawing is held as const.
  std::vector<const Record*> dimstyles_;
  uint64_t standard_dimstyle_ = 0;
  // Block header -> the layout its record's 340 names, and back: a DXF file may link a space and
  // its layout from one side only.
  std::unordered_map<uint64_t, uint64_t> layout_of_header_, header_of_layout_;
  std::unordered_set<uint64_t> headers_;  // every block header written
};
}  // namespace

// Makes a new writer for each call, since handles, names and records gather in its members during
// a write.
bool WriteModelDwg(const Drawing& d, const BaseFile& classes, std::string* out, KitStatus* status) {
  return ModelWriter(d, classes).Write(out, status);
}

}  // namespace platform::dwgkit::dwg_encoding

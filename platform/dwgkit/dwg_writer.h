// Writes a drawing of the kit's model as a binary drawing: in its own version on the file it was
// read from, as AC1015 from its model otherwise.
//
// A drawing read from an AC1012, AC1014 or AC1015 file is written on that file (the base) in its
// version: its preview (moved with its images' places where the base kept it after the objects),
// auxiliary header, classes, measurement section and every object the model still holds unchanged
// go out bit for bit as the file had them; objects changed since reading and entities added to the
// model are encoded from their records in the version's form (AC1012 and AC1014: the bit size
// after the graphics, the linetype by layer or by handle before the links, whole fields where
// AC1015 packs them, no line weight or plot style; their light-weight polylines and hatches by
// their classes, and none at all in AC1012, which refuses them as "LWPOLYLINE cannot be held by an
// AC1012 drawing"); erased entities are left out, and the links of the entity chains around them
// and their blocks' first and last entity are mended. The header (its handle seed, and $EXTMIN and
// $EXTMAX where the model's differ from the file's), the object map and the second file header are
// rebuilt for the new layout, each with its CRC and sentinels; the auxiliary header counts the new
// handle seed. The object free space section is not written.
//
// Any other drawing (DXF, the releases before R13, the kit's seed) is written from its model alone,
// as AC1015: the header
// variables (from its header where it has them), its classes, the LAYER, LTYPE, STYLE, APPID, VIEW,
// UCS, VPORT and DIMSTYLE entries (a Standard dimension style where it has none, so that every
// dimension names one) with all nine table controls and the viewport entity control, a block header
// with its BLOCK and ENDBLK per block, the entities with their reactors and extension dictionaries,
// and the OBJECTS section: dictionaries (with the entries whose objects go out), XRECORDs, layouts,
// dictionary variables, dictionaries with a default, placeholders, multi-line styles, image
// definitions and their reactors, wipeout variables, and an R2000 drawing's objects kept as their
// bytes; the header names the group, multi-line style, layout, plot settings and plot style
// dictionaries and each block header its layout. A reference to an object that does not go out is
// written as none. Not written in that form: viewport entity headers, objects of other kinds (those
// of a DXF file the reader does not decode, an R13 or R14 drawing's kept as bytes).
//
// Every kind the kit's readers decode is encoded from its record: LINE, POINT, CIRCLE, ARC,
// ELLIPSE, TEXT, ATTDEF, MTEXT, LWPOLYLINE, SOLID, TRACE, 3DFACE, RAY, XLINE, SPLINE, SHAPE (by its
// number), every DIMENSION, LEADER, TOLERANCE, MLINE, HATCH, VIEWPORT, OLE2FRAME, IMAGE and WIPEOUT
// (where the drawing has their class), HELIX (as the SPLINE of its spline part: AC1015 has no
// helix), INSERT and MINSERT with their ATTRIBs, and 2D, 3D, mesh and face POLYLINEs with their VERTEXes, each owner with its SEQEND, and a DXF file's REGION, 3DSOLID
// and BODY with their modeler text (its 1 and 3 groups) in the format's first form. Kinds a binary
// drawing's reader kept as their bytes (REGION, 3DSOLID, BODY, proxies, classes it does not decode)
// go out with their own data and handles as read behind their common data as it is now. A drawing
// of the first releases has its arrays (REPEAT .. ENDREP) written as a multiple insert of a block
// of the repeated entities, and no LOAD (its shape file is the text style naming it). What has no
// AC1015 form (a SHAPE known only by its name, a kind later than R2000 but HELIX, a proxy of R13 or R14, a
// modeler entity whose data a later DXF keeps in binary form) is refused with kKitCannotEncode,
// naming its kind and handle, and nothing is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/dwgkit/drawing.h"
#include "platform/dwgkit/dwg_bits.h"
#include "platform/dwgkit/kit_errors.h"

namespace platform::dwgkit {

// The bit-level codes of dwg_bits.h, written: the first bit written is the most significant of
// its byte.
class DwgBitWriter {
 public:
  uint64_t position() const { return bits_; }
  const std::string& bytes() const { return out_; }

  void Bits(uint32_t v, int n);  // up to 32 bits
  void B(bool v) { Bits(v ? 1 : 0, 1); }
  void BB(int v) { Bits(static_cast<uint32_t>(v) & 3, 2); }
  void RC(uint8_t v) { Bits(v, 8); }
  void RS(uint16_t v);
  void RL(uint32_t v);
  void RD(double v);
  void BS(int16_t v);
  void BL(int32_t v);
  void BD(double v);
  void DD(double v, double fallback);
  void UMC(uint64_t v);
  void MC(int64_t v);
  void MS(uint32_t v);
  void H(uint8_t code, uint64_t value);
  void TV(std::string_view s);
  void BD3(const DwgPoint& p) { BD(p.x); BD(p.y); BD(p.z); }
  void RD2(double x, double y) { RD(x); RD(y); }
  void BT(double thickness);          // R2000: one bit for 0
  void BE(const DwgPoint& e);         // R2000: one bit for (0,0,1)
  void CMC(int colour) { BS(static_cast<int16_t>(colour)); }
  // Bits [from, to) of data, as they stand.
  void Copy(const uint8_t* data, uint64_t from, uint64_t to);
  // An RL written over the 32 bits from bit `at`, which hold one already.
  void PutRL(uint64_t at, uint32_t v);

 private:
  std::string out_;
  uint64_t bits_ = 0;
};

// The drawing as AC1015 bytes, on the base file's bytes (the file the drawing was read from).
// False with the status and nothing in out when the base is no AC1015 drawing this kit reads or
// the drawing holds what the writer cannot encode (the status names the kind and handle).
bool WriteDwg(const Drawing& d, const uint8_t* base, size_t base_size, std::string* out,
              KitStatus* status);

// WriteDwg with the base read from base_path, then the bytes through a temporary beside path
// renamed over it (dxf_writer.h's WriteFileWhole): on any failure the file under path is whole.
bool WriteDwgFile(const char* path, const Drawing& d, const char* base_path, KitStatus* status);

}  // namespace platform::dwgkit

/*
 * Rebuilds a complete JPEG stream around a tile's bare scan data and decodes it in memory with
 * libjpeg. The quality found in the file header drives a throwaway compressor that writes the
 * tables; the decoder reads those first, then a second stream made of frame header, scan header
 * and tile bytes. Both libjpeg objects report through one TileError, whose jump buffer brings a
 * fatal error back into the function that set it, where it becomes an empty result or a message.
 */
#include "engine/attachments/jpeg_tiles.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <jpeglib.h>

namespace krt {
namespace {

constexpr size_t kFirstPacketByte = 1024;  // after header blocks one and two
constexpr int kJpegPacketType = 2;
constexpr size_t kPacketQualityByte = 10;

// Header words are little-endian, unlike the lengths and sizes inside the JPEG markers.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// pub has to stay the first member: libjpeg hands back only a pointer to it, and TileErrorExit
// casts that to the whole struct.
struct TileError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void TileErrorExit(j_common_ptr cinfo) {
  TileError* e = reinterpret_cast<TileError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  std::longjmp(e->jump, 1);
}

// A tile with corrupt data must not draw as a half-decoded picture that looks whole.
void TileWarning(j_common_ptr cinfo, int level) {
  // libjpeg passes -1 for a corrupt-data warning and 0 or more for trace messages, which are
  // dropped here.
  if (level < 0) TileErrorExit(cinfo);
}

// SOI, the quantisation tables scaled by the quality as a percentage, and the standard Huffman
// tables, written by libjpeg's own compressor as an abbreviated tables-only stream.
std::vector<uint8_t> TablesStream(int quality, TileError& err) {
  jpeg_compress_struct c{};
  c.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = TileErrorExit;
  unsigned char* out = nullptr;
  unsigned long size = 0;
  std::vector<uint8_t> tables;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&c);
    std::free(out);
    return {};
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = c.image_height = 8;
  c.input_components = 3;
  // Set before jpeg_set_defaults, which derives the colour setup from it. The 8 x 8 size is
  // nominal, as the tables do not depend on it.
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_linear_quality(&c, quality, TRUE);
  jpeg_write_tables(&c);
  tables.assign(out, out + size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return tables;
}

void PutMarker(std::vector<uint8_t>& s, uint8_t marker, std::initializer_list<uint8_t> body) {
  // The length counts its own two bytes, high byte first: the 9-byte grey frame body gives 11,
  // written 00 0B.
  const size_t length = body.size() + 2;
  s.insert(s.end(), {0xFF, marker, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
  s.insert(s.end(), body);
}

}  // namespace

int JpegTileQuality(const uint8_t* header, size_t header_bytes) {
  // Each packet: u16 type, u16 sub-type, u32 words to follow; a type of 0 ends the list.
  for (size_t at = kFirstPacketByte; header && at + kPacketQualityByte + 2 <= header_bytes;) {
    const int type = U16(header + at);
    if (type == 0) break;
    const uint32_t words = U16(header + at + 4) | static_cast<uint32_t>(U16(header + at + 6)) << 16;
    if (type == kJpegPacketType) {
      const int quality = U16(header + at + kPacketQualityByte);
      return quality >= 1 && quality <= 100 ? quality : 0;
    }
    if (words > header_bytes) break;
    // The count is in 16-bit words after the 8-byte packet head, so a packet of 4 words moves on
    // by 16 bytes.
    at += 8 + 2 * static_cast<size_t>(words);
  }
  return 0;
}

std::string DecodeJpegTile(const uint8_t* data, size_t bytes, int quality, int components, int32_t size,
                           std::vector<uint8_t>* pixels) {
  if (!data || bytes == 0) return "the tile holds no bytes";
  if ((components != 1 && components != 3) || size <= 0 || size > 65535) return "the tile's shape is not one of JPEG's";
  TileError err{};
  const std::vector<uint8_t> tables = TablesStream(quality, err);
  if (tables.empty()) return std::string("libjpeg cannot make its tables: ") + err.message;
  // The frame and scan headers: colour tiles are YCbCr, luminance sampled twice across.
  std::vector<uint8_t> stream = {0xFF, 0xD8};
  const uint8_t h = static_cast<uint8_t>(size >> 8), l = static_cast<uint8_t>(size);
  if (components == 1) {
    PutMarker(stream, 0xC0, {8, h, l, h, l, 1, 1, 0x11, 0});
    PutMarker(stream, 0xDA, {1, 1, 0x00, 0, 63, 0});
  } else {
    // 0x21 is two luminance samples across by one down; both chroma components use table set 1.
    PutMarker(stream, 0xC0, {8, h, l, h, l, 3, 1, 0x21, 0, 2, 0x11, 1, 3, 0x11, 1});
    PutMarker(stream, 0xDA, {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0});
  }
  stream.insert(stream.end(), data, data + bytes);
  // Without an end marker libjpeg would warn on running out of input, and TileWarning turns that
  // into a failure.
  if (bytes < 2 || data[bytes - 2] != 0xFF || data[bytes - 1] != 0xD9) stream.insert(stream.end(), {0xFF, 0xD9});

  jpeg_decompress_struct d{};
  d.err = jpeg_std_error(&err.pub);
  // jpeg_std_error has just reset the handlers, so both are installed again.
  err.pub.error_exit = TileErrorExit;
  err.pub.emit_message = TileWarning;
  std::vector<uint8_t>& out = *pixels;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&d);
    out.clear();
    return std::string("libjpeg cannot decode a tile: ") + err.message;
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, tables.data(), static_cast<unsigned long>(tables.size()));
  // FALSE accepts a stream with no image; its tables stay in d for the next one.
  jpeg_read_header(&d, FALSE);
  jpeg_mem_src(&d, stream.data(), static_cast<unsigned long>(stream.size()));
  jpeg_read_header(&d, TRUE);
  // Must follow the header read, which sets a default, and precede the start.
  d.out_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&d);
  const size_t row_bytes = static_cast<size_t>(size) * static_cast<size_t>(components);
  if (d.output_width != static_cast<JDIMENSION>(size) || d.output_height != static_cast<JDIMENSION>(size) ||
      d.output_components != components) {
    jpeg_destroy_decompress(&d);
    return "the tile decodes to another shape";
  }
  out.assign(row_bytes * static_cast<size_t>(size), 0);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = out.data() + row_bytes * d.output_scanline;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return "";
}

}  // namespace krt

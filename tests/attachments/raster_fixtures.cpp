/*
 * Reads, writes and checksums test rasters with libtiff, libjpeg and the gdalinfo program.
 * ReadStoredRows and BilevelRows both give one string of packed bits per row, the form that
 * GdalChecksum takes. NoisyJpeg makes repeatable pixels for EncodeJpeg, and MapWithLibrary turns
 * JPEG bytes into palette indices. Nothing is kept between calls, so they can come in any order.
 */
#include "tests/attachments/raster_fixtures.h"

#include <jpeglib.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>

namespace krt::test {

// Directories count from 0. A file that does not open, or lacks the directory, gives zero width
// and height and no rows.
StoredRows ReadStoredRows(const std::string& path, int directory) {
  StoredRows out;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return out;
  if (TIFFSetDirectory(tif, static_cast<tdir_t>(directory))) {
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &out.photometric);
    out.width = static_cast<int32_t>(w);
    out.height = static_cast<int32_t>(h);
    std::string line(static_cast<size_t>(TIFFScanlineSize(tif)), '\0');
    for (uint32_t y = 0; y < h; ++y) {
      // An unreadable line becomes zeros instead of being dropped, so later rows keep their index.
      if (TIFFReadScanline(tif, line.data(), y, 0) < 0) line.assign(line.size(), '\0');
      out.rows.push_back(line.substr(0, (w + 7) / 8));
    }
  }
  TIFFClose(tif);
  return out;
}

// 7x + 3y is a multiple of 5 when x and y leave the same remainder by 5, so ink forms diagonals
// five pixels apart: row 1 has it at 1, 6, 11.
bool TiledInk(int x, int y) { return (x * 7 + y * 3) % 5 == 0 || x == y; }

void WriteTiled1BitTiff(const std::string& path, int width, int height, int tile) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_TILEWIDTH, tile);
  TIFFSetField(tif, TIFFTAG_TILELENGTH, tile);
  std::vector<uint8_t> block(static_cast<size_t>(TIFFTileSize(tif)));
  int row_bytes = (tile + 7) / 8;
  for (int ty = 0; ty < height; ty += tile) {
    for (int tx = 0; tx < width; tx += tile) {
      // The bits below are only ORed in, so without this the ink of the tile before would stay.
      std::fill(block.begin(), block.end(), 0);
      for (int y = 0; y < tile; ++y)
        for (int x = 0; x < tile; ++x)
          // Past the image's edge the tile holds ink too: it must never reach the output.
          if (TiledInk(tx + x, ty + y) || tx + x >= width || ty + y >= height)
            block[static_cast<size_t>(y * row_bytes + x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
      ASSERT_GT(TIFFWriteTile(tif, block.data(), static_cast<uint32_t>(tx), static_cast<uint32_t>(ty), 0, 0), 0);
    }
  }
  TIFFClose(tif);
}

std::string EncodeJpeg(int width, int height, int components, const std::vector<uint8_t>& pixels,
                       bool progressive) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // The standard handler ends the process on a fatal error, so the libjpeg calls below are not
  // checked one by one.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  // Given a null buffer, libjpeg allocates one; out and size are final only after
  // jpeg_finish_compress, and the caller frees it.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = components;
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on in_color_space and overwrite quality and scan order, so this call must
  // stand between them.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    auto* row = const_cast<JSAMPROW>(pixels.data() + static_cast<size_t>(c.next_scanline) * width * components);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string bytes(reinterpret_cast<char*>(out), size);
  std::free(out);
  return bytes;
}

std::string NoisyJpeg(int width, int height, int components) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(components));
  uint32_t seed = 12345;
  for (size_t i = 0; i < pixels.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    const size_t x = i / static_cast<size_t>(components) % static_cast<size_t>(width);
    // Ramp and noise are each at most 127, so the sum fits a byte: at x = 300 of 600 the ramp
    // gives 127 / 2 = 63.
    pixels[i] = static_cast<uint8_t>(x * 255 / static_cast<size_t>(width) / 2 + (seed >> 24) / 2);
  }
  return EncodeJpeg(width, height, components, pixels);
}

LibraryMapping MapWithLibrary(const std::string& bytes, int denominator) {
  LibraryMapping m;
  jpeg_decompress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&c, TRUE);
  if (c.jpeg_color_space == JCS_GRAYSCALE) c.out_color_space = JCS_GRAYSCALE;
  // These settings must follow jpeg_read_header, which fills in defaults, and precede
  // jpeg_start_decompress, which acts on them.
  c.quantize_colors = TRUE;
  c.two_pass_quantize = FALSE;
  c.dither_mode = JDITHER_FS;
  c.desired_number_of_colors = 256;
  c.scale_num = 1;
  c.scale_denom = static_cast<unsigned>(denominator);
  jpeg_start_decompress(&c);
  m.width = static_cast<int32_t>(c.output_width);
  m.height = static_cast<int32_t>(c.output_height);
  m.indices.resize(static_cast<size_t>(m.width) * static_cast<size_t>(m.height));
  while (c.output_scanline < c.output_height) {
    JSAMPROW row = m.indices.data() + static_cast<size_t>(c.output_scanline) * static_cast<size_t>(m.width);
    jpeg_read_scanlines(&c, &row, 1);
  }
  // Copied before jpeg_finish_decompress, which releases the colour map. Entries past the actual
  // number of colours stay zero, and a grey map's single component fills all three bytes.
  m.palette.assign(kJpegPaletteBytes, 0);
  for (int i = 0; i < c.actual_number_of_colors; ++i)
    for (int k = 0; k < 3; ++k)
      m.palette[static_cast<size_t>(3 * i + k)] = c.colormap[c.out_color_components == 1 ? 0 : k][i];
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  return m;
}

int GdalChecksum(const std::vector<std::string>& rows, int width) {
  static const int kPrimes[11] = {7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43};
  int sum = 0, prime = 0;
  for (const std::string& row : rows) {
    for (int x = 0; x < width; ++x) {
      int bit = (static_cast<uint8_t>(row[static_cast<size_t>(x / 8)]) >> (7 - x % 8)) & 1;
      // A bit is smaller than every prime here, so the remainder is the bit itself and the result
      // is the count of set pixels modulo 65536.
      sum += bit % kPrimes[prime++];
      if (prime > 10) prime = 0;
    }
    sum &= 0xFFFF;
  }
  return sum;
}

int GdalinfoChecksum(const std::string& path) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], 1);
    close(pipe_fds[0]);
    execlp("gdalinfo", "gdalinfo", "-checksum", path.c_str(), static_cast<char*>(nullptr));
    // Reached only when gdalinfo cannot be started; _exit skips the exit handlers and buffered
    // output inherited from the parent.
    _exit(127);
  }
  // With this end open in the parent, read would never see the end of the output. Reading comes
  // before waitpid because a child blocked on a full pipe would not exit.
  close(pipe_fds[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) return -1;
  std::smatch m;
  if (!std::regex_search(text, m, std::regex("Checksum=([0-9]+)"))) return -1;
  return std::atoi(m[1].str().c_str());
}

std::vector<std::string> BilevelRows(const std::string& raster, int width, int height) {
  std::vector<std::string> rows;
  if (raster.size() < static_cast<size_t>(kBilevelHeaderBytes)) return rows;
  size_t start = static_cast<size_t>(BilevelRowStart(reinterpret_cast<const uint8_t*>(raster.data())));
  size_t row_bytes = static_cast<size_t>(width + 7) / 8;
  for (int y = 0; y < height; ++y) {
    size_t at = start + static_cast<size_t>(y) * row_bytes;
    // A raster that ends early gives fewer rows than height, never a short one.
    if (at + row_bytes > raster.size()) break;
    rows.push_back(raster.substr(at, row_bytes));
  }
  return rows;
}

}  // namespace krt::test

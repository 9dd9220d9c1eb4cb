/*
 * Decodes JPEG data from a file or from memory into one-byte palette indices through libjpeg,
 * behind functions that take a handle. Making a handle reads the header, and later decodes are
 * checked against the size found there. A decode runs as one job: open the source, read the header
 * again, choose the quantiser, write the rows to a block, a bottom-up bitmap or a file, then tear
 * the library down. Its palette goes to the handle and to the module state, which the handles
 * share along with the last message and the memory limit.
 */
#include "engine/attachments/jpeg_exports.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
// jpeglib.h needs FILE and size_t declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/attachments/export_handles.h"
#include "engine/attachments/jpeg_quantizer.h"
#include "engine/attachments/output_file.h"
#include "engine/core/engine_host.h"
#include "engine/core/system_layer.h"
#include "platform/gdi/gdi.h"

namespace krt {
namespace {

constexpr int kSourceBufferBytes = 4096;
constexpr int kMaxColours = 256;
constexpr int64_t kBytesPerMegabyte = 1000000;
constexpr int kCoefficientBlockBytes = 64 * 2;

// A Width or Height of zero means the header could not be read, and the decoding functions refuse
// such a handle. Owner is the instance whose file layer opens FileName and under which errors are
// shown.
struct DjpegRecord {
  int32_t Owner = 0;
  char FileName[kMaxPath] = {};
  int32_t Width = 0;
  int32_t Height = 0;
  // The bytes of a handle made over memory, copied: a package's block may move meanwhile.
  std::vector<uint8_t> Data;
  bool FromMemory = false;
  // Kept with the handle, so that describing another file never changes how this one decodes.
  int32_t Stride = 0;
  uint8_t Palette[kJpegPaletteBytes] = {};
  // Borrowed from the caller of Decompress, not copied: JpegPixelOutImage reads through it later,
  // so the block must still exist then.
  const uint8_t* LastOutput = nullptr;
};

// The palette here is that of the latest decode on whichever handle, for the exports that take no
// handle. A memory_limit of zero or less turns off the checks in SelectMethods.
struct JpegModule {
  ExportHandleTable<DjpegRecord> handles;
  std::string message;
  uint8_t palette[kJpegPaletteBytes] = {};
  int64_t memory_limit = kDefaultJpegMemoryLimit;
};

JpegModule& Module() {
  static JpegModule module;
  return module;
}

DjpegRecord* Find(DjpegHandle* handle) { return Module().handles.Find(handle); }

// Rounds up to a multiple of 4 bytes, as bitmap rows need: 10 gives (80 + 31) / 32 * 4 = 12. A
// rounded value stays as it is, so decoding one handle repeatedly does not widen its stride.
int32_t RoundedStride(int32_t stride) { return (stride * 8 + 31) / 32 * 4; }

// ---- libjpeg's error and message methods ---------------------------------------------------

struct ErrorManager {
  // Must stay the first member: ErrorExit casts the library's pointer to it back to ErrorManager
  // to reach the jump buffer.
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

void KeepMessage(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  Module().message = text;
}

// libjpeg requires that this does not return. The jump lands at the setjmp in RunJob without
// running destructors on the way, so nothing that owns memory may live on the stack around a
// library call. The text is kept first because formatting it needs cinfo, which RunJob then
// destroys.
[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  KeepMessage(cinfo);
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// A negative level is a warning about damaged data: decoding goes on, so a message can be present
// after a decode that succeeded. With trace_level 0, level 0 messages are kept and higher ones
// dropped.
void EmitMessage(j_common_ptr cinfo, int level) {
  if (level < 0) {
    ++cinfo->err->num_warnings;
    KeepMessage(cinfo);
  } else if (cinfo->err->trace_level >= level) {
    KeepMessage(cinfo);
  }
}

void InstallErrorMethods(ErrorManager& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  err.pub.emit_message = EmitMessage;
  err.pub.output_message = KeepMessage;
  err.pub.trace_level = 0;
}

// ---- A source read through the owner instance's file layer ---------------------------------

struct FileSource {
  jpeg_source_mgr pub;
  FileHandle handle;
  bool at_start;
  JOCTET buffer[kSourceBufferBytes];
};

// The library calls this from jpeg_read_header before the first read, which lets FillInputBuffer
// tell an empty file from one that ends early.
void InitSource(j_decompress_ptr cinfo) {
  reinterpret_cast<FileSource*>(cinfo->src)->at_start = true;
}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<FileSource*>(cinfo->src);
  int32_t n = ReadFileBytes(src->handle, src->buffer, kSourceBufferBytes);
  if (n <= 0) {
    // ERREXIT does not come back, so an empty file fails the job, while a file cut short goes on
    // with a warning.
    if (src->at_start) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    WARNMS(cinfo, JWRN_JPEG_EOF);
    // An inserted end marker lets the decoder finish what it has.
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    n = 2;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = static_cast<size_t>(n);
  src->at_start = false;
  return TRUE;
}

// With 100 bytes buffered and 5000 to skip, 4900 remain after the first refill and 804 after a
// second full one, so reading resumes 804 bytes into that buffer. Past the end of the file each
// refill still yields the two marker bytes, so the loop ends.
void SkipInputData(j_decompress_ptr cinfo, long count) {
  jpeg_source_mgr* src = cinfo->src;
  if (count <= 0) return;
  while (count > static_cast<long>(src->bytes_in_buffer)) {
    count -= static_cast<long>(src->bytes_in_buffer);
    FillInputBuffer(cinfo);
  }
  src->next_input_byte += count;
  src->bytes_in_buffer -= static_cast<size_t>(count);
}

// The library calls this only when a decode finishes, not after an error or a header read, so
// RunJob closes the file itself.
void TermSource(j_decompress_ptr) {}

// ---- One pass of the library over a handle's source ----------------------------------------

enum class Shape { kHeader, kRows, kBitmap, kFile };

// Lives on the heap because its values must survive the jump out of a library error; locals
// changed after setjmp would be indeterminate. The created and file_open flags tell the error path
// what there is to undo.
struct DecodeJob {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  FileSource source;
  bool created = false;
  bool file_open = false;
  DjpegRecord* record = nullptr;
  Shape shape = Shape::kHeader;
  uint8_t* output = nullptr;
  int32_t bitmap_height = 0;
  OutputFile* file = nullptr;
  std::vector<uint8_t> row;
  // Kept with the job, not on the stack: a library error jumps past the decode's frames.
  std::vector<uint8_t> samples;
  CubeQuantizer cube;
  // A reduced decode: libjpeg's scale 1 / denominator, rows of the reduced width, packed.
  int scale_denominator = 1;
  int32_t out_width = 0, out_height = 0;
};

// Clearing the flag makes a second call harmless.
void CloseSource(DecodeJob& job) {
  if (job.file_open) CloseFileHandle(job.source.handle);
  job.file_open = false;
}

bool OpenSource(DecodeJob& job) {
  DjpegRecord& r = *job.record;
  if (r.FromMemory) return !r.Data.empty();
  job.source.handle = r.FileName[0] ? OpenInstanceFileForRead(r.Owner, r.FileName) : kInvalidHandle;
  job.file_open = job.source.handle != kInvalidHandle;
  return job.file_open;
}

void AttachSource(DecodeJob& job) {
  DjpegRecord& r = *job.record;
  if (r.FromMemory) {
    jpeg_mem_src(&job.cinfo, r.Data.data(), static_cast<unsigned long>(r.Data.size()));
    return;
  }
  job.source.pub.init_source = InitSource;
  job.source.pub.fill_input_buffer = FillInputBuffer;
  job.source.pub.skip_input_data = SkipInputData;
  job.source.pub.resync_to_restart = jpeg_resync_to_restart;
  job.source.pub.term_source = TermSource;
  // An empty buffer makes the library call FillInputBuffer for its first byte.
  job.source.pub.bytes_in_buffer = 0;
  job.source.pub.next_input_byte = nullptr;
  job.cinfo.src = &job.source.pub;
}

// Rounds up, for a of zero or more and b above zero: 9 over 8 gives 2.
int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

// The coefficient buffer a file of several scans keeps whole while it decodes.
int64_t CoefficientBytes(const jpeg_decompress_struct& c) {
  if (!jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&c))) return 0;
  int hmax = 1, vmax = 1;
  for (int i = 0; i < c.num_components; ++i) {
    hmax = std::max(hmax, c.comp_info[i].h_samp_factor);
    vmax = std::max(vmax, c.comp_info[i].v_samp_factor);
  }
  // Each component is cut to its share of the samples, then to blocks of 8 by 8, rounding up both
  // times. For 1000 by 1000 with two colour components halved both ways: 125 * 125 + 2 * 63 * 63 =
  // 23563 blocks, or 3016064 bytes at 128 each.
  int64_t total = 0;
  for (int i = 0; i < c.num_components; ++i) {
    const jpeg_component_info& ci = c.comp_info[i];
    total += CeilDiv(CeilDiv(int64_t{c.image_width} * ci.h_samp_factor, hmax), 8) *
             CeilDiv(CeilDiv(int64_t{c.image_height} * ci.v_samp_factor, vmax), 8) *
             kCoefficientBlockBytes;
  }
  return total;
}

// Chooses the output and the quantiser; false when the file cannot be decoded within the limit.
bool SelectMethods(DecodeJob& job) {
  jpeg_decompress_struct& c = job.cinfo;
  if (c.jpeg_color_space == JCS_GRAYSCALE) c.out_color_space = JCS_GRAYSCALE;
  c.quantize_colors = TRUE;
  c.desired_number_of_colors = kMaxColours;
  JpegModule& m = Module();
  int64_t coefficients = CoefficientBytes(c);
  // Counted at full size even for a reduced decode. A 1000 by 1000 colour image adds 3000000
  // bytes: with 3016064 of coefficients, a limit of 5000000 switches to one pass, and a limit of
  // 3000000 refuses the file.
  int64_t whole_image = c.out_color_space == JCS_GRAYSCALE
                            ? 0
                            : int64_t{c.image_width} * c.image_height * 3;
  if (m.memory_limit > 0 && coefficients > m.memory_limit) {
    char text[kMaxPath + 128];
    // The need is rounded up and the limit down, so the two figures always differ: 3016064 against
    // 3000000 reads as 4 MB against 3 MB.
    std::snprintf(text, sizeof text, "Cannot open JPEG %s: it needs %lld MB, more than the %lld MB allowed",
                  job.record->FileName,
                  static_cast<long long>(CeilDiv(coefficients, kBytesPerMegabyte)),
                  static_cast<long long>(m.memory_limit / kBytesPerMegabyte));
    m.message = text;
    HostShowError(job.record->Owner, text);
    return false;
  }
  // One-pass quantisation needs a few rows where two passes keep the whole image.
  if (m.memory_limit > 0 && coefficients + whole_image > m.memory_limit)
    c.two_pass_quantize = FALSE;
  return true;
}

// Must run after jpeg_start_decompress, which is when the library's colour map exists. A single
// grey component is repeated for red, green and blue. Entries past the map's count keep their
// earlier values.
void TakeColourMap(DecodeJob& job) {
  jpeg_decompress_struct& c = job.cinfo;
  DjpegRecord& r = *job.record;
  if (!c.colormap) return;
  int colours = std::min(c.actual_number_of_colors, kMaxColours);
  for (int i = 0; i < colours; ++i) {
    for (int k = 0; k < 3; ++k) {
      int component = c.out_color_components == 1 ? 0 : k;
      r.Palette[3 * i + k] = c.colormap[component][i];
    }
  }
  std::memcpy(Module().palette, r.Palette, sizeof r.Palette);
}

// Where row r's indices go in the output block, or null where they have no place there (a
// file's rows, rows past a bitmap's own height).
uint8_t* RowPlace(DecodeJob& job, int32_t r) {
  const DjpegRecord& rec = *job.record;
  switch (job.shape) {
    case Shape::kRows:
      return job.scale_denominator > 1 ? job.output + int64_t{r} * job.out_width
                                       : job.output + int64_t{r} * rec.Stride;
    case Shape::kBitmap:
      return r < job.bitmap_height ? job.output + int64_t{job.bitmap_height - r - 1} * rec.Stride : nullptr;
    case Shape::kFile:
    case Shape::kHeader:
      break;
  }
  return nullptr;
}

// The one-pass mapping with error diffusion is taken over from the library (same cube, same
// indices), which maps each component in a sweep of its own. The library maps grey output in
// one pass always and colour in one pass when two passes are switched off; the two-pass
// mapping, other dithering and four-component output stay the library's.
bool TakeOverQuantizer(const jpeg_decompress_struct& c) {
  if (!c.quantize_colors || c.dither_mode != JDITHER_FS) return false;
  return c.out_color_space == JCS_GRAYSCALE || (c.out_color_space == JCS_RGB && !c.two_pass_quantize);
}

void TakeCubeColours(DecodeJob& job, const CubeQuantizer& q, int components) {
  DjpegRecord& r = *job.record;
  for (int i = 0; i < q.Colours(); ++i)
    for (int k = 0; k < 3; ++k) r.Palette[3 * i + k] = q.MapValue(components == 1 ? 0 : k, i);
  std::memcpy(Module().palette, r.Palette, sizeof r.Palette);
}

// An upper bound for one call: the library may return fewer rows, so ReadRows starts each round
// from output_scanline.
constexpr int kRowsPerRead = 16;

// Decodes rows [0, rows) into their places; libjpeg writes straight into the output block
// wherever a row has a place there. False when the output file failed.
bool ReadRows(DecodeJob& job, int32_t rows, CubeQuantizer* cube) {
  jpeg_decompress_struct& c = job.cinfo;
  const size_t width = c.output_width;
  const size_t components = static_cast<size_t>(c.output_components);
  // Decoded samples for the cube's mapping, and indices of rows without a place.
  std::vector<uint8_t>& samples = job.samples;
  samples.assign(cube ? kRowsPerRead * width * components : 0, 0);
  job.row.assign(kRowsPerRead * std::max<size_t>(width, 1), 0);
  JSAMPROW lines[kRowsPerRead];
  while (c.output_scanline < static_cast<JDIMENSION>(rows)) {
    const int32_t first = static_cast<int32_t>(c.output_scanline);
    const int n = static_cast<int>(std::min<int32_t>(kRowsPerRead, rows - first));
    // Without a place, each row of the batch needs its own space in job.row, since the library
    // fills several before they are used. With the cube the samples go to a side buffer, because
    // they may be wider than the indices made from them.
    for (int i = 0; i < n; ++i) {
      uint8_t* place = cube ? nullptr : RowPlace(job, first + i);
      lines[i] = cube ? samples.data() + i * width * components
                      : place ? place : job.row.data() + i * width;
    }
    const auto got = static_cast<int>(jpeg_read_scanlines(&c, lines, static_cast<JDIMENSION>(n)));
    // Leaves output_scanline short of the image height, which RunJob then reports as a failure.
    if (got <= 0) break;
    for (int i = 0; i < got; ++i) {
      uint8_t* place = RowPlace(job, first + i);
      const uint8_t* indices = place;
      if (cube) {
        // Rows without a place can share one line here, since each is written out before the next
        // is mapped.
        uint8_t* target = place ? place : job.row.data();
        cube->MapRow(lines[i], target);
        indices = target;
      } else if (!place) {
        indices = lines[i];
      }
      if (job.shape == Shape::kFile) job.file->Write(indices, static_cast<int64_t>(job.record->Width));
    }
    if (job.file && job.file->failed()) return false;
  }
  return true;
}

// Reads the header and, unless only the header is asked, decodes every row. True when the
// library got through without error and the output took every row.
bool RunJob(DecodeJob* job) {
  DjpegRecord& r = *job->record;
  if (!OpenSource(*job)) {
    Module().message = "can't open " + std::string(r.FileName);
    return false;
  }
  InstallErrorMethods(job->err);
  // Both this and the setjmp must come before jpeg_create_decompress, which can itself raise an
  // error and keeps the err pointer it is given.
  job->cinfo.err = &job->err.pub;
  // Library errors return here with a nonzero value. The library is destroyed only if it was
  // created, and rows already written stay in the output.
  if (setjmp(job->err.jump)) {
    if (job->created) jpeg_destroy_decompress(&job->cinfo);
    job->created = false;
    CloseSource(*job);
    return false;
  }
  jpeg_create_decompress(&job->cinfo);
  job->created = true;
  // Has to follow the create call, which sets up the memory manager.
  job->cinfo.mem->max_memory_to_use = static_cast<long>(std::max<int64_t>(0, Module().memory_limit));
  AttachSource(*job);
  jpeg_read_header(&job->cinfo, TRUE);
  bool ok = true;
  if (job->shape == Shape::kHeader) {
    r.Width = static_cast<int32_t>(job->cinfo.image_width);
    r.Height = static_cast<int32_t>(job->cinfo.image_height);
  } else if (!SelectMethods(*job)) {
    ok = false;
  } else {
    if (job->scale_denominator > 1) {
      // The scale and the quantiser switch must be set before jpeg_start_decompress, which fixes
      // the output size and the processing steps from them.
      job->cinfo.scale_num = 1;
      job->cinfo.scale_denom = static_cast<unsigned>(job->scale_denominator);
    }
    const bool cube = TakeOverQuantizer(job->cinfo);
    if (cube) job->cinfo.quantize_colors = FALSE;
    jpeg_start_decompress(&job->cinfo);
    CubeQuantizer& quantizer = job->cube;
    if (!cube) {
      TakeColourMap(*job);
    } else if (quantizer.Begin(job->cinfo.output_components, kMaxColours,
                               static_cast<int32_t>(job->cinfo.output_width))) {
      TakeCubeColours(*job, quantizer, job->cinfo.output_components);
    } else {
      ok = false;
    }
    // The rows of an image whose size differs from the handle's description are clipped to it.
    const int32_t want_w = job->scale_denominator > 1 ? job->out_width : r.Width;
    const int32_t want_h = job->scale_denominator > 1 ? job->out_height : r.Height;
    int32_t rows = std::min<int32_t>(static_cast<int32_t>(job->cinfo.output_height), want_h);
    // A different width fails before a row is written, because rows are placed and written by the
    // described width.
    if (job->cinfo.output_width != static_cast<JDIMENSION>(want_w)) rows = 0, ok = false;
    if (ok) ok = ReadRows(*job, rows, cube ? &quantizer : nullptr);
    // A taller image gets its first want_h rows written but counts as failed.
    // jpeg_finish_decompress would raise an error while rows are unread, so it is skipped then.
    ok = ok && job->cinfo.output_scanline == job->cinfo.output_height;
    if (ok) jpeg_finish_decompress(&job->cinfo);
  }
  jpeg_destroy_decompress(&job->cinfo);
  job->created = false;
  CloseSource(*job);
  return ok;
}

bool Run(DjpegRecord& r, Shape shape, uint8_t* output = nullptr, int32_t height = 0,
         OutputFile* file = nullptr) {
  auto job = std::make_unique<DecodeJob>();
  job->record = &r;
  job->shape = shape;
  job->output = output;
  job->bitmap_height = height;
  job->file = file;
  return RunJob(job.get());
}

}  // namespace

// Rounds up as libjpeg does for its scaled output: 1001 at 8 gives 1008 / 8 = 126. RunJob compares
// this width with the library's, so the two must agree.
int32_t ReducedJpegSide(int32_t side, int denominator) {
  return denominator > 1 ? static_cast<int32_t>((int64_t{side} + denominator - 1) / denominator) : side;
}

// A denominator other than 2, 4 or 8 decodes at full size, where rows lie Stride apart as in
// Decompress. Reduced rows are packed, so the output needs the reduced width times the reduced
// height in bytes.
int32_t DecompressReduced(DjpegHandle* handle, int denominator, uint8_t* output) {
  DjpegRecord* r = Find(handle);
  if (!r || !output || r->Width <= 0 || r->Height <= 0) return -1;
  if (denominator != 2 && denominator != 4 && denominator != 8) denominator = 1;
  auto job = std::make_unique<DecodeJob>();
  job->record = r;
  job->shape = Shape::kRows;
  job->output = output;
  job->scale_denominator = denominator;
  job->out_width = ReducedJpegSide(r->Width, denominator);
  job->out_height = ReducedJpegSide(r->Height, denominator);
  return RunJob(job.get()) ? 0 : -1;
}

namespace {

void ReadHeader(DjpegRecord& r) {
  r.Width = r.Height = 0;
  if (!Run(r, Shape::kHeader)) r.Width = r.Height = 0;
}

// A handle is made even when the header cannot be read; its size of zero is how the caller learns
// of it.
DjpegHandle* AddHandle(std::unique_ptr<DjpegRecord> r) {
  ReadHeader(*r);
  r->Stride = r->Width;
  return static_cast<DjpegHandle*>(Module().handles.Add(std::move(r)));
}

}  // namespace

std::string JpegMessageText() { return Module().message; }

void JpegHandlePalette(DjpegHandle* handle, uint8_t* palette) {
  DjpegRecord* r = Find(handle);
  if (r && palette) std::memcpy(palette, r->Palette, sizeof r->Palette);
}

int32_t JpegHandleStride(DjpegHandle* handle) {
  DjpegRecord* r = Find(handle);
  return r ? r->Stride : 0;
}

size_t LiveJpegHandleCount() { return Module().handles.LiveCount(); }

}  // namespace krt

using krt::DjpegRecord;
using krt::Find;

extern "C" {

DjpegHandle* NewDjpeg(int32_t owner, const char* path) {
  auto r = std::make_unique<DjpegRecord>();
  r->Owner = owner;
  // A name longer than the field would be cut to another file's name: it names nothing.
  if (path && std::strlen(path) < sizeof r->FileName) std::strcpy(r->FileName, path);
  if (path && !r->FileName[0]) krt::Module().message = std::string("can't open ") + path;
  return krt::AddHandle(std::move(r));
}

// The bytes are copied, so the caller's block may go once this returns. Null data or a size below
// 1 leaves the copy empty, and the handle gets a size of zero.
DjpegHandle* NewDjpegbuffer(int32_t owner, const uint8_t* data, int32_t size) {
  auto r = std::make_unique<DjpegRecord>();
  r->Owner = owner;
  r->FromMemory = true;
  if (data && size > 0) r->Data.assign(data, data + size);
  return krt::AddHandle(std::move(r));
}

int32_t ReadJPEGHeader(DjpegHandle* handle) {
  if (DjpegRecord* r = Find(handle)) krt::ReadHeader(*r);
  return 0;
}

// The result is 0 whether or not the decode succeeded. Rows lie Stride bytes apart, which is the
// width until a bitmap or temp file decode rounds it up.
int32_t Decompress(DjpegHandle* handle, uint8_t* output) {
  DjpegRecord* r = Find(handle);
  if (!r || !output || r->Width <= 0 || r->Height <= 0) return 0;
  r->LastOutput = output;
  krt::Run(*r, krt::Shape::kRows, output);
  return 0;
}

// The rounded stride stays with the handle: a width of 10 is laid out in lines of 12 bytes here
// and in later decodes. The third argument is ignored, so the caller's bitmap must use that same
// line length.
int32_t DecompressToBitMap256(DjpegHandle* handle, uint8_t* output, int32_t, int32_t height) {
  DjpegRecord* r = Find(handle);
  if (!r || !output || r->Width <= 0 || r->Height <= 0 || height <= 0) return 0;
  r->Stride = krt::RoundedStride(r->Stride);
  krt::Run(*r, krt::Shape::kBitmap, output, height);
  return 0;
}

// The file holds rows of Width bytes without padding, followed by the palette. The palette comes
// last because the decode is what fills it in. Zero means success here.
int32_t DecompressToTempFile(DjpegHandle* handle, const char* path) {
  DjpegRecord* r = Find(handle);
  if (!r) return 1;
  r->Stride = krt::RoundedStride(r->Stride);
  if (r->Width <= 0 || r->Height <= 0) return 1;
  krt::OutputFile out;
  if (!out.Begin(path)) {
    krt::Module().message = std::string("can't create ") + (path ? path : "");
    return 1;
  }
  if (!krt::Run(*r, krt::Shape::kFile, nullptr, 0, &out)) return 1;
  out.Write(r->Palette, sizeof r->Palette);
  return out.Commit() ? 0 : 1;
}

int32_t JpegGetWidth(DjpegHandle* handle) {
  DjpegRecord* r = Find(handle);
  return r ? r->Width : 0;
}

int32_t JpegGetHeight(DjpegHandle* handle) {
  DjpegRecord* r = Find(handle);
  return r ? r->Height : 0;
}

uint32_t JpegGetPalette() {
  platform::PaletteEntry entries[krt::kMaxColours];
  const uint8_t* p = krt::Module().palette;
  for (int i = 0; i < krt::kMaxColours; ++i)
    entries[i] = platform::PaletteEntry{p[3 * i], p[3 * i + 1], p[3 * i + 2], 0};
  return platform::CreatePalette(entries, krt::kMaxColours).raw();
}

void JpegGetPalette256(uint8_t* palette) {
  if (palette) std::memcpy(palette, krt::Module().palette, kJpegPaletteBytes);
}

// Works only after Decompress, the one call that sets LastOutput. Pixels are drawn as palette
// indices, so their colours depend on the palette selected in the device context.
int32_t JpegPixelOutImage(DjpegHandle* handle, uint32_t dc) {
  DjpegRecord* r = Find(handle);
  if (!r || !r->LastOutput) return 0;
  auto device = platform::DcHandle::From(platform::GdiObject(dc));
  for (int32_t y = 0; y < r->Height; ++y)
    for (int32_t x = 0; x < r->Width; ++x)
      platform::SetPixel(device, x, y,
                         platform::PaletteIndex(r->LastOutput[int64_t{y} * r->Stride + x]));
  return 0;
}

// Takes effect from the next decode or header read, for existing handles too.
int64_t SetMemoryLimit(int64_t bytes) {
  krt::Module().memory_limit = bytes;
  return bytes;
}

void DeleteDjpeg(DjpegHandle* handle) { krt::Module().handles.Remove(handle); }

}  // extern "C"

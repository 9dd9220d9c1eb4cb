// The draw functions of the Intergraph raster kinds and of a converted TIFF page: each makes sure
// the attachment has its reader object and decoded data, maps the image into the current view,
// samples the visible part into the instance's work bitmap and blits it.
#include <algorithm>
#include <new>

#include "engine/attachments/raster_attachment.h"
#include "engine/attachments/raster_bitmap.h"
#include "engine/attachments/raster_drawers.h"
#include "engine/attachments/raster_image.h"
#include "engine/core/engine_host.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/stream_store.h"
#include "engine/core/string_table.h"
#include "engine/display/display_list.h"
#include "engine/display/view_record.h"
#include "engine/geometry/hpgl_writer.h"

namespace krt {
namespace {

enum class Source { kStoreOrBytesOrFile, kBytesOrFile, kConverted };

// 1. The reader object, made by the first draw: from the stream store's entry, the bytes the
// attachment holds, or the file. The attachment keeps owning what the image reads.
int MakeImage(RasterAttachment& a, InstanceRecord& r, Source source) {
  if (a.Image) return kRasterDrawn;
  if (source != Source::kConverted && r.StreamArriving == 1) return kRasterNothingToDraw;
  const uint8_t* bytes = nullptr;
  int32_t count = 0;
  const char* file = a.FileName;
  if (source == Source::kConverted) {
    if (!a.DecodedImage.empty()) {
      bytes = a.DecodedImage.data();
      count = static_cast<int32_t>(std::min<size_t>(a.DecodedImage.size(), INT32_MAX));
    } else {
      file = a.TemporaryFileName;
    }
  } else {
    const uint8_t* data = nullptr;
    int32_t size = 0;
    if (source == Source::kStoreOrBytesOrFile && !a.BorrowedData && r.Streams &&
        r.Streams->GetEntryData(a.FileName, &data, &size) == 0 && data && size > 0) {
      a.BorrowedData = data;
      a.BorrowedSize = size;
    }
    if (a.BorrowedData && a.BorrowedSize > 0) {
      bytes = a.BorrowedData;
      count = a.BorrowedSize;
    } else if (!a.PackageData.empty()) {
      bytes = a.PackageData.data();
      count = static_cast<int32_t>(std::min<size_t>(a.PackageData.size(), INT32_MAX));
    }
  }
  FileHandle f = kInvalidHandle;
  if (!bytes) {
    f = file[0] ? OpenInstanceFileForRead(r.Index, file) : kInvalidHandle;
    if (f == kInvalidHandle) {
      HostShowPrompt(r.Index, LoadResourceString(kStrCannotOpenRasterFile));
      return kRasterCannotOpen;
    }
  }
  a.Image.reset(new (std::nothrow) RasterImage(r.Index, &a, f, bytes, count));
  if (f != kInvalidHandle) CloseFileHandle(f);
  if (!a.Image || !a.Image->HasImage()) {
    a.Image.reset();
    return kRasterNothingToDraw;
  }
  return kRasterDrawn;
}

DisplayList* ViewList(InstanceRecord& r) {
  ViewRecord* v = RasterCurrentView(&r);
  return v ? v->Display : nullptr;
}

// 4. Kinds that keep their picture: while the view's list replays, the bitmap of the last full
// draw is blitted again, if it is still this image's.
void ChooseRebuild(RasterImage& image, InstanceRecord& r, bool keeps_picture) {
  DisplayList* list = ViewList(r);
  const bool replay = list && list->Replaying();
  image.SetRebuild(keeps_picture && replay && r.WorkDibOwner == &image && !r.WorkDib.empty() ? 0 : 1);
}

// 5-7. Map, sample when rebuilding, blit.
template <typename Sample>
int MapSampleBlit(RasterImage& image, Sample sample) {
  if (!image.PrepareDraw()) return kRasterNothingToDraw;
  if (image.Rebuild() == 1) {
    RasterDrawState& d = image.MutableDrawState();
    d.replay_x = d.replay_y = 0;
    sample();
  }
  image.BlitToView();
  image.SetRebuild(1);
  return kRasterDrawn;
}

int DrawIntergraph(RasterAttachment* a, InstanceRecord* r, bool keeps_picture) {
  if (!a || !r) return kRasterNothingToDraw;
  const int kind = a->Kind;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!a->Image) {
      // Tiles of a data type no decoder here reads would draw as background: said instead.
      if (const std::string why = kind == kKindIngrTiled ? RasterDecodeRefusal(a, r) : ""; !why.empty()) {
        SayRasterUndecodable(*a, *r, why);
        return kRasterCannotOpen;
      }
      if (const int made = MakeImage(*a, *r, kind == kKindIngrType9 ? Source::kBytesOrFile : Source::kStoreOrBytesOrFile);
          made != kRasterDrawn)
        return made;
      RasterImage& image = *a->Image;
      int loaded = kRasterLoadDone;
      if (kind == kKindIngrType9) {
        loaded = image.LoadRunLengthImage();
      } else if (kind == kKindIngrType24) {
        // The three steps run in a row: an aborted load draws the lines decoded so far.
        image.BeginGroup4Load();
        image.DecodeGroup4Image();
        loaded = image.FinishGroup4Load();
      }
      if (loaded != kRasterLoadDone) {
        a->Image.reset();
        return kRasterNothingToDraw;
      }
    }
    // 2. Another image of the file asked for: load that one.
    if (kind == kKindIngrType24 && a->ImageNumber != a->CurrentImage && attempt == 0) {
      a->Image.reset();
      a->CurrentImage = a->ImageNumber;
      continue;
    }
    break;
  }
  if (!a->Image) return kRasterNothingToDraw;
  // Every recording holds the raster, so a replay after it is recorded anew still draws it.
  RecordRasterInView(a, r);
  RasterImage& image = *a->Image;
  // 3.
  image.SetKind(kind);
  if (kind != kKindIngrType9 && kind != kKindIngrType2) image.SetInvert(static_cast<int32_t>(a->Invert));
  if (kind == kKindIngrTiled || kind == kKindIngrTiledSub2) {
    ViewRecord* v = RasterCurrentView(r);
    if (image.SetUpTiles(v ? v->XScale : 1.0) != kRasterLoadDone) return kRasterNothingToDraw;
    image.RefreshTileLimit();
  }
  ChooseRebuild(image, *r, keeps_picture);
  switch (kind) {
    case kKindIngrType9:
      return MapSampleBlit(image, [&] { image.SampleRunsTo8Bit(); });
    case kKindIngrType24:
      return MapSampleBlit(image, [&] {
        if (DibOneBit(*r)) image.SampleRunsTo1Bit(); else image.SampleRunsTo8Bit();
      });
    case kKindIngrTiled:
      if (image.JpegTileComponents() != 0) return MapSampleBlit(image, [&] { image.SampleJpegTiles(); });
      return MapSampleBlit(image, [&] { image.SampleGroup4Tiles(); });
    case kKindIngrTiledSub2:
      return MapSampleBlit(image, [&] { image.SampleByteTiles(); });
    default:
      return MapSampleBlit(image, [&] { image.SampleBytes(); });
  }
}

}  // namespace

bool DibOneBit(const InstanceRecord& r) {
  return !r.WorkDib.empty() && DibHeader(r.WorkDib).bitCount == 1;
}

int DrawIntergraphRleRaster(RasterAttachment* a, InstanceRecord* r) { return DrawIntergraph(a, r, false); }
int DrawIntergraphG4Raster(RasterAttachment* a, InstanceRecord* r) { return DrawIntergraph(a, r, true); }
int DrawIntergraphTiles(RasterAttachment* a, InstanceRecord* r) { return DrawIntergraph(a, r, false); }
int DrawIntergraphTiledRaster(RasterAttachment* a, InstanceRecord* r) { return DrawIntergraphTiles(a, r); }
int DrawIntergraphByteRaster(RasterAttachment* a, InstanceRecord* r) { return DrawIntergraph(a, r, true); }

namespace {

// 1, 3 of a converted page: its image over the decoded bytes or the temporary file.
RasterImage* ConvertedImage(RasterAttachment* a, InstanceRecord* r, int* result) {
  *result = a && r ? MakeImage(*a, *r, Source::kConverted) : kRasterNothingToDraw;
  if (*result != kRasterDrawn) return nullptr;
  RecordRasterInView(a, r);
  RasterImage& image = *a->Image;
  image.SetKind(kKindTiff);
  image.SetInvert(static_cast<int32_t>(a->Invert));
  return &image;
}

}  // namespace

int DrawConvertedTiffBits(RasterAttachment* a, InstanceRecord* r) {
  int result = kRasterNothingToDraw;
  RasterImage* image = ConvertedImage(a, r, &result);
  if (!image) return result;
  ChooseRebuild(*image, *r, true);
  return MapSampleBlit(*image, [&] {
    if (DibOneBit(*r)) image->SampleBitsTo1Bit(); else image->SampleBitsTo8Bit();
  });
}

int DrawConvertedTiffRgb(RasterAttachment* a, InstanceRecord* r) {
  int result = kRasterNothingToDraw;
  RasterImage* image = ConvertedImage(a, r, &result);
  if (!image) return result;
  // A printed page takes the picture at half the resolution.
  if (GetOutputMode() != 0) image->SetReduction(2);
  ChooseRebuild(*image, *r, true);
  result = MapSampleBlit(*image, [&] { image->SampleRgb(); });
  image->SetReduction(1);
  return result;
}

}  // namespace krt

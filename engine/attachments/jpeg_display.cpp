// The display of a JPEG attachment: decoded by its adapter to palette indices into one of three
// places chosen by size and available memory (its bitmap, drawn directly; a buffer in memory; a
// cache file), the last two drawn through the common mapping, sampling and blit. A picture
// shown smaller than its size is decoded in memory at libjpeg's reduced scale, whether placed
// or opened alone, so a photograph shown small costs what it shows; one opened alone keeps the
// bitmap's road with a bitmap of the reduced rows, so it lies where its full-size bitmap lies.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/attachments/raster_attachment.h"
#include "engine/attachments/raster_bitmap.h"
#include "engine/attachments/raster_drawers.h"
#include "engine/attachments/raster_image.h"
#include "engine/core/engine_host.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/message_box.h"
#include "engine/core/stream_store.h"
#include "engine/display/view_record.h"
#include "platform/system/files.h"
#include "platform/system/memory.h"

namespace krt {
namespace {

constexpr char kCannotOpenJpeg[] = "Cannot open JPEG";
constexpr double kMemoryShare = 1.3;

// The reduction (1, 2, 4 or 8) the picture needs on the screen now: the largest that still
// gives at least a data pixel per screen pixel both ways.
int ScreenReduction(const RasterAttachment& a, InstanceRecord& r, int32_t width, int32_t height) {
  ViewRecord* v = RasterCurrentView(&r);
  if (!v || width <= 0 || height <= 0) return 1;
  const double sw = std::fabs(width * a.PixelScale[0] * v->XScale);
  const double sh = std::fabs(height * a.PixelScale[1] * v->YScale);
  int reduction = 1;
  for (int n = 2; n <= 8; n *= 2)
    if (ReducedJpegSide(width, n) >= sw && ReducedJpegSide(height, n) >= sh) reduction = n;
  return reduction;
}

int64_t MemoryBudget() {
  return static_cast<int64_t>(static_cast<double>(platform::AvailablePhysicalMemory()) / kMemoryShare);
}

// Whether memory is to spare for the full-size bitmap of a picture opened alone.
bool RoomForBitmap(const RasterAttachment& a, const JpegAdapter& j) {
  return a.Attached != 1 && int64_t{j.GetWidth()} * j.GetHeight() * 4 < MemoryBudget() / 2;
}

// 1. The adapter and its first decode place.
void MakeAdapter(RasterAttachment& a, InstanceRecord& r) {
  if (r.Streams) {
    // The adapter reads a package entry through the instance's file layer by its name.
    a.Jpeg = std::make_unique<JpegAdapter>(r.Index, a.FileName);
  } else if (!a.PackageData.empty()) {
    a.Jpeg = std::make_unique<JpegAdapter>(r.Index, a.PackageData.data(),
                                           static_cast<int32_t>(std::min<size_t>(a.PackageData.size(), INT32_MAX)));
  } else {
    a.Jpeg = std::make_unique<JpegAdapter>(r.Index, a.FileName);
  }
  JpegAdapter& j = *a.Jpeg;
  const int64_t needed = int64_t{j.GetWidth()} * j.GetHeight() * 4;
  const int64_t budget = MemoryBudget();
  const int reduction = ScreenReduction(a, r, j.GetWidth(), j.GetHeight());
  if (RoomForBitmap(a, j)) {
    // At 1:1 and beyond a picture opened alone takes its full-size bitmap.
    if (reduction == 1) return;
    a.JpegShownReduced = j.DecodeToMemoryReduced(reduction) == 0;
    j.GetPalette(a.Palette);
    return;
  }
  if (budget < needed) {
    j.SetMemoryLimit(budget);
    j.DecodeToDefaultCache();
  } else {
    j.DecodeToMemoryReduced(reduction);
  }
  j.GetPalette(a.Palette);
}

// Decoded in memory: at the reduction the screen needs, decoded again (finer) when a zoom
// asks for more than the data holds.
int DrawFromMemory(RasterAttachment& a, InstanceRecord& r) {
  JpegAdapter& j = *a.Jpeg;
  const int wanted = ScreenReduction(a, r, j.GetWidth(), j.GetHeight());
  if (wanted < j.Reduction()) {
    if (j.DecodeToMemoryReduced(wanted) == 0) {
      j.GetPalette(a.Palette);
      a.Image.reset();
    }
  }
  if (!a.Image)
    a.Image.reset(new (std::nothrow) RasterImage(r.Index, &a, j.DecodedWidth(), j.DecodedHeight(), j.GetDecodedBuffer()));
  if (!a.Image) return kRasterNothingToDraw;
  RasterImage& image = *a.Image;
  image.SetKind(kKindJpeg);
  image.SetSourceReduction(j.Reduction());
  if (!image.PrepareDraw()) return kRasterNothingToDraw;
  image.SampleBufferBytes(j.GetDecodedBuffer());
  image.BlitToView();
  return kRasterDrawn;
}

int DrawFromCacheFile(RasterAttachment& a, InstanceRecord& r) {
  JpegAdapter& j = *a.Jpeg;
  const int32_t w = j.GetWidth(), h = j.GetHeight();
  if (!a.Image) a.Image.reset(new (std::nothrow) RasterImage(r.Index, &a, w, h, nullptr));
  if (!a.Image) return kRasterNothingToDraw;
  RasterImage& image = *a.Image;
  image.SetKind(kKindJpeg);
  if (!image.PrepareDraw()) return kRasterNothingToDraw;
  FileHandle f = OpenInstanceFileForRead(r.Index, j.CacheFileName());
  platform::MappedView view;
  const bool mapped = f != kInvalidHandle && platform::MapOpenFileReadOnly(f, &view) &&
                      view.size >= static_cast<size_t>(w) * static_cast<size_t>(h);
  if (!mapped) {
    platform::UnmapFile(&view);
    if (f != kInvalidHandle) CloseFileHandle(f);
    ShowMessageBox(kNoOwner, kFileMapFailed, kRasterMapCaption, kBoxOk);
    return kRasterDrawn;
  }
  image.SampleBufferBytes(view.data);
  platform::UnmapFile(&view);
  CloseFileHandle(f);
  image.BlitToView();
  return kRasterDrawn;
}

int ShowBitmap(RasterAttachment& a, InstanceRecord& r) {
  if (r.UpdatesDisabled) return kRasterDrawn;
  ViewRecord* v = RasterCurrentView(&r);
  if (!a.JpegRaster || !v || !v->Dc) return kRasterDrawn;
  ScopedViewPalette palette(*v, RasterBitmap::CreatePalette(a.Palette));
  a.JpegRaster->ComputePlacement(a, r);
  a.JpegRaster->DrawToView(v->Dc);
  return kRasterDrawn;
}

int DrawThroughBitmap(RasterAttachment& a, InstanceRecord& r) {
  JpegAdapter& j = *a.Jpeg;
  const int32_t w = j.GetWidth(), h = j.GetHeight();
  if (!a.JpegRaster && j.State() == kJpegNotDecoded) {
    a.JpegRaster.reset(new (std::nothrow) RasterBitmap(&r, w, h, 256, a.Palette));
    if (!a.JpegRaster || !a.JpegRaster->GetBits()) {
      a.JpegRaster.reset();
      return kRasterNothingToDraw;
    }
    if (j.DecodeToBitmap(a.JpegRaster->GetBits(), (w + 31) / 32 * 4, h) != 0) {
      a.JpegRaster.reset();
      return kRasterNothingToDraw;
    }
    j.GetPalette(a.Palette);
    a.JpegRaster->SetPalette(a.Palette);
  }
  return ShowBitmap(a, r);
}

// Opened alone and shown small: the reduced rows through a bitmap of their size, decoded again
// finer when a zoom asks for more; at 1:1 and beyond the full-size bitmap takes over.
int DrawShownReduced(RasterAttachment& a, InstanceRecord& r) {
  JpegAdapter& j = *a.Jpeg;
  const int wanted = ScreenReduction(a, r, j.GetWidth(), j.GetHeight());
  if (wanted == 1) {
    a.JpegShownReduced = false;
    a.JpegRaster.reset();
    j.ReleaseDecoded();
    return DrawThroughBitmap(a, r);
  }
  if (wanted < j.Reduction() && j.DecodeToMemoryReduced(wanted) == 0) {
    j.GetPalette(a.Palette);
    a.JpegRaster.reset();
  }
  if (!a.JpegRaster) {
    a.JpegRaster.reset(new (std::nothrow) RasterBitmap(&r, j.DecodedWidth(), j.DecodedHeight(), 256, a.Palette));
    if (!a.JpegRaster || !a.JpegRaster->GetBits()) {
      a.JpegRaster.reset();
      return kRasterNothingToDraw;
    }
    a.JpegRaster->CopyRowsFlipped(j.GetDecodedBuffer());
  }
  return ShowBitmap(a, r);
}

}  // namespace

void RasterBitmapDeleter::operator()(RasterBitmap* bitmap) const { delete bitmap; }

int DrawJpegRaster(RasterAttachment* a, InstanceRecord* r) {
  if (!a || !r) return kRasterNothingToDraw;
  if (!a->Jpeg) {
    if (r->StreamArriving == 1) return kRasterNothingToDraw;
    MakeAdapter(*a, *r);
  }
  // Every recording holds the raster, so a replay after it is recorded anew still draws it.
  RecordRasterInView(a, r);
  JpegAdapter& j = *a->Jpeg;
  if (j.GetWidth() <= 0 || j.GetHeight() <= 0) {
    HostShowError(r->Index, kCannotOpenJpeg);
    return kRasterNothingToDraw;
  }
  if (a->JpegShownReduced && j.State() == kJpegDecodedToMemory) return DrawShownReduced(*a, *r);
  if (!r->UpdatesDisabled && j.State() == kJpegDecodedToMemory) return DrawFromMemory(*a, *r);
  if (!r->UpdatesDisabled && j.State() == kJpegDecodedToCacheFile) return DrawFromCacheFile(*a, *r);
  return DrawThroughBitmap(*a, *r);
}

}  // namespace krt

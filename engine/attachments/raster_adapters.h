// The JPEG and TIFF adapters: the engine's only road to the exported JPEG and TIFF functions.
// Each owns one decoder handle and adds what the engine needs around it: package entries held
// in memory, the ".jug" cache of a decoded JPEG, and the temporary copies libtiff reads from.
#pragma once

#include <cstdint>
#include <string>

#include "engine/attachments/jpeg_exports.h"
#include "engine/attachments/tiff_exports.h"
#include "engine/core/system_layer.h"

namespace krt {

inline constexpr int kJpegNotDecoded = 0;
inline constexpr int kJpegDecodedToMemory = 1;
inline constexpr int kJpegDecodedToCacheFile = 2;
inline constexpr int kAdapterNoHandle = -1;
inline constexpr char kJpegCacheSuffix[] = ".jug";
inline constexpr char kTiffCopyPrefix[] = "krt";

class JpegAdapter {
 public:
  JpegAdapter(int owner, const char* path);
  JpegAdapter(int owner, const uint8_t* bytes, int32_t size);
  ~JpegAdapter();
  JpegAdapter(const JpegAdapter&) = delete;
  JpegAdapter& operator=(const JpegAdapter&) = delete;

  int32_t GetWidth() const;
  int32_t GetHeight() const;
  // 0, or -1 when there is no image or no memory for it.
  int DecodeToMemory();
  int Decompress(uint8_t* block);
  // The display's decode into memory at 1 / reduction of the size (1, 2, 4 or 8): packed rows
  // of DecodedWidth() indices. 0, or -1 without an image or memory.
  int DecodeToMemoryReduced(int reduction);
  int Reduction() const { return reduction_; }
  int32_t DecodedWidth() const { return ReducedJpegSide(GetWidth(), reduction_); }
  int32_t DecodedHeight() const { return ReducedJpegSide(GetHeight(), reduction_); }
  const uint8_t* GetDecodedBuffer() const { return decoded_; }
  // Frees the memory decode and goes back to no decode at all, so the next draw may take the
  // full-size bitmap instead.
  void ReleaseDecoded();
  int DecodeToBitmap(uint8_t* block, int32_t ignored, int32_t height);
  // A name in the private work directory that holds the source's identity.
  void MakeCacheFileName();
  // Reuses a cache made earlier from the same image, else decodes into it: 0, or 1 when the
  // file could not be made whole.
  int DecodeToCacheFile(const char* name, bool keep);
  int DecodeToDefaultCache();
  void GetPalette(uint8_t* palette) const;
  // A new logical palette of this adapter's colours; the caller deletes it.
  uint32_t GetGdiPalette() const;
  int SetMemoryLimit(int64_t bytes);

  int State() const { return state_; }
  const char* CacheFileName() const { return cache_name_; }
  bool PaletteFromCache() const { return palette_from_cache_ != 0; }

 private:
  char cache_name_[kMaxPath] = {};
  uint32_t state_ = kJpegNotDecoded;
  uint32_t keep_cache_ = 0;
  uint32_t palette_from_cache_ = 0;
  char source_name_[kMaxPath] = {};
  int32_t owner_ = 0;
  DjpegHandle* decoder_ = nullptr;
  uint8_t* decoded_ = nullptr;
  int reduction_ = 1;
  uint8_t palette_[kJpegPaletteBytes] = {};
  // The source's identity as the cache name carries it.
  uint64_t identity_ = 0;
};

class TiffAdapter {
 public:
  // Writer form.
  TiffAdapter(const char* path, int32_t width, int32_t height);
  // Reader form: a package entry of that name through a temporary copy, else the file itself.
  TiffAdapter(int instance, const char* name);
  TiffAdapter(const uint8_t* bytes, int32_t size);
  ~TiffAdapter();
  TiffAdapter(const TiffAdapter&) = delete;
  TiffAdapter& operator=(const TiffAdapter&) = delete;

  bool HasHandle() const { return handle_ != nullptr; }
  const std::string& TemporaryFileName() const { return temporary_name_; }

  // Each gives -1 when the adapter holds no handle.
  int32_t GetNumImages();
  int32_t SetImage(int32_t image);
  int32_t GetWidth();
  int32_t GetHeight();
  int32_t GetBitsPerSample();
  int64_t GetPhotoMetric();
  int64_t GetOrientation();
  int32_t GetGeoTiff(uint8_t* record);
  int32_t GetPalette(uint8_t* palette);
  int32_t DecompressToFile(const char* output);
  int32_t DecompressToFileEx(const char* output, const uint8_t* header);
  int32_t DecompressToBuffer(uint32_t* block);
  int32_t DecompressToBufferEx(uint8_t* block, const uint8_t* header);
  int32_t Create();
  int32_t WriteScanLine(const uint8_t* row);
  int32_t Close();
  // Why the selected image cannot be decoded, "" when it can.
  std::string DecodeRefusal() const;

 private:
  void OpenCopy(const uint8_t* bytes, int32_t size);

  std::string temporary_name_;
  TiffHandle* handle_ = nullptr;
};

}  // namespace krt

#pragma once

#include <string>

#include "engine/core/text_util.h"
#include "engine/dialogs/segment_batch.h"

namespace krt {

// The options record: switches read from the options file, with their defaults.
struct OptionsRecord {
  bool ConserveMemory = false;   // CONSERVEMEMORY: no whole-file memory copies
  bool RasterWhiteBack = true;   // RASDEFWHITEBACK
  bool InvertRaster = true;      // INVERTRASTER
  bool RedlineUseView = false;   // REDLINEUSEVIEW
  bool BitmapDisplay = true;     // the bitmap setting: views keep a back buffer
  bool PartialUpdate = false;    // the partial-update setting
  // The configuration name list from the "SET" lines and the environment-variable page.
  // ShutdownEngine frees it with FreeNameList; the record frees what is left when it goes.
  NameValueNode* NameList = nullptr;
  // The ';'-separated reference search path handed to FindReferenceFile.
  std::string ReferenceSearchPath;

  OptionsRecord() = default;
  OptionsRecord(const OptionsRecord&) = delete;
  OptionsRecord& operator=(const OptionsRecord&) = delete;
  ~OptionsRecord() { FreeNameList(NameList); }
};

struct DialogsState {
  OptionsRecord options;
  SegmentBatch segment_batch;
};

}  // namespace krt

// A drawing opened and loaded through its document against the kit's bare read of the same
// bytes, and a layer found by name in a drawing of 5,000 layers. The drawing is a generated one
// of 100,000 entities (bench/make_drawing.py writes the same kinds), written to a scratch file
// once, as DXF and, by the kit's writer, as an R2000 DWG. The Locate scan walks both; the DWG
// open reports the resident growth over the file's size. Save As writes the drawing opened from
// each as DWG and as DXF, reporting the written size; 10,000 of its entities are moved in one
// chain with their undo record, and moved and undone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <vector>
#include <string>

#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/attached_files.h"
#include "engine/core/engine_host.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/elements/element_chain.h"
#include "engine/formats/dwg_entities.h"
#include "engine/formats/format_documents.h"
#include "engine/tools/undo_journal.h"
#include "bench/process_memory.h"
#include "engine/formats/dwg_document.h"
#include "platform/dwgkit/dwg_writer.h"
#include "platform/dwgkit/kit_errors.h"
#include "platform/dwgkit/dxf_reader.h"
#include "tests/support/test_files.h"

namespace {

std::string Entities(int count) {
  // The inserts' block, so that the kit's writer can put the drawing out as DWG too.
  std::string out =
      "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\nMARK\n"
      "70\n0\n10\n0\n20\n0\n0\nCIRCLE\n8\n0\n10\n0\n20\n0\n40\n1\n0\nLINE\n8\n0\n10\n-1\n20\n0\n11\n1\n21\n0\n"
      "0\nENDBLK\n8\n0\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
  char buf[512];
  for (int i = 0; i < count; ++i) {
    double x = (i % 400) * 10.0, y = (i / 400) * 10.0;
    switch (i % 5) {
      case 0: std::snprintf(buf, sizeof buf, "0\nLINE\n5\n%X\n8\nWalls\n10\n%g\n20\n%g\n11\n%g\n21\n%g\n", i + 0x100, x, y, x + 7.5, y + 3.25); break;
      case 1: std::snprintf(buf, sizeof buf, "0\nARC\n5\n%X\n8\n0\n10\n%g\n20\n%g\n40\n4\n50\n15\n51\n200\n", i + 0x100, x, y); break;
      case 2: std::snprintf(buf, sizeof buf, "0\nLWPOLYLINE\n5\n%X\n8\n0\n90\n4\n70\n1\n10\n%g\n20\n%g\n10\n%g\n20\n%g\n10\n%g\n20\n%g\n10\n%g\n20\n%g\n", i + 0x100, x, y, x + 3, y, x + 3, y + 3, x, y + 3); break;
      case 3: std::snprintf(buf, sizeof buf, "0\nTEXT\n5\n%X\n8\n0\n10\n%g\n20\n%g\n40\n2.5\n1\nText %d\n", i + 0x100, x, y, i); break;
      default: std::snprintf(buf, sizeof buf, "0\nINSERT\n5\n%X\n8\n0\n2\nMARK\n10\n%g\n20\n%g\n50\n30\n", i + 0x100, x, y);
    }
    out += buf;
  }
  return out + "0\nENDSEC\n0\nEOF\n";
}

std::string Layers(int count) {
  std::string out = "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n";
  for (int i = 0; i < count; ++i) out += "0\nLAYER\n2\nLayer " + std::to_string(i) + "\n70\n0\n62\n7\n6\nContinuous\n";
  return out + "0\nENDTAB\n0\nENDSEC\n0\nEOF\n";
}

const std::string& DrawingFile() {
  static const std::string path = krt::test::WriteScratchFile("bench.dxf", Entities(100000));
  return path;
}

// The same drawing as the kit's writer puts it out as an R2000 DWG.
const std::string& DwgDrawingFile() {
  static const std::string path = [] {
    platform::dwgkit::Drawing d;
    platform::dwgkit::KitStatus s;
    std::string out = DrawingFile().substr(0, DrawingFile().size() - 4) + ".dwg";
    if (!platform::dwgkit::ReadDrawingFile(DrawingFile().c_str(), &d, &s) ||
        !platform::dwgkit::WriteDwgFile(out.c_str(), d, DrawingFile().c_str(), &s)) {
      std::fprintf(stderr, "%s\n", platform::dwgkit::KitErrorText(s).c_str());
      out.clear();
    }
    return out;
  }();
  return path;
}

const std::string& FileOf(const benchmark::State& state) {
  return state.range(0) ? DwgDrawingFile() : DrawingFile();
}

// Range 0: the DXF; 1: the DWG.
void BareRead(benchmark::State& state) {
  if (FileOf(state).empty()) state.SkipWithError("the DWG could not be written");
  for (auto _ : state) {
    platform::dwgkit::Drawing d;
    platform::dwgkit::KitStatus s;
    if (!platform::dwgkit::ReadDrawingFile(FileOf(state).c_str(), &d, &s)) state.SkipWithError("not read");
    benchmark::DoNotOptimize(d.records.data());
  }
}
BENCHMARK(BareRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void OpenAndLoad(benchmark::State& state) {
  if (!krt::EngineStateExists()) krt::InitializeEngine();
  krt::AllocateInstance();
  const std::string& path = FileOf(state);
  if (path.empty()) state.SkipWithError("the DWG could not be written");
  for (auto _ : state) {
    krt::DwgDocument d(1, path.c_str(), krt::kDwgMaster, krt::kFileModeReadOnly, nullptr);
    if (d.Prepare() != 0 || d.Load() != 0) state.SkipWithError("not opened");
    benchmark::DoNotOptimize(d.drawing.get());
  }
  // Once more outside the timing: what the open holds against the file's size.
  krt::bench::ResetPeak();
  const long before = krt::bench::ReadStatus("VmRSS:");
  {
    krt::DwgDocument d(1, path.c_str(), krt::kDwgMaster, krt::kFileModeReadOnly, nullptr);
    if (d.Prepare() == 0 && d.Load() == 0) {
      const long peak = krt::bench::ReadStatus("VmHWM:");
      FILE* f = std::fopen(path.c_str(), "rb");
      long size = 0;
      if (f && std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
      if (f) std::fclose(f);
      state.counters["file_bytes"] = static_cast<double>(size);
      state.counters["rss_growth_per_file_byte"] =
          before > 0 && peak > 0 && size > 0 ? (peak - before) * 1024.0 / static_cast<double>(size) : -1;
    }
  }
}
BENCHMARK(OpenAndLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void LayerByName(benchmark::State& state) {
  if (!krt::EngineStateExists()) krt::InitializeEngine();
  krt::AllocateInstance();
  std::string path = krt::test::WriteScratchFile("layers.dxf", Layers(5000));
  krt::DwgDocument d(1, path.c_str(), krt::kDwgMaster, krt::kFileModeReadOnly, nullptr);
  if (d.Prepare() != 0) state.SkipWithError("not opened");
  int i = 0;
  for (auto _ : state) {
    std::string name = "LAYER " + std::to_string(i++ % 5000 * 7919 % 5000);
    if (i == 5000) i = 0;
    benchmark::DoNotOptimize(d.FindLayerByName(name.c_str()));
  }
}
BENCHMARK(LayerByName)->Unit(benchmark::kMicrosecond);

// The Locate scan over the model space's 100,000 entities, each decoded on the way.
void ScanAll(benchmark::State& state) {
  if (!krt::EngineStateExists()) krt::InitializeEngine();
  krt::AllocateInstance();
  const std::string& path = FileOf(state);
  if (path.empty()) state.SkipWithError("the DWG could not be written");
  krt::DwgDocument d(1, path.c_str(), krt::kDwgMaster, krt::kFileModeReadOnly, nullptr);
  if (d.Prepare() != 0 || d.Load() != 0) state.SkipWithError("not opened");
  for (auto _ : state) {
    d.SetSpace(0);
    if (d.InitScan() != 0) state.SkipWithError("no model space");
    int n = 0;
    while (d.ScanNext() == 0) ++n;
    if (n != 100000) state.SkipWithError("not every entity scanned");
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(ScanAll)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The drawing opened for editing into an instance of its own, as the viewer opens a master; the
// host answers yes to the question before a DXF drawing goes out as DWG.
krt::DwgDocument* OpenForEditing(const std::string& path) {
  // Both files are made before any drawing is open.
  DrawingFile();
  DwgDrawingFile();
  if (!krt::EngineStateExists()) krt::InitializeEngine();
  krt::EngineHost host = krt::CurrentEngineHost();
  host.message_box = [](int, const std::string&, const std::string&, unsigned) { return krt::kAnswerYes; };
  krt::InstallEngineHost(host);
  const int index = krt::AllocateInstance();
  if (index <= 0 || krt::OpenInstance(index, path.c_str(), krt::kKindDwg, 0, krt::kFileModeReadWrite, nullptr) != index)
    return nullptr;
  krt::InstanceRecord* record = krt::GetInstanceRecord(index);
  if (!record || !record->AttachedFiles || !record->AttachedFiles->Dwg) return nullptr;
  krt::DwgDocument* d = record->AttachedFiles->Dwg;
  return d->Prepare() == 0 && d->Load() == 0 ? d : nullptr;
}

// Range 0: opened from the DXF, 1: from the DWG; range 1: Save As type (1 DWG, 2 DXF).
void SaveAs(benchmark::State& state) {
  const std::string& path = FileOf(state);
  if (path.empty()) return state.SkipWithError("the DWG could not be written");
  krt::DwgDocument* d = OpenForEditing(path);
  if (!d) return state.SkipWithError("not opened");
  const int type = static_cast<int>(state.range(1));
  const std::string out = path + (type == 1 ? ".saved.dwg" : ".saved.dxf");
  for (auto _ : state)
    if (d->SaveAs(type, out.c_str()) != 0) return state.SkipWithError("not saved");
  state.counters["written_bytes"] = static_cast<double>(std::filesystem::file_size(out));
  std::filesystem::remove(out);
}
BENCHMARK(SaveAs)->Args({0, 1})->Args({0, 2})->Args({1, 1})->Args({1, 2})->Unit(benchmark::kMillisecond);

// 10,000 entities of the model space, each carried in its chain as the engine's tools carry a
// selection, moved by TransformDwgEntities (which writes each back with its undo record) in one
// undo group; range 1: the group undone too.
void TransformWithUndo(benchmark::State& state) {
  krt::DwgDocument* d = OpenForEditing(DrawingFile());
  if (!d) return state.SkipWithError("not opened");
  krt::AllocateUndoJournal("64");
  krt::InstanceRecord* record = krt::GetInstanceRecord(d->instance);
  std::vector<krt::ElementChain> chains(10000);
  const std::vector<uint32_t>& entities = d->drawing->ModelSpace()->entities;
  for (size_t i = 0; i < chains.size(); ++i) {
    if (d->ReadEntityNodesAt(d->drawing->records[entities[i]].handle, &chains[i]) != 0)
      return state.SkipWithError("not carried");
    chains[i].Node = record->AttachedFiles;
  }
  const double offset[3] = {1, 2, 0}, zero[3] = {0, 0, 0};
  const bool undo = state.range(0) != 0;
  for (auto _ : state) {
    krt::BeginUndoGroup();
    for (krt::ElementChain& c : chains) {
      c.Flags = 0;
      if (krt::TransformDwgEntities(&c, offset, zero) != 0) return state.SkipWithError("not moved");
    }
    krt::EndUndoGroup();
    if (undo) krt::UndoLastChange(d->instance);
  }
  state.counters["entities"] = static_cast<double>(chains.size());
  for (krt::ElementChain& c : chains)
    for (krt::ElementChain* l = &c; l; l = l->Next) krt::ReleaseEntityStreams(*d, l);
}
BENCHMARK(TransformWithUndo)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

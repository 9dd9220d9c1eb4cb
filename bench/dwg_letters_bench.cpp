// The first display at 1600 x 1200 of a drawing of 10,000 TEXTs in letters beyond ASCII (drawn
// from the fallback face) beside one of 10,000 ASCII TEXTs (the stroke font), each opened
// through its document; both drawings are written here. Outside the timing, the memory the kept
// fonts take: the fallback face's outlines and the shape files read.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/engine_state.h"
#include "engine/formats/dwg_document.h"
#include "platform/dwgkit/regen_shapes.h"
#include "platform/dwgkit/regenerator.h"
#include "platform/gdi/glyph_outlines.h"

namespace {

std::string Written(const std::string& name, const char* const* words, int count) {
  const std::string path = (std::filesystem::temp_directory_path() / name).string();
  std::ofstream out(path, std::ios::binary);
  out << "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1032\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
  for (int i = 0; i < 10000; ++i)
    out << "0\nTEXT\n5\n" << std::hex << (i + 0x100) << std::dec << "\n8\n0\n10\n" << (i % 100) * 40 << "\n20\n"
        << (i / 100) * 10 << "\n40\n2.5\n1\n" << words[i % count] << " " << i << "\n";
  out << "0\nENDSEC\n0\nEOF\n";
  return path;
}

void FirstDisplay(benchmark::State& state, const std::string& path) {
  if (!krt::EngineStateExists()) krt::InitializeEngine();
  krt::AllocateInstance();
  for (auto _ : state) {
    krt::DwgDocument d(1, path.c_str(), krt::kDwgMaster, krt::kFileModeReadOnly, nullptr);
    if (d.Prepare() != 0 || d.Load() != 0 || d.SetScreenSize(0, 0, 1600, 1200) != 0 || d.Fit() != 0) {
      state.SkipWithError("not opened");
      break;
    }
    d.RegenerateInto(d.output_rect, platform::dwgkit::kRegenModel, 0);
    state.counters["entities_drawn"] = d.last_regen_entities;
  }
  state.counters["outline_bytes"] = static_cast<double>(platform::gdi::OutlineMemory());
  state.counters["shape_file_bytes"] = static_cast<double>(platform::dwgkit::kittext::ShapeFileMemory());
}

const char* const kAscii[] = {"Plain letters", "Room", "Door and window", "North"};
const char* const kBeyond[] = {"Русские буквы", "ÄÜÖαβγ", "Ελληνικά", "Größe Ø"};

const int kRegistered = [] {
  static const std::string ascii = Written("letters_ascii.dxf", kAscii, 4);
  static const std::string beyond = Written("letters_beyond_ascii.dxf", kBeyond, 4);
  benchmark::RegisterBenchmark("FirstDisplay/ascii_10000_texts", [](benchmark::State& s) { FirstDisplay(s, ascii); })
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("FirstDisplay/beyond_ascii_10000_texts", [](benchmark::State& s) { FirstDisplay(s, beyond); })
      ->Unit(benchmark::kMillisecond);
  return 0;
}();

}  // namespace

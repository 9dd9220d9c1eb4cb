// The package builder's reading of a design: the element index of a real design held in memory,
// and a whole build of a master with many texts and styled lines into a package.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/design_file_image.h"
#include "engine/core/engine_state.h"
#include "engine/core/stream_store.h"
#include "tests/support/design_builder.h"
#include "tests/support/test_files.h"

namespace {

// One bench indexes a design already read into memory; the other builds a package from files it
// generates itself. Both do their file preparation before the timed loop, and both create their
// engine object anew in each pass, so construction is part of the measured time. For the package,
// WriteMaster must run first, since the build is given the path it returns. The item and byte
// rates rest on the count or length of the last pass.
void BM_IndexRealDesign(benchmark::State& state) {
  const std::string path = krt::test::TestDataFile("dgn-v7/samp15.dgn");
  if (path.empty()) {
    state.SkipWithError("shared test data absent");
    return;
  }
  const std::string bytes = krt::test::ReadWholeFile(path);
  int count = 0;
  for (auto _ : state) {
    krt::DesignFileImage image(0, reinterpret_cast<const uint8_t*>(bytes.data()),
                               static_cast<int32_t>(bytes.size()));
    count = image.IndexElements(nullptr, true);
    benchmark::DoNotOptimize(count);
  }
  // The design does not change between passes, so the last count stands for each of them.
  state.SetItemsProcessed(state.iterations() * count);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_IndexRealDesign)->Unit(benchmark::kMicrosecond);

// 2,000 texts on 20 fonts and 2,000 lines on 50 named styles, as a large sheet has.
std::string WriteMaster(const std::string& dir) {
  krt::test::DesignBuilder d;
  // The table opens with four zero bytes. Each entry is then a four-byte number, low byte first,
  // and a null-terminated name, so the entry for style1 takes 4 + 6 + 1 = 11 bytes.
  std::string table(4, '\0');
  for (int n = 1; n <= 50; ++n) {
    for (int i = 0; i < 4; ++i) table.push_back(static_cast<char>(n >> (8 * i)));
    table += "style" + std::to_string(n);
    table.push_back('\0');
  }
  // Four closing zeros, and a fifth if the length is odd, because the loop below reads bytes in
  // pairs. Here 595 bytes become 600, which makes 300 words.
  table.append(4 + table.size() % 2, '\0');
  krt::test::ElementSpec names;
  names.type = 66;
  names.level = 23;
  for (size_t i = 0; i < table.size(); i += 2)
    names.body.push_back(static_cast<uint16_t>(static_cast<uint8_t>(table[i]) |
                                               static_cast<uint8_t>(table[i + 1]) << 8));
  d.Element(names);
  for (int i = 0; i < 2000; ++i) {
    krt::test::ElementSpec text;
    text.type = 17;
    text.body.assign(14, 0);
    // Cycles through 0 to 19, the same numbers as in the names of the font files BM_BuildPackage
    // writes.
    text.body[0] = static_cast<uint16_t>(i % 20);
    d.Element(text);
    krt::test::ElementSpec line;
    line.type = 3;
    line.body.assign(8, 0);
    // The third word cycles through 1 to 50, the numbers entered in the name table above, so no
    // line refers to a style the table lacks.
    line.linkages = {0x1007, 0x79F9, static_cast<uint16_t>(1 + i % 50), 0, 0, 0, 0, 0};
    d.Element(line);
  }
  d.EndWord();
  // The file is written under a fixed scratch name while this path comes from dir, so dir has to
  // be the bench-package folder of the scratch directory for both to mean the same file.
  std::string path = dir + "/master.dgn";
  krt::test::WriteScratchFile("bench-package/master.dgn", d.Bytes());
  return path;
}

void BM_BuildPackage(benchmark::State& state) {
  const std::string dir = krt::test::ScratchDir() + "/bench-package";
  // A folder left by an earlier run is accepted, so the bench can be repeated.
  std::filesystem::create_directories(dir);
  const std::string master = WriteMaster(dir);
  for (int f = 0; f < 20; ++f)
    krt::test::WriteScratchFile("bench-package/font" + std::to_string(f) + ".fon", std::string(4000, 'f'));
  const std::string package = dir + "/out.pkg";
  int32_t length = 0;
  for (auto _ : state) {
    krt::StreamStore store(0);
    store.CreatePackageFile(package.c_str());
    int counter = 0;
    length = store.BuildPackage(master.c_str(), "master.dgn", dir.c_str(), dir.c_str(), nullptr, 1,
                                1, &counter, nullptr, dir.c_str(), dir.c_str(), 0);
  }
  // Checked once after the loop, on the last pass; zero or a negative length counts as failure.
  if (length <= 0) state.SkipWithError("the package was not built");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(length));
}
BENCHMARK(BM_BuildPackage)->Unit(benchmark::kMillisecond);

}  // namespace

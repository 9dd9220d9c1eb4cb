// What a text search and a link search pay for a whole large design: 1,000,000 texts, each with
// a database linkage, searched for a text none holds and for the MSLINK only the last one has.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/core/attached_files.h"
#include "engine/core/element_search.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/tools/tool_engine.h"
#include "tests/support/design_builder.h"

namespace {

constexpr int kTexts = 1000000;
constexpr int32_t kLastMslink = 5000000;

std::string ManyTexts() {
  static const std::string path = [] {
    krt::test::DesignBuilder b;
    krt::test::ElementSpec text;
    text.type = 17;
    text.body.assign(12 + 6, 0);
    text.body[11] = 11;  // "room number"
    const char characters[] = "room number";
    for (int i = 0; i < 11; ++i)
      text.body[static_cast<size_t>(12 + i / 2)] |=
          static_cast<uint16_t>(static_cast<uint8_t>(characters[i]) << (i % 2 ? 8 : 0));
    for (int i = 0; i < kTexts; ++i) {
      int32_t mslink = i + 1 == kTexts ? kLastMslink : i % 1000 + 1;
      text.linkages = {0x0000, 7, static_cast<uint16_t>(mslink & 0xFFFF),
                       static_cast<uint16_t>(mslink >> 16)};
      b.Element(text);
    }
    b.EndWord();
    return b.WriteTo("bench_search.dgn");
  }();
  return path;
}

struct OpenDesign {
  OpenDesign() {
    krt::InitializeEngine();
    krt::AllocateInstance();
    krt::OpenInstance(1, ManyTexts().c_str(), krt::kKindDgn2d, 0, krt::kFileModeReadOnly, nullptr);
    // As the search members do first: the files a search may visit are opened and scanned, so
    // the runs measure the walk, not the one scan of a file never scanned before.
    krt::OpenAttachedFilesForSearch(1);
  }
  ~OpenDesign() { krt::ShutdownEngine(); }
  krt::LocatedElementRef* Located() { return &krt::GetInstanceRecord(1)->Settings->LocatedElement; }
};

void BM_TextSearchMatchingNothing(benchmark::State& state) {
  OpenDesign d;
  krt::SearchOptions options;
  krt::TextCriteria text;
  text.Pattern = "drill";
  for (auto _ : state) {
    krt::ClearCurrentElement(1);
    benchmark::DoNotOptimize(krt::SearchElements(1, options, nullptr, &text, d.Located(), nullptr));
  }
  state.SetItemsProcessed(state.iterations() * kTexts);
}
BENCHMARK(BM_TextSearchMatchingNothing)->Unit(benchmark::kMillisecond);

void BM_LinkSearchToTheLastText(benchmark::State& state) {
  OpenDesign d;
  krt::SearchOptions options;
  krt::LinkCriteria link;
  link.Mslink = kLastMslink;
  link.CompareMslink = 1;
  for (auto _ : state) {
    krt::ClearCurrentElement(1);
    benchmark::DoNotOptimize(krt::SearchElements(1, options, &link, nullptr, d.Located(), nullptr));
  }
  state.SetItemsProcessed(state.iterations() * kTexts);
}
BENCHMARK(BM_LinkSearchToTheLastText)->Unit(benchmark::kMillisecond);

}  // namespace

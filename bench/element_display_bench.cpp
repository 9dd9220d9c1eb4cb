// A rubber band as a tool drags it: a 1,000-vertex line string shown and hidden again as an
// exclusive-or dynamic in two 1600 x 1200 views of one design.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/display/element_display.h"
#include "engine/display/view_record.h"
#include "engine/elements/element_chain.h"
#include "platform/gdi/gdi.h"
#include "tests/support/design_builder.h"

namespace {

using krt::test::DesignBuilder;

constexpr int kW = 1600, kH = 1200, kVertices = 1000;

// Owns a 32-bit bitmap and the context drawing on it. It must not be copied, since each copy would
// delete the same two handles.
struct Surface {
  Surface() {
    bitmap = platform::CreateBitmap(kW, kH, 1, 32);
    dc = platform::CreateDeviceContext(bitmap, {});
  }
  ~Surface() {
    // The context goes first, while the bitmap it draws on still exists.
    platform::DeleteDC(dc);
    platform::DeleteObject(bitmap);
  }
  platform::BitmapHandle bitmap;
  platform::DcHandle dc;
};

void BM_ShowAndHideDynamic(benchmark::State& state) {
  krt::InitializeEngine();
  DesignBuilder b;
  b.EndWord();
  std::string path = b.WriteTo("dynamics.dgn");
  int instance = krt::AllocateInstance();
  krt::OpenInstance(instance, path.c_str(), krt::kKindDgn2d, 0, krt::kFileModeReadOnly, nullptr);
  krt::InstanceRecord* r = krt::GetInstanceRecord(instance);
  r->Views[1] = std::make_unique<krt::ViewRecord>(instance, 1);
  Surface surfaces[2];
  for (int n = 0; n < 2; ++n) {
    krt::ViewRecord* v = r->Views[static_cast<size_t>(n)].get();
    // The reset comes before the assignments so that it cannot undo them. With a window of 1600 x
    // 1200 units and a scale of 1, a design unit is one pixel in both views.
    v->State() = krt::ViewState{};
    v->WindowArea[3] = kW;
    v->WindowArea[4] = kH;
    v->PixelWidth = kW;
    v->PixelHeight = kH;
    v->XScale = v->YScale = 1;
    v->Dc = surfaces[n].dc;
    v->FixedContext = 1;
  }
  // A rubber band as a placement tool shows it: a circle of 1,000 vertices, 500 pixels across,
  // kept as a complex chain of ten line strings of 100 vertices (no element holds more than 101).
  DesignBuilder e;
  krt::test::ElementSpec header;
  header.type = 12;
  header.range = {0, 0, 0, kW, kH, 0};
  header.body.assign(8, 0);
  constexpr int kParts = 10, kPerPart = kVertices / kParts;
  // Counts the words that follow this one in the whole chain. The header has 18 + 8 = 26 words, 19
  // of them up to and including this one, which leaves 7; ten parts of 18 + 1 + 400 words add
  // 4190, so the value is 4197. It must change with the size of a part or the header.
  header.body[0] = static_cast<uint16_t>(kParts * (18 + 1 + 4 * kPerPart) + 26 - 19);
  header.body[1] = kParts;
  int at = e.Element(header);
  for (int part = 0; part < kParts; ++part) {
    krt::test::ElementSpec zigzag;
    zigzag.type = 4;
    zigzag.complex = true;
    zigzag.range = {0, 0, 0, kW, kH, 0};
    zigzag.body.assign(1 + 4 * kPerPart, 0);
    zigzag.body[0] = kPerPart;
    for (int i = 0; i < kPerPart; ++i) {
      // The vertex number runs on across the parts, so the ten strings follow one circle round
      // (800, 600). Vertex 250, in the third part, has the angle pi/2 and lies at (800, 850).
      const int n = part * kPerPart + i;
      const double a = 2 * 3.141592653589793 * n / kVertices;
      DesignBuilder::PutLong(zigzag.body, 1 + 4 * i, static_cast<int32_t>(kW / 2 + 250 * std::cos(a)));
      DesignBuilder::PutLong(zigzag.body, 3 + 4 * i, static_cast<int32_t>(kH / 2 + 250 * std::sin(a)));
    }
    e.Element(zigzag);
  }
  // The copy starts at the header, leaving out any words the builder put before it.
  std::vector<uint16_t> words(e.Words().begin() + at, e.Words().end());
  krt::ElementChain chain;
  krt::ReadElementsFromBuffer(words.data(), static_cast<int32_t>(words.size() * 2), &chain);
  // The header counts as a link of its own, so ten parts give eleven.
  if (chain.Count != kParts + 1) state.SkipWithError("the chain was not read");
  krt::CollectFileViews(instance);
  for (auto _ : state) {
    krt::ShowDynamicElement(&chain);
    // Drawing the same shape twice by exclusive-or restores the pixels, so each iteration starts
    // from the same picture.
    krt::HideDynamicElement(&chain);
  }
  // The pens are released while the views and their contexts still exist; the surfaces go only
  // when the function returns, after the engine has shut down.
  for (auto& v : r->Views) krt::ReleasePenOfView(v.get());
  krt::ShutdownEngine();
}
BENCHMARK(BM_ShowAndHideDynamic)->Unit(benchmark::kMicrosecond);

}  // namespace

// Texts drawn with the vector fonts onto a 1600 x 1200 view, one core: 100,000 ten-character
// texts 12 pixels high (the built-in resource font, and a .fon font), and 100,000 texts under
// 2 pixels high, which are one line each; and 20-character texts 20 pixels high in a font number
// mapped to a TrueType face, one text an iteration.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/display/display_state.h"
#include "engine/display/element_display.h"
#include "engine/display/font_table.h"
#include "engine/display/text_drawing.h"
#include "platform/gdi/gdi.h"
#include "tests/support/font_files.h"

namespace {

constexpr int kWidth = 1600, kHeight = 1200;
constexpr int kTexts = 100000;
constexpr int kFonFont = 5;

// A view of one design unit a pixel on a bitmap of its own, in the default instance.
class TextView {
 public:
  TextView() {
    krt::InitializeEngine();
    r_ = krt::GetInstanceRecord(krt::kDefaultInstance);
    r_->CurrentView = 0;
    r_->ActiveKind = krt::kKindDgn2d;
    v_ = r_->Views[0].get();
    dc_ = platform::CreateCompatibleDC({});
    bitmap_ = platform::CreateBitmap(kWidth, kHeight, 1, 32);
    old_ = platform::SelectObject(dc_, bitmap_);
    v_->Dc = dc_;
    v_->PixelWidth = kWidth;
    v_->PixelHeight = kHeight;
    v_->WindowArea[3] = kWidth;
    v_->WindowArea[4] = kHeight;
    v_->XScale = v_->YScale = 1;
    krt::SelectElementPen(r_, &params_, 0, 0);
  }
  ~TextView() {
    krt::ReleaseViewPen(krt::kDefaultInstance);
    v_->Dc = {};
    platform::SelectObject(dc_, old_);
    platform::DeleteObject(bitmap_);
    platform::DeleteDC(dc_);
    krt::ShutdownEngine();
  }
  TextView(const TextView&) = delete;
  TextView& operator=(const TextView&) = delete;

  // The texts laid out in rows over the whole window; the glyph walk's count of texts.
  int DrawAll(const std::string& text, double height, int font) {
    krt::TextParams p;
    p.Width = p.Height = height;
    p.Font = font;
    const int per_row = 12;
    const double row_height = static_cast<double>(kHeight) * per_row / kTexts;
    for (int i = 0; i < kTexts; ++i) {
      p.Origin = {static_cast<double>(i % per_row) * (kWidth / per_row),
                  static_cast<double>(i / per_row) * row_height, 0};
      krt::DrawText2D(krt::kDefaultInstance, text.data(), static_cast<int>(text.size()), &p, &params_);
    }
    return kTexts;
  }

 private:
  krt::InstanceRecord* r_ = nullptr;
  krt::ViewRecord* v_ = nullptr;
  krt::DisplayParams params_;
  platform::DcHandle dc_;
  platform::BitmapHandle bitmap_, old_;
};

const std::string kTen = "Elev 104.5";

void BM_TenCharacterTexts12Pixels(benchmark::State& state) {
  TextView view;
  const int font = static_cast<int>(state.range(0));
  if (font == kFonFont) {
    krt::test::FonFile f(3);
    // Two strokes a character, as a plain vector font has about.
    for (int c = 33; c < 127; ++c) f.Glyph(c, 90, 90, {0, 0, 40, 127, 80, 0, -9998, 20, 60, 60, 60, -9998});
    const std::string bytes = f.Bytes();
    krt::LoadFontFromImage(kFonFont, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  for (auto _ : state) benchmark::DoNotOptimize(view.DrawAll(kTen, 12, font));
  state.SetItemsProcessed(state.iterations() * kTexts);
  state.SetLabel(font == kFonFont ? ".fon font" : "built-in resource font");
}
BENCHMARK(BM_TenCharacterTexts12Pixels)->Arg(0)->Arg(kFonFont)->Unit(benchmark::kMillisecond);

void BM_TextsUnderTwoPixels(benchmark::State& state) {
  TextView view;
  for (auto _ : state) benchmark::DoNotOptimize(view.DrawAll(kTen, 1.5, 0));
  state.SetItemsProcessed(state.iterations() * kTexts);
}
BENCHMARK(BM_TextsUnderTwoPixels)->Unit(benchmark::kMillisecond);

void BM_TrueTypeText20Characters20Pixels(benchmark::State& state) {
  TextView view;
  constexpr int kMapped = 3;
  platform::LogFont face;
  std::strncpy(face.faceName, "DejaVu Sans", sizeof face.faceName - 1);
  krt::Engine().display.fonts->SetMapping(kMapped, face.faceName, face, 1.0);
  const std::string text = "Station 104+50.25 EL";
  krt::TextParams p;
  p.Width = p.Height = 20;
  p.Font = kMapped;
  krt::DisplayParams params;
  int i = 0;
  for (auto _ : state) {
    // Rows over the window: the same face, size and direction, so the font is kept.
    p.Origin = {static_cast<double>((i % 4) * 400), static_cast<double>(20 + (i / 4) % 59 * 20), 0};
    krt::DrawText2D(krt::kDefaultInstance, text.data(), static_cast<int>(text.size()), &p, &params);
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["fonts_created"] = static_cast<double>(krt::Engine().display.truetype_fonts.creations);
}
BENCHMARK(BM_TrueTypeText20Characters20Pixels)->Unit(benchmark::kMicrosecond);

}  // namespace

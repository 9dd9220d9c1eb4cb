// What a print costs: the small test design at 500 mm on Letter at 300 dpi (3 x 2 sheets), each
// sheet drawn at printer resolution and written as a PDF of its own by the "PDF file" printer,
// with the peak memory of the whole print and the size of one sheet's PDF.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "bench/process_memory.h"
#include "engine/core/design_preparation.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/dialogs/print_job.h"
#include "engine/display/view_geometry.h"
#include "platform/print/print.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

void PrintSmallTestAt500mm(benchmark::State& state) {
  const std::string design = krt::test::TestDataFile("dgn-v7/smalltest.dgn");
  if (design.empty()) {
    state.SkipWithError("shared test data absent: dgn-v7/smalltest.dgn");
    return;
  }
  const std::string sheet = (fs::temp_directory_path() / ("krt-bench-" + std::to_string(getpid()) + ".pdf")).string();
  krt::InitializeEngine();
  krt::EngineHost host;
  host.save_file_dialog = [&](const krt::SaveFileRequest&) { return std::optional<std::string>(sheet); };
  krt::InstallEngineHost(host);
  const int instance = krt::AllocateInstance();
  krt::OpenInstance(instance, design.c_str(), krt::kKindDgn2d, 0, krt::kFileModeReadOnly, nullptr);
  krt::PrepareActiveDesign(instance);
  krt::InstanceRecord* r = krt::GetInstanceRecord(instance);
  krt::OpenView(instance, r->CurrentView, 0, 0);
  krt::PrintJob& job = *r->Printing;
  job.SetPrinter(platform::kPdfFilePrinter);
  job.SetPaperSize(platform::DMPAPER_LETTER);
  const double width = 500;
  krt::bench::ResetPeak();
  const long before = krt::bench::ReadStatus("VmRSS:");
  for (auto _ : state) job.PrintAtSize(&width, nullptr, krt::kRenderPrint);
  state.counters["sheets"] = job.pagesAcross * job.pagesDown;
  state.counters["peak_MB_over_start"] = (krt::bench::ReadStatus("VmHWM:") - before) / 1024.0;
  std::error_code ec;
  state.counters["last_sheet_pdf_kB"] = static_cast<double>(fs::file_size(sheet, ec)) / 1024.0;
  fs::remove(sheet, ec);
  krt::CloseInstance(instance);
  krt::ShutdownEngine();
}
BENCHMARK(PrintSmallTestAt500mm)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

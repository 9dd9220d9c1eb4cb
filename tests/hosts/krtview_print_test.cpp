// krtview prints the small test design at 500 mm through a private cupsd: three sheets across,
// each spooled as a one-page Letter PDF of its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/cups_server.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using krt::test::PrivateCupsServer;

TEST(KrtviewPrint, PrintViewSpoolsOneLetterDocumentPerSheet) {
  KRT_REQUIRE_TESTDATA(design, "dgn-v7/smalltest.dgn");
  PrivateCupsServer server;
  std::string reason;
  if (!server.Start(&reason)) GTEST_SKIP() << "no private cupsd: " << reason;
  const fs::path folder = fs::temp_directory_path() / ("krtview-print-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path script = folder / "p.txt";
  std::ofstream(script, std::ios::binary)
      << "PrintSetDefaultPrinter \"KrtTest\"\nPrintWidth = 500\nPrintView\nPrintGetXPages\nPrintGetYPages\n";
  const fs::path out = folder / "out", err = folder / "err";
  const std::string command = "env -u DISPLAY KRT_CONFIG_HOME='" + folder.string() + "' '" + KRTVIEW_PATH + "' '" +
                              design + "' --script '" + script.string() + "' >'" + out.string() + "' 2>'" +
                              err.string() + "'";
  const int status = std::system(command.c_str());
  const std::string printed = krt::test::ReadWholeFile(out.string()), errors = krt::test::ReadWholeFile(err.string());
  fs::remove_all(folder);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << errors;
  EXPECT_NE(printed.find("PrintSetDefaultPrinter -> 0"), std::string::npos) << printed;
  EXPECT_NE(printed.find("PrintGetXPages -> 3"), std::string::npos) << printed;
  const size_t y_at = printed.find("PrintGetYPages -> ");
  ASSERT_NE(y_at, std::string::npos) << printed;
  const int y = std::atoi(printed.c_str() + y_at + 18);
  ASSERT_GE(y, 1);
  const auto docs = server.SpooledDocuments();
  ASSERT_EQ(docs.size(), static_cast<size_t>(3 * y));
  size_t inked = 0;
  for (const std::string& doc : docs) {
    const std::string info = PrivateCupsServer::Run("pdfinfo '" + doc + "' 2>&1 | tr -s ' '");
    EXPECT_NE(info.find("Pages: 1"), std::string::npos) << info;
    EXPECT_NE(info.find("Page size: 612 x 792 pts"), std::string::npos) << info;
    const std::string pgm = PrivateCupsServer::Run("pdftoppm -r 30 -gray -singlefile '" + doc + "' 2>/dev/null");
    size_t dark = 0;
    for (size_t i = pgm.size() > 20 ? 20 : 0; i < pgm.size(); ++i) dark += static_cast<unsigned char>(pgm[i]) < 250;
    if (dark > 0) ++inked;
  }
  EXPECT_GE(inked, 1u);
}

}  // namespace

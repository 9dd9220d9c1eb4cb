// What the print suites of krtview share: a private cupsd for the suite, a scratch folder a test
// with copies of the real designs, krtview run on a script there, and the spooled or written PDF
// read back through poppler.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/cups_server.h"
#include "tests/support/test_files.h"

namespace krt::test {

// A page rasterized in grey, one byte a pixel, 0 black.
struct GreyPage {
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;
  unsigned char at(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
  size_t CountBelow(int threshold) const {
    return static_cast<size_t>(std::count_if(pixels.begin(), pixels.end(), [threshold](unsigned char p) { return p < threshold; }));
  }
};

// The picture rectangle a KrtPostPrint event gave: one per sheet printed.
struct PostPrint {
  int top = 0, left = 0, bottom = 0, right = 0;
};

class KrtviewPrinting : public WithCupsServer<::testing::Test> {
 protected:
  void SetUp() override {
    if (!server_) GTEST_SKIP() << "no private cupsd: " << reason_;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = std::filesystem::temp_directory_path() /
              ("krtview print " + std::to_string(::getpid()) + " " + info->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  // A copy of the shared test file in the folder, by its name there; empty when it is absent.
  std::string Copy(const std::string& relative) {
    const std::string source = TestDataFile(relative);
    if (source.empty() || !std::filesystem::exists(source)) return {};
    const std::filesystem::path to = folder_ / std::filesystem::path(relative).filename();
    std::filesystem::copy_file(source, to, std::filesystem::copy_options::overwrite_existing);
    return to.filename().string();
  }

  struct Outcome {
    int status = -1;
    std::string out, err;
  };
  // krtview on the design in the folder with the script (and the dialog steps, when given), the
  // extra arguments as they are, the events printed.
  Outcome Krtview(const std::string& design, const std::string& script, const std::string& extra = "",
                  const std::string& steps = "") {
    std::ofstream(folder_ / "script.txt", std::ios::binary) << script;
    std::string command = "cd '" + folder_.string() + "' && env -u DISPLAY KRT_CONFIG_HOME='" + folder_.string() + "' '" + KRTVIEW_PATH + "' '" +
                          design + "' --events --script script.txt " + extra;
    if (!steps.empty()) {
      std::ofstream(folder_ / "steps.txt", std::ios::binary) << steps;
      command += " --dialog steps.txt";
    }
    command += " >out.txt 2>err.txt";
    Outcome o;
    const int status = std::system(command.c_str());
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.out = ReadWholeFile((folder_ / "out.txt").string());
    o.err = ReadWholeFile((folder_ / "err.txt").string());
    return o;
  }

  // The documents the server spooled after the first `before` of them.
  std::vector<std::string> SpooledSince(size_t before) const {
    std::vector<std::string> docs = server_->SpooledDocuments();
    docs.erase(docs.begin(), docs.begin() + static_cast<long>(std::min(before, docs.size())));
    return docs;
  }
  // The queue of every job the server has finished, in job order.
  std::vector<std::string> JobQueues() const {
    const std::string listed =
        PrivateCupsServer::Run("/usr/bin/lpstat -h '" + server_->socket() + "' -W completed -o 2>/dev/null");
    std::vector<std::pair<int, std::string>> jobs;
    std::istringstream lines(listed);
    for (std::string line; std::getline(lines, line);) {
      const std::string id = line.substr(0, line.find(' '));
      const size_t dash = id.rfind('-');
      if (dash == std::string::npos) continue;
      jobs.emplace_back(std::atoi(id.c_str() + dash + 1), id.substr(0, dash));
    }
    std::sort(jobs.begin(), jobs.end());
    std::vector<std::string> queues;
    for (const auto& job : jobs) queues.push_back(job.second);
    return queues;
  }

  static std::string PdfInfo(const std::string& pdf) {
    return PrivateCupsServer::Run("pdfinfo '" + pdf + "' 2>&1 | tr -s ' '");
  }
  // One page of the PDF at that resolution, in grey.
  static GreyPage Raster(const std::string& pdf, int dpi, int page = 1) {
    const std::string pgm = PrivateCupsServer::Run("pdftoppm -r " + std::to_string(dpi) + " -gray -f " + std::to_string(page) +
                                                   " -l " + std::to_string(page) + " -singlefile '" + pdf + "' 2>/dev/null");
    GreyPage g;
    std::istringstream header(pgm);
    std::string magic;
    int max = 0;
    header >> magic >> g.width >> g.height >> max;
    if (magic != "P5" || g.width <= 0 || g.height <= 0) return {};
    const size_t start = static_cast<size_t>(header.tellg()) + 1;
    const size_t size = static_cast<size_t>(g.width) * static_cast<size_t>(g.height);
    if (pgm.size() < start + size) return {};
    g.pixels.assign(pgm.begin() + static_cast<long>(start), pgm.begin() + static_cast<long>(start + size));
    return g;
  }

  // Every KrtPostPrint the run printed.
  static std::vector<PostPrint> PostPrints(const std::string& out) {
    std::vector<PostPrint> found;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("event KrtPostPrint ", 0) != 0) continue;
      std::istringstream fields(line.substr(19));
      long dc = 0;
      PostPrint p;
      fields >> dc >> p.top >> p.left >> p.bottom >> p.right;
      found.push_back(p);
    }
    return found;
  }

  static bool HasLine(const std::string& text, const std::string& line) {
    std::istringstream lines(text);
    for (std::string l; std::getline(lines, l);)
      if (l == line) return true;
    return false;
  }

  std::filesystem::path folder_;
};

}  // namespace krt::test

// What the reference and raster member suites share: a control over a fresh copy of the 2D seed
// in a scratch folder the site grants, opened for writing, and calls by member name.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "control/krtcustom_ctrl.h"
#include "tests/control_core/control_fixture.h"
#include "tests/support/test_files.h"

namespace krt::control {

class AttachmentFixture : public ControlFixture {
 protected:
  explicit AttachmentFixture(const char* folder) : folder_name_(folder) {}

  void SetUp() override {
    ControlFixture::SetUp();
    folder_ = std::filesystem::path(test::ScratchDir()) / folder_name_;
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    site_.roots = {folder_.string()};
    c_ = Embed(200, 100);
  }

  // Copies the shared files (paths below the test data) into the folder, then opens a fresh copy
  // of the 2D seed as the master; false when any of them is absent.
  bool OpenSeedWith(const std::vector<std::string>& files) {
    for (const std::string& file : files) {
      const std::string real = test::TestDataFile(file);
      if (real.empty()) return false;
      std::filesystem::copy_file(real, folder_ / std::filesystem::path(file).filename(),
                                 std::filesystem::copy_options::overwrite_existing);
    }
    const std::string seed = test::TestDataFile("dgn-v7/seed_2d.dgn");
    if (seed.empty()) return false;
    master_ = Path("master.dgn");
    std::filesystem::copy_file(seed, master_, std::filesystem::copy_options::overwrite_existing);
    Reopen();
    return IsOpen(c_);
  }
  void Reopen() { Open(c_, master_, kVerbOpenForWrite); }
  void Close() { Put(c_, "DesignFileFunction", platform::Variant::I2(kVerbClose)); }

  int32_t Call(const std::string& name, std::vector<platform::Variant> args = {}) {
    const platform::InvokeResult r = Get(c_, name, std::move(args));
    EXPECT_EQ(r.hr, platform::S_OK) << name << ": " << (r.error ? r.error->text : "");
    return r.value.i4().value_or(-9999);
  }
  std::string Text(const std::string& name, std::vector<platform::Variant> args) {
    const platform::InvokeResult r = Get(c_, name, std::move(args));
    return r.value.str() ? r.value.str()->ToUtf8() : "<not a text>";
  }
  // A method whose arguments the member may write into.
  platform::InvokeResult Invoke(const std::string& name, std::vector<platform::Variant>& args) {
    return c_->InvokeByName(name, platform::DISPATCH_METHOD, args);
  }
  static std::vector<double> DoublesOf(const platform::Variant& array, size_t count) {
    std::vector<double> out;
    for (size_t i = 0; i < count; ++i) out.push_back(array.array()->GetR8(i).value_or(-1));
    return out;
  }
  // The first values of the control's double buffer.
  std::vector<double> Kept(size_t count) const {
    std::vector<double> out;
    for (size_t i = 0; i < count; ++i) out.push_back(c_->DoubleArrayElement(static_cast<int32_t>(i)));
    return out;
  }
  std::string Path(const char* name) const { return (folder_ / name).string(); }
  // The last text fired as KrtError, "" for none.
  std::string LastError() {
    const std::vector<FiredEvent> errors = EventsOf(c_, kKrtError);
    return errors.empty() ? "" : errors.back().text;
  }

  KrtcustomCtrl* c_ = nullptr;
  std::filesystem::path folder_;
  std::string master_;

 private:
  const char* folder_name_;
};

}  // namespace krt::control

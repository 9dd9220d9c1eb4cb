// What no container reaches: the control's engine instance, the download's cache name, the
// coordinate buffer's bound, the not-built mark of an engine road, and registration when the
// class key is missing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "control/krtcustom_ctrl.h"
#include "control/member_catalog.h"
#include "control/registration.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/not_built.h"
#include "platform/automation/converters.h"
#include "platform/registry/registry_store.h"
#include "platform/system/environment.h"

namespace krt::control {
namespace {

using platform::Variant;

// Gives each test its own configuration directory through KRT_CONFIG_HOME and a responder that
// records every message box and answers OK. Controls are locals of the test bodies, so they are
// already destroyed when TearDown shuts the engine down, and the directory goes last.
class ControlCore : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = platform::CreatePrivateDirectory(platform::TempDirectory(), "krt-control-core-");
    // A fatal failure here leaves SetUp at once, and googletest then skips the test body.
    ASSERT_FALSE(scratch_.empty());
    ::setenv("KRT_CONFIG_HOME", scratch_.c_str(), 1);
    // The responder captures this fixture, so TearDown has to remove it before the fixture is
    // destroyed.
    platform::SetMessageBoxResponder([this](const platform::MessageBoxRequest& r) {
      boxes_.push_back(r);
      return platform::IDOK;
    });
  }
  void TearDown() override {
    ShutdownEngine();
    platform::SetMessageBoxResponder(nullptr);
    ::unsetenv("KRT_CONFIG_HOME");
    platform::RemoveDirectoryTree(scratch_);
  }

  // Its object count follows the living controls. As a fixture member it outlives the controls of
  // a test body, which are built with its address.
  platform::ModuleLock lock_;
  std::string scratch_;
  std::vector<platform::MessageBoxRequest> boxes_;
};

TEST_F(ControlCore, TwoControlsTakeTwoInstanceSlotsAndGiveThemBack) {
  auto first = std::make_unique<KrtcustomCtrl>(&lock_);
  auto second = std::make_unique<KrtcustomCtrl>(&lock_);
  EXPECT_GT(first->instance_index(), 0);
  EXPECT_GT(second->instance_index(), 0);
  EXPECT_NE(first->instance_index(), second->instance_index());
  EXPECT_EQ(lock_.objects.load(), 2);
  // The index is copied first because the next line destroys the control it is read from.
  const int index = second->instance_index();
  second.reset();
  EXPECT_EQ(lock_.objects.load(), 1);
  // The freed slot is taken again by the next control.
  auto third = std::make_unique<KrtcustomCtrl>(&lock_);
  // The first control still holds its own slot, so the match shows that destroying the second one
  // released its slot.
  EXPECT_EQ(third->instance_index(), index);
}

TEST_F(ControlCore, AFailedDownloadLeavesTheCacheNameNotFound) {
  KrtcustomCtrl c(&lock_);
  platform::PropertyBag page;
  // Names under .invalid are reserved and never resolve, and this control has no client site, so
  // the download cannot succeed.
  page.Write("SRC", Variant::Str("http://example.invalid/plan.dgn"));
  // Load succeeds even though the download fails; the failure shows only in the cache name, the
  // empty DesignFile and the message box.
  ASSERT_EQ(c.Load(page), platform::S_OK);
  EXPECT_EQ(c.cache_file_name(), "Not Found");
  EXPECT_EQ(c.properties().DesignFile, "");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Cannot download file");
}

TEST_F(ControlCore, LoadingAndResettingCopyTheSettingsIntoTheEngine) {
  KrtcustomCtrl c(&lock_);
  platform::PropertyBag page;
  // The first three values differ from what ResetState brings back (2.0, true, false), so a copy
  // missed in either direction would show.
  page.Write("FitZoomFactor", Variant::R8(3.0));
  page.Write("PlaceRepeatMode", Variant::Bool(false));
  page.Write("DisablePopUpErrorMessages", Variant::Bool(true));
  page.Write("PrintPosition", Variant::I2(3));
  ASSERT_EQ(c.Load(page), platform::S_OK);
  EXPECT_EQ(Engine().tools.FitZoomFactor, 3.0);
  EXPECT_FALSE(Engine().tools.PlaceRepeatMode);
  EXPECT_TRUE(Engine().core.disable_popup_errors);
  EXPECT_EQ(Engine().dialogs.options.PrintPosition, 3);
  // The reset has to reach the engine too, not just the control's own properties. PrintPosition is
  // not checked again after it.
  ASSERT_EQ(c.ResetState(), platform::S_OK);
  EXPECT_EQ(Engine().tools.FitZoomFactor, 2.0);
  EXPECT_TRUE(Engine().tools.PlaceRepeatMode);
  EXPECT_FALSE(Engine().core.disable_popup_errors);
}

TEST_F(ControlCore, TheCoordinateBufferKeepsAtMostItsCapacity) {
  KrtcustomCtrl c(&lock_);
  // With a capacity of 8000 this offers 8500 values, so the last 500 have to be dropped.
  std::vector<double> values(kDoubleArrayCapacity + 500);
  // Each element gets a different value, and halves are exact in a double, so the comparisons
  // below need no tolerance: element 7999 is 3999.5.
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i) / 2;
  c.KeepDoubles(values.data(), values.size());
  EXPECT_EQ(c.double_array_count(), 8000);
  EXPECT_EQ(c.DoubleArrayElement(7999), 7999 / 2.0);
  // Index 8000 is the first one past the end. It answers -142, not the 4000.0 that was offered at
  // that place.
  EXPECT_EQ(c.DoubleArrayElement(8000), -142.0);
}

TEST_F(ControlCore, ADrawingsLinkageMembersAnswerFromItsDocument) {
  KrtcustomCtrl c(&lock_);
  // Nothing opens a file from the control yet, so the slot is marked open by hand: a drawing
  // master whose document is missing has no linkages and no entity to read.
  GetInstanceRecord(c.instance_index())->State = kInstanceOpen;
  GetInstanceRecord(c.instance_index())->MasterKind = kKindDwg;
  std::vector<Variant> first{Variant::I4(0)};
  const platform::InvokeResult name = c.InvokeByName("LinkageGetTableName", platform::DISPATCH_METHOD, first);
  EXPECT_EQ(name.hr, platform::S_OK);
  // The starting text differs from the expected empty one, so the check passes only if the
  // conversion really writes its result.
  std::string text = "unset";
  platform::VariantToString(name.value, &text);
  EXPECT_EQ(text, "");
  const platform::InvokeResult mslink = c.InvokeByName("LinkageGetMslinkCurrent", platform::DISPATCH_METHOD, first);
  // The missing document gives each member its own answer: an empty name, -138 for the link, 0 for
  // the count and -2 for the extraction.
  EXPECT_EQ(platform::VariantToLong(mslink.value), -138);
  std::vector<Variant> none;
  const platform::InvokeResult count = c.InvokeByName("LinkageGetNumberOfCurrent", platform::DISPATCH_METHOD, none);
  EXPECT_EQ(platform::VariantToLong(count.value), 0);
  const platform::InvokeResult extract = c.InvokeByName("LinkageExtractCurrentElement", platform::DISPATCH_METHOD, none);
  EXPECT_EQ(platform::VariantToLong(extract.value), -2);
  // The mark is taken back before the control's destructor runs at the end of the body, which
  // would otherwise meet a slot that claims an open file.
  GetInstanceRecord(c.instance_index())->State = kInstanceFree;
}

TEST_F(ControlCore, RegistrationWithoutTheClassKeySaysItCannotRegisterThePlayer) {
  // The class registration fails silently: nothing is written, success is reported.
  const auto silent = [](const std::string&, bool) { return platform::S_OK; };
  // The return value stays S_OK although the class key is missing; the message box is the only
  // sign of the failure.
  EXPECT_EQ(RegisterServer("/nowhere/libKRTCUSTOM.so", silent), platform::S_OK);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Cannot register player for mime type");
  EXPECT_EQ(boxes_[0].caption, "Registration Error");
  // The mask leaves just the button bits, so an icon flag in the type does not matter here.
  EXPECT_EQ(boxes_[0].type & platform::MB_TYPEMASK, platform::MB_OK);
  // The extension keys of both extensions were still written.
  platform::RegistryKeyHandle* key = nullptr;
  for (const char* ext : {".dgn", ".dwg"}) {
    ASSERT_EQ(platform::OpenRegistryKey(platform::RegistryRoot::kClassesRoot, ext, &key), platform::kRegistryOk);
    platform::CloseRegistryKey(key);
  }
}

// A member without a body raises its name with E_NOTIMPL, as a get, a put and a call, and the
// type information says it is not built.
TEST(MemberCatalog, AMemberWithoutABodyRaisesItsName) {
  platform::MemberTable table;
  // The callback returns empty bodies for whatever member it is asked about, so the table knows
  // the members but has nothing to run for them.
  BuildMemberTable(table, [](const CatalogMember&) { return MemberBodies{}; });
  const platform::MemberInfo* plot = table.Find(242, platform::MemberKind::kMethod);
  ASSERT_TRUE(plot);
  EXPECT_FALSE(plot->built);
  std::vector<Variant> name{Variant::Str("plot.000")};
  const platform::InvokeResult r = table.InvokeByName("HpglCreatePlotFile", platform::DISPATCH_METHOD, name);
  // The call itself reports DISP_E_EXCEPTION; E_NOTIMPL and the text travel in the attached error
  // record.
  EXPECT_EQ(r.hr, platform::DISP_E_EXCEPTION);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->code, platform::E_NOTIMPL);
  EXPECT_EQ(r.error->text, "HpglCreatePlotFile is not built yet");
  std::vector<Variant> font{Variant::Str("Arial,10,400,0,0,0,0")};
  // A put hands the new value over as its argument, and it fails with the same text as the get
  // below.
  const platform::InvokeResult put = table.InvokeByName("PrintLabelFont", platform::DISPATCH_PROPERTYPUT, font);
  ASSERT_TRUE(put.error);
  EXPECT_EQ(put.error->text, "PrintLabelFont is not built yet");
  std::vector<Variant> none;
  const platform::InvokeResult get = table.InvokeByName("PrintLabelFont", platform::DISPATCH_PROPERTYGET, none);
  ASSERT_TRUE(get.error);
  EXPECT_EQ(get.error->text, "PrintLabelFont is not built yet");
}

}  // namespace
}  // namespace krt::control

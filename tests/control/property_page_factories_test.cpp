// A container's road to the control's property pages: the ids the control names, the module's
// class factories for them, and the pages holding the module loaded while they live.
#include "platform/automation/property_page.h"
#include "tests/control/control_support.h"

namespace krt_test {
namespace {

using platform::S_OK;

using PropertyPages = ControlTest;

TEST_F(PropertyPages, TheModuleMakesEachPageTheControlNames) {
  platform::Control* control = Create();
  ASSERT_TRUE(control);
  const std::vector<std::string> ids = control->GetPropPageIDs();
  ASSERT_EQ(ids, (std::vector<std::string>{"{6D2A0F56-93B1-4C57-A8E2-1F0B7C5D3A96}",
                                           "{3E71C9A2-5B04-4D8F-9C13-A6E20B7D4F51}"}));
  const char* captions[] = {"General", "View"};
  const int templates[] = {100, 203};
  std::vector<platform::PropertyPage*> pages;
  for (size_t i = 0; i < ids.size(); ++i) {
    platform::ClassFactory* factory = nullptr;
    ASSERT_EQ(module_->GetClassObject(ids[i], &factory), S_OK);
    platform::Control* not_a_control = nullptr;
    EXPECT_EQ(factory->CreateInstance(&not_a_control), platform::E_NOINTERFACE);
    platform::PropertyPage* page = nullptr;
    ASSERT_EQ(factory->CreatePage(&page), S_OK);
    EXPECT_EQ(page->caption(), captions[i]);
    EXPECT_EQ(page->dialog_template().id, templates[i]);
    page->SetObject(control);
    EXPECT_EQ(page->Activate(), S_OK);
    pages.push_back(page);
  }
  EXPECT_EQ(pages[1]->ListEntries(206).size(), 8u);

  // The control's own factory makes no pages.
  platform::ClassFactory* control_factory = nullptr;
  ASSERT_EQ(module_->GetClassObject(kControlClass, &control_factory), S_OK);
  platform::PropertyPage* none = nullptr;
  EXPECT_EQ(control_factory->CreatePage(&none), platform::E_NOINTERFACE);

  Release(control);
  EXPECT_EQ(module_->CanUnloadNow(), platform::S_FALSE);
  for (platform::PropertyPage* page : pages) page->Release();
  EXPECT_EQ(module_->CanUnloadNow(), S_OK);
}

}  // namespace
}  // namespace krt_test

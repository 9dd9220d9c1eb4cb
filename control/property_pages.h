// The control's two property pages: the general page (the file and its verb) and the view page
// (the current view and its display switches), and the class factories that make them.
#pragma once

#include "platform/automation/control.h"
#include "platform/automation/property_page.h"

namespace krt::control {

// Resource numbers of the templates and ids of their controls.
inline constexpr int kGeneralPageTemplate = 100;
inline constexpr int kDesignFileEdit = 207;
inline constexpr int kFileVerbList = 203;
inline constexpr int kViewPageTemplate = 203;
inline constexpr int kViewNumList = 206;
inline constexpr int kViewAreaFillCheck = 208;
inline constexpr int kViewGridCheck = 209;
inline constexpr int kViewLevelSymbologyCheck = 210;
inline constexpr int kViewPatternCheck = 211;
inline constexpr int kViewWeightCheck = 212;

platform::DialogTemplate GeneralPageTemplate();
platform::DialogTemplate ViewPageTemplate();

// The general page: edit 207 with DesignFile, list 203 with DesignFileFunction (verbs 0 to 6).
class KrtcustomPropPage : public platform::PropertyPage {
 public:
  explicit KrtcustomPropPage(platform::ModuleLock* lock);

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(platform::DataExchange& exchange) override;

 private:
  int verb_ = -1;
  std::string file_;
};

// The view page: list 206 with ViewNum and a check box for each display switch.
class ViewPage : public platform::PropertyPage {
 public:
  explicit ViewPage(platform::ModuleLock* lock);

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(platform::DataExchange& exchange) override;

 private:
  int view_ = -1;
  int area_fill_ = 0, grid_ = 0, level_symbology_ = 0, pattern_ = 0, weight_ = 0;
};

// The factory of one page class: CreatePage makes the page, CreateInstance nothing.
class PropertyPageFactory : public platform::ClassFactory {
 public:
  enum class Page { kGeneral, kView };
  PropertyPageFactory(Page page, platform::ModuleLock* lock) : page_(page), lock_(lock) {}
  platform::HResult CreateInstance(platform::Control** out) override;
  platform::HResult CreatePage(platform::PropertyPage** out) override;

 private:
  Page page_;
  platform::ModuleLock* lock_;
};

}  // namespace krt::control

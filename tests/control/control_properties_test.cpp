/*
 * Covers the control's property values and how they are kept: defaults, saving to and loading from
 * a property bag, the rules of the setters, and the download that loading a source address starts.
 * Values go in through Put or a bag filled by hand and are read back through Get or from a saved
 * bag. The bag route also shows the conversion of text to the property's type. Save and Load have
 * to agree on names and order, which kExchangeOrder fixes for the whole set.
 */
#include "platform/automation/coercion.h"
#include "tests/control/control_support.h"

namespace krt_test {
namespace {

using platform::PropertyBag;
using platform::S_OK;
using platform::Variant;

using ControlProperties = ControlTest;

// The persisted properties in the order they are exchanged, after the version and the stock
// BackColor.
const char* const kExchangeOrder[] = {
    "SRC", "DesignFileFunction", "ClipBoard", "Edit", "Fence", "Measure", "KrtDialogs", "Place",
    "Undo", "Zoom", "ViewNum", "ScrollBars", "DesignFile", "SearchFitElement", "SearchReferenceFiles",
    "SearchCaseSensitive", "SearchTextWildCard", "DisableUpdates", "DisableWrite", "DisableUndo",
    "ActiveDisplayDepthDisable", "ReferenceFileClipDisable", "All3D", "PlaceRepeatMode",
    "SearchZoomFactor", "ScrollLine", "ScrollPage", "FenceLock", "FenceOperation", "SnapLock",
    "RightButtonDoubleClickAction", "FitZoomFactor", "CellUseShared", "LineStyleScaleFactor",
    "DisablePopUpErrorMessages", "TransparentColor", "RasterPixelFactor", "MouseOverEvent",
    "GridColor", "MouseOverDisableOnLocate", "MousePointer", "PrintLabelFont", "PrintLabel",
    "PrintHeight", "PrintWidth", "PrintAlwaysBlack", "PrintCutLines", "PrintPageNumbers",
    "PrintWhiteAsBlack", "PrintPosition", "MouseDownTime"};

// Reads one saved value, converted to the given type. A failure is reported with the property's
// name and yields an empty variant, because a function that returns a value can't use ASSERT.
Variant Stored(const PropertyBag& bag, const char* name, platform::VarType type) {
  Variant v;
  EXPECT_EQ(bag.Read(name, type, &v), S_OK) << name;
  return v;
}

TEST_F(ControlProperties, AFreshControlHasNoFileAndAnEmptyCoordinateBuffer) {
  platform::Control* c = Create();
  ASSERT_TRUE(c);
  EXPECT_EQ(Get(c, "IsFileOpen").value.i4(), 0);
  EXPECT_EQ(Call(c, "GetDoubleArrayElementCount").value.i4(), 0);
  // An element that doesn't exist reads as -142.0 and not as an error. With an empty buffer this
  // holds for index 0 just as for a negative one.
  EXPECT_EQ(Call(c, "GetDoubleArrayElement", {Variant::I4(0)}).value.r8(), -142.0);
  EXPECT_EQ(Call(c, "GetDoubleArrayElement", {Variant::I4(-1)}).value.r8(), -142.0);
  // Without a file the view selector stores nothing.
  EXPECT_EQ(Put(c, "Zoom", Variant::I2(4)).hr, S_OK);
  // The put above reports success although nothing was stored, so only reading back and the
  // modified flag show that it had no effect.
  EXPECT_EQ(Get(c, "Zoom").value.i2(), 0);
  EXPECT_FALSE(c->IsModified());
}

TEST_F(ControlProperties, ResetGivesTheDefaults) {
  platform::Control* c = Create();
  ASSERT_TRUE(c);
  // Two properties are moved away from their defaults first, so that 3 and 2.0 below can only come
  // from the reset.
  ASSERT_EQ(Put(c, "ScrollLine", Variant::I4(9)).hr, S_OK);
  ASSERT_EQ(Put(c, "FitZoomFactor", Variant::R8(5.0)).hr, S_OK);
  ASSERT_EQ(c->ResetState(), S_OK);

  EXPECT_EQ(Get(c, "ScrollLine").value.i4(), 3);
  EXPECT_EQ(Get(c, "ScrollPage").value.i4(), 15);
  EXPECT_EQ(Get(c, "FitZoomFactor").value.r8(), 2.0);
  EXPECT_EQ(Get(c, "MouseDownTime").value.i4(), 100);
  PropertyBag bag;
  ASSERT_EQ(c->Save(bag), S_OK);
  EXPECT_EQ(Stored(bag, "GridColor", platform::VT_COLOR).colour(), 0xFFFFFFu);
  EXPECT_EQ(Stored(bag, "TransparentColor", platform::VT_COLOR).colour(), 0xFFFFFFFFu);
  // The font is saved as text. It is parsed back into a description so that the comparison is made
  // field by field and doesn't depend on how the text is laid out.
  const Variant font = Stored(bag, "PrintLabelFont", platform::VT_BSTR);
  ASSERT_TRUE(font.str());
  const std::optional<platform::FontDescription> label = platform::FontFromText(font.str()->ToUtf8());
  ASSERT_TRUE(label);
  EXPECT_EQ(*label, (platform::FontDescription{"MS Sans Serif", 12, 700, 0, false, false, false}));
}

TEST_F(ControlProperties, SavingWritesTheVersionAndEveryPropertyInOrderAndLoadsBackEqual) {
  platform::Control* c = Create();
  ASSERT_TRUE(c);
  ASSERT_EQ(c->ResetState(), S_OK);
  ASSERT_EQ(Put(c, "ScrollPage", Variant::I4(40)).hr, S_OK);
  ASSERT_EQ(Put(c, "PrintLabel", Variant::Str("Sheet 1")).hr, S_OK);
  ASSERT_EQ(Put(c, "All3D", Variant::Bool(true)).hr, S_OK);
  EXPECT_TRUE(c->IsModified());
  PropertyBag saved;
  ASSERT_EQ(c->Save(saved), S_OK);
  // A successful save clears the modified flag that the three puts had set.
  EXPECT_FALSE(c->IsModified());

  // The whole list of names is compared, so a property that is added, dropped or moved in the
  // exchange also needs a change in kExchangeOrder.
  std::vector<std::string> expected{platform::kPropertyVersionName, "BackColor"};
  expected.insert(expected.end(), std::begin(kExchangeOrder), std::end(kExchangeOrder));
  EXPECT_EQ(saved.names(), expected);
  EXPECT_EQ(Stored(saved, platform::kPropertyVersionName, platform::VT_I4).i4(), 0x10000);

  platform::Control* other = Create();
  ASSERT_TRUE(other);
  ASSERT_EQ(other->Load(saved), S_OK);
  EXPECT_EQ(Get(other, "ScrollPage").value.i4(), 40);
  EXPECT_EQ(Get(other, "PrintLabel").value.str()->ToUtf8(), "Sheet 1");
  PropertyBag again;
  ASSERT_EQ(other->Save(again), S_OK);
  ASSERT_EQ(again.names(), saved.names());
  for (const std::string& name : saved.names()) {
    Variant a, b;
    // Every property type in the bag can be read as text, so one loop can compare them all without
    // knowing their types.
    ASSERT_EQ(saved.Read(name, platform::VT_BSTR, &a), S_OK) << name;
    ASSERT_EQ(again.Read(name, platform::VT_BSTR, &b), S_OK) << name;
    EXPECT_EQ(*a.str(), *b.str()) << name;
  }
}

TEST_F(ControlProperties, LoadingSetsTheTransparentColourBackAndAPageGivesTextValues) {
  platform::Control* c = Create();
  ASSERT_TRUE(c);
  PropertyBag page;
  // A web page hands every value over as text.
  page.Write("TransparentColor", Variant::Str("65280"));
  page.Write("ScrollLine", Variant::Str("7"));
  ASSERT_EQ(c->Load(page), S_OK);
  EXPECT_EQ(Get(c, "ScrollLine").value.i4(), 7);
  PropertyBag saved;
  ASSERT_EQ(c->Save(saved), S_OK);
  // The page asked for 65280, yet the saved value is 0xFFFFFFFF, so loading sets this property
  // back whatever the bag held. ScrollLine, from the same bag, keeps its loaded value.
  EXPECT_EQ(Stored(saved, "TransparentColor", platform::VT_COLOR).colour(), 0xFFFFFFFFu);
  EXPECT_TRUE(boxes_.empty());
}

// A client site that records each requested address and answers with cache. As long as cache is
// left unset, every download counts as failed.
class DownloadSite : public platform::ControlSite {
 public:
  std::optional<std::string> DownloadToCacheFile(std::string_view url) override {
    urls.emplace_back(url);
    return cache;
  }
  std::optional<std::string> cache;
  std::vector<std::string> urls;
};

TEST_F(ControlProperties, ASourceThatCannotBeDownloadedSaysSoAndOpensNothing) {
  platform::Control* c = Create();
  ASSERT_TRUE(c);
  PropertyBag page;
  page.Write("SRC", Variant::Str("http://example.invalid/plan.dgn"));
  // Without a site there is no download service at all.
  ASSERT_EQ(c->Load(page), S_OK);
  // The load itself succeeds even though the download fails; the user learns of it only from the
  // message box.
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Cannot download file");
  EXPECT_EQ(boxes_[0].type & platform::MB_TYPEMASK, platform::MB_OK);

  DownloadSite site;
  c->SetClientSite(&site);
  ASSERT_EQ(c->Load(page), S_OK);
  // The site gets the address exactly as it stood in the bag, and it is asked once per load.
  EXPECT_EQ(site.urls, std::vector<std::string>{"http://example.invalid/plan.dgn"});
  // The count runs on from the first load, so the second failure has shown exactly one more box.
  EXPECT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(Get(c, "IsFileOpen").value.i4(), 0);

  // Saving never downloads again.
  PropertyBag saved;
  ASSERT_EQ(c->Save(saved), S_OK);
  EXPECT_EQ(site.urls.size(), 1u);
  // The site is a local variable while the control lives on after this block, so the control has
  // to let go of the pointer first.
  c->SetClientSite(nullptr);
}

TEST_F(ControlProperties, SettersKeepOnlyAcceptedValues) {
  platform::Control* c = Create();
  ASSERT_TRUE(c);
  // The cases run in order on one control, with a refused value placed before an accepted one for
  // the same property. The limits themselves are tested: 0.05 is refused as a raster factor while
  // 0.1 is taken, and 5 is refused as a print position while 4 is taken.
  const struct {
    const char* name;
    Variant value;
    Variant expected;
  } cases[] = {
      {"RightButtonDoubleClickAction", Variant::I2(5), Variant::I2(0)},
      {"RightButtonDoubleClickAction", Variant::I2(1), Variant::I2(1)},
      {"MouseOverEvent", Variant::I2(3), Variant::I2(0)},
      {"MouseOverEvent", Variant::I2(2), Variant::I2(2)},
      {"FitZoomFactor", Variant::R8(0.0), Variant::R8(2.0)},
      {"RasterPixelFactor", Variant::R8(0.05), Variant::R8(1.0)},
      {"RasterPixelFactor", Variant::R8(0.1), Variant::R8(0.1)},
      {"PrintPosition", Variant::I2(5), Variant::I2(0)},
      {"PrintPosition", Variant::I2(4), Variant::I2(4)},
  };
  for (const auto& t : cases) {
    // A put answers S_OK even when the setter ignores the value, so the result code can't tell a
    // refusal from a change.
    ASSERT_EQ(Put(c, t.name, t.value).hr, S_OK) << t.name;
    const Variant got = Get(c, t.name).value;
    Variant a, b;
    // The table mixes shorts and doubles. Converting both sides to a double allows one comparison
    // for all cases.
    EXPECT_EQ(platform::ChangeType(got, platform::VT_R8, &a), S_OK);
    EXPECT_EQ(platform::ChangeType(t.expected, platform::VT_R8, &b), S_OK);
    EXPECT_EQ(a.r8(), b.r8()) << t.name;
  }
}

TEST_F(ControlProperties, ThePrintPageKeepsItsProportions) {
  platform::Control* c = Create();
  ASSERT_TRUE(c);
  ASSERT_EQ(Put(c, "PrintHeight", Variant::I2(200)).hr, S_OK);  // width 0: ratio 1
  EXPECT_EQ(Get(c, "PrintWidth").value.i2(), 200);
  // Height and width are both 200, so the ratio is 1 and a width of 100 pulls the height to 100.
  ASSERT_EQ(Put(c, "PrintWidth", Variant::I2(100)).hr, S_OK);
  EXPECT_EQ(Get(c, "PrintHeight").value.i2(), 100);
  ASSERT_EQ(Put(c, "PrintHeight", Variant::I2(297)).hr, S_OK);
  // Setting the height to 297 also made the width 297, since the ratio was still 1. A width of 210
  // therefore brings the height down to 210: setting the two sides one after the other doesn't
  // give a page of 297 by 210.
  ASSERT_EQ(Put(c, "PrintWidth", Variant::I2(210)).hr, S_OK);
  EXPECT_EQ(Get(c, "PrintHeight").value.i2(), 210);
}

}  // namespace
}  // namespace krt_test

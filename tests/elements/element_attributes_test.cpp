/*
 * Checks how a file's active settings are copied into an element attribute record. The fixture
 * links an instance record to a settings block held in memory, so no design is opened. The cases
 * cover the copied fields, the switches that are reset, the fields left to the caller, and the
 * independence of the record from later changes to the settings.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/instance_table.h"
#include "engine/elements/element_attributes.h"
#include "tests/support/engine_fixture.h"

namespace krt {
namespace attributes_tests {

using Attributes = krt::ElementAttributes;

// This fixture's name hides krt::ElementAttributes inside the namespace, which is why the record
// type is used through the alias Attributes.
class ElementAttributes : public test::EngineTest {
 protected:
  void SetUp() override {
    test::EngineTest::SetUp();
    record_.Settings = &settings_;
    FileSettings& s = settings_;
    s.ActiveLevel = 12;
    s.ActiveColor = 200;
    s.ActiveWeight = 7;
    s.ActiveStyle = 3;
    s.ActiveJustification = 6;
    s.ActiveNodeNumber = 41;
    s.ActiveLineLength = 80;
    s.ActiveFont = 23;
    s.ActiveWidth = 1.5;
    s.ActiveHeight = 2.5;
    s.ActiveGraphicGroup = 9;
    s.ActiveSpacing = 0.75;
    s.ActiveXAngle = 10;
    s.ActiveYAngle = 20;
    s.ActiveAngle = 30;
    s.ActiveXScale = 2;
    s.ActiveYScale = 3;
    s.ActiveZScale = 4;
    s.CustomLineStyle = 1;
    std::snprintf(s.ActiveLevelName, sizeof s.ActiveLevelName, "WALLS");
    // With no terminator in the field, a reader must stop at the field's width of 64 bytes instead
    // of searching for a zero.
    std::memset(s.ActiveLineStyleName, 'D', sizeof s.ActiveLineStyleName);  // no zero byte
    s.DimensionSettings[0] = 0x11;
    s.DimensionSettings[207] = 0x22;
  }
  FileSettings settings_;
  InstanceRecord record_;
};

TEST_F(ElementAttributes, ActiveSettingsFillTheirFieldsAndResetTheSwitches) {
  // The switches, the linkage count and the level name start with values the call must overwrite;
  // Type and Origin start with values it must leave alone.
  Attributes a;
  a.Type = 15;
  a.Origin = {1, 2, 3};
  a.Fill = 1;
  a.NoLinkages = 1;
  a.MatrixGiven = 1;
  a.DirectionGiven = 1;
  a.LinkageWordCount = 12;
  a.LevelName.fill('x');
  GetActiveElementAttributes(&record_, &a);

  EXPECT_EQ(a.Level, 12);
  EXPECT_EQ(a.Colour, 200);
  EXPECT_EQ(a.Weight, 7);
  EXPECT_EQ(a.Style, 3);
  EXPECT_EQ(a.Justification, 6);
  EXPECT_EQ(a.NodeNumber, 41);
  EXPECT_EQ(a.LineLength, 80);
  EXPECT_EQ(a.Font, 23);
  EXPECT_EQ(a.TextWidth, 1.5);
  EXPECT_EQ(a.TextHeight, 2.5);
  EXPECT_EQ(a.GraphicGroup, 9);
  EXPECT_EQ(a.LineSpacing, 0.75);
  EXPECT_EQ(a.XAngle, 10);
  EXPECT_EQ(a.YAngle, 20);
  EXPECT_EQ(a.ZAngle, 30);
  EXPECT_EQ(a.XScale, 2);
  EXPECT_EQ(a.YScale, 3);
  EXPECT_EQ(a.ZScale, 4);
  EXPECT_EQ(a.CustomLineStyle, 1);
  EXPECT_EQ(AttributeName(a.LevelName), "WALLS");
  EXPECT_EQ(a.LevelName[63], 0);  // a shorter name is followed by zero bytes
  EXPECT_EQ(AttributeName(a.LineStyleName), std::string(64, 'D'));
  EXPECT_EQ(a.DimensionSettings[0], 0x11);
  EXPECT_EQ(a.DimensionSettings[207], 0x22);
  EXPECT_EQ(a.Fill, 0);
  EXPECT_EQ(a.NoLinkages, 0);
  EXPECT_EQ(a.MatrixGiven, 0);
  EXPECT_EQ(a.DirectionGiven, 0);
  EXPECT_EQ(a.LinkageWordCount, 0);
  // Unlike the switches above, this one is turned on by the call.
  EXPECT_EQ(a.ExactTrigonometry, 1);
  // What the active settings do not give stays the caller's.
  EXPECT_EQ(a.Type, 15);
  EXPECT_EQ(a.Origin.z, 3);
}

TEST_F(ElementAttributes, AFilledRecordIsAPrivateCopy) {
  Attributes a;
  GetActiveElementAttributes(&record_, &a);
  Attributes copy = a;
  settings_.ActiveColor = 5;
  settings_.ActiveLevelName[0] = 'Z';
  EXPECT_EQ(a.Colour, 200);
  EXPECT_EQ(AttributeName(a.LevelName), "WALLS");
  EXPECT_EQ(std::memcmp(&copy, &a, sizeof a), 0);

  // A record without settings and a null record both leave the target as it was, so a caller's
  // earlier values survive.
  InstanceRecord no_settings;
  Attributes untouched;
  untouched.Colour = 77;
  GetActiveElementAttributes(&no_settings, &untouched);
  GetActiveElementAttributes(nullptr, &untouched);
  EXPECT_EQ(untouched.Colour, 77);
}

}  // namespace attributes_tests
}  // namespace krt

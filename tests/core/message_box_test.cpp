/*
 * Checks that message boxes and system error boxes reach the host with their owner, caption, text
 * and buttons intact, and that the secondary output hooks return 0 for a null object.
 */
#include "engine/core/message_box.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "engine/core/engine_host.h"
#include "engine/core/secondary_output.h"
#include "engine/tools/tool_services.h"
#include "tests/support/engine_fixture.h"

namespace krt {
namespace {

using MessageBoxes = test::EngineTest;

TEST_F(MessageBoxes, BoxesGoThroughTheHost) {
  // The answer is queued before the box is shown, because ShowMessageBox returns it from the same
  // call.
  host_.QueueAnswer(kAnswerYes);
  EXPECT_EQ(ShowMessageBox(3, "Save changes?", "Viewer", kBoxYesNo), kAnswerYes);
  ShowSystemErrorBox(ENOENT);
  ASSERT_EQ(host_.calls().size(), 2u);
  const test::HostCall& first = host_.calls()[0];
  EXPECT_EQ(first.op, "box");
  EXPECT_EQ(first.instance, 3);
  EXPECT_EQ(first.caption, "Viewer");
  EXPECT_EQ(first.text, "Save changes?");
  EXPECT_EQ(first.buttons, kBoxYesNo);
  const test::HostCall& error = host_.calls()[1];
  // A system error box belongs to no instance, and its text is the system's wording for the error
  // number.
  EXPECT_EQ(error.instance, kNoOwner);
  EXPECT_EQ(error.caption, "error");
  EXPECT_EQ(error.text, "No such file or directory");
  EXPECT_EQ(error.buttons, kBoxIconInformation);
}

TEST_F(MessageBoxes, SecondaryHooksAcceptANullObject) {
  Point3d p;
  EXPECT_EQ(SecondaryLineHook(nullptr, p, p), 0);
  EXPECT_EQ(SecondaryPolylineHook(nullptr, nullptr, 0), 0);
  EXPECT_EQ(SecondaryFlushHook(nullptr), 0);
}

}  // namespace
}  // namespace krt

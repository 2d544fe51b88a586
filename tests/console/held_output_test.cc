#include "console/held_output.h"

#include <gtest/gtest.h>

#include "support/doubles.h"

namespace harrowix {
namespace {

// Nothing reaches the target until a key is read or the text is let
// through; a flush keeps holding, and what is dropped never arrives.
TEST(HeldOutputTest, LetsTextThroughOnlyAtAKeyOrARelease) {
  StringOutput target(true);
  HeldOutput held(target);
  ScriptedKeys keys("Y");
  ReleasingKeys releasing(keys, held);
  EXPECT_TRUE(held.isTerminal());

  held.write("banner\n");
  held.flush();
  EXPECT_EQ(target.text(), "");
  held.write("Continue? ");
  EXPECT_EQ(releasing.readKey(), 'Y');
  EXPECT_EQ(target.text(), "banner\nContinue? ");
  EXPECT_EQ(keys.consumed(), 1u);

  held.write("Y\nsummary\n");
  held.drop();
  held.write("stop message\n");
  held.release();
  EXPECT_EQ(target.text(), "banner\nContinue? stop message\n");
  EXPECT_EQ(releasing.readKey(), std::nullopt);
}

}  // namespace
}  // namespace harrowix

#include "console/held_output.h"

#include <gtest/gtest.h>

#include "support/doubles.h"

namespace harrowix {
namespace {

// Nothing reaches the target until a key is read or the text is let
// through, and everything after that; a flush keeps holding, and what is
// dropped never arrives.
TEST(HeldOutputTest, HoldsUntilAKeyOrARelease) {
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
  EXPECT_EQ(target.text(), "banner\nContinue? Y\nsummary\n");

  StringOutput stopped(false);
  HeldOutput second(stopped);
  second.write("banner\n");
  second.flush();
  second.drop();
  second.write("stop message\n");
  EXPECT_EQ(stopped.text(), "");
  second.release();
  EXPECT_EQ(stopped.text(), "stop message\n");
  const int flushes = stopped.flushes();
  second.write("more\n");
  second.flush();
  EXPECT_EQ(stopped.text(), "stop message\nmore\n");
  EXPECT_EQ(stopped.flushes(), flushes + 1);
}

}  // namespace
}  // namespace harrowix

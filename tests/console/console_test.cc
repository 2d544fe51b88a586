/*
 * Checks the bytes a Console sends to its Output, and how a file descriptor is recognised as a
 * terminal. Most tests give StringOutput a terminal flag and compare its collected text: with the
 * flag set, colours become escape sequences, and without it they are left out. The last two tests
 * run FdOutput on a real pipe and a pseudo-terminal.
 */
#include "console/console.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <string>

#include "console/output.h"
#include "support/doubles.h"

namespace harrowix {
namespace {

// The SGR foreground code of each palette value 0 to 15.
const int kForeground[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};

TEST(ConsoleTest, ColourChangesOnATerminal) {
  for (int value = 0; value < 256; ++value) {
    // The mask drops values with bits 4 to 6 set, leaving 0 to 15 and 128 to 143.
    if ((value & 0x70) != 0) continue;  // only the palette values and their blinking forms
    SCOPED_TRACE(value);
    StringOutput out(true);
    Console console(out);
    console.setColour(value);
    // The low four bits choose the colour and bit 7 the blinking. For 139, which is 128 + 11, this
    // gives 96 and 5; a steady colour sends 25, which turns blinking off.
    const std::string expected =
        "\x1b[" + std::to_string(kForeground[value & 15]) + ";" + (value >= 128 ? "5" : "25") + "m";
    EXPECT_EQ(out.text(), expected);
    EXPECT_EQ(console.colour(), value);
  }
}

TEST(ConsoleTest, ProgramColoursOnATerminal) {
  struct Case {
    int value;
    const char* sgr;
  };
  const Case cases[] = {
      {2, "\x1b[32;25m"},  {3, "\x1b[36;25m"},  {7, "\x1b[37;25m"},  {9, "\x1b[94;25m"},
      {10, "\x1b[92;25m"}, {11, "\x1b[96;25m"}, {12, "\x1b[91;25m"}, {14, "\x1b[93;25m"},
      {15, "\x1b[97;25m"}, {139, "\x1b[96;5m"}, {140, "\x1b[91;5m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    StringOutput out(true);
    Console console(out);
    console.setColour(c.value);
    console.write("WAXED!\a\n\r");
    EXPECT_EQ(out.text(), std::string(c.sgr) + "WAXED!\a\n\r");
  }
}

TEST(ConsoleTest, TextAndStandardOutputOnATerminal) {
  StringOutput out(true);
  Console console(out);
  console.setColour(12);
  console.write("\aWarning\n\r");
  console.writeStdout("\a\nStop!\a\n");
  console.writeFormatted("%s #%d... ", "Ann Smith", 42);
  console.setColour(139);
  console.write("WAXED!\n\r");
  console.resetTerminal();
  EXPECT_EQ(out.text(),
            "\x1b[91;25m\aWarning\n\r\a\nStop!\a\nAnn Smith #42... \x1b[96;5mWAXED!\n\r\x1b[0m");
}

// Bells are dropped from write and writeFormatted on a pipe, but writeStdout keeps its own.
TEST(ConsoleTest, PipeGetsNoEscapesAndNoConsoleBells) {
  StringOutput out(false);
  Console console(out);
  console.setColour(140);
  // The colour is remembered even when no escape is sent for it.
  EXPECT_EQ(console.colour(), 140);
  console.write("\n\rError\a in\a\a days\n\r");
  console.setColour(10);
  console.writeFormatted("%s\a #%d\n\r", "Bob", -7);
  console.writeStdout("\a\nNo answer: end of input!\a");
  console.writeStdout("\n");
  console.write("\n\r");
  console.resetTerminal();
  EXPECT_EQ(out.text(), "\n\rError in days\n\rBob #-7\n\r\a\nNo answer: end of input!\a\n\n\r");
}

TEST(ConsoleTest, LongFormattedText) {
  // The formatted result is 5008 characters long, so a cut at a smaller buffer size would show.
  const std::string name(5000, 'q');
  StringOutput out(false);
  Console console(out);
  console.writeFormatted("<%s|%d>", name.c_str(), 12345);
  EXPECT_EQ(out.text(), "<" + name + "|12345>");
}

TEST(ConsoleTest, DefaultColourIsLightGrey) {
  StringOutput out(true);
  Console console(out);
  EXPECT_EQ(console.colour(), 7);
  EXPECT_EQ(out.text(), "");
}

// Reads what is readable on fd now and until `expected` bytes have arrived.
std::string readBytes(int fd, size_t expected) {
  // A timeout, end of input or read error ends the loop early, so lost output shows up as a short
  // string instead of a hang.
  std::string got;
  char buf[4096];
  while (got.size() < expected) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) break;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

TEST(FdOutputTest, PipeIsNoTerminalAndGetsExactBytes) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    FdOutput out(fds[1]);
    EXPECT_FALSE(out.isTerminal());
    out.write(std::string("abc\a\n\r", 6));
    // The output is still alive here, so the flush is what guarantees that the bytes can be read
    // now.
    out.flush();
    EXPECT_EQ(readBytes(fds[0], 6), "abc\a\n\r");
    out.write(std::string(1000, 'z'));
    // The rest is written when the output goes away.
  }
  ::close(fds[1]);
  // Asking for one byte more than was written makes the read run to end of input, so an extra byte
  // would be noticed. That end comes only because the writing end was closed first.
  EXPECT_EQ(readBytes(fds[0], 1001), std::string(1000, 'z'));
  ::close(fds[0]);
}

TEST(FdOutputTest, PseudoTerminalIsATerminal) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  FdOutput out(slave);
  EXPECT_TRUE(out.isTerminal());
  StringOutput stringOut(false);
  EXPECT_FALSE(stringOut.isTerminal());
  ::close(slave);
  ::close(master);
}

}  // namespace
}  // namespace harrowix

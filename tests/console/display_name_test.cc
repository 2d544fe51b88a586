// Names as a terminal shows them: printable ASCII kept, code page 437 letters
// and signs as UTF-8, every control byte as "?".
#include "console/display_name.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace harrowix {
namespace {

// Code page 437, bytes 128 to 255, as Unicode code points.
constexpr uint32_t kCodePage437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 0x88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 0x98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // 0xA8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // 0xB8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // 0xC8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // 0xD8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 0xE0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // 0xE8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // 0xF8
};

// Builds the expected bytes independently of the code under test. There is no four-byte form, so
// cp must stay below 0x10000; the largest entry of kCodePage437 is 0x25A0.
std::string utf8(uint32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // Two bytes carry 5 + 6 bits: 0x00FC gives 0xC0 | 0x03 = 0xC3, then 0x80 | 0x3C = 0xBC.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    // Three bytes carry 4 + 6 + 6 bits: 0x2591 gives 0xE2, 0x96, 0x91.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// The count-and-character constructor makes byte(0) a string of length 1 holding a NUL; built from
// a C string it would be empty.
std::string byte(int b) {
  return std::string(1, static_cast<char>(b));
}

TEST(TerminalSafeNameTest, EveryByteAlone) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    std::string expected;
    // 127 (DEL) has to be caught here with the bytes below 32, as the last branch would index the
    // table at -1 for it.
    if (b < 32 || b == 127)
      expected = "?";
    else if (b < 127)
      expected = byte(b);
    else
      expected = utf8(kCodePage437[b - 128]);
    EXPECT_EQ(terminalSafeName(byte(b)), expected);
  }
}

// Decoded for JSON: nothing replaced, high bytes as code page 437.
TEST(DecodedNameTest, EveryByteAlone) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(decodedName(byte(b)), b < 128 ? byte(b) : utf8(kCodePage437[b - 128]));
  }
  // The explicit lengths keep the embedded NUL, which would otherwise end the literal. Six bytes
  // become eight because 0x81 and 0xE1 each grow to two.
  EXPECT_EQ(decodedName(std::string("M\x81l\0\x1b\xE1", 6)),
            std::string("M\xC3\xBCl\0\x1b\xC3\x9F", 8));
}

TEST(TerminalSafeNameTest, KnownLetters) {
  struct Known {
    int b;
    const char* shown;
  };
  // The expected bytes are spelled out rather than taken from utf8() and kCodePage437, so a
  // mistake in either of those cannot hide here.
  const Known known[] = {
      {0x81, "\xC3\xBC"},      // ü
      {0x9B, "\xC2\xA2"},      // ¢
      {0xB0, "\xE2\x96\x91"},  // ░
      {0xE1, "\xC3\x9F"},      // ß
      {0xFF, "\xC2\xA0"},      // no-break space
  };
  for (const Known& k : known) {
    SCOPED_TRACE(k.b);
    EXPECT_EQ(terminalSafeName(byte(k.b)), k.shown);
  }
}

TEST(TerminalSafeNameTest, WholeNames) {
  struct NameCase {
    std::string stored, shown;
  };
  // Only the control byte itself is replaced: the "[2J" after an escape stays as plain text, and
  // "\r\n" gives two "?", not one.
  const NameCase cases[] = {
      {"", ""},
      {"ANNA BELL", "ANNA BELL"},
      {"M\x81ller", "M\xC3\xBCller"},
      {"\x1b[2J\x1b]0;owned\a", "?[2J?]0;owned?"},
      {std::string("A\0B", 3), "A?B"},
      {"\x7f\x7f\r\n\t", "?????"},
      {"Gro\xE1 \x9B\xFF!", "Gro\xC3\x9F \xC2\xA2\xC2\xA0!"},
  };
  for (const NameCase& c : cases) {
    // PrintToString escapes the control bytes, so a failure's trace does not send them raw to the
    // terminal running the test.
    SCOPED_TRACE(::testing::PrintToString(c.stored));
    EXPECT_EQ(terminalSafeName(c.stored), c.shown);
  }
}

}  // namespace
}  // namespace harrowix

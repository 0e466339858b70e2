// What the terminal is sent: colours in ANSI order, NO_COLOR, only the
// changed cells, every byte through the code page map.
#include <gtest/gtest.h>

#include <cstdlib>

#include "screen/screen.h"
#include "screen/window.h"

namespace tavo {
namespace {

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("NO_COLOR");
    set_display_mode(DisplayMode::none);
    reset_screen();
  }
  void TearDown() override { unsetenv("NO_COLOR"); }
};

TEST_F(TerminalTest, PcColoursMapToAnsiColours) {
  struct Case {
    uint8_t attr;
    const char* sgr;
  } cases[] = {
      {0x07, "\x1b[0;37;40m"},  // light grey on black
      {0x03, "\x1b[0;36;40m"},  // cyan: PC 3 is ANSI 6
      {0x04, "\x1b[0;31;40m"},  // red: PC 4 is ANSI 1
      {0x01, "\x1b[0;34;40m"},  // blue: PC 1 is ANSI 4
      {0x70, "\x1b[0;30;47m"},  // black on light grey
      {0x06, "\x1b[0;33;40m"},  // brown shows as yellow
      {0x1E, "\x1b[0;93;44m"},  // bright yellow on blue
      {0xC9, "\x1b[0;94;101m"}, // bright blue on bright red
  };
  for (const Case& c : cases) EXPECT_EQ(attribute_sequence(c.attr, true), c.sgr) << int(c.attr);
}

TEST_F(TerminalTest, NoColourKeepsOnlyReverseVideo) {
  EXPECT_EQ(attribute_sequence(0x03, false), "\x1b[0m");
  EXPECT_EQ(attribute_sequence(0x70, false), "\x1b[0;7m");
  setenv("NO_COLOR", "1", 1);
  EXPECT_FALSE(colour_wanted());
  setenv("NO_COLOR", "", 1);
  EXPECT_TRUE(colour_wanted());
  setenv("NO_COLOR", "yes", 1);
  take_screen_update();
  write_text(5, 5, 0x04, "x");
  EXPECT_EQ(take_screen_update(), "\x1b[6;6H\x1b[0mx\x1b[0m\x1b[1;1H");
}

TEST_F(TerminalTest, FirstUpdateClearsThenOnlyChangesAreSent) {
  std::string first = take_screen_update();
  EXPECT_EQ(first.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);
  EXPECT_EQ(take_screen_update(), "");
  write_text(20, 2, 0x07, "ab");
  write_text(3, 79, 0x03, "\xB3");
  EXPECT_EQ(take_screen_update(),
            "\x1b[4;80H\x1b[0;36;40m\xE2\x94\x82"
            "\x1b[21;3H\x1b[0;37;40mab"
            "\x1b[0m\x1b[1;1H");
  write_text(20, 2, 0x07, "ab");  // unchanged cells are not sent again
  EXPECT_EQ(take_screen_update(), "");
  set_cursor(22, 0);
  EXPECT_EQ(take_screen_update(), "\x1b[0m\x1b[23;1H");
}

TEST_F(TerminalTest, MessageBytesNeverReachTheTerminalRaw) {
  take_screen_update();
  write_text(0, 0, 0x07, std::string("\x1b[2J\x07\x9b", 6));
  std::string update = take_screen_update();
  // The only ESC bytes are our own sequences: CUP, SGR, SGR, CUP.
  size_t escapes = 0;
  for (char c : update) escapes += c == '\x1b';
  EXPECT_EQ(escapes, 4u) << update;
  EXPECT_EQ(update.find('\x07'), std::string::npos);
  EXPECT_EQ(update.find('\x9b'), std::string::npos);
  EXPECT_NE(update.find("\xE2\x86\x90[2J\xE2\x80\xA2\xC2\xA2"), std::string::npos);
}

}  // namespace
}  // namespace tavo

// Names and subjects shown in the character set their message names: the
// built program on a *.MSG area whose messages carry CHRS lines of many
// character sets, its plain output read under a UTF-8 and an ASCII locale.
// The log and the copies keep the bytes the messages hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scan/fixture_tree.h"

namespace tavo::test {
namespace {

struct CharsetCase {
  const char* chrs;      // the CHRS line's charset and level, or "" for none
  std::string from;      // as stored
  std::string subject;   // as stored
  const char* shown;     // the line under a UTF-8 locale
  const char* ascii;     // the line under the C locale
};

const std::vector<CharsetCase>& cases() {
  static const std::vector<CharsetCase> table = {
      {"UTF-8 4", "J\xC3\xB6rg M\xC3\xBCller", "Gr\xC3\xBC\xC3\x9F" "e", "Msg from Jörg Müller (Grüße)",
       "Msg from J?rg M?ller (Gr?" "?e)"},
      {"CP437 2", "J\x94rg M\x81ller", "Gr\x81\xE1" "e", "Msg from Jörg Müller (Grüße)",
       "Msg from J?rg M?ller (Gr?" "?e)"},
      {"", "J\x94rg M\x81ller", "Gr\x81\xE1" "e", "Msg from Jörg Müller (Grüße)", "Msg from J?rg M?ller (Gr?" "?e)"},
      {"CP850 2", "Jos\x82 Pe\xA4" "a", "Ma\xA4" "ana", "Msg from José Peña (Mañana)", "Msg from Jos? Pe?a (Ma?ana)"},
      {"CP866 2", "\x88\xA2\xA0\xAD", "\x8F\xE0\xA8\xA2\xA5\xE2", "Msg from Иван (Привет)", "Msg from ?" "?" "?" "? (?" "?" "?" "?" "?" "?)"},
      {"CP1251 2", "\xC8\xE2\xE0\xED", "\xCF\xF0\xE8\xE2\xE5\xF2", "Msg from Иван (Привет)", "Msg from ?" "?" "?" "? (?" "?" "?" "?" "?" "?)"},
      {"KOI8-R 2", "\xE9\xD7\xC1\xCE", "\xF0\xD2\xC9\xD7\xC5\xD4", "Msg from Иван (Привет)", "Msg from ?" "?" "?" "? (?" "?" "?" "?" "?" "?)"},
      {"LATIN-1 2", "J\xF6rg M\xFCller", "Gr\xFC\xDF" "e", "Msg from Jörg Müller (Grüße)",
       "Msg from J?rg M?ller (Gr?" "?e)"},
      // A name the list does not know: the default, CP437.
      {"EBCDIC 2", "J\x94rg", "Hi", "Msg from Jörg (Hi)", "Msg from J?rg (Hi)"},
      // Escape and C1 controls never reach the terminal (the stores read
      // a C0 control in a name as a blank).
      {"UTF-8 4", "Evil\x1B[2J", "\xC2\x9B" "31mred", "Msg from Evil [2J (\xEF\xBF\xBD" "31mred)",
       "Msg from Evil [2J (?31mred)"},
  };
  return table;
}

std::string body_of(const CharsetCase& c) {
  std::string body;
  if (*c.chrs != '\0') body += std::string("\x01" "CHRS: ") + c.chrs + "\r";
  return body + "Hello.\r";
}

class CharsetRun : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.make_msg_area("echo");
    for (size_t i = 0; i < cases().size(); ++i) {
      StoredMessage m;
      m.from = cases()[i].from;
      m.subject = cases()[i].subject;
      m.body = body_of(cases()[i]);
      write_msg(tree.path("echo"), static_cast<uint32_t>(i + 1), m);
    }
    tree.write_config({"NAME \"John Doe\"", "ECHOAREA ECHO echo", "MARKRECEIVED NO"});
  }

  RunResult run_in(const char* locale) {
    RunOptions options;
    options.environment = {{"LC_ALL", locale}};
    return tree.run({}, options);
  }

  SystemTree tree;
};

TEST_F(CharsetRun, NamesAndSubjectsShowInTheirMessagesCharacterSet) {
  RunResult utf8 = run_in("C.UTF-8");
  ASSERT_EQ(utf8.exit_code, 0) << utf8.output;
  RunResult ascii = run_in("C");
  ASSERT_EQ(ascii.exit_code, 0) << ascii.output;
  for (const CharsetCase& c : cases()) {
    SCOPED_TRACE(*c.chrs ? c.chrs : "no CHRS line");
    EXPECT_TRUE(utf8.has_line(c.shown)) << utf8.output;
    EXPECT_TRUE(ascii.has_line(c.ascii)) << ascii.output;
  }
  EXPECT_EQ(utf8.output.find('\x1B'), std::string::npos);
  EXPECT_EQ(utf8.output.find("\xC2\x9B"), std::string::npos);
  for (unsigned char byte : ascii.output) EXPECT_LT(byte, 0x80u) << ascii.output;
}

TEST_F(CharsetRun, TheLogAndTheCopiesKeepTheBytesOfTheMessage) {
  ASSERT_EQ(run_in("C.UTF-8").exit_code, 0);
  std::vector<std::string> log = tree.log();
  const std::vector<uint32_t> copies = msg_numbers(tree.path("personal"));
  ASSERT_EQ(copies.size(), cases().size());
  for (size_t i = 0; i < cases().size(); ++i) {
    const CharsetCase& c = cases()[i];
    SCOPED_TRACE(*c.chrs ? c.chrs : "no CHRS line");
    if (c.from.find('\x1B') != std::string::npos) continue;  // read with a blank for the control
    const std::string logged = "Msg from " + c.from + " (" + c.subject + ")";
    EXPECT_NE(std::find(log.begin(), log.end(), logged), log.end());
    StoredMessage copy = read_msg(tree.path("personal"), copies[i]);
    EXPECT_EQ(copy.from, c.from);
    EXPECT_EQ(copy.subject, c.subject);
    if (*c.chrs != '\0') {
      EXPECT_NE(copy.body.find(std::string("\x01" "CHRS: ") + c.chrs), std::string::npos);
    }
  }
}

TEST_F(CharsetRun, TheDefaultCharacterSetIsTheSysopsChoice) {
  tree.write_config({"NAME \"John Doe\"", "ECHOAREA ECHO echo", "MARKRECEIVED NO", "CHARSET CP866"});
  RunResult run = run_in("C.UTF-8");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  // The message without a CHRS line, its bytes now read as CP866.
  EXPECT_TRUE(run.has_line("Msg from JФrg MБller (GrБсe)")) << run.output;
  tree.write_config({"NAME \"John Doe\"", "ECHOAREA ECHO echo", "MARKRECEIVED NO", "CHARSET KLINGON"});
  run = run_in("C.UTF-8");
  EXPECT_TRUE(run.has_line("Unknown CHARSET KLINGON, using CP437!")) << run.output;
}

}  // namespace
}  // namespace tavo::test

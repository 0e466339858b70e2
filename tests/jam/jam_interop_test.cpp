// The JAM store against real programs run as black boxes: bases crashmail
// tossed are read back field by field; copies the store wrote are served
// by jamnntpd; a message posted through jamnntpd is found by the scan; and
// the byte locks of crashmail and of the store keep each other out.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "jam/jam_fields.h"
#include "jam/jam_fixture.h"
#include "jam/jam_store.h"
#include "msgbase/dates.h"
#include "platform/file.h"
#include "support/interop.h"
#include "support/jam_check.h"

namespace tavo {
namespace {

using namespace jam_test;
using test::NntpServer;
using test::PacketMessage;
using test::TosserArea;
using test::TosserSystem;

class JamInterop : public ::testing::Test {
 protected:
  void SetUp() override { init_message_base(MsgBaseParams{0, 2, 0}); }
  void need_tosser() {
    const std::string missing = test::missing_programs({programs.crashmail, programs.crashwrite});
    if (!missing.empty()) GTEST_SKIP() << missing;
  }
  void need_nntp_server() {
    const std::string missing = test::missing_programs({programs.jamnntpd}, programs.jamnntpd_xlat);
    if (!missing.empty()) GTEST_SKIP() << missing;
  }
  std::string path(const std::string& name) const { return dir.path() + "/" + name; }

  test::RealPrograms programs = test::real_programs();
  TempDir dir;
};

std::string with_cr(std::string text) {
  for (char& c : text) c = c == '\n' ? '\r' : c;
  return text;
}

// A stored text with LF line ends.
std::string as_lines(std::string text) {
  for (char& c : text) c = c == '\r' ? '\n' : c;
  return text;
}

// An article body sent as format=flowed, with LF line ends and the space
// that stuffs a line starting with a blank taken away (the texts here
// have no line ending in a blank, so no line is a flowed one).
std::string unflowed(const std::string& body) {
  std::string out;
  for (size_t at = 0; at < body.size();) {
    size_t end = body.find("\r\n", at);
    if (end == std::string::npos) end = body.size();
    std::string line = body.substr(at, end - at);
    if (!line.empty() && line[0] == ' ') line.erase(0, 1);
    out += line + "\n";
    at = end + 2;
  }
  return out;
}

std::vector<PacketMessage> packets_for(const std::string& area, int count) {
  std::vector<PacketMessage> messages;
  for (int i = 1; i <= count; ++i) {
    PacketMessage m;
    m.from_name = "Sender " + std::to_string(i);
    m.to_name = i % 2 == 0 ? "Sysop Name" : "All";
    m.subject = "Subject " + std::to_string(i) + " of " + area;
    m.area = area;
    m.text = "Line one of " + std::to_string(i) + "\nline two\n\nline four\n";
    messages.push_back(m);
  }
  return messages;
}

int64_t seconds_from_now(const MessageHeader& header) {
  const int64_t written = jam_date_of(header.date_written, packed_seconds(header.date_written));
  const int64_t now = jam_date_of(current_packed_time(), packed_seconds(current_packed_time()));
  return written - now;
}

// What crashmail writes from a crashwrite packet, field by field.
void expect_tossed(const ReadBack& back, const PacketMessage& sent, bool jam) {
  ASSERT_TRUE(back.opened) << sent.subject;
  EXPECT_EQ(back.header.from_name, sent.from_name);
  EXPECT_EQ(back.header.to_name, sent.to_name);
  EXPECT_EQ(back.header.subject, sent.subject);
  // Echomail in *.MSG carries its origin in the origin line only.
  if (jam) EXPECT_EQ(back.header.origin, (NetAddress{2, 200, 1, 0})) << sent.subject;
  EXPECT_LT(std::abs(seconds_from_now(back.header)), 300) << back.header.fts_date;
  EXPECT_NE(back.control.find("\x01MSGID: 2:200/1"), std::string::npos) << back.control;
  // The text as written, then the tear line and origin crashwrite adds.
  EXPECT_EQ(back.text.substr(0, sent.text.size()), with_cr(sent.text)) << sent.subject;
  EXPECT_NE(back.text.find(" * Origin: " + sent.origin + " (2:200/1"), std::string::npos) << back.text;
  if (jam) EXPECT_NE(back.text.find("\x01PATH: 200/100\r"), std::string::npos) << back.text;
}

TEST_F(JamInterop, WhatCrashmailTossedIsReadBackFieldByField) {
  need_tosser();
  TosserSystem tosser(programs, path("tosser"), {{"TEST.JAM", true, path("jam/test")}, {"TEST.MSG", false, path("msg")}});
  std::filesystem::create_directories(path("jam"));
  const std::vector<PacketMessage> jam_messages = packets_for("TEST.JAM", 4);
  const std::vector<PacketMessage> msg_messages = packets_for("TEST.MSG", 2);
  for (const auto* list : {&jam_messages, &msg_messages}) {
    for (const PacketMessage& m : *list) ASSERT_TRUE(tosser.write_packet(m));
  }
  const test::Outcome tossed = tosser.toss();
  ASSERT_EQ(tossed.exit_code, 0) << tossed.output;
  ASSERT_EQ(tosser.packets_waiting(), 0u) << tossed.output;

  EXPECT_EQ(check_jam_base(path("jam/test"), false), "");
  AreaHandle* area = open_jam(path("jam/test"));
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(area->high_number, jam_messages.size());
  for (uint32_t n = 1; n <= jam_messages.size(); ++n) expect_tossed(read_back(area, n), jam_messages[n - 1], true);
  EXPECT_EQ(area->ops.close_area(area), 0);

  // The scan finds the personal ones by their receiver (the tosser's
  // ToCRC in the index is no CRC).
  JamScanOutcome outcome;
  ASSERT_EQ(jam_scan_personal(path("jam/test"), {"sysop name"}, true, "", outcome), 0);
  EXPECT_EQ(outcome.found, (std::vector<uint32_t>{2, 4}));
  EXPECT_EQ(outcome.scanned, 4u);
  EXPECT_EQ(outcome.damaged, 0u);

  AreaHandle* msg_area = open_area(path("msg"), AREA_OPEN_EXISTING, AREA_TYPE_MSG);
  ASSERT_NE(msg_area, nullptr);
  // The tosser keeps 1.msg free: its messages start at 2.
  for (uint32_t n = 1; n <= msg_messages.size(); ++n) {
    expect_tossed(read_back(msg_area, n + 1), msg_messages[n - 1], false);
  }
  msg_area->ops.close_area(msg_area);
}

// Copies as the transfer writes them, with control lines, a long text in
// pieces and trailing lines, read back over NNTP.
TEST_F(JamInterop, JamnntpdServesTheCopiesTheStoreWrote) {
  need_nntp_server();
  const std::string base = path("personal");
  AreaHandle* area = open_jam(base, AREA_OPEN_CREATE_IF_MISSING);
  ASSERT_NE(area, nullptr);
  struct Copy {
    MessageHeader header;
    std::string control, text;
  };
  std::vector<Copy> copies;
  for (int i = 1; i <= 5; ++i) {
    Copy copy{make_header("Sender " + std::to_string(i), "Sysop Name", "Copy number " + std::to_string(i),
                          ATTR_PRIVATE | ATTR_LOCAL),
              "\x01MSGID: 2:280/1 0000000" + std::to_string(i) + "\x01PID: Writer 1", ""};
    copy.header.origin = NetAddress{2, 280, static_cast<uint16_t>(i), 0};
    const size_t length = i == 3 ? 70000 : 200;
    while (copy.text.size() < length) copy.text += "Text of copy " + std::to_string(i) + ", " + std::to_string(copy.text.size()) + "\r";
    std::vector<std::string> pieces;
    const std::string all = copy.text + "--- Writer\r * Origin: here (2:280/" + std::to_string(i) + ")\rSEEN-BY: 280/1\r\x01PATH: 280/1\r";
    for (size_t at = 0; at < all.size(); at += 32000) pieces.push_back(all.substr(at, 32000));
    copy.text = all.substr(0, all.find("SEEN-BY"));
    ASSERT_EQ(add_message(area, copy.header, copy.control, "", pieces), 0);
    copies.push_back(copy);
  }
  ASSERT_EQ(area->ops.close_area(area), 0);
  ASSERT_EQ(check_jam_base(base), "");

  std::filesystem::create_directories(path("nntp"));
  NntpServer server(programs, path("nntp"), {{"PERSONAL", base}});
  ASSERT_EQ(server.failure(), "");
  EXPECT_EQ(server.group("PERSONAL").substr(0, 12), "211 5 1 5 PE");
  for (uint32_t n = 1; n <= copies.size(); ++n) {
    const test::Article article = server.article(n);
    const Copy& copy = copies[n - 1];
    ASSERT_EQ(article.status, 220) << n;
    EXPECT_EQ(article.headers.at("X-JAM-From"), copy.header.from_name + " <2:280/" + std::to_string(n) + ">");
    EXPECT_EQ(article.headers.at("X-JAM-To"), "Sysop Name <2:280/2>");
    EXPECT_EQ(article.headers.at("Subject"), copy.header.subject);
    EXPECT_EQ(article.headers.at("X-JAM-MSGID"), "2:280/1 0000000" + std::to_string(n));
    EXPECT_EQ(article.headers.at("X-JAM-SEENBY2D"), "280/1");
    EXPECT_EQ(unflowed(article.body), as_lines(copy.text)) << n;
  }
}

}  // namespace
}  // namespace tavo

// The JAM store against real programs run as black boxes: bases crashmail
// tossed are read back field by field; copies the store wrote are served
// by jamnntpd; a message posted through jamnntpd is found by the scan; and
// the byte locks of crashmail and of the store keep each other out.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "config/formats.h"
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
using test::as_lines;
using test::unflowed;
using test::with_cr;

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
  if (jam) {
    EXPECT_EQ(back.header.origin, (NetAddress{2, 200, 1, 0})) << sent.subject;
  }
  EXPECT_LT(std::abs(seconds_from_now(back.header)), 300) << back.header.fts_date;
  EXPECT_NE(back.control.find("\x01MSGID: 2:200/1"), std::string::npos) << back.control;
  // The text as written, then the tear line and origin crashwrite adds.
  EXPECT_EQ(back.text.substr(0, sent.text.size()), with_cr(sent.text)) << sent.subject;
  EXPECT_NE(back.text.find(" * Origin: " + sent.origin + " (2:200/1"), std::string::npos) << back.text;
  if (jam) {
    EXPECT_NE(back.text.find("\x01PATH: 200/100\r"), std::string::npos) << back.text;
  }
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


TEST_F(JamInterop, AMessagePostedThroughJamnntpdIsFoundAndReadWhole) {
  need_nntp_server();
  const std::string base = path("echo");
  AreaHandle* area = open_jam(base, AREA_OPEN_CREATE_IF_MISSING);
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(add_message(area, make_header("Somebody", "All", "Before"), "", "first\r"), 0);
  ASSERT_EQ(area->ops.close_area(area), 0);
  std::filesystem::create_directories(path("nntp"));
  {
    NntpServer server(programs, path("nntp"), {{"TEST.ECHO", base}});
    ASSERT_EQ(server.failure(), "");
    ASSERT_EQ(server.group("TEST.ECHO").substr(0, 3), "211");
    // A first line "To: name" addresses an echomail article.
    const std::string posted = server.post({"From: Poster Name <poster@example.org>", "Newsgroups: TEST.ECHO",
                                            "Subject: For the sysop"},
                                           "To: Sysop Name\nHello sysop,\nthe second line.\n");
    ASSERT_EQ(posted.substr(0, 3), "240") << posted;
  }
  EXPECT_EQ(check_jam_base(base, false), "");
  JamScanOutcome outcome;
  ASSERT_EQ(jam_scan_personal(base, {"Other Name", "SYSOP NAME"}, true, "", outcome), 0);
  ASSERT_EQ(outcome.found, (std::vector<uint32_t>{2}));
  area = open_jam(base);
  ASSERT_NE(area, nullptr);
  const ReadBack back = read_back(area, area->ops.uid_to_number(area, outcome.found[0], UID_EXACT));
  ASSERT_TRUE(back.opened);
  EXPECT_EQ(back.header.from_name, "Poster Name");
  EXPECT_EQ(back.header.to_name, "Sysop Name");
  EXPECT_EQ(back.header.subject, "For the sysop");
  EXPECT_NE(back.control.find("\x01MSGID: "), std::string::npos) << back.control;
  EXPECT_NE(back.text.find("Hello sysop,\rthe second line.\r"), std::string::npos) << back.text;
  EXPECT_LT(std::abs(seconds_from_now(back.header)), 300) << back.header.fts_date;
  // Marking it as the transfer does reaches the file.
  MessageHandle* message = area->ops.open_message(area, MSG_OPEN_READ_WRITE, 2);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(area->ops.write_attributes(message, back.header.attributes | ATTR_RECEIVED), 0);
  area->ops.close_message(message);
  EXPECT_TRUE(read_back(area, 2).header.attributes & ATTR_RECEIVED);
  EXPECT_EQ(area->ops.close_area(area), 0);
  EXPECT_EQ(check_jam_base(base, false), "");
}

// The store holds its lock: crashmail waits for it, gives up after its
// timeout and leaves the packet for the next toss.
TEST_F(JamInterop, TheStoresLockKeepsCrashmailOut) {
  need_tosser();
  TosserSystem tosser(programs, path("tosser"), {{"TEST.JAM", true, path("test")}});
  PacketMessage first = packets_for("TEST.JAM", 1)[0];
  ASSERT_TRUE(tosser.write_packet(first));
  ASSERT_EQ(tosser.toss().exit_code, 0);
  ASSERT_TRUE(tosser.write_packet(packets_for("TEST.JAM", 2)[1]));
  AreaHandle* area = open_jam(path("test"));
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(area->ops.lock_area(area), 0);
  const test::Outcome locked_out = tosser.toss();
  EXPECT_TRUE(locked_out.has("Timeout when trying to lock JAM messagebase")) << locked_out.output;
  EXPECT_EQ(tosser.packets_waiting(), 1u);
  ASSERT_EQ(area->ops.unlock_area(area), 0);
  ASSERT_EQ(tosser.toss().exit_code, 0);
  EXPECT_EQ(tosser.packets_waiting(), 0u);
  EXPECT_EQ(area->ops.uid_to_number(area, 2, UID_EXACT), 2u);
  EXPECT_EQ(area->ops.close_area(area), 0);
}

// crashmail tosses a batch while the store writes copies into the same
// base and looks at the lock between them: the lock is seen held by the
// tosser, and afterwards every message of both is there, whole. A batch
// can be tossed between two looks on a busy machine: then another follows.
TEST_F(JamInterop, CrashmailsLockKeepsTheStoreOut) {
  need_tosser();
  TosserSystem tosser(programs, path("tosser"), {{"TEST.JAM", true, path("test")}});
  std::vector<PacketMessage> tossed = packets_for("TEST.JAM", 1);
  ASSERT_TRUE(tosser.write_packet(tossed[0]));
  ASSERT_EQ(tosser.toss().exit_code, 0);  // the tosser makes the base

  AreaHandle* area = open_jam(path("test"));
  ASSERT_NE(area, nullptr);
  File probe = File::open(path("test.jhr"), OpenMode::read_write);
  ASSERT_TRUE(probe.is_open());
  int busy = 0, written = 0;
  for (int batch = 0; batch < 5 && busy == 0; ++batch) {
    for (const PacketMessage& m : packets_for("TEST.JAM", 150)) {
      ASSERT_TRUE(tosser.write_packet(m));
      tossed.push_back(m);
    }
    std::atomic<bool> done{false};
    test::Outcome toss_outcome;
    std::thread toss([&] {
      toss_outcome = tosser.toss();
      done = true;
    });
    // First only look at the lock, then write while the tosser goes on.
    while (!done) {
      if (busy < 10) {
        if (probe.try_lock(0, 1)) {
          probe.unlock(0, 1);
        } else {
          ++busy;
        }
      } else if (written < 20 &&
                 add_message(area, make_header("Store", "Sysop Name", "copy " + std::to_string(written)), "",
                             "copy text\r") == 0) {
        ++written;
      }
    }
    toss.join();
    ASSERT_EQ(toss_outcome.exit_code, 0) << toss_outcome.output;
    EXPECT_EQ(tosser.packets_waiting(), 0u);
  }
  RecordProperty("lock_seen_held", busy);
  RecordProperty("copies_written", written);
  EXPECT_GT(busy, 0) << "the tosser's lock was never seen";
  EXPECT_EQ(area->ops.close_area(area), 0);
  EXPECT_EQ(check_jam_base(path("test"), false), "");
  area = open_jam(path("test"));
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->high_number, tossed.size() + static_cast<size_t>(written));
  size_t theirs = 0, ours = 0;
  for (uint32_t n = 1; n <= area->high_number; ++n) {
    const ReadBack back = read_back(area, n);
    ASSERT_TRUE(back.opened) << n;
    if (back.header.from_name == "Store") {
      EXPECT_EQ(back.text, "copy text\r");
      ++ours;
    } else {
      EXPECT_EQ(back.text.substr(0, 12), "Line one of ") << n;
      ++theirs;
    }
  }
  EXPECT_EQ(theirs, tossed.size());
  EXPECT_EQ(ours, static_cast<size_t>(written));
  EXPECT_EQ(area->ops.close_area(area), 0);
}

}  // namespace
}  // namespace tavo

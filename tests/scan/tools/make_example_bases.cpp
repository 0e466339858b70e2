// make_example_bases DIR: writes the message areas of the example systems
// into DIR (the examples/ directory) through our own message base layer.
// The first system (DIR/echo): Squish echo areas with .SQL lastread files,
// *.MSG echo areas with a lastread file, a JAM echo area with a .jlr
// lastread record, and a passthru area, with personal mail for the example
// configuration's NAMEs in every format. The second, whose areas a
// fidoconfig lists (DIR/fidoconfig/bases): JAM, Squish and *.MSG echo
// areas, a netmail, a bad-mail and a dupe area, all with mail to the
// sysop. Existing files of these areas are replaced; nothing else in DIR
// is touched.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "config/formats.h"
#include "jam/jam_records.h"
#include "msgbase/msgbase.h"
#include "platform/coding.h"
#include "platform/file.h"

namespace {

using namespace tavo;

// One message of an example area. The pointers refer to string literals, so nothing is owned or
// freed. Each text ends with its own carriage return, because write_area() puts another one before
// the tear line, which gives an empty line between the two.
struct Example {
  const char* from;
  const char* to;
  const char* subject;
  const char* text;
};

// The day goes into the low five bits of the packed date, so it must stay within 1 to 31; a larger
// one would run into the month. Day 5 gives 44 << 9 | 3 << 5 | 5 = 0x5865, the 44 counting years
// from 1980. The packed date and the date text are built separately and have to be changed
// together.
MessageHeader header_of(const Example& e, uint16_t day) {
  MessageHeader h;
  h.from_name = e.from;
  h.to_name = e.to;
  h.subject = e.subject;
  h.origin = NetAddress{2, 280, 1, 0};
  h.destination = NetAddress{2, 280, 1234, 0};
  // 2024-03-<day> 18:30:00
  h.date_written = PackedDateTime{static_cast<uint16_t>((44 << 9) | (3 << 5) | day), (18 << 11) | (30 << 5)};
  h.date_arrived = h.date_written;
  char date[32];
  std::snprintf(date, sizeof date, "%02u Mar 24  18:30:00", day);
  h.fts_date = date;
  return h;
}

// Creates the area and stores the messages in list order. A message that fails is reported and the
// rest are still tried, but the result is then false.
bool write_area(const std::string& path, uint16_t type, const std::vector<Example>& messages) {
  AreaHandle* area = open_area(path, AREA_OPEN_CREATE, type);
  if (area == nullptr) {
    std::fprintf(stderr, "cannot create %s (error %u)\n", path.c_str(), last_msg_error);
    return false;
  }
  uint16_t day = 1;
  bool ok = true;
  for (const Example& e : messages) {
    // The header takes the day before the increment, the MSGID below the value after it: the first
    // message has day 1 and a serial of 0x65f0a000 + 2. Nothing comes from the clock, so each run
    // writes the same headers and control lines.
    MessageHeader header = header_of(e, day++);
    MessageHandle* message = area->ops.open_message(area, MSG_OPEN_CREATE, 0);
    std::string text = std::string(e.text) + "\r--- Example tosser\r * Origin: Example node (2:280/1)\r";
    std::string control = "\x01MSGID: 2:280/1 " + std::to_string(0x65f0a000 + day);
    uint32_t length = static_cast<uint32_t>(text.size());
    // The order of the tests matters: a null handle is never written to, and closing counts as
    // part of the write, so its failure is reported too. The text length leaves out the
    // terminating NUL, while the control length includes it.
    if (message == nullptr ||
        area->ops.write_message(message, 0, &header, text.data(), length, length,
                                static_cast<uint32_t>(control.size()) + 1, control.c_str()) == -1 ||
        area->ops.close_message(message) == -1) {
      std::fprintf(stderr, "cannot write a message into %s\n", path.c_str());
      ok = false;
    }
  }
  // The close stands first so that it also happens when a message failed; with ok in front, &&
  // would skip it and leave the area open.
  return area->ops.close_area(area) == 0 && ok;
}

// Writes a lastread file with a single four-byte entry, replacing what was there.
bool write_lastread(const std::string& path, uint32_t value) {
  uint8_t bytes[4];
  put_u32(bytes, value);
  File file = File::open(path, OpenMode::create_truncate);
  return file.is_open() && file.write(bytes, sizeof bytes) == 4;
}

// A .jlr holding one record: `user` has read up to message `last`.
bool write_jam_lastread(const std::string& base, const std::string& user, uint32_t last) {
  // There is no separate user number here, so the name's CRC serves as the user id as well.
  JamLastreadRecord record;
  record.user_crc = jam_crc(user);
  record.user_id = record.user_crc;
  record.last_read_msg = last;
  record.high_read_msg = last;
  uint8_t bytes[JAM_LASTREAD_RECORD_SIZE];
  encode_lastread_record(record, bytes);
  File file = File::open(base + ".jlr", OpenMode::create_truncate);
  return file.is_open() && file.write(bytes, sizeof bytes) == sizeof bytes;
}

// Tries the files of all formats, whatever type the area gets now, so that neither an old base nor
// an old lastread file stays beside the new one. Files that don't exist are no error. A *.MSG area
// is a directory and goes with everything in it.
void remove_area_files(const std::string& path) {
  std::error_code ignored;
  for (const char* ext : {".sqd", ".sqi", ".SQL", ".jhr", ".jdt", ".jdx", ".jlr"})
    std::filesystem::remove(path + ext, ignored);
  if (std::filesystem::is_directory(path, ignored)) std::filesystem::remove_all(path, ignored);
}

}  // namespace

int main(int argc, char** argv) {
  // All paths below are relative to the directory entered here. A directory that can't be entered
  // ends with the usage text and status 2, before anything is removed.
  if (argc != 2 || ::chdir(argv[1]) != 0) {
    std::fprintf(stderr, "usage: make_example_bases EXAMPLES-DIRECTORY\n");
    return 2;
  }
  init_message_base(MsgBaseParams{});
  std::filesystem::create_directories("echo");
  std::filesystem::create_directories("fidoconfig/bases");
  // Has to name every area written below; one that is added there but not here would keep its old
  // files.
  for (const char* path : {"echo/fidotalk", "echo/sysopchat", "echo/passthru", "echo/localnews", "echo/localmsg",
                           "echo/general", "echo/jamtalk", "fidoconfig/bases/linuxtalk", "fidoconfig/bases/fidonews",
                           "fidoconfig/bases/localmsg", "fidoconfig/bases/os2chat", "fidoconfig/bases/netmail",
                           "fidoconfig/bases/bad", "fidoconfig/bases/dupes"}) {
    remove_area_files(path);
  }
  const uint16_t squish = AREA_TYPE_SQUISH | AREA_TYPE_ECHO;
  const uint16_t msg = AREA_TYPE_MSG | AREA_TYPE_ECHO;
  const uint16_t jam = AREA_TYPE_JAM | AREA_TYPE_ECHO;
  // The &= evaluates its right side even when ok is already false, so one failed area doesn't keep
  // the others from being written.
  bool ok = true;
  // Messages 1, 3 and 5 are to the sysop, the last with the name in capitals. With the lastread at
  // 1, messages 3 and 5 are still unread.
  ok &= write_area("echo/fidotalk", squish,
                   {{"Anna Berg", "Sysop Example", "Old news", "Read long ago.\r"},
                    {"Carl Dahl", "All", "Weekend meeting", "Who comes on Saturday?\r"},
                    {"Anna Berg", "Sysop Example", "Your nodelist", "Your node is listed twice.\r"},
                    {"Eva Fors", "Carl Dahl", "Re: Weekend meeting", "I will be there.\r"},
                    {"Gustav Holm", "SYSOP EXAMPLE", "Link down?", "The link to 2:280/1 was down last night.\r"}});
  ok &= write_lastread("echo/fidotalk.SQL", 1);  // the first message has been read
  ok &= write_area("echo/sysopchat", squish,
                   {{"Ivar Jonsson", "All", "New tosser", "Anyone running the new version?\r"},
                    {"Karin Lund", "Sysop", "Points", "Can I have a point address?\r"},
                    {"Ivar Jonsson", "Karin Lund", "Re: Points", "Ask the sysop.\r"}});
  ok &= write_area("echo/passthru", squish,
                   {{"Nils Olsson", "Sysop Example", "Passing through", "Never read here.\r"}});
  ok &= write_area("echo/localnews", squish,
                   {{"Sysop Example", "All", "Maintenance", "The board is down on Sunday.\r"}});
  ok &= write_area("echo/localmsg", msg,
                   {{"Petra Quist", "All", "Hello", "Hello everybody.\r"},
                    {"Petra Quist", "Sysop Example", "Upload", "I uploaded the new files.\r"}});
  // Must follow write_area(), since the file lies inside the area's own directory. With 0, no
  // message counts as read.
  ok &= write_lastread("echo/localmsg/lastread", 0);
  ok &= write_area("echo/general", msg,
                   {{"Rolf Strand", "All", "For sale", "A modem, hardly used.\r"},
                    {"Rolf Strand", "sysop", "Re: For sale", "Still interested?\r"},
                    {"Sara Tell", "Rolf Strand", "Re: For sale", "How much?\r"}});
  ok &= write_area("echo/jamtalk", jam,
                   {{"Ulla Vik", "Sysop Example", "Welcome", "Welcome to the JAM area.\r"},
                    {"Viktor Ahl", "All", "JAM bases", "Our tosser writes JAM now.\r"},
                    {"Ulla Vik", "Sysop Example", "Your JAM area", "The new area works, thank you!\r"},
                    {"Viktor Ahl", "Ulla Vik", "Re: JAM bases", "Mine too.\r"}});
  // The record is found by the CRC of the name, so the name must be the one the mail is addressed
  // to. Of the sysop's messages 1 and 3, only 3 is left unread.
  ok &= write_jam_lastread("echo/jamtalk", "Sysop Example", 1);  // the first message has been read

  // The fidoconfig system: no NAME in its TAVO.CFG, the fidoconfig's Sysop.
  ok &= write_area("fidoconfig/bases/linuxtalk", jam,
                   {{"Anna Berg", "All", "Kernel update", "The new kernel boots fine.\r"},
                    {"Carl Dahl", "Sysop Example", "Your JAM setup", "Which tosser writes your JAM bases?\r"}});
  ok &= write_area("fidoconfig/bases/fidonews", squish,
                   {{"Eva Fors", "Sysop Example", "Fidonews article", "Will you write for the next issue?\r"},
                    {"Gustav Holm", "All", "Fidonews 41:12", "The new issue is out.\r"}});
  ok &= write_area("fidoconfig/bases/localmsg", msg,
                   {{"Ivar Jonsson", "Sysop Example", "Local files", "The file area is full.\r"}});
  ok &= write_area("fidoconfig/bases/os2chat", squish,
                   {{"Karin Lund", "Sysop Example", "Old OS/2 box", "Is the OS/2 machine still running?\r"}});
  // The only area without the echo flag, as it holds netmail.
  ok &= write_area("fidoconfig/bases/netmail", AREA_TYPE_MSG,
                   {{"Nils Olsson", "Sysop Example", "Netmail for you", "Netmail, read in the netmail area.\r"}});
  // Nothing in the base itself sets the bad-mail and dupe areas apart from ordinary echo areas.
  ok &= write_area("fidoconfig/bases/bad", msg,
                   {{"Petra Quist", "Sysop Example", "Lost echo", "This came in for an unknown area.\r"}});
  ok &= write_area("fidoconfig/bases/dupes", squish,
                   {{"Rolf Strand", "Sysop Example", "Seen before", "A duplicate, never scanned.\r"}});
  close_message_base();
  return ok ? 0 : 1;
}

// make_example_bases DIR: writes the message areas of the example system
// into DIR (the examples/ directory) through our own message base layer:
// Squish echo areas with .SQL lastread files, *.MSG echo areas with a
// lastread file, and a passthru area, with personal mail for the example
// configuration's NAMEs in both formats. Existing files of these areas
// are replaced; nothing else in DIR is touched.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "config/formats.h"
#include "msgbase/msgbase.h"
#include "platform/coding.h"
#include "platform/file.h"

namespace {

using namespace tavo;

struct Example {
  const char* from;
  const char* to;
  const char* subject;
  const char* text;
};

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

bool write_area(const std::string& path, uint16_t type, const std::vector<Example>& messages) {
  AreaHandle* area = open_area(path, AREA_OPEN_CREATE, type);
  if (area == nullptr) {
    std::fprintf(stderr, "cannot create %s (error %u)\n", path.c_str(), last_msg_error);
    return false;
  }
  uint16_t day = 1;
  bool ok = true;
  for (const Example& e : messages) {
    MessageHeader header = header_of(e, day++);
    MessageHandle* message = area->ops.open_message(area, MSG_OPEN_CREATE, 0);
    std::string text = std::string(e.text) + "\r--- Example tosser\r * Origin: Example node (2:280/1)\r";
    std::string control = "\x01MSGID: 2:280/1 " + std::to_string(0x65f0a000 + day);
    uint32_t length = static_cast<uint32_t>(text.size());
    if (message == nullptr ||
        area->ops.write_message(message, 0, &header, text.data(), length, length,
                                static_cast<uint32_t>(control.size()) + 1, control.c_str()) == -1 ||
        area->ops.close_message(message) == -1) {
      std::fprintf(stderr, "cannot write a message into %s\n", path.c_str());
      ok = false;
    }
  }
  return area->ops.close_area(area) == 0 && ok;
}

bool write_lastread(const std::string& path, uint32_t value) {
  uint8_t bytes[4];
  put_u32(bytes, value);
  File file = File::open(path, OpenMode::create_truncate);
  return file.is_open() && file.write(bytes, sizeof bytes) == 4;
}

void remove_area_files(const std::string& path) {
  std::error_code ignored;
  for (const char* ext : {".sqd", ".sqi", ".SQL"}) std::filesystem::remove(path + ext, ignored);
  if (std::filesystem::is_directory(path, ignored)) std::filesystem::remove_all(path, ignored);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || ::chdir(argv[1]) != 0) {
    std::fprintf(stderr, "usage: make_example_bases EXAMPLES-DIRECTORY\n");
    return 2;
  }
  init_message_base(MsgBaseParams{});
  std::filesystem::create_directories("echo");
  for (const char* path : {"echo/fidotalk", "echo/sysopchat", "echo/passthru", "echo/localnews",
                           "echo/localmsg", "echo/general"}) {
    remove_area_files(path);
  }
  const uint16_t squish = AREA_TYPE_SQUISH | AREA_TYPE_ECHO;
  const uint16_t msg = AREA_TYPE_MSG | AREA_TYPE_ECHO;
  bool ok = true;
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
  ok &= write_lastread("echo/localmsg/lastread", 0);
  ok &= write_area("echo/general", msg,
                   {{"Rolf Strand", "All", "For sale", "A modem, hardly used.\r"},
                    {"Rolf Strand", "sysop", "Re: For sale", "Still interested?\r"},
                    {"Sara Tell", "Rolf Strand", "Re: For sale", "How much?\r"}});
  close_message_base();
  return ok ? 0 : 1;
}

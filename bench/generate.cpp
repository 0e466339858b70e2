// generate: writes a synthetic FidoNet system for the benchmarks.
//
// A areas holding M messages in all, each area of one of the formats of
// the table FORMATS (by default a share of *.MSG directories and the rest
// Squish bases; --share jam=F makes a share JAM bases), a share (or a
// count) of the messages addressed to the system's NAMEs, lastread files
// for a share of the areas, each at a given share of its messages, and the
// TAVO.CFG (MODE COPY), TAVOLIST.CFG (MODE LIST), TAVOMOVE.CFG (MODE MOVE)
// and Squish.cfg that describe it (the JAM areas on ECHOAREA lines with
// -J in the TAVO*.CFG files, the others in Squish.cfg), plus
// bench.manifest for the floor program. All paths in the configuration are
// relative to the tree's root, so the tree can be copied anywhere and run
// from its root.
//
// Two layouts: "split" keeps each format's areas in a directory of its own
// under lower-case names (msg/fido_sysop_009, squish/fido_sysop_000.sqd,
// jam/fido_sysop_001.jhr), every area with its lastread file; "tosser"
// keeps every area in one message base directory as a tosser makes them
// (msgbase/FIDO.SYSOP.000.sqd and .sqi, msgbase/R50.SYSOP.001.jhr, .jdt,
// .jdx side by side, the *.MSG areas as subdirectories msgbase/TAG/),
// and by default only 10% of the areas have a lastread file, since no
// reader has opened the others yet. In the tosser layout each format also
// holds its share of the messages exactly, so that two sizes with as many
// messages per area differ in the number of areas alone. --huge-index adds
// one Squish area whose index has the given size (see write_huge_area).
//
// The output depends only on the arguments and the seed. The files are
// written whole, one write per file, with the record encoders of the
// stores (bench/store_records.h) but none of their file code.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench/manifest.h"
#include "bench/store_records.h"
#include "platform/coding.h"
#include "platform/file.h"
#include "platform/filesystem.h"

namespace tavo::bench {
namespace {

enum class Layout { split, tosser };

struct Options {
  std::string dir;
  uint32_t areas = 20;
  uint64_t messages = 20000;
  std::vector<double> shares;  // per row of FORMATS; the last row's is what the others leave
  double personal_share = 0.001;
  int64_t personal_count = -1;  // overrides the share when given
  Layout layout = Layout::split;
  double lastread_share = -1;   // areas with a lastread file; -1: the layout's default
  double read_share = 0.5;
  uint32_t huge_index_mb = 0;   // the index size of the one huge area; 0: none
  uint64_t seed = 1;
  bool personal_squish = false;
  bool log = true;
};

// splitmix64: small, fast and the same on every machine.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
  double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }

 private:
  uint64_t state_;
};

const std::vector<std::string> SYSTEM_NAMES = {"Sysop Name", "Second Name"};
const char* const FIRST[] = {"John", "Mary", "Peter", "Anna", "Ivan", "Olga", "Mark", "Lena",
                             "Paul", "Rita", "Oleg", "Nina", "Hans", "Eva", "Karl", "Ute",
                             "Tom", "Sara", "Alex", "Vera", "Igor", "Ines", "Jan", "Maja"};
const char* const LAST[] = {"Smith", "Ivanov", "Muller", "Novak", "Petrov", "Berg", "Larsen",
                            "Kowalski", "Horvat", "Jensen", "Fischer", "Sokolov", "Weber",
                            "Nielsen", "Popescu", "Kuznetsov", "Schmidt", "Dvorak"};
const char* const WORDS[] = {
    "the", "modem", "node", "point", "echo", "mail", "toss", "packet", "system", "sysop",
    "and", "is", "of", "to", "a", "that", "it", "with", "for", "on", "was", "not", "have",
    "boss", "nodelist", "zone", "net", "route", "archive", "config", "batch", "script", "disk",
    "drive", "serial", "port", "baud", "line", "call", "poll", "hub", "uplink", "downlink",
    "message", "area", "base", "index", "reader", "editor", "tosser", "mailer", "session",
    "problem", "works", "fine", "again", "today", "yesterday", "maybe", "really", "think",
    "know", "please", "thanks", "hello", "regards", "question", "answer", "version", "update"};
const char* const SUBJECTS[] = {"Mail routing question", "New nodelist", "Modem settings",
                                "Echo traffic", "Point setup", "Tosser configuration",
                                "Weekend meeting", "Disk crash", "Uplink down?",
                                "Packet password", "Archiver choice", "Hello all",
                                "Happy new year", "Test, please ignore", "Area list update"};

constexpr size_t TEXT_POOL_LINES = 4096;

// Everything a message needs that does not depend on its area.
struct Material {
  std::vector<std::string> lines;     // body lines ending in "\r"
  std::vector<std::string> people;    // sender and addressee names
};

Material make_material(Random& random) {
  Material material;
  for (const char* first : FIRST) {
    for (const char* last : LAST) material.people.push_back(std::string(first) + " " + last);
  }
  for (size_t i = 0; i < TEXT_POOL_LINES; ++i) {
    std::string line;
    if (random.below(6) == 0) {  // a quote: " XY> "
      line = " ";
      line += static_cast<char>('A' + random.below(26));
      line += static_cast<char>('A' + random.below(26));
      line += "> ";
    }
    size_t width = 20 + random.below(58);
    while (line.size() < width) {
      if (!line.empty() && line.back() != ' ') line += ' ';
      line += WORDS[random.below(sizeof WORDS / sizeof WORDS[0])];
    }
    if (random.below(3) == 0) line += '.';
    line += '\r';
    if (random.below(8) == 0) line += '\r';  // paragraph break
    material.lines.push_back(std::move(line));
  }
  return material;
}

// A text length in bytes: mostly a few hundred, some a few KB, a few longer.
size_t text_target(Random& random) {
  double u = random.unit();
  if (u < 0.75) return 150 + random.below(750);
  if (u < 0.97) return 900 + random.below(2500);
  return 3400 + random.below(6600);
}

struct Message {
  MessageHeader header;
  std::string control;  // control information: "\x01LINE\x01LINE", no terminator
  std::string body;     // text proper, lines ending in "\r", with the echo tail
};

PackedDateTime packed_date(int year, int month, int day, int hour, int minute, int second) {
  return PackedDateTime{static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day),
                        static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2))};
}

std::string fts_date(int year, int month, int day, int hour, int minute, int second) {
  static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[32];
  std::snprintf(text, sizeof text, "%02d %s %02d  %02d:%02d:%02d", day, MONTHS[month - 1],
                year % 100, hour, minute, second);
  return text;
}

Message make_message(Random& random, const Material& material, uint64_t serial,
                     const std::string* personal_to) {
  Message message;
  MessageHeader& header = message.header;
  uint16_t node = static_cast<uint16_t>(1 + random.below(400));
  header.from_name = material.people[random.below(static_cast<uint32_t>(material.people.size()))];
  if (personal_to != nullptr) {
    header.to_name = *personal_to;
  } else if (random.below(10) < 6) {
    header.to_name = "All";
  } else {
    header.to_name = material.people[random.below(static_cast<uint32_t>(material.people.size()))];
  }
  header.subject = (random.below(3) == 0 ? "Re: " : "") +
                   std::string(SUBJECTS[random.below(sizeof SUBJECTS / sizeof SUBJECTS[0])]);
  header.origin = NetAddress{2, 5020, node, 0};
  header.destination = NetAddress{2, 5020, 0, 0};
  uint64_t minutes = serial * 7;
  int day = 1 + static_cast<int>((minutes / 1440) % 28);
  int month = 1 + static_cast<int>((minutes / (1440 * 28)) % 12);
  int hour = static_cast<int>((minutes / 60) % 24), minute = static_cast<int>(minutes % 60);
  int second = static_cast<int>(random.below(60));
  header.date_written = packed_date(2024, month, day, hour, minute, second);
  header.date_arrived = packed_date(2024, month, day, hour, (minute + 3) % 60, second);
  header.fts_date = fts_date(2024, month, day, hour, minute, second);

  char line[96];
  std::snprintf(line, sizeof line, "\x01MSGID: 2:5020/%u %08x", node,
                static_cast<unsigned>(random.next()));
  message.control = line;
  if (random.below(3) == 0) {
    std::snprintf(line, sizeof line, "\x01REPLY: 2:5020/%u %08x", 1 + random.below(400),
                  static_cast<unsigned>(random.next()));
    message.control += line;
  }
  message.control += "\x01PID: BenchGen 1.0";
  message.control += "\x01TZUTC: 0100";

  std::string& body = message.body;
  size_t target = text_target(random);
  body = random.below(2) == 0 ? "Hello All!\r\r" : "Hi " + header.to_name + "!\r\r";
  while (body.size() < target) {
    body += material.lines[random.below(static_cast<uint32_t>(material.lines.size()))];
  }
  std::snprintf(line, sizeof line, "\r--- BenchGen 1.0\r * Origin: Synthetic node %u (2:5020/%u)\r",
                node, node);
  body += line;
  body += "SEEN-BY: 5020/1 2 10 11 12 51 100 101 120 121 400 401 666 777 999 1000\r";
  if (random.below(2) == 0) body += "SEEN-BY: 5030/1 2 3 5054/1 5055/1\r";
  std::snprintf(line, sizeof line, "\x01PATH: 5020/%u 1\r", node);
  body += line;
  return message;
}

// ---- the plan: which areas exist, how big, which messages are personal ----

struct AreaPlan {
  size_t format = 0;  // row of FORMATS
  std::string tag;
  std::string path;
  std::string lastread;   // its lastread file below the root, or "" when it has none
  uint32_t count = 0;     // messages
  uint32_t read = 0;      // messages below the lastread position
  std::vector<uint8_t> personal;  // per message: 0, or 1 + index of the NAME variant
};

// The addressee of a personal message: a NAME in one of a few letter cases.
std::string personal_name(uint8_t variant) {
  const std::string& name = SYSTEM_NAMES[(variant - 1) % SYSTEM_NAMES.size()];
  if (variant <= 2) return name;
  std::string folded = name;
  for (char& c : folded) c = static_cast<char>(variant == 3 ? std::toupper(c) : std::tolower(c));
  return folded;
}

// ---- writing ----

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "generate: %s\n", what.c_str());
  std::exit(1);
}

void write_file(const std::string& path, const void* data, size_t size) {
  File file = File::open(path, OpenMode::create_truncate);
  if (!file.is_open()) fail("cannot create " + path + ": " + error_text(file.error()));
  if (file.write(data, size) != static_cast<long>(size)) fail("cannot write " + path);
}

void write_text_file(const std::string& path, const std::string& text) {
  write_file(path, text.data(), text.size());
}

void make_directories(const std::string& path) {
  for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
    std::string part = path.substr(0, slash);
    if (!is_directory(part) && !make_directory(part)) fail("cannot create directory " + part);
    if (slash == std::string::npos) break;
  }
}

void write_u32_file(const std::string& path, uint32_t value) {
  uint8_t bytes[4];
  put_u32(bytes, value);
  write_file(path, bytes, sizeof bytes);
}

std::string stored_message(const MessageHeader& header, const std::string& text) {
  std::string file(STORED_HEADER_SIZE, '\0');
  header_to_stored(header, reinterpret_cast<uint8_t*>(file.data()));
  file += text;
  return file;
}

// Message 1 carries the high-water mark; the echo messages run from 2.
void write_msg_area(const std::string& root, const AreaPlan& area, Random& random,
                    const Material& material, uint64_t& serial) {
  std::string dir = join_path(root, area.path);
  make_directories(dir);
  MessageHeader mark;
  mark.from_name = mark.to_name = HIGH_WATER_NAME;
  mark.subject = "High wadda' mark";
  mark.reply_to = area.count + 1;
  mark.attributes = ATTR_PRIVATE | ATTR_RECEIVED | ATTR_SENT | ATTR_LOCAL;
  mark.fts_date = fts_date(2024, 1, 1, 0, 0, 0);
  std::string text = "NOECHO\r\r(The high-water mark of a benchmark area.)\r";
  text.push_back('\0');
  write_text_file(join_path(dir, "1.msg"), stored_message(mark, text));
  for (uint32_t m = 0; m < area.count; ++m) {
    std::string to = area.personal[m] ? personal_name(area.personal[m]) : "";
    Message message = make_message(random, material, serial++, area.personal[m] ? &to : nullptr);
    // Stored control lines end in a carriage return each; the text ends in NUL.
    std::string text;
    for (size_t i = 0; i < message.control.size(); ++i) {
      if (message.control[i] == '\x01' && i > 0) text += '\r';
      text += message.control[i];
    }
    text += '\r';
    text += message.body;
    text.push_back('\0');
    write_text_file(join_path(dir, std::to_string(m + 2) + ".msg"), stored_message(message.header, text));
  }
  if (!area.lastread.empty()) {
    write_u32_file(join_path(root, area.lastread), area.read == 0 ? 0 : area.read + 1);
  }
}

// One Squish frame holding `message`, appended to `data`; its offset.
uint32_t append_frame(std::vector<uint8_t>& data, const Message& message, uint32_t prev_frame,
                      uint32_t next_frame, const std::string& tag) {
  uint32_t control_size = static_cast<uint32_t>(message.control.size() + 1);
  uint32_t length = static_cast<uint32_t>(MESSAGE_HEADER_SIZE + control_size + message.body.size());
  size_t offset = data.size();
  if (offset + FRAME_HEADER_SIZE + length > 0xFFFFFFFFu) fail(tag + " over 4 GB");
  SquishFrameHeader frame;
  frame.prev_frame = prev_frame;
  frame.next_frame = next_frame;
  frame.frame_length = frame.message_length = length;
  frame.control_size = control_size;
  data.resize(offset + FRAME_HEADER_SIZE + length);
  uint8_t* at = data.data() + offset;
  encode_frame_header(frame, at);
  encode_message_header(message.header, at + FRAME_HEADER_SIZE);
  uint8_t* control = at + FRAME_HEADER_SIZE + MESSAGE_HEADER_SIZE;
  std::memcpy(control, message.control.data(), message.control.size());
  control[message.control.size()] = 0;
  std::memcpy(control + control_size, message.body.data(), message.body.size());
  return static_cast<uint32_t>(offset);
}

SquishBaseHeader base_header_for(const AreaPlan& area, uint32_t last_uid) {
  SquishBaseHeader header;
  header.message_count = header.high_number = area.count;
  header.high_water = last_uid;
  header.next_uid = last_uid + 1;
  header.base_name = area.path;
  header.first_frame = area.count ? static_cast<uint32_t>(BASE_HEADER_SIZE) : 0;
  return header;
}

void write_squish_area(const std::string& root, const AreaPlan& area, Random& random,
                       const Material& material, uint64_t& serial) {
  std::string base = join_path(root, area.path);
  make_directories(directory_part(base).substr(0, directory_part(base).size() - 1));
  std::vector<uint8_t> data(BASE_HEADER_SIZE);
  std::vector<uint8_t> index(static_cast<size_t>(area.count) * INDEX_ENTRY_SIZE);
  uint32_t uid = 0, lastread_uid = 0, previous_frame = 0;
  for (uint32_t m = 0; m < area.count; ++m) {
    uid += 1 + (random.below(8) == 0 ? random.below(3) : 0);  // gaps left by deletions
    if (m + 1 == area.read) lastread_uid = uid;
    std::string to = area.personal[m] ? personal_name(area.personal[m]) : "";
    Message message = make_message(random, material, serial++, area.personal[m] ? &to : nullptr);
    uint32_t offset = append_frame(data, message, previous_frame, 0, area.tag);
    if (previous_frame != 0) put_u32(data.data() + previous_frame + frame_offset::next_frame, offset);
    previous_frame = offset;
    encode_index_entry(SquishIndexEntry{offset, uid, squish_hash(message.header.to_name)},
                       index.data() + static_cast<size_t>(m) * INDEX_ENTRY_SIZE);
  }
  SquishBaseHeader header = base_header_for(area, uid);
  header.last_frame = previous_frame;
  header.end_of_data = static_cast<uint32_t>(data.size());
  encode_base_header(header, data.data());
  write_file(base + ".sqd", data.data(), data.size());
  write_file(base + ".sqi", index.data(), index.size());
  if (!area.lastread.empty()) write_u32_file(join_path(root, area.lastread), lastread_uid);
}

// The body of a generated message as a JAM base keeps it: the text, and
// the closing SEEN-BY and PATH lines apart (they go into subfields).
std::pair<std::string, std::string> split_trailer(const std::string& body) {
  const size_t at = body.find("\rSEEN-BY: ");
  if (at == std::string::npos) return {body, ""};
  return {body.substr(0, at + 1), body.substr(at + 1)};
}

// The .jlr of an area that has one: the records of two other users of the
// system, then the sysop's, keyed by the JAM CRC of the first NAME, whose
// LastReadMsg is the number of the last message read.
void write_jam_lastread(const std::string& path, const AreaPlan& area, uint32_t base_number) {
  const char* const users[] = {"Other User", "Third User", SYSTEM_NAMES[0].c_str()};
  std::vector<uint8_t> records(sizeof users / sizeof users[0] * JAM_LASTREAD_RECORD_SIZE);
  uint32_t user_id = 1;
  for (size_t i = 0; i < sizeof users / sizeof users[0]; ++i) {
    JamLastreadRecord record;
    record.user_crc = jam_crc(users[i]);
    record.user_id = user_id++;
    record.last_read_msg = area.read == 0 ? 0 : base_number + area.read - 1;
    record.high_read_msg = record.last_read_msg;
    encode_lastread_record(record, records.data() + i * JAM_LASTREAD_RECORD_SIZE);
  }
  write_file(path, records.data(), records.size());
}

// A JAM base as a tosser writes one: the fixed header and every message
// header with its subfields in the .jhr, the texts in the .jdt, one index
// record per message in the .jdx, the .jlr only where the area has a
// lastread file.
void write_jam_area(const std::string& root, const AreaPlan& area, Random& random, const Material& material,
                    uint64_t& serial) {
  std::string base = join_path(root, area.path);
  make_directories(directory_part(base).substr(0, directory_part(base).size() - 1));
  JamBaseHeader base_header;
  base_header.date_created = 1704067200;  // 1 Jan 2024
  base_header.active_msgs = base_header.mod_counter = area.count;
  std::vector<uint8_t> headers(JAM_BASE_HEADER_SIZE), texts;
  std::vector<uint8_t> index(static_cast<size_t>(area.count) * JAM_INDEX_RECORD_SIZE);
  for (uint32_t m = 0; m < area.count; ++m) {
    std::string to = area.personal[m] ? personal_name(area.personal[m]) : "";
    Message message = make_message(random, material, serial++, area.personal[m] ? &to : nullptr);
    auto [text, trailer] = split_trailer(message.body);
    JamMessageHeader stored;
    std::vector<uint8_t> subfields = subfields_of(message.header, message.control, stored);
    append_trailer_subfields(trailer, subfields);
    stored.subfield_len = static_cast<uint32_t>(subfields.size());
    stored.date_written = written_date_of(message.header);
    stored.date_processed = stored.date_written + 180;
    stored.message_number = base_header.base_msg_num + m;
    stored.attribute = jam_attr::TYPEECHO;
    stored.text_offset = static_cast<uint32_t>(texts.size());
    stored.text_length = static_cast<uint32_t>(text.size());
    const size_t offset = headers.size();
    if (offset + JAM_MESSAGE_HEADER_SIZE + subfields.size() > 0xFFFFFFFFu) fail(area.tag + " over 4 GB");
    headers.resize(offset + JAM_MESSAGE_HEADER_SIZE);
    encode_message_header(stored, headers.data() + offset);
    headers.insert(headers.end(), subfields.begin(), subfields.end());
    texts.insert(texts.end(), text.begin(), text.end());
    encode_index_record(JamIndexRecord{jam_crc(message.header.to_name), static_cast<uint32_t>(offset)},
                        index.data() + static_cast<size_t>(m) * JAM_INDEX_RECORD_SIZE);
  }
  encode_base_header(base_header, headers.data());
  write_file(base + ".jdt", texts.data(), texts.size());
  write_file(base + ".jdx", index.data(), index.size());
  write_file(base + ".jhr", headers.data(), headers.size());
  if (!area.lastread.empty()) write_jam_lastread(join_path(root, area.lastread), area, base_header.base_msg_num);
}

// ---- the formats ----

using AreaWriter = void (*)(const std::string& root, const AreaPlan& area, Random& random,
                            const Material& material, uint64_t& serial);

// One row per message base format. An area's format decides its writer,
// where the split layout keeps it and how Squish.cfg lists it; nothing
// else here asks for a format. The last row takes the areas that the
// shares of the others leave.
struct FormatRow {
  const char* name;             // in bench.manifest and in --share NAME=F
  const char* lastread_suffix;  // the lastread file: the area's path and this
  const char* split_directory;  // the directory of its areas in the split layout
  const char* area_flags;       // behind the path on the area's ECHOAREA line
  bool in_tavo_cfg;             // listed in TAVO.CFG (Squish.cfg knows no such bases)
  uint32_t message_limit;       // the most messages one area of it holds
  double default_share;
  AreaWriter write;
};

constexpr FormatRow FORMATS[] = {
    // *.MSG numbers stay well within 16 bits.
    {.name = "msg",
     .lastread_suffix = "/lastread",
     .split_directory = "msg",
     .area_flags = "",
     .in_tavo_cfg = false,
     .message_limit = 60000,
     .default_share = 0.1,
     .write = write_msg_area},
    {.name = "jam",
     .lastread_suffix = ".jlr",
     .split_directory = "jam",
     .area_flags = " -J",
     .in_tavo_cfg = true,
     .message_limit = UINT32_MAX,
     .default_share = 0,
     .write = write_jam_area},
    {.name = "squish",
     .lastread_suffix = ".sql",
     .split_directory = "squish",
     .area_flags = " -$",
     .in_tavo_cfg = false,
     .message_limit = UINT32_MAX,
     .default_share = 0,
     .write = write_squish_area},
};
constexpr size_t FORMAT_COUNT = sizeof FORMATS / sizeof FORMATS[0];
constexpr size_t REST_FORMAT = FORMAT_COUNT - 1;
constexpr size_t SQUISH_FORMAT = 2;  // the huge area's
static_assert(std::string_view(FORMATS[SQUISH_FORMAT].name) == "squish");

const char* const TOSSER_BASE_DIRECTORY = "msgbase";

// Picks `count` of `size` places in a row, spread evenly, the first
// `phase` (0 to 1) of a step in from the start; true for each one picked.
std::vector<bool> spread(size_t size, uint64_t count, double phase) {
  std::vector<bool> picked(size, false);
  const uint64_t offset = static_cast<uint64_t>(phase * static_cast<double>(size));
  for (uint64_t j = 0; j < size; ++j) {
    picked[j] = ((j + 1) * count + offset) / size != (j * count + offset) / size;
  }
  return picked;
}

// Each row but the last takes its share of the areas still without a
// format, spread evenly through them; the last row takes the rest.
std::vector<size_t> assign_formats(const Options& options) {
  std::vector<size_t> format(options.areas, REST_FORMAT);
  for (size_t row = 0; row < REST_FORMAT; ++row) {
    std::vector<uint32_t> open;
    for (uint32_t i = 0; i < options.areas; ++i) {
      if (format[i] == REST_FORMAT) open.push_back(i);
    }
    uint64_t wanted = static_cast<uint64_t>(std::lround(options.areas * options.shares[row]));
    if (wanted > open.size()) fail("the format shares add up to more than all areas");
    std::vector<bool> picked = spread(open.size(), wanted, 0);
    for (size_t j = 0; j < open.size(); ++j) {
      if (picked[j]) format[open[j]] = row;
    }
  }
  return format;
}

// The lastread share of each format's areas, spread through them half a
// step in, so that the areas picked are not the first of the list.
void assign_lastread(const Options& options, std::vector<AreaPlan>& areas) {
  for (size_t row = 0; row < FORMAT_COUNT; ++row) {
    std::vector<AreaPlan*> members;
    for (auto& area : areas) {
      if (area.format == row) members.push_back(&area);
    }
    auto wanted = static_cast<uint64_t>(std::lround(members.size() * options.lastread_share));
    std::vector<bool> picked = spread(members.size(), wanted, 0.5);
    for (size_t j = 0; j < members.size(); ++j) {
      if (picked[j]) members[j]->lastread = members[j]->path + FORMATS[row].lastread_suffix;
    }
  }
}

std::string area_path(const Options& options, const AreaPlan& area) {
  if (options.layout == Layout::tosser) return std::string(TOSSER_BASE_DIRECTORY) + "/" + area.tag;
  std::string name = area.tag;
  for (char& c : name) c = c == '.' ? '_' : static_cast<char>(std::tolower(c));
  return std::string(FORMATS[area.format].split_directory) + "/" + name;
}

// Gives `messages` to the areas `members`, in proportion to their weights
// and within the limit of each one's format; what the rounding leaves goes
// one at a time round the list.
void share_messages(std::vector<AreaPlan>& areas, const std::vector<size_t>& members,
                    const std::vector<double>& weight, uint64_t messages) {
  auto limit = [&](size_t i) { return FORMATS[areas[i].format].message_limit; };
  double total = 0;
  for (size_t i : members) total += weight[i];
  uint64_t given = 0;
  for (size_t i : members) {
    areas[i].count = std::min(static_cast<uint32_t>(messages * weight[i] / total), limit(i));
    given += areas[i].count;
  }
  for (size_t j = 0, passed = 0; given < messages; j = (j + 1) % members.size()) {
    size_t i = members[j];
    if (areas[i].count >= limit(i)) {
      if (++passed == members.size()) fail("too many messages for the areas' formats");
      continue;
    }
    passed = 0;
    ++areas[i].count;
    ++given;
  }
}

std::vector<AreaPlan> plan_areas(const Options& options, Random& random) {
  const char* const PREFIXES[] = {"FIDO", "R50", "NET", "Z2", "SU", "LOCAL"};
  const char* const TOPICS[] = {"SYSOP", "TALK", "HUMOR", "LINUX", "MODEM", "GENERAL",
                                "NEWS", "TECH", "HAM", "FILES", "SALE", "HELP"};
  std::vector<AreaPlan> areas(options.areas);
  std::vector<size_t> formats = assign_formats(options);
  std::vector<double> weight(options.areas);
  for (uint32_t i = 0; i < options.areas; ++i) {
    AreaPlan& area = areas[i];
    area.format = formats[i];
    char tag[40];
    std::snprintf(tag, sizeof tag, "%s.%s.%03u", PREFIXES[i % 6], TOPICS[(i / 6) % 12], i);
    area.tag = tag;
    area.path = area_path(options, area);
    // Log-normal sizes: many modest areas, a few big ones.
    double u1 = random.unit() + 1e-12, u2 = random.unit();
    double normal = std::sqrt(-2 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    weight[i] = std::exp(0.7 * normal);
  }
  if (options.layout == Layout::split) {
    std::vector<size_t> all(options.areas);
    for (uint32_t i = 0; i < options.areas; ++i) all[i] = i;
    share_messages(areas, all, weight, options.messages);
  } else {
    // Each format holds its share of the messages as it holds its share of
    // the areas, so that the sizes differ in the number of areas alone.
    uint64_t left = options.messages;
    for (size_t row = 0; row < FORMAT_COUNT; ++row) {
      std::vector<size_t> members;
      for (uint32_t i = 0; i < options.areas; ++i) {
        if (areas[i].format == row) members.push_back(i);
      }
      bool last = std::none_of(areas.begin(), areas.end(),
                               [&](const AreaPlan& area) { return area.format > row; });
      uint64_t messages = last ? left : options.messages * members.size() / options.areas;
      if (!members.empty()) share_messages(areas, members, weight, messages);
      left -= messages;
    }
  }
  assign_lastread(options, areas);
  for (auto& area : areas) {
    area.read = area.lastread.empty() ? 0 : static_cast<uint32_t>(area.count * options.read_share);
    area.personal.assign(area.count, 0);
  }
  return areas;
}

// Picks the personal messages among the unread ones, spread over all areas.
uint64_t place_personal(const Options& options, Random& random, std::vector<AreaPlan>& areas) {
  std::vector<std::pair<uint32_t, uint32_t>> unread;
  for (uint32_t a = 0; a < areas.size(); ++a) {
    for (uint32_t m = areas[a].read; m < areas[a].count; ++m) unread.emplace_back(a, m);
  }
  uint64_t wanted = options.personal_count >= 0
                        ? static_cast<uint64_t>(options.personal_count)
                        : static_cast<uint64_t>(std::llround(options.messages * options.personal_share));
  if (wanted > unread.size()) wanted = unread.size();
  for (uint64_t i = 0; i < wanted; ++i) {
    uint64_t j = i + random.next() % (unread.size() - i);
    std::swap(unread[i], unread[j]);
    auto [a, m] = unread[i];
    areas[a].personal[m] = static_cast<uint8_t>(1 + random.below(4));
  }
  return wanted;
}

// ---- the huge area ----

// Where the personal messages of the huge area lie, as shares of its index.
constexpr double HUGE_PERSONAL_AT[] = {0.6, 0.8, 0.99};
constexpr size_t HUGE_PERSONAL = sizeof HUGE_PERSONAL_AT / sizeof HUGE_PERSONAL_AT[0];
// The room given in the data file to each message that is not written.
constexpr uint32_t HUGE_HOLE_FRAME = 272;

AreaPlan plan_huge_area(const Options& options) {
  AreaPlan area;
  area.format = SQUISH_FORMAT;
  area.tag = "ARCHIVE.HUGE";
  area.path = area_path(options, area);
  area.count = static_cast<uint32_t>((uint64_t{options.huge_index_mb} << 20) / INDEX_ENTRY_SIZE);
  if (area.count < 1000) fail("--huge-index needs at least 1 MB");
  area.lastread = area.path + FORMATS[SQUISH_FORMAT].lastread_suffix;
  area.read = static_cast<uint32_t>(area.count * options.read_share);
  return area;
}

// A Squish area of area.count messages whose data file is sparse: only the
// personal messages, and the message on either side of each (which a
// deletion relinks), are written whole; every other index entry points at
// a hole, which no scan reads (the scan reads the index, and the frames of
// the personal messages alone). The index is written in pieces.
void write_huge_area(const std::string& root, const AreaPlan& area, Random& random,
                     const Material& material, uint64_t& serial) {
  std::vector<uint32_t> personal;
  for (double at : HUGE_PERSONAL_AT) personal.push_back(static_cast<uint32_t>(at * area.count));
  auto whole = [&](uint32_t m) {
    for (uint32_t p : personal) {
      if (m + 1 >= p && m <= p + 1) return true;
    }
    return false;
  };
  // The messages written whole, made first: their lengths place the frames.
  std::vector<std::pair<uint32_t, Message>> written;
  const std::string to = personal_name(1);
  for (uint32_t p : personal) {
    for (uint32_t m = p - 1; m <= p + 1; ++m) {
      written.emplace_back(m, make_message(random, material, serial++, m == p ? &to : nullptr));
    }
  }
  std::vector<uint32_t> offsets(area.count);
  uint64_t at = BASE_HEADER_SIZE;
  for (uint32_t m = 0, w = 0; m < area.count; ++m) {
    offsets[m] = static_cast<uint32_t>(at);
    if (whole(m)) {
      const Message& message = written[w++].second;
      at += FRAME_HEADER_SIZE + MESSAGE_HEADER_SIZE + message.control.size() + 1 + message.body.size();
    } else {
      at += HUGE_HOLE_FRAME;
    }
    if (at > 0xFFFFFFFFu) fail(area.tag + " over 4 GB");
  }
  std::string base = join_path(root, area.path);
  make_directories(directory_part(base).substr(0, directory_part(base).size() - 1));
  File data = File::open(base + ".sqd", OpenMode::create_truncate);
  if (!data.is_open()) fail("cannot create " + base + ".sqd");
  for (const auto& [m, message] : written) {
    std::vector<uint8_t> frame;
    uint32_t prev = m > 0 ? offsets[m - 1] : 0, next = m + 1 < area.count ? offsets[m + 1] : 0;
    append_frame(frame, message, prev, next, area.tag);
    if (data.write_at(offsets[m], frame.data(), frame.size()) != static_cast<long>(frame.size()))
      fail("cannot write " + base + ".sqd");
  }
  SquishBaseHeader header = base_header_for(area, area.count);
  header.last_frame = offsets[area.count - 1];
  header.end_of_data = static_cast<uint32_t>(at);
  uint8_t raw[BASE_HEADER_SIZE];
  encode_base_header(header, raw);
  if (data.write_at(0, raw, sizeof raw) != static_cast<long>(sizeof raw) || !data.truncate(at))
    fail("cannot write " + base + ".sqd");

  File index = File::open(base + ".sqi", OpenMode::create_truncate);
  if (!index.is_open()) fail("cannot create " + base + ".sqi");
  const uint32_t unwritten_hash = squish_hash("All");
  std::vector<uint8_t> piece;
  for (uint32_t m = 0, w = 0; m < area.count; ++m) {
    uint32_t hash = unwritten_hash;
    if (w < written.size() && written[w].first == m) hash = squish_hash(written[w++].second.header.to_name);
    piece.resize(piece.size() + INDEX_ENTRY_SIZE);
    encode_index_entry(SquishIndexEntry{offsets[m], m + 1, hash},
                       piece.data() + piece.size() - INDEX_ENTRY_SIZE);
    if (piece.size() >= (1u << 20) || m + 1 == area.count) {
      if (index.write(piece.data(), piece.size()) != static_cast<long>(piece.size()))
        fail("cannot write " + base + ".sqi");
      piece.clear();
    }
  }
  write_u32_file(join_path(root, area.lastread), area.read);
}

// ---- the configuration ----

// One area's ECHOAREA line, as TAVO.CFG and Squish.cfg write them.
std::string area_line(const AreaPlan& area) {
  return "EchoArea " + area.tag + " " + area.path + FORMATS[area.format].area_flags +
         " 2:5020/10 2:5020/11 2:5020/12\r\n";
}

std::string config_text(const Options& options, const std::vector<AreaPlan>& areas, const char* mode) {
  std::string text = "; Benchmark system made by bench/generate, seed " +
                     std::to_string(options.seed) + "\r\n";
  for (const auto& name : SYSTEM_NAMES) text += "NAME \"" + name + "\"\r\n";
  text += "SQUISHCFG Squish.cfg\r\n";
  text += options.personal_squish ? "TAVOAREA personal/tavo\r\nTAVOTYPE SQUISH\r\n"
                                  : "TAVOAREA personal\r\nTAVOTYPE MSG\r\n";
  if (options.log) text += "LOG tavo.log\r\n";
  text += std::string("MODE ") + mode + "\r\nMARKRECEIVED YES\r\nSCANFROM LASTREAD\r\n";
  for (const auto& area : areas) {
    if (FORMATS[area.format].in_tavo_cfg) text += area_line(area);
  }
  return text;
}

std::string squish_cfg_text(const std::vector<AreaPlan>& areas) {
  std::string text =
      "; Echomail processor configuration of the benchmark system\r\n"
      "Address 2:5020/1\r\nOrigin Synthetic benchmark system\r\n"
      "NetArea NETMAIL netmail\r\n\r\n";
  for (const auto& area : areas) {
    if (!FORMATS[area.format].in_tavo_cfg) text += area_line(area);
  }
  return text;
}

void generate(const Options& options) {
  Random random(options.seed);
  Material material = make_material(random);
  std::vector<AreaPlan> areas = plan_areas(options, random);
  uint64_t personal = place_personal(options, random, areas);
  uint64_t messages = options.messages;

  make_directories(options.dir);
  make_directories(join_path(options.dir, "personal"));
  uint64_t serial = 0;
  for (const auto& area : areas) FORMATS[area.format].write(options.dir, area, random, material, serial);
  if (options.huge_index_mb > 0) {
    areas.push_back(plan_huge_area(options));
    write_huge_area(options.dir, areas.back(), random, material, serial);
    messages += areas.back().count;
    personal += HUGE_PERSONAL;
  }
  write_text_file(join_path(options.dir, "TAVO.CFG"), config_text(options, areas, "COPY"));
  write_text_file(join_path(options.dir, "TAVOLIST.CFG"), config_text(options, areas, "LIST"));
  write_text_file(join_path(options.dir, "TAVOMOVE.CFG"), config_text(options, areas, "MOVE"));
  write_text_file(join_path(options.dir, "Squish.cfg"), squish_cfg_text(areas));

  Manifest manifest;
  manifest.names = SYSTEM_NAMES;
  manifest.personal_format = options.personal_squish ? "squish" : "msg";
  manifest.personal_path = options.personal_squish ? "personal/tavo" : "personal";
  manifest.messages = messages;
  manifest.personal_messages = personal;
  // In the order vazuz scans them: TAVO.CFG's areas, then Squish.cfg's.
  for (bool in_tavo_cfg : {true, false}) {
    for (const auto& area : areas) {
      if (FORMATS[area.format].in_tavo_cfg != in_tavo_cfg) continue;
      manifest.areas.push_back(ManifestArea{FORMATS[area.format].name, area.tag, area.path, area.lastread});
    }
  }
  write_text_file(join_path(options.dir, MANIFEST_NAME), format_manifest(manifest));
  std::printf("generated %s: %zu areas, %llu messages, %llu personal\n", options.dir.c_str(),
              areas.size(), static_cast<unsigned long long>(messages),
              static_cast<unsigned long long>(personal));
}

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: generate --dir DIR [--areas A] [--messages M] [--layout split|tosser]\n"
               "                [--msg-share F] [--share FORMAT=F]...\n"
               "                [--personal-share F | --personal-count N] [--lastread-share F]\n"
               "                [--read-share F] [--huge-index MB (1 to 150)] [--seed N]\n"
               "                [--personal-type msg|squish] [--no-log]\n");
  std::exit(2);
}

// "NAME=F": sets the share of the format NAME (not the last row's).
bool set_share(Options& options, const std::string& value) {
  size_t equals = value.find('=');
  if (equals == std::string::npos) return false;
  char* end = nullptr;
  double share = std::strtod(value.c_str() + equals + 1, &end);
  if (*end != '\0' || end == value.c_str() + equals + 1 || share < 0 || share > 1) return false;
  for (size_t row = 0; row < REST_FORMAT; ++row) {
    if (value.compare(0, equals, FORMATS[row].name) == 0 && std::strlen(FORMATS[row].name) == equals) {
      options.shares[row] = share;
      return true;
    }
  }
  return false;
}

Options parse_options(int argc, char** argv) {
  Options options;
  for (const FormatRow& row : FORMATS) options.shares.push_back(row.default_share);
  for (int i = 1; i < argc; ++i) {
    std::string key = argv[i];
    if (key == "--no-log") {
      options.log = false;
      continue;
    }
    if (i + 1 >= argc) usage();
    std::string value = argv[++i];
    char* end = nullptr;
    double number = std::strtod(value.c_str(), &end);
    bool numeric = end != value.c_str() && *end == '\0' && number >= 0;
    if (key == "--dir") options.dir = value;
    else if (key == "--personal-type" && (value == "msg" || value == "squish"))
      options.personal_squish = value == "squish";
    else if (key == "--layout" && (value == "split" || value == "tosser"))
      options.layout = value == "tosser" ? Layout::tosser : Layout::split;
    else if (key == "--share") {
      if (!set_share(options, value)) usage();
    }
    else if (!numeric) usage();
    else if (key == "--areas") options.areas = static_cast<uint32_t>(number);
    else if (key == "--messages") options.messages = static_cast<uint64_t>(number);
    else if (key == "--msg-share") {
      if (!set_share(options, "msg=" + value)) usage();
    }
    else if (key == "--personal-share" && number <= 1) options.personal_share = number;
    else if (key == "--personal-count") options.personal_count = static_cast<int64_t>(number);
    else if (key == "--lastread-share" && number <= 1) options.lastread_share = number;
    else if (key == "--read-share" && number <= 1) options.read_share = number;
    else if (key == "--huge-index" && number <= 150) options.huge_index_mb = static_cast<uint32_t>(number);
    else if (key == "--seed") options.seed = static_cast<uint64_t>(number);
    else usage();
  }
  if (options.dir.empty() || options.areas == 0) usage();
  if (options.lastread_share < 0) options.lastread_share = options.layout == Layout::tosser ? 0.1 : 1;
  return options;
}

}  // namespace
}  // namespace tavo::bench

int main(int argc, char** argv) {
  tavo::bench::generate(tavo::bench::parse_options(argc, argv));
  return 0;
}

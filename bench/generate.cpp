// generate: writes a synthetic FidoNet system for the benchmarks.
//
// A areas holding M messages in all, a share of the areas *.MSG
// directories and the rest Squish bases, a share (or a count) of the
// messages addressed to the system's NAMEs, every area's lastread file at a
// given share of its messages, and the TAVO.CFG (MODE COPY), TAVOLIST.CFG
// (MODE LIST) and Squish.cfg that describe it, plus bench.manifest for the
// floor program. All paths in the configuration are relative to the tree's
// root, so the tree can be copied anywhere and run from its root.
//
// The output depends only on the arguments and the seed. The files are
// written whole, one write per file, with the record encoders of the two
// stores (msg_stored_header.h, squish_records.h) but none of their file code.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/manifest.h"
#include "msg/msg_store_data.h"
#include "msg/msg_stored_header.h"
#include "msgbase/msgbase.h"
#include "platform/coding.h"
#include "platform/file.h"
#include "platform/filesystem.h"
#include "squish/name_hash.h"
#include "squish/squish_records.h"

namespace tavo::bench {
namespace {

struct Options {
  std::string dir;
  uint32_t areas = 20;
  uint64_t messages = 20000;
  double msg_share = 0.1;
  double personal_share = 0.001;
  int64_t personal_count = -1;  // overrides the share when given
  double read_share = 0.5;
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
    if (random.below(6) == 0) line = " " + std::string(1, static_cast<char>('A' + random.below(26))) +
                                    static_cast<char>('A' + random.below(26)) + "> ";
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
  bool squish = false;
  std::string tag;
  std::string path;
  uint32_t count = 0;     // messages
  uint32_t read = 0;      // messages below the lastread position
  std::vector<uint8_t> personal;  // per message: 0, or 1 + index of the NAME variant
};

constexpr uint32_t MSG_AREA_LIMIT = 60000;  // *.MSG numbers stay well within 16 bits

std::vector<AreaPlan> plan_areas(const Options& options, Random& random) {
  const char* const PREFIXES[] = {"FIDO", "R50", "NET", "Z2", "SU", "LOCAL"};
  const char* const TOPICS[] = {"SYSOP", "TALK", "HUMOR", "LINUX", "MODEM", "GENERAL",
                                "NEWS", "TECH", "HAM", "FILES", "SALE", "HELP"};
  std::vector<AreaPlan> areas(options.areas);
  uint32_t msg_areas = static_cast<uint32_t>(std::lround(options.areas * options.msg_share));
  std::vector<double> weight(options.areas);
  double total = 0;
  for (uint32_t i = 0; i < options.areas; ++i) {
    AreaPlan& area = areas[i];
    // *.MSG areas spread evenly through the list.
    area.squish = (static_cast<uint64_t>(i + 1) * msg_areas / options.areas) ==
                  (static_cast<uint64_t>(i) * msg_areas / options.areas);
    char tag[40];
    std::snprintf(tag, sizeof tag, "%s.%s.%03u", PREFIXES[i % 6], TOPICS[(i / 6) % 12], i);
    area.tag = tag;
    std::string path = tag;
    for (char& c : path) c = c == '.' ? '_' : static_cast<char>(std::tolower(c));
    area.path = (area.squish ? "squish/" : "msg/") + path;
    // Log-normal sizes: many modest areas, a few big ones.
    double u1 = random.unit() + 1e-12, u2 = random.unit();
    double normal = std::sqrt(-2 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    weight[i] = std::exp(0.7 * normal);
    total += weight[i];
  }
  uint64_t given = 0;
  for (uint32_t i = 0; i < options.areas; ++i) {
    areas[i].count = static_cast<uint32_t>(options.messages * weight[i] / total);
    if (!areas[i].squish && areas[i].count > MSG_AREA_LIMIT) areas[i].count = MSG_AREA_LIMIT;
    given += areas[i].count;
  }
  // The rest, one at a time, round the list.
  for (uint32_t i = 0; given < options.messages; i = (i + 1) % options.areas) {
    if (!areas[i].squish && areas[i].count >= MSG_AREA_LIMIT) {
      bool any_squish = false;
      for (const auto& area : areas) any_squish = any_squish || area.squish;
      if (!any_squish && i + 1 == options.areas) {
        std::fprintf(stderr, "generate: too many messages for *.MSG areas alone\n");
        std::exit(2);
      }
      continue;
    }
    ++areas[i].count;
    ++given;
  }
  for (auto& area : areas) {
    area.read = static_cast<uint32_t>(area.count * options.read_share);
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

// The addressee of a personal message: a NAME in one of a few letter cases.
std::string personal_name(uint8_t variant) {
  const std::string& name = SYSTEM_NAMES[(variant - 1) % SYSTEM_NAMES.size()];
  if (variant <= 2) return name;
  std::string folded = name;
  for (char& c : folded) c = static_cast<char>(variant == 3 ? std::toupper(c) : std::tolower(c));
  return folded;
}

// ---- writing ----

void fail(const std::string& what) {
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
  write_u32_file(join_path(dir, "lastread"), area.read == 0 ? 0 : area.read + 1);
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
    uint32_t control_size = static_cast<uint32_t>(message.control.size() + 1);
    uint32_t length = static_cast<uint32_t>(MESSAGE_HEADER_SIZE + control_size + message.body.size());
    uint32_t offset = static_cast<uint32_t>(data.size());
    if (data.size() + FRAME_HEADER_SIZE + length > 0xFFFFFFFFu) fail(area.tag + " over 4 GB");
    SquishFrameHeader frame;
    frame.prev_frame = previous_frame;
    frame.frame_length = frame.message_length = length;
    frame.control_size = control_size;
    data.resize(data.size() + FRAME_HEADER_SIZE + length);
    uint8_t* at = data.data() + offset;
    encode_frame_header(frame, at);
    encode_message_header(message.header, at + FRAME_HEADER_SIZE);
    uint8_t* control = at + FRAME_HEADER_SIZE + MESSAGE_HEADER_SIZE;
    std::memcpy(control, message.control.data(), message.control.size());
    control[message.control.size()] = 0;
    std::memcpy(control + control_size, message.body.data(), message.body.size());
    if (previous_frame != 0) put_u32(data.data() + previous_frame + frame_offset::next_frame, offset);
    previous_frame = offset;
    encode_index_entry(SquishIndexEntry{offset, uid, squish_hash(message.header.to_name)},
                       index.data() + static_cast<size_t>(m) * INDEX_ENTRY_SIZE);
  }
  SquishBaseHeader header;
  header.message_count = header.high_number = area.count;
  header.high_water = uid;
  header.next_uid = uid + 1;
  header.base_name = area.path;
  header.first_frame = area.count ? static_cast<uint32_t>(BASE_HEADER_SIZE) : 0;
  header.last_frame = previous_frame;
  header.end_of_data = static_cast<uint32_t>(data.size());
  encode_base_header(header, data.data());
  write_file(base + ".sqd", data.data(), data.size());
  write_file(base + ".sqi", index.data(), index.size());
  write_u32_file(base + ".sql", lastread_uid);
}

std::string config_text(const Options& options, const char* mode) {
  std::string text = "; Benchmark system made by bench/generate, seed " +
                     std::to_string(options.seed) + "\r\n";
  for (const auto& name : SYSTEM_NAMES) text += "NAME \"" + name + "\"\r\n";
  text += "SQUISHCFG Squish.cfg\r\n";
  text += options.personal_squish ? "TAVOAREA personal/tavo\r\nTAVOTYPE SQUISH\r\n"
                                  : "TAVOAREA personal\r\nTAVOTYPE MSG\r\n";
  if (options.log) text += "LOG tavo.log\r\n";
  text += std::string("MODE ") + mode + "\r\nMARKRECEIVED YES\r\nSCANFROM LASTREAD\r\n";
  return text;
}

std::string squish_cfg_text(const std::vector<AreaPlan>& areas) {
  std::string text =
      "; Echomail processor configuration of the benchmark system\r\n"
      "Address 2:5020/1\r\nOrigin Synthetic benchmark system\r\n"
      "NetArea NETMAIL netmail\r\n\r\n";
  for (const auto& area : areas) {
    text += "EchoArea " + area.tag + " " + area.path + (area.squish ? " -$" : "") +
            " 2:5020/10 2:5020/11 2:5020/12\r\n";
  }
  return text;
}

void generate(const Options& options) {
  Random random(options.seed);
  Material material = make_material(random);
  std::vector<AreaPlan> areas = plan_areas(options, random);
  uint64_t personal = place_personal(options, random, areas);

  make_directories(options.dir);
  make_directories(join_path(options.dir, "personal"));
  uint64_t serial = 0;
  for (const auto& area : areas) {
    if (area.squish) write_squish_area(options.dir, area, random, material, serial);
    else write_msg_area(options.dir, area, random, material, serial);
  }
  write_text_file(join_path(options.dir, "TAVO.CFG"), config_text(options, "COPY"));
  write_text_file(join_path(options.dir, "TAVOLIST.CFG"), config_text(options, "LIST"));
  write_text_file(join_path(options.dir, "Squish.cfg"), squish_cfg_text(areas));

  Manifest manifest;
  manifest.names = SYSTEM_NAMES;
  manifest.personal_squish = options.personal_squish;
  manifest.personal_path = options.personal_squish ? "personal/tavo" : "personal";
  manifest.messages = options.messages;
  manifest.personal_messages = personal;
  for (const auto& area : areas) manifest.areas.push_back(ManifestArea{area.squish, area.tag, area.path});
  write_text_file(join_path(options.dir, MANIFEST_NAME), format_manifest(manifest));
  std::printf("generated %s: %u areas, %llu messages, %llu personal\n", options.dir.c_str(),
              options.areas, static_cast<unsigned long long>(options.messages),
              static_cast<unsigned long long>(personal));
}

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: generate --dir DIR [--areas A] [--messages M] [--msg-share F]\n"
               "                [--personal-share F | --personal-count N] [--read-share F]\n"
               "                [--seed N] [--personal-type msg|squish] [--no-log]\n");
  std::exit(2);
}

Options parse_options(int argc, char** argv) {
  Options options;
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
    else if (!numeric) usage();
    else if (key == "--areas") options.areas = static_cast<uint32_t>(number);
    else if (key == "--messages") options.messages = static_cast<uint64_t>(number);
    else if (key == "--msg-share" && number <= 1) options.msg_share = number;
    else if (key == "--personal-share" && number <= 1) options.personal_share = number;
    else if (key == "--personal-count") options.personal_count = static_cast<int64_t>(number);
    else if (key == "--read-share" && number <= 1) options.read_share = number;
    else if (key == "--seed") options.seed = static_cast<uint64_t>(number);
    else usage();
  }
  if (options.dir.empty() || options.areas == 0) usage();
  return options;
}

}  // namespace
}  // namespace tavo::bench

int main(int argc, char** argv) {
  tavo::bench::generate(tavo::bench::parse_options(argc, argv));
  return 0;
}

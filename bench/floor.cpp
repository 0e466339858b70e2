// floor: the I/O that a personal-mail run over a generated tree cannot
// avoid, and nothing else. The benchmark compares the scanner with it.
//
// For each *.MSG area: read the lastread file, list the directory with each
// file's size, read the 190-byte header of every message above lastread.
// For each Squish area: read the .sqi whole and the .sql. For each personal
// message: read it once, write its received mark, and write its copy into
// the personal area (COPY), or, in LIST mode, one summary message at the
// end. It parses no more than it needs to find those bytes.
//
// Runs from the tree's root (or --dir), guided by bench.manifest.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/manifest.h"
#include "msg/msg_stored_header.h"
#include "msgbase/msgbase.h"
#include "platform/coding.h"
#include "platform/file.h"
#include "platform/filesystem.h"
#include "squish/name_hash.h"
#include "squish/squish_records.h"

namespace tavo::bench {
namespace {

struct Counters {
  uint64_t areas = 0;
  uint64_t headers = 0;
  uint64_t index_entries = 0;
  uint64_t personal = 0;
  uint64_t written = 0;
};

Counters counters;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "floor: %s\n", what.c_str());
  std::exit(1);
}

// One personal message as the copy needs it.
struct Personal {
  MessageHeader header;
  std::string control;  // "\x01LINE\x01LINE", no terminator
  std::string text;     // the text proper
  std::string tag;
  uint32_t number = 0;
};

uint32_t read_u32_file(const std::string& path) {
  File file = File::open(path, OpenMode::read);
  uint8_t bytes[4];
  if (!file.is_open() || file.read(bytes, 4) != 4) return 0;
  return get_u32(bytes);
}

// ---- the personal area ----

class PersonalArea {
 public:
  PersonalArea(const Manifest& manifest, bool list_mode)
      : squish_(manifest.personal_squish), path_(manifest.personal_path), list_mode_(list_mode) {}
  ~PersonalArea() { finish(); }

  void add(const Personal& message) {
    if (list_mode_) {
      char line[160];
      std::snprintf(line, sizeof line, "%-20.20s %5u  %-26.26s %-.39s\r", message.tag.c_str(),
                    message.number, message.header.from_name.c_str(), message.header.subject.c_str());
      summary_ += line;
      return;
    }
    MessageHeader header = message.header;
    header.attributes = ATTR_PRIVATE | ATTR_SENT | ATTR_SCANNED;
    header.reply_to = 0;
    header.replies = {};
    std::string text = "--> Note: Copied from " + message.tag + " by TAVO/2 1.20\r\r" + message.text;
    write(header, message.control, text);
  }

 private:
  void open_store() {
    if (opened_) return;
    opened_ = true;
    if (!squish_) {
      if (!is_directory(path_) && !make_directory(path_)) fail("cannot create " + path_);
      auto entries = list_directory(path_);
      if (!entries) fail("cannot list " + path_);
      for (const auto& entry : *entries) {
        uint32_t number = static_cast<uint32_t>(std::strtoul(entry.name.c_str(), nullptr, 10));
        if (number > high_) high_ = number;
      }
      return;
    }
    data_ = File::open(path_ + ".sqd", OpenMode::create);
    index_ = File::open(path_ + ".sqi", OpenMode::create);
    if (!data_.is_open() || !index_.is_open()) fail("cannot open " + path_);
    uint8_t raw[BASE_HEADER_SIZE];
    if (data_.read_at(0, raw, sizeof raw) == static_cast<long>(sizeof raw)) base_ = decode_base_header(raw);
    base_.base_name = path_;
  }

  void write(const MessageHeader& header, const std::string& control, const std::string& text) {
    open_store();
    if (!squish_) {
      std::string file(STORED_HEADER_SIZE, '\0');
      header_to_stored(header, reinterpret_cast<uint8_t*>(file.data()));
      for (size_t i = 0; i < control.size(); ++i) {
        if (control[i] == '\x01' && i > 0) file += '\r';
        file += control[i];
      }
      if (!control.empty()) file += '\r';
      file += text;
      file.push_back('\0');
      std::string name = join_path(path_, std::to_string(++high_) + ".msg");
      File out = File::open(name, OpenMode::create_truncate);
      if (!out.is_open() || out.write(file.data(), file.size()) != static_cast<long>(file.size()))
        fail("cannot write " + name);
      counters.written += file.size();
      return;
    }
    uint32_t control_size = static_cast<uint32_t>(control.size() + 1);
    uint32_t length = static_cast<uint32_t>(MESSAGE_HEADER_SIZE + control_size + text.size());
    std::vector<uint8_t> frame(FRAME_HEADER_SIZE + length);
    uint32_t offset = base_.end_of_data;
    SquishFrameHeader frame_header;
    frame_header.prev_frame = base_.last_frame;
    frame_header.frame_length = frame_header.message_length = length;
    frame_header.control_size = control_size;
    encode_frame_header(frame_header, frame.data());
    encode_message_header(header, frame.data() + FRAME_HEADER_SIZE);
    uint8_t* at = frame.data() + FRAME_HEADER_SIZE + MESSAGE_HEADER_SIZE;
    std::memcpy(at, control.data(), control.size());
    std::memcpy(at + control_size, text.data(), text.size());
    uint8_t entry[INDEX_ENTRY_SIZE];
    encode_index_entry(SquishIndexEntry{offset, base_.next_uid++, squish_hash(header.to_name)}, entry);
    if (data_.write_at(offset, frame.data(), frame.size()) != static_cast<long>(frame.size()) ||
        index_.write_at(uint64_t{base_.message_count} * INDEX_ENTRY_SIZE, entry, sizeof entry) !=
            static_cast<long>(sizeof entry))
      fail("cannot write " + path_);
    if (base_.last_frame != 0) {  // the link of the frame before
      uint8_t link[4];
      put_u32(link, offset);
      data_.write_at(base_.last_frame + frame_offset::next_frame, link, 4);
    }
    if (base_.first_frame == 0) base_.first_frame = offset;
    base_.last_frame = offset;
    base_.end_of_data = offset + static_cast<uint32_t>(frame.size());
    base_.high_number = ++base_.message_count;
    counters.written += frame.size() + sizeof entry;
  }

  void finish() {
    if (list_mode_ && !summary_.empty()) {
      MessageHeader header;
      header.from_name = "TAVO/2 1.20";
      header.to_name = "Sysop Name";
      header.subject = "Your mail!";
      header.attributes = ATTR_PRIVATE | ATTR_SENT | ATTR_SCANNED;
      std::string text = "Personal messages found:\r\r" + summary_;
      summary_.clear();
      write(header, "", text);
    }
    if (squish_ && opened_) {
      uint8_t raw[BASE_HEADER_SIZE];
      encode_base_header(base_, raw);
      if (data_.write_at(0, raw, sizeof raw) != static_cast<long>(sizeof raw)) fail("cannot write " + path_);
    }
    opened_ = false;
  }

  bool squish_;
  std::string path_;
  bool list_mode_;
  bool opened_ = false;
  uint32_t high_ = 0;
  File data_, index_;
  SquishBaseHeader base_;
  std::string summary_;
};

// ---- names ----

struct Names {
  std::vector<std::string> names;
  std::vector<uint32_t> hashes;

  bool match(const std::string& to_name) const {
    for (const auto& name : names) {
      if (equal_nocase(name, to_name)) return true;
    }
    return false;
  }
};

// ---- *.MSG areas ----

// The number of a "<digits>.msg" name, or 0.
uint32_t message_number(const std::string& name) {
  size_t digits = 0;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
  if (digits == 0 || digits > 5 || name.size() != digits + 4) return 0;
  if (!equal_nocase(name.substr(digits), ".msg")) return 0;
  return static_cast<uint32_t>(std::strtoul(name.c_str(), nullptr, 10));
}

void scan_msg_area(const ManifestArea& area, const Names& names, PersonalArea& personal) {
  uint32_t lastread = read_u32_file(join_path(area.path, "lastread"));
  auto entries = list_directory(area.path);
  if (!entries) return;
  struct Found {
    uint32_t number;
    uint64_t size;
  };
  std::vector<Found> found;
  uint8_t header[STORED_HEADER_SIZE];
  for (const auto& entry : *entries) {
    if (entry.type != EntryType::regular || entry.size < STORED_HEADER_SIZE) continue;
    uint32_t number = message_number(entry.name);
    if (number <= lastread) continue;
    File file = File::open(join_path(area.path, entry.name), OpenMode::read);
    if (!file.is_open() || file.read(header, sizeof header) != static_cast<long>(sizeof header)) continue;
    ++counters.headers;
    if (names.match(get_text(header + stored_offset::to_name, STORED_NAME_SIZE)))
      found.push_back({number, entry.size});
  }
  std::vector<uint8_t> buffer;
  for (const auto& message : found) {
    std::string name = join_path(area.path, std::to_string(message.number) + ".msg");
    File file = File::open(name, OpenMode::read_write);
    if (!file.is_open() || message.size > (1u << 20)) continue;
    buffer.resize(message.size);
    if (file.read(buffer.data(), buffer.size()) != static_cast<long>(buffer.size())) continue;
    uint16_t attributes = get_u16(buffer.data() + stored_offset::attribute);
    if (attributes & ATTR_RECEIVED) continue;
    uint8_t mark[2];
    put_u16(mark, static_cast<uint16_t>(attributes | ATTR_RECEIVED));
    file.write_at(stored_offset::attribute, mark, 2);
    ++counters.personal;
    // The leading control lines go to the control information, as the store splits them.
    Personal copy;
    copy.header = stored_to_header(buffer.data());
    copy.tag = area.tag;
    copy.number = message.number;
    size_t at = STORED_HEADER_SIZE, end = buffer.size();
    while (end > at && buffer[end - 1] == 0) --end;
    while (at < end && buffer[at] == 0x01) {
      size_t line_end = at;
      while (line_end < end && buffer[line_end] != '\r') ++line_end;
      copy.control.append(reinterpret_cast<const char*>(buffer.data() + at), line_end - at);
      at = line_end < end ? line_end + 1 : end;
    }
    copy.text.assign(reinterpret_cast<const char*>(buffer.data() + at), end - at);
    personal.add(copy);
  }
}

// ---- Squish areas ----

void scan_squish_area(const ManifestArea& area, const Names& names, PersonalArea& personal) {
  File index = File::open(area.path + ".sqi", OpenMode::read);
  if (!index.is_open()) return;
  int64_t length = index.size();
  if (length <= 0 || length % INDEX_ENTRY_SIZE != 0) return;
  std::vector<uint8_t> entries(static_cast<size_t>(length));
  if (index.read(entries.data(), entries.size()) != length) return;
  index.close();
  uint32_t lastread = read_u32_file(area.path + ".sql");

  size_t count = entries.size() / INDEX_ENTRY_SIZE, i = 0;
  while (i < count) {
    uint32_t uid = get_u32(entries.data() + i * INDEX_ENTRY_SIZE + index_offset::uid);
    if (uid == 0 || uid > lastread) break;
    ++i;
  }
  std::vector<std::pair<uint32_t, uint32_t>> frames;  // frame offset, message number
  for (uint32_t running = lastread; i < count; ++i) {
    SquishIndexEntry entry = decode_index_entry(entries.data() + i * INDEX_ENTRY_SIZE);
    if (entry.uid == 0 || entry.uid <= running) break;
    running = entry.uid;
    ++counters.index_entries;
    for (uint32_t hash : names.hashes) {
      if (hash == entry.name_hash) {
        frames.emplace_back(entry.frame_offset, static_cast<uint32_t>(i + 1));
        break;
      }
    }
  }
  if (frames.empty()) return;

  File data = File::open(area.path + ".sqd", OpenMode::read_write);
  int64_t data_length = data.size();
  if (!data.is_open() || data_length < 0) return;
  std::vector<uint8_t> buffer;
  for (auto [offset, number] : frames) {
    uint8_t raw[FRAME_HEADER_SIZE];
    if (uint64_t{offset} + sizeof raw > static_cast<uint64_t>(data_length) ||
        data.read_at(offset, raw, sizeof raw) != static_cast<long>(sizeof raw))
      continue;
    SquishFrameHeader frame = decode_frame_header(raw);
    if (frame.frame_id != SQUISH_FRAME_ID) continue;
    uint64_t body = uint64_t{offset} + FRAME_HEADER_SIZE;
    if (frame.message_length < MESSAGE_HEADER_SIZE + frame.control_size ||
        body + frame.message_length > static_cast<uint64_t>(data_length))
      continue;
    buffer.resize(frame.message_length);
    if (data.read_at(body, buffer.data(), buffer.size()) != static_cast<long>(buffer.size())) continue;
    Personal copy;
    copy.header = decode_message_header(buffer.data());
    if ((copy.header.attributes & ATTR_RECEIVED) || !names.match(copy.header.to_name)) continue;
    uint8_t mark[4];
    put_u32(mark, copy.header.attributes | ATTR_RECEIVED);
    data.write_at(body + header_offset::attributes, mark, 4);
    ++counters.personal;
    copy.tag = area.tag;
    copy.number = number;
    const char* control = reinterpret_cast<const char*>(buffer.data() + MESSAGE_HEADER_SIZE);
    copy.control.assign(control, strnlen(control, frame.control_size));
    copy.text.assign(control + frame.control_size,
                     frame.message_length - MESSAGE_HEADER_SIZE - frame.control_size);
    personal.add(copy);
  }
}

std::string read_whole(const std::string& path) {
  File file = File::open(path, OpenMode::read);
  int64_t size = file.size();
  if (!file.is_open() || size < 0) fail("cannot open " + path);
  std::string text(static_cast<size_t>(size), '\0');
  if (file.read(text.data(), text.size()) != size) fail("cannot read " + path);
  return text;
}

int run(int argc, char** argv) {
  bool list_mode = false;
  std::string dir = ".";
  for (int i = 1; i < argc; ++i) {
    std::string key = argv[i];
    if (key == "--mode" && i + 1 < argc) {
      std::string mode = argv[++i];
      if (mode != "copy" && mode != "list") fail("mode is copy or list");
      list_mode = mode == "list";
    } else if (key == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else {
      std::fprintf(stderr, "usage: floor [--dir TREE] [--mode copy|list]\n");
      return 2;
    }
  }
  std::string error;
  auto manifest = parse_manifest(read_whole(join_path(dir, MANIFEST_NAME)), &error);
  if (!manifest) fail(error);
  for (auto& area : manifest->areas) area.path = join_path(dir, area.path);
  manifest->personal_path = join_path(dir, manifest->personal_path);

  Names names;
  names.names = manifest->names;
  for (const auto& name : names.names) names.hashes.push_back(squish_hash(name));
  {
    PersonalArea personal(*manifest, list_mode);
    for (const auto& area : manifest->areas) {
      ++counters.areas;
      if (area.squish) scan_squish_area(area, names, personal);
      else scan_msg_area(area, names, personal);
    }
  }
  std::printf("floor: %llu areas, %llu headers, %llu index entries, %llu personal, %llu bytes written\n",
              static_cast<unsigned long long>(counters.areas),
              static_cast<unsigned long long>(counters.headers),
              static_cast<unsigned long long>(counters.index_entries),
              static_cast<unsigned long long>(counters.personal),
              static_cast<unsigned long long>(counters.written));
  return 0;
}

}  // namespace
}  // namespace tavo::bench

int main(int argc, char** argv) { return tavo::bench::run(argc, argv); }

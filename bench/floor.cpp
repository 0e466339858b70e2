// floor: the I/O that a personal-mail run over a generated tree cannot
// avoid, and nothing else. The benchmark compares the scanner with it.
//
// It knows every file by its exact name (bench.manifest lists the areas),
// so it looks nothing up in other letter cases and lists no directory but
// the *.MSG areas and the personal area, whose message numbers it needs;
// a lastread file that does not exist costs one failed open. Per area:
// - *.MSG: read the first 16-bit word of the lastread file; list the
//   directory once (names and types from the listing itself, no stat);
//   open each message above lastread and read its 190-byte header.
// - Squish: read the .sql (4 bytes); look whether the change marker .sqr
//   is there (a change cut off by a crash leaves it, and the base is then
//   repaired before it is read; none is here); read the .sqi in windows of
//   INDEX_WINDOW bytes; for each entry above lastread whose name hash is a
//   NAME's, read the frame from the .sqd.
// - JAM: read the .jlr in windows for the LastReadMsg of the first NAME
//   that has a record; read the fixed header of the .jhr; read the .jdx
//   in windows from the record of the first message above lastread; read
//   each record's header with its subfields through a window of the .jhr
//   that moves forward with them (JAM_HEADER_WINDOW bytes a read), and
//   take those whose RECEIVERNAME is a NAME; their texts come from the .jdt.
// Each personal message not yet received is read whole and copied (COPY,
// MOVE), or listed (LIST). Then its source is marked received (COPY, LIST)
// or deleted (MOVE), with what a sound program must do for it:
// - a copy into a *.MSG area is written under a temporary name, fsynced,
//   given its number with renameat2(RENAME_NOREPLACE) (the next number if
//   another program took that one meanwhile), and the directory is
//   fsynced: the copy is on the disk under its name before its source is
//   marked or deleted, since a mark that outlasted a crash the copy did
//   not would leave the message copied nowhere and never copied again;
// - a copy into a Squish area: the area is locked (byte 0 of its .sqd) for
//   the whole run; per copy the change marker is set to the frame being
//   written, the frame, the link of the frame before it, the index entry
//   and the base header are written, both files are fsynced, and the
//   marker is cleared;
// - LIST writes its summary messages (SUMMARY_TEXT_LIMIT bytes of list
//   each) as copies, and marks the messages listed only after that;
// - the marks of one Squish area are made under one lock of its .sqd, each
//   after the message's index entry and frame are read again to see it is
//   still the message copied; a *.MSG mark writes the 2-byte attribute word
//   through the descriptor the message was read by (LIST: opened again and
//   checked to be the same file); the marks of one JAM area are made under
//   one lock of byte 0 of its .jhr, each after its index record and its
//   header with subfields are read again (the same header, MSGIDcrc,
//   DateWritten and subfields), by one write of DateReceived up to the
//   attribute word with MSG_READ set; then ModCounter is raised;
// - MOVE: each *.MSG source is renamed aside (RENAME_NOREPLACE), checked
//   (its name's stat against the open descriptor, its header read again)
//   and removed; the deletions of one Squish area are made under one lock
//   with the change marker: the base header is read, each message's index
//   entry and frame header are read again, its neighbours relinked and its
//   frame put on the free chain; the index entries behind the first one
//   deleted move up, in windows; the base header is written, both files
//   are fsynced and the marker is removed; the deletions of one JAM area
//   are made under its lock, each after the second look of a mark, by
//   MSG_DELETED in the attribute word and an index record of all ones;
//   then ActiveMsgs is lowered and ModCounter raised.
// Marks, *.MSG deletions and JAM deletions are not fsynced: one lost to a
// crash leaves a message to copy again, not a message lost; a Squish
// deletion is, since its change marker may go only once the change is on
// disk. Memory stays bounded: indexes are read in windows, and only a
// personal message is read whole.
//
// Runs from the tree's root (or --dir). It is a tool of the benchmarks,
// not of the program: it makes its system calls itself, so that each one
// is the one meant, and checks only what keeps it from writing nonsense.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bench/manifest.h"
#include "bench/store_records.h"
#include "platform/coding.h"
#include "platform/filesystem.h"

namespace tavo::bench {
namespace {

enum class Mode { copy, list, move };

constexpr size_t INDEX_WINDOW = INDEX_ENTRY_SIZE * 87381;  // whole entries, about 1 MiB
constexpr size_t LISTING_BUFFER = 64 * 1024;
constexpr size_t MESSAGE_LIMIT = 1 << 20;           // a bigger message is not copied
constexpr size_t FIRST_FRAME_READ = 8192;           // frame header and most messages in one read
constexpr size_t SUMMARY_TEXT_LIMIT = 15500;        // the list one summary message holds
constexpr const char* COPY_TEMPORARY = "copy.tmp";  // not "*.msg": scans pass it by
constexpr const char* MOVE_ASIDE = ".moving";       // appended to "N.msg"

struct Counters {
  uint64_t areas = 0;
  uint64_t headers = 0;
  uint64_t index_entries = 0;
  uint64_t personal = 0;
  uint64_t written = 0;
  uint64_t fsyncs = 0;
};

Counters counters;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "floor: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

// ---- system calls ----

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

Fd open_at(int dir, const std::string& name, int flags, mode_t mode = 0644) {
  return Fd(::openat(dir, name.c_str(), flags | O_CLOEXEC, mode));
}
Fd open_path(const std::string& path, int flags, mode_t mode = 0644) {
  return open_at(AT_FDCWD, path, flags, mode);
}

// Regular files: a short count only at the end of the file.
long read_at(const Fd& fd, uint64_t offset, void* buffer, size_t size) {
  ssize_t n;
  do n = ::pread(fd.get(), buffer, size, static_cast<off_t>(offset));
  while (n < 0 && errno == EINTR);
  return n;
}

void write_at(const Fd& fd, uint64_t offset, const void* data, size_t size, const std::string& what) {
  if (::pwrite(fd.get(), data, size, static_cast<off_t>(offset)) != static_cast<ssize_t>(size))
    fail("write " + what);
  counters.written += size;
}

void sync(const Fd& fd, const std::string& what) {
  if (::fsync(fd.get()) != 0) fail("fsync " + what);
  ++counters.fsyncs;
}

// The OFD lock on byte 0, as the stores take it.
void lock_byte(const Fd& fd, bool take, const std::string& what) {
  struct flock request {};
  request.l_type = take ? F_WRLCK : F_UNLCK;
  request.l_whence = SEEK_SET;
  request.l_start = 0;
  request.l_len = 1;
  if (::fcntl(fd.get(), F_OFD_SETLK, &request) != 0) fail("lock " + what);
}

struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  bool operator==(const Identity&) const = default;
};

Identity identity_of(const struct stat& info) { return Identity{info.st_dev, info.st_ino, info.st_size}; }

// The names of the regular files in the directory open as `dir`, from the
// listing alone (a name whose type the listing does not give is asked for).
std::vector<std::string> list_files(const Fd& dir) {
  std::vector<std::string> names;
  std::vector<char> buffer(LISTING_BUFFER);
  for (;;) {
    ssize_t n = ::getdents64(dir.get(), buffer.data(), buffer.size());
    if (n < 0) fail("list a directory");
    if (n == 0) return names;
    for (ssize_t at = 0; at < n;) {
      auto* entry = reinterpret_cast<struct dirent64*>(buffer.data() + at);
      at += entry->d_reclen;
      struct stat info {};
      bool regular =
          entry->d_type == DT_REG ||
          (entry->d_type == DT_UNKNOWN &&
           ::fstatat(dir.get(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode));
      if (regular) names.emplace_back(entry->d_name);
    }
  }
}

// The number of a "<digits>.msg" name (any letter case), or 0.
uint32_t message_number(const std::string& name) {
  size_t digits = 0;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
  if (digits == 0 || digits > 9 || name.size() != digits + 4) return 0;
  if (!equal_nocase(name.substr(digits), ".msg")) return 0;
  return static_cast<uint32_t>(std::strtoul(name.c_str(), nullptr, 10));
}

// ---- what is copied ----

struct Names {
  std::vector<std::string> names;
  std::vector<uint32_t> hashes;

  bool match(const std::string& to_name) const {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& name) { return equal_nocase(name, to_name); });
  }
  bool hash_match(uint32_t hash) const {
    return std::find(hashes.begin(), hashes.end(), hash) != hashes.end();
  }
};

// One personal message as its copy needs it.
struct Personal {
  MessageHeader header;
  std::string control;  // "\x01LINE\x01LINE", no terminator
  std::string text;     // the text proper
  std::string tag;
  uint32_t number = 0;
};

// A personal JAM message as the scan read it.
struct JamCandidate {
  uint32_t slot = 0;
  uint32_t offset = 0;             // of its header in the .jhr
  JamMessageHeader header;
  std::vector<uint8_t> subfields;  // as read
};

// A message listed in LIST mode, marked once the summary is written.
struct Hit {
  size_t area = 0;  // in the manifest
  uint32_t number = 0;
  uint32_t position = 0;  // Squish: of the index entry
  uint32_t frame = 0;     // Squish: the frame's offset
  uint32_t uid = 0;       // Squish
  Identity identity{};    // *.MSG: the file read
  std::string from_name, subject;
  JamCandidate jam;       // JAM
};

// ---- the personal area ----

class PersonalArea {
 public:
  PersonalArea(const Manifest& manifest, Mode mode)
      : squish_(manifest.personal_format == "squish"),
        path_(manifest.personal_path),
        note_(mode == Mode::move ? "--> Note: Moved from " : "--> Note: Copied from ") {
    if (!squish_ && manifest.personal_format != "msg")
      fail("personal area format " + manifest.personal_format);
  }
  ~PersonalArea() { finish(); }

  void copy(const Personal& message) {
    MessageHeader header = message.header;
    header.attributes = ATTR_PRIVATE | ATTR_SENT | ATTR_SCANNED;
    header.reply_to = 0;
    header.replies = {};
    std::string text = note_ + message.tag + " by TAVO/2 1.20\r\r" + message.text;
    write(header, message.control, text);
  }

  void summary(const std::string& list) {
    MessageHeader header;
    header.from_name = "TAVO";
    header.to_name = "Sysop Name";
    header.subject = "Your mail!";
    header.attributes = ATTR_PRIVATE | ATTR_SENT | ATTR_SCANNED;
    write(header, "", "You have the following personal messages:\r" + list + "\r\r--- TAVO/2 1.20\r");
  }

 private:
  void open_store() {
    if (opened_) return;
    opened_ = true;
    if (squish_) {
      open_squish();
      return;
    }
    if (::mkdir(path_.c_str(), 0755) != 0 && errno != EEXIST) fail("mkdir " + path_);
    directory_ = open_path(path_, O_RDONLY | O_DIRECTORY);
    if (!directory_.ok()) fail("open " + path_);
    for (const std::string& name : list_files(directory_)) {
      if (name == COPY_TEMPORARY) ::unlinkat(directory_.get(), name.c_str(), 0);  // left by a crash
      high_ = std::max(high_, message_number(name));
    }
  }

  void open_squish() {
    data_ = open_path(path_ + ".sqd", O_RDWR | O_CREAT);
    index_ = open_path(path_ + ".sqi", O_RDWR | O_CREAT);
    if (!data_.ok() || !index_.ok()) fail("open " + path_);
    lock_byte(data_, true, path_);
    uint8_t raw[BASE_HEADER_SIZE];
    if (read_at(data_, 0, raw, sizeof raw) == static_cast<long>(sizeof raw)) base_ = decode_base_header(raw);
    base_.base_name = path_;
    marker_ = open_path(path_ + ".sqr", O_RDWR | O_CREAT);
    if (!marker_.ok()) fail("open " + path_ + ".sqr");
  }

  void write(const MessageHeader& header, const std::string& control, const std::string& text) {
    open_store();
    if (squish_)
      write_squish(header, control, text);
    else
      write_msg(header, control, text);
  }

  void write_msg(const MessageHeader& header, const std::string& control, const std::string& text) {
    std::string file(STORED_HEADER_SIZE, '\0');
    header_to_stored(header, reinterpret_cast<uint8_t*>(file.data()));
    for (size_t i = 0; i < control.size(); ++i) {
      if (control[i] == '\x01' && i > 0) file += '\r';
      file += control[i];
    }
    if (!control.empty()) file += '\r';
    file += text;
    if (file.back() != '\0') file.push_back('\0');
    Fd out = open_at(directory_.get(), COPY_TEMPORARY, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
    if (!out.ok() || ::write(out.get(), file.data(), file.size()) != static_cast<ssize_t>(file.size()))
      fail("write a copy into " + path_);
    counters.written += file.size();
    sync(out, path_);
    for (;;) {
      const int dir = directory_.get();
      std::string name = std::to_string(++high_) + ".msg";
      if (::renameat2(dir, COPY_TEMPORARY, dir, name.c_str(), RENAME_NOREPLACE) == 0) break;
      if (errno != EEXIST) fail("rename a copy in " + path_);
    }
    sync(directory_, path_);
  }

  void write_squish(const MessageHeader& header, const std::string& control, const std::string& text) {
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
    uint8_t mark[4];
    put_u32(mark, offset);
    write_at(marker_, 0, mark, sizeof mark, path_);
    write_at(data_, offset, frame.data(), frame.size(), path_);
    if (base_.last_frame != 0)
      write_at(data_, base_.last_frame + frame_offset::next_frame, mark, sizeof mark, path_);
    uint8_t entry[INDEX_ENTRY_SIZE];
    encode_index_entry(SquishIndexEntry{offset, base_.next_uid++, squish_hash(header.to_name)}, entry);
    write_at(index_, uint64_t{base_.message_count} * INDEX_ENTRY_SIZE, entry, sizeof entry, path_);
    if (base_.first_frame == 0) base_.first_frame = offset;
    base_.last_frame = offset;
    base_.end_of_data = offset + static_cast<uint32_t>(frame.size());
    base_.high_number = ++base_.message_count;
    uint8_t raw[BASE_HEADER_SIZE];
    encode_base_header(base_, raw);
    write_at(data_, 0, raw, sizeof raw, path_);
    sync(data_, path_);
    sync(index_, path_);
    put_u32(mark, 0);
    write_at(marker_, 0, mark, sizeof mark, path_);
  }

  void finish() {
    if (squish_ && opened_) {
      ::unlink((path_ + ".sqr").c_str());
      lock_byte(data_, false, path_);
    }
    opened_ = false;
  }

  bool squish_;
  std::string path_;
  std::string note_;
  bool opened_ = false;
  Fd directory_;  // *.MSG
  uint32_t high_ = 0;
  Fd data_, index_, marker_;  // Squish
  SquishBaseHeader base_;
};

// ---- one run ----

struct Run {
  Mode mode = Mode::copy;
  Names names;
  const Manifest* manifest = nullptr;
  PersonalArea* personal = nullptr;
  std::vector<Hit> hits;  // LIST
};

// The leading control lines of a stored *.MSG text go to the control
// information, as the store splits them.
void split_stored_text(const uint8_t* text, size_t size, Personal& copy) {
  size_t at = 0, end = size;
  while (end > at && text[end - 1] == 0) --end;
  while (at < end && text[at] == 0x01) {
    size_t line_end = at;
    while (line_end < end && text[line_end] != '\r') ++line_end;
    copy.control.append(reinterpret_cast<const char*>(text + at), line_end - at);
    at = line_end < end ? line_end + 1 : end;
  }
  copy.text.assign(reinterpret_cast<const char*>(text + at), end - at);
}

// ---- *.MSG areas ----

// The first 16-bit word of the lastread file (the sysop's), or 0.
uint32_t read_msg_lastread(const Fd& dir) {
  Fd file = open_at(dir.get(), "lastread", O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  uint8_t bytes[2];
  if (!file.ok() || ::read(file.get(), bytes, sizeof bytes) != static_cast<ssize_t>(sizeof bytes)) return 0;
  return get_u16(bytes);
}

// A personal *.MSG message open for its copy, mark or deletion.
struct MsgSource {
  uint32_t number = 0;
  Fd file;
  Identity identity;
  std::vector<uint8_t> bytes;  // the whole file as read
};

constexpr int MESSAGE_OPEN = O_NOFOLLOW | O_NONBLOCK;

// Opens message `number` for writing and reads it whole; false when it is
// no longer there, too big, or already received.
bool read_msg_source(const Fd& dir, MsgSource& source) {
  source.file = open_at(dir.get(), std::to_string(source.number) + ".msg", O_RDWR | MESSAGE_OPEN);
  struct stat info {};
  if (!source.file.ok() || ::fstat(source.file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<size_t>(info.st_size) > MESSAGE_LIMIT ||
      static_cast<size_t>(info.st_size) < STORED_HEADER_SIZE)
    return false;
  source.identity = identity_of(info);
  source.bytes.resize(static_cast<size_t>(info.st_size));
  if (read_at(source.file, 0, source.bytes.data(), source.bytes.size()) != info.st_size) return false;
  return !(get_u16(source.bytes.data() + stored_offset::attribute) & ATTR_RECEIVED);
}

void mark_msg(const Fd& file, const uint8_t* header) {
  uint8_t mark[2];
  put_u16(mark, static_cast<uint16_t>(get_u16(header + stored_offset::attribute) | ATTR_RECEIVED));
  write_at(file, stored_offset::attribute, mark, sizeof mark, "a message");
}

// Moves the message aside, checks it is the one copied and removes it.
void delete_msg(const Fd& dir, const MsgSource& source) {
  const std::string name = std::to_string(source.number) + ".msg", aside = name + MOVE_ASIDE;
  if (::renameat2(dir.get(), name.c_str(), dir.get(), aside.c_str(), RENAME_NOREPLACE) != 0) return;
  struct stat info {};
  uint8_t header[STORED_HEADER_SIZE];
  bool same = ::fstatat(dir.get(), aside.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
              identity_of(info) == source.identity &&
              read_at(source.file, 0, header, sizeof header) == static_cast<long>(sizeof header) &&
              std::memcmp(header, source.bytes.data(), sizeof header) == 0;
  if (same)
    ::unlinkat(dir.get(), aside.c_str(), 0);
  else
    ::renameat2(dir.get(), aside.c_str(), dir.get(), name.c_str(), RENAME_NOREPLACE);
}

// The numbers above lastread whose header is addressed to a NAME.
std::vector<uint32_t> scan_msg_headers(const Fd& dir, const Names& names, uint32_t lastread,
                                       std::vector<Hit>* hits, size_t area_index) {
  std::vector<uint32_t> found;
  uint8_t header[STORED_HEADER_SIZE];
  MessageHeader decoded;
  for (const std::string& name : list_files(dir)) {
    uint32_t number = message_number(name);
    if (number <= lastread) continue;
    Fd file = open_at(dir.get(), name, O_RDONLY | MESSAGE_OPEN);
    if (!file.ok() || ::read(file.get(), header, sizeof header) != static_cast<ssize_t>(sizeof header))
      continue;
    ++counters.headers;
    if (!names.match(get_text(header + stored_offset::to_name, STORED_NAME_SIZE))) continue;
    if (hits == nullptr) {
      found.push_back(number);
      continue;
    }
    struct stat info {};
    if (get_u16(header + stored_offset::attribute) & ATTR_RECEIVED || ::fstat(file.get(), &info) != 0)
      continue;
    ++counters.personal;
    stored_to_header(header, decoded);
    hits->push_back(Hit{.area = area_index,
                        .number = number,
                        .identity = identity_of(info),
                        .from_name = decoded.from_name,
                        .subject = decoded.subject,
                        .jam = {}});
  }
  return found;
}

void scan_msg_area(size_t area_index, Run& run) {
  const ManifestArea& area = run.manifest->areas[area_index];
  Fd dir = open_path(area.path, O_RDONLY | O_DIRECTORY);
  if (!dir.ok()) return;
  uint32_t lastread = read_msg_lastread(dir);
  std::vector<uint32_t> found =
      scan_msg_headers(dir, run.names, lastread, run.mode == Mode::list ? &run.hits : nullptr, area_index);
  std::vector<MsgSource> moved;
  for (uint32_t number : found) {
    MsgSource source;
    source.number = number;
    if (!read_msg_source(dir, source)) continue;
    ++counters.personal;
    Personal copy;
    copy.header = stored_to_header(source.bytes.data());
    copy.tag = area.tag;
    copy.number = number;
    split_stored_text(source.bytes.data() + STORED_HEADER_SIZE, source.bytes.size() - STORED_HEADER_SIZE,
                      copy);
    run.personal->copy(copy);
    if (run.mode == Mode::move)
      moved.push_back(std::move(source));
    else
      mark_msg(source.file, source.bytes.data());
  }
  if (moved.empty()) return;
  for (const MsgSource& source : moved) delete_msg(dir, source);
}

// The marks of LIST for one *.MSG area, each file opened again and checked
// to be the one listed.
void mark_msg_hits(const ManifestArea& area, const std::vector<const Hit*>& hits) {
  Fd dir = open_path(area.path, O_RDONLY | O_DIRECTORY);
  if (!dir.ok()) return;
  for (const Hit* hit : hits) {
    Fd file = open_at(dir.get(), std::to_string(hit->number) + ".msg", O_RDWR | MESSAGE_OPEN);
    struct stat info {};
    uint8_t header[STORED_HEADER_SIZE];
    if (!file.ok() || ::fstat(file.get(), &info) != 0 || identity_of(info) != hit->identity ||
        read_at(file, 0, header, sizeof header) != static_cast<long>(sizeof header))
      continue;
    mark_msg(file, header);
  }
}

// ---- Squish areas ----

// A candidate of the index scan.
struct Candidate {
  uint32_t position = 0;  // of its index entry
  uint32_t frame = 0;
  uint32_t uid = 0;
};

uint32_t read_squish_lastread(const std::string& base) {
  Fd file = open_path(base + ".sql", O_RDONLY | O_NONBLOCK);
  uint8_t bytes[4];
  if (!file.ok() || ::read(file.get(), bytes, sizeof bytes) != static_cast<ssize_t>(sizeof bytes)) return 0;
  return get_u32(bytes);
}

// Reads the index in windows: the entries above lastread that carry a
// NAME's hash (an entry already marked received carries another).
std::vector<Candidate> scan_index(const std::string& base, const Names& names, uint32_t lastread) {
  std::vector<Candidate> found;
  Fd index = open_path(base + ".sqi", O_RDONLY | O_NONBLOCK);
  if (!index.ok()) return found;
  static std::vector<uint8_t> window(INDEX_WINDOW);
  uint64_t offset = 0;
  for (;;) {
    long n = read_at(index, offset, window.data(), window.size());
    if (n <= 0) break;
    for (long at = 0; at + static_cast<long>(INDEX_ENTRY_SIZE) <= n; at += INDEX_ENTRY_SIZE) {
      SquishIndexEntry entry = decode_index_entry(window.data() + at);
      if (entry.uid == 0 || entry.uid <= lastread) continue;
      ++counters.index_entries;
      if (names.hash_match(entry.name_hash))
        found.push_back(
            {static_cast<uint32_t>((offset + at) / INDEX_ENTRY_SIZE), entry.frame_offset, entry.uid});
    }
    if (static_cast<size_t>(n) < window.size()) break;
    offset += static_cast<uint64_t>(n);
  }
  return found;
}

// Reads the frame header and message at `offset` (the whole message when
// `whole`, else its header); false for anything but a message frame.
bool read_frame(const Fd& data, uint32_t offset, bool whole, SquishFrameHeader& frame,
                std::vector<uint8_t>& message) {
  std::vector<uint8_t> first(FRAME_HEADER_SIZE + (whole ? FIRST_FRAME_READ : MESSAGE_HEADER_SIZE));
  long n = read_at(data, offset, first.data(), first.size());
  if (n < static_cast<long>(FRAME_HEADER_SIZE + MESSAGE_HEADER_SIZE)) return false;
  frame = decode_frame_header(first.data());
  if (frame.frame_id != SQUISH_FRAME_ID || frame.frame_type != FRAME_MESSAGE ||
      frame.message_length < MESSAGE_HEADER_SIZE + frame.control_size || frame.message_length > MESSAGE_LIMIT)
    return false;
  size_t wanted = whole ? frame.message_length : MESSAGE_HEADER_SIZE;
  size_t have = std::min(wanted, static_cast<size_t>(n) - FRAME_HEADER_SIZE);
  message.assign(first.begin() + FRAME_HEADER_SIZE, first.begin() + FRAME_HEADER_SIZE + have);
  if (have == wanted) return true;
  message.resize(wanted);
  size_t rest = wanted - have;
  return read_at(data, uint64_t{offset} + FRAME_HEADER_SIZE + have, message.data() + have, rest) ==
         static_cast<long>(rest);
}

// Still the message copied: its index entry in place (read into `entry`)
// and its frame a message (its frame header and message header read).
bool still_there(const Fd& data, const Fd& index, const Candidate& message, SquishIndexEntry& entry,
                 SquishFrameHeader& frame, std::vector<uint8_t>& header) {
  uint8_t raw[INDEX_ENTRY_SIZE];
  if (read_at(index, uint64_t{message.position} * INDEX_ENTRY_SIZE, raw, sizeof raw) !=
      static_cast<long>(sizeof raw))
    return false;
  entry = decode_index_entry(raw);
  return entry.uid == message.uid && entry.frame_offset == message.frame &&
         read_frame(data, message.frame, false, frame, header);
}

// The marks of one area, under one lock.
void mark_squish(const std::string& base, const std::vector<Candidate>& messages) {
  Fd data = open_path(base + ".sqd", O_RDWR | O_NONBLOCK);
  Fd index = open_path(base + ".sqi", O_RDWR | O_NONBLOCK);
  if (!data.ok() || !index.ok()) return;
  lock_byte(data, true, base);
  SquishIndexEntry entry;
  SquishFrameHeader frame;
  std::vector<uint8_t> header;
  for (const Candidate& message : messages) {
    if (!still_there(data, index, message, entry, frame, header)) continue;
    uint8_t bytes[4];
    put_u32(bytes, get_u32(header.data() + header_offset::attributes) | ATTR_RECEIVED);
    write_at(data, uint64_t{message.frame} + FRAME_HEADER_SIZE + header_offset::attributes, bytes, 4, base);
    put_u32(bytes, entry.name_hash | INDEX_RECEIVED_BIT);
    write_at(index, uint64_t{message.position} * INDEX_ENTRY_SIZE + index_offset::name_hash, bytes, 4, base);
  }
  lock_byte(data, false, base);
}

void set_link(const Fd& data, uint32_t frame, size_t field, uint32_t value, const std::string& base) {
  uint8_t bytes[4];
  put_u32(bytes, value);
  write_at(data, uint64_t{frame} + field, bytes, sizeof bytes, base);
}

// Takes one message out of the chain and puts its frame on the free chain.
bool unlink_frame(const Fd& data, const Fd& index, const Candidate& message, SquishBaseHeader& base_header,
                  const std::string& base) {
  SquishIndexEntry entry;
  SquishFrameHeader frame;
  std::vector<uint8_t> header;
  if (!still_there(data, index, message, entry, frame, header)) return false;
  if (frame.prev_frame != 0)
    set_link(data, frame.prev_frame, frame_offset::next_frame, frame.next_frame, base);
  else
    base_header.first_frame = frame.next_frame;
  if (frame.next_frame != 0)
    set_link(data, frame.next_frame, frame_offset::prev_frame, frame.prev_frame, base);
  else
    base_header.last_frame = frame.prev_frame;
  frame.prev_frame = base_header.last_free_frame;
  frame.next_frame = 0;
  frame.frame_type = FRAME_FREE;
  if (base_header.last_free_frame != 0)
    set_link(data, base_header.last_free_frame, frame_offset::next_frame, message.frame, base);
  else
    base_header.first_free_frame = message.frame;
  base_header.last_free_frame = message.frame;
  uint8_t raw[FRAME_HEADER_SIZE];
  encode_frame_header(frame, raw);
  write_at(data, message.frame, raw, sizeof raw, base);
  --base_header.message_count;
  --base_header.high_number;
  return true;
}

// Moves the index entries behind the first deleted one up over the
// deleted ones, in windows; the freed places at the end become zero.
void close_index_gaps(const Fd& index, const std::vector<uint32_t>& deleted, const std::string& base) {
  static std::vector<uint8_t> window(INDEX_WINDOW);
  uint64_t read_from = uint64_t{deleted.front()} * INDEX_ENTRY_SIZE, write_to = read_from;
  size_t next_deleted = 0;
  for (;;) {
    long n = read_at(index, read_from, window.data(), window.size());
    if (n <= 0) break;
    size_t kept = 0;
    for (long at = 0; at + static_cast<long>(INDEX_ENTRY_SIZE) <= n; at += INDEX_ENTRY_SIZE) {
      uint64_t position = (read_from + at) / INDEX_ENTRY_SIZE;
      if (next_deleted < deleted.size() && position == deleted[next_deleted]) {
        ++next_deleted;
        continue;
      }
      std::memmove(window.data() + kept, window.data() + at, INDEX_ENTRY_SIZE);
      kept += INDEX_ENTRY_SIZE;
    }
    if (kept > 0) write_at(index, write_to, window.data(), kept, base);
    write_to += kept;
    read_from += static_cast<uint64_t>(n);
    if (static_cast<size_t>(n) < window.size()) break;
  }
  std::vector<uint8_t> zeros(read_from - write_to, 0);
  if (!zeros.empty()) write_at(index, write_to, zeros.data(), zeros.size(), base);
}

// The deletions of one area (ascending index positions), under one lock
// and the change marker.
void delete_squish(const std::string& base, const std::vector<Candidate>& messages) {
  Fd data = open_path(base + ".sqd", O_RDWR | O_NONBLOCK);
  Fd index = open_path(base + ".sqi", O_RDWR | O_NONBLOCK);
  if (!data.ok() || !index.ok()) return;
  lock_byte(data, true, base);
  Fd marker = open_path(base + ".sqr", O_WRONLY | O_CREAT);  // there until the change is on disk
  uint8_t raw[BASE_HEADER_SIZE];
  if (read_at(data, 0, raw, sizeof raw) != static_cast<long>(sizeof raw)) fail("read " + base);
  SquishBaseHeader header = decode_base_header(raw);
  std::vector<uint32_t> deleted;
  for (const Candidate& message : messages) {
    if (unlink_frame(data, index, message, header, base)) deleted.push_back(message.position);
  }
  if (!deleted.empty()) close_index_gaps(index, deleted, base);
  encode_base_header(header, raw);
  write_at(data, 0, raw, sizeof raw, base);
  sync(data, base);
  sync(index, base);
  ::unlink((base + ".sqr").c_str());
  lock_byte(data, false, base);
}

void scan_squish_area(size_t area_index, Run& run) {
  const ManifestArea& area = run.manifest->areas[area_index];
  uint32_t lastread = read_squish_lastread(area.path);
  struct stat marker {};
  if (::stat((area.path + ".sqr").c_str(), &marker) == 0) fail(area.path + ".sqr: a change cut off, to repair");
  std::vector<Candidate> candidates = scan_index(area.path, run.names, lastread);
  if (candidates.empty()) return;
  Fd data = open_path(area.path + ".sqd", O_RDONLY | O_NONBLOCK);
  if (!data.ok()) return;
  std::vector<Candidate> copied;
  SquishFrameHeader frame;
  std::vector<uint8_t> message;
  for (const Candidate& candidate : candidates) {
    if (!read_frame(data, candidate.frame, run.mode != Mode::list, frame, message)) continue;
    MessageHeader header = decode_message_header(message.data());
    if ((header.attributes & ATTR_RECEIVED) || !run.names.match(header.to_name)) continue;
    ++counters.personal;
    if (run.mode == Mode::list) {
      run.hits.push_back(Hit{.area = area_index,
                             .number = candidate.position + 1,
                             .position = candidate.position,
                             .frame = candidate.frame,
                             .uid = candidate.uid,
                             .from_name = header.from_name,
                             .subject = header.subject,
                             .jam = {}});
      continue;
    }
    Personal copy;
    copy.header = header;
    copy.tag = area.tag;
    copy.number = candidate.position + 1;
    const char* control = reinterpret_cast<const char*>(message.data() + MESSAGE_HEADER_SIZE);
    copy.control.assign(control, strnlen(control, frame.control_size));
    copy.text.assign(control + frame.control_size,
                     frame.message_length - MESSAGE_HEADER_SIZE - frame.control_size);
    run.personal->copy(copy);
    copied.push_back(candidate);
  }
  if (copied.empty()) return;
  if (run.mode == Mode::copy) {
    mark_squish(area.path, copied);
    return;
  }
  delete_squish(area.path, copied);
}

// The marks of LIST for one Squish area.
void mark_squish_hits(const ManifestArea& area, const std::vector<const Hit*>& hits) {
  std::vector<Candidate> messages;
  for (const Hit* hit : hits) messages.push_back({hit->position, hit->frame, hit->uid});
  mark_squish(area.path, messages);
}

// ---- JAM areas ----

constexpr size_t JAM_INDEX_WINDOW = 8192;        // records a read
constexpr size_t JAM_LASTREAD_WINDOW = 4096;     // records a read
constexpr size_t JAM_HEADER_WINDOW = 64 * 1024;  // bytes of the .jhr a read
constexpr uint32_t JAM_SUBFIELD_LIMIT = 1 << 20; // a header claiming more is damaged

// The LastReadMsg of the record of the first NAME that has one.
bool read_jam_lastread(const std::string& base, const Names& names, uint32_t& lastread) {
  Fd file = open_path(base + ".jlr", O_RDONLY | O_NONBLOCK);
  if (!file.ok()) return false;
  std::vector<uint32_t> crcs;
  for (const std::string& name : names.names) crcs.push_back(jam_crc(name));
  size_t best = crcs.size();
  std::vector<uint8_t> records(JAM_LASTREAD_WINDOW * JAM_LASTREAD_RECORD_SIZE);
  for (uint64_t at = 0;;) {
    long n = read_at(file, at, records.data(), records.size());
    if (n <= 0) break;
    for (long i = 0; i + static_cast<long>(JAM_LASTREAD_RECORD_SIZE) <= n; i += JAM_LASTREAD_RECORD_SIZE) {
      JamLastreadRecord record = decode_lastread_record(records.data() + i);
      size_t rank = static_cast<size_t>(std::find(crcs.begin(), crcs.end(), record.user_crc) - crcs.begin());
      if (rank < best) {
        best = rank;
        lastread = record.last_read_msg;
      }
    }
    if (static_cast<size_t>(n) < records.size()) break;
    at += static_cast<uint64_t>(n);
  }
  return best < crcs.size();
}

// The .jhr read forward in windows: the bytes asked for come from the last
// read when it holds them, else from a new read that starts at them.
class HeaderWindow {
 public:
  explicit HeaderWindow(const Fd& file) : file_(file), bytes_(JAM_HEADER_WINDOW) {}

  // `count` bytes at `offset`, or nullptr where the file ends before them.
  const uint8_t* bytes(uint64_t offset, size_t count) {
    if (offset >= at_ && offset + count <= at_ + held_) return bytes_.data() + (offset - at_);
    if (count > bytes_.size()) bytes_.resize(count);
    long n = read_at(file_, offset, bytes_.data(), std::max(count, JAM_HEADER_WINDOW));
    at_ = offset;
    held_ = n < 0 ? 0 : static_cast<size_t>(n);
    return count <= held_ ? bytes_.data() : nullptr;
  }

 private:
  const Fd& file_;
  std::vector<uint8_t> bytes_;
  uint64_t at_ = 0;
  size_t held_ = 0;
};

// The header of index record `record` when it is a live message addressed
// to a NAME (not deleted, its RECEIVERNAME a NAME's).
bool personal_header(HeaderWindow& window, const JamIndexRecord& record, const Names& names,
                     JamCandidate& candidate) {
  if (record.empty()) return false;
  const uint8_t* fixed = window.bytes(record.header_offset, JAM_MESSAGE_HEADER_SIZE);
  JamMessageHeader header;
  if (fixed == nullptr || !decode_message_header(fixed, header) || (header.attribute & jam_attr::DELETED) ||
      header.subfield_len > JAM_SUBFIELD_LIMIT)
    return false;
  ++counters.headers;
  const uint8_t* subfields = window.bytes(uint64_t{record.header_offset} + JAM_MESSAGE_HEADER_SIZE, header.subfield_len);
  if (subfields == nullptr) return false;
  bool addressed = false;
  walk_subfields(subfields, header.subfield_len, [&](uint16_t id, std::string_view data) {
    if (id == jam_subfield::RECEIVERNAME && names.match(std::string(data))) addressed = true;
  });
  if (!addressed) return false;
  candidate.offset = record.header_offset;
  candidate.header = header;
  candidate.subfields.assign(subfields, subfields + header.subfield_len);
  return true;
}

// The records from `slot` on whose messages are addressed to a NAME.
std::vector<JamCandidate> scan_jam_index(const Fd& index, HeaderWindow& window, const Names& names,
                                         uint64_t slot) {
  std::vector<JamCandidate> found;
  std::vector<uint8_t> records(JAM_INDEX_WINDOW * JAM_INDEX_RECORD_SIZE);
  for (;;) {
    long n = read_at(index, slot * JAM_INDEX_RECORD_SIZE, records.data(), records.size());
    if (n <= 0) break;
    const size_t count = static_cast<size_t>(n) / JAM_INDEX_RECORD_SIZE;
    for (size_t i = 0; i < count; ++i) {
      ++counters.index_entries;
      JamCandidate candidate;
      if (!personal_header(window, decode_index_record(records.data() + i * JAM_INDEX_RECORD_SIZE), names,
                           candidate))
        continue;
      candidate.slot = static_cast<uint32_t>(slot + i);
      found.push_back(std::move(candidate));
    }
    if (static_cast<size_t>(n) < records.size()) break;
    slot += count;
  }
  return found;
}

// Still the message read: its index record points at the same header, which
// has the MSGIDcrc, DateWritten and subfields that were read and is not
// deleted. `now` becomes the header as it is.
bool jam_still_there(const Fd& headers, const Fd& index, const JamCandidate& message, JamMessageHeader& now) {
  uint8_t raw[JAM_INDEX_RECORD_SIZE];
  if (read_at(index, uint64_t{message.slot} * JAM_INDEX_RECORD_SIZE, raw, sizeof raw) != static_cast<long>(sizeof raw) ||
      decode_index_record(raw).header_offset != message.offset)
    return false;
  std::vector<uint8_t> bytes(JAM_MESSAGE_HEADER_SIZE + message.subfields.size());
  return read_at(headers, message.offset, bytes.data(), bytes.size()) == static_cast<long>(bytes.size()) &&
         decode_message_header(bytes.data(), now) && !(now.attribute & jam_attr::DELETED) &&
         now.msgid_crc == message.header.msgid_crc && now.date_written == message.header.date_written &&
         std::equal(message.subfields.begin(), message.subfields.end(), bytes.begin() + JAM_MESSAGE_HEADER_SIZE);
}

// Raises ModCounter by `changes` and ActiveMsgs by `active`, under the lock.
void count_jam_changes(const Fd& headers, uint32_t changes, int active, const std::string& base) {
  uint8_t counts[8];
  if (read_at(headers, jam_base_offset::mod_counter, counts, sizeof counts) != static_cast<long>(sizeof counts))
    fail("read " + base + ".jhr");
  put_u32(counts, get_u32(counts) + changes);
  put_u32(counts + 4, get_u32(counts + 4) + static_cast<uint32_t>(active));
  write_at(headers, jam_base_offset::mod_counter, counts, sizeof counts, base);
}

// The marks (or with `deleting` the deletions) of one JAM area, under one lock.
void change_jam(const std::string& base, const std::vector<JamCandidate>& messages, bool deleting) {
  Fd headers = open_path(base + ".jhr", O_RDWR | O_NONBLOCK);
  Fd index = open_path(base + ".jdx", deleting ? O_RDWR | O_NONBLOCK : O_RDONLY | O_NONBLOCK);
  if (!headers.ok() || !index.ok()) return;
  lock_byte(headers, true, base);
  uint32_t changed = 0;
  JamMessageHeader now;
  for (const JamCandidate& message : messages) {
    if (!jam_still_there(headers, index, message, now)) continue;
    ++changed;
    if (deleting) {
      uint8_t attribute[4];
      put_u32(attribute, now.attribute | jam_attr::DELETED);
      write_at(headers, uint64_t{message.offset} + jam_header_offset::attribute, attribute, 4, base);
      uint8_t empty[JAM_INDEX_RECORD_SIZE];
      encode_index_record(JamIndexRecord{}, empty);
      write_at(index, uint64_t{message.slot} * JAM_INDEX_RECORD_SIZE, empty, sizeof empty, base);
      continue;
    }
    // DateReceived, DateProcessed, MessageNumber, Attribute: one write.
    uint8_t fields[16];
    put_u32(fields, static_cast<uint32_t>(std::time(nullptr)));
    put_u32(fields + 4, now.date_processed);
    put_u32(fields + 8, now.message_number);
    put_u32(fields + 12, now.attribute | jam_attr::READ);
    write_at(headers, uint64_t{message.offset} + jam_header_offset::date_received, fields, sizeof fields, base);
  }
  if (changed != 0) count_jam_changes(headers, changed, deleting ? -static_cast<int>(changed) : 0, base);
  lock_byte(headers, false, base);
}

void scan_jam_area(size_t area_index, Run& run) {
  const ManifestArea& area = run.manifest->areas[area_index];
  uint32_t lastread = 0;
  const bool has_lastread = read_jam_lastread(area.path, run.names, lastread);
  Fd headers = open_path(area.path + ".jhr", O_RDONLY | O_NONBLOCK);
  if (!headers.ok()) return;
  HeaderWindow window(headers);
  const uint8_t* fixed = window.bytes(0, JAM_BASE_HEADER_SIZE);
  JamBaseHeader base;
  if (fixed == nullptr || !decode_base_header(fixed, base)) return;
  const uint32_t base_number = base.base_msg_num == 0 ? 1 : base.base_msg_num;
  const uint64_t first_new = has_lastread ? uint64_t{lastread} + 1 : 0;
  Fd index = open_path(area.path + ".jdx", O_RDONLY | O_NONBLOCK);
  if (!index.ok()) return;
  std::vector<JamCandidate> candidates =
      scan_jam_index(index, window, run.names, first_new > base_number ? first_new - base_number : 0);
  std::vector<JamCandidate> copied;
  Fd texts;
  for (JamCandidate& candidate : candidates) {
    if (candidate.header.attribute & jam_attr::READ) continue;
    ++counters.personal;
    JamMessageView view;
    view_of_stored(candidate.header, candidate.subfields.data(), candidate.subfields.size(), view);
    if (run.mode == Mode::list) {
      run.hits.push_back(Hit{.area = area_index,
                             .number = base_number + candidate.slot,
                             .from_name = view.header.from_name,
                             .subject = view.header.subject,
                             .jam = std::move(candidate)});
      continue;
    }
    if (!texts.ok()) texts = open_path(area.path + ".jdt", O_RDONLY | O_NONBLOCK);
    Personal copy;
    copy.header = view.header;
    copy.tag = area.tag;
    copy.number = base_number + candidate.slot;
    copy.control = view.control;
    copy.text.resize(std::min<size_t>(candidate.header.text_length, MESSAGE_LIMIT));
    if (read_at(texts, candidate.header.text_offset, copy.text.data(), copy.text.size()) !=
        static_cast<long>(copy.text.size()))
      continue;
    copy.text += view.trailer;
    run.personal->copy(copy);
    copied.push_back(std::move(candidate));
  }
  if (!copied.empty()) change_jam(area.path, copied, run.mode == Mode::move);
}

// The marks of LIST for one JAM area.
void mark_jam_hits(const ManifestArea& area, const std::vector<const Hit*>& hits) {
  std::vector<JamCandidate> messages;
  for (const Hit* hit : hits) messages.push_back(hit->jam);
  change_jam(area.path, messages, false);
}

// ---- the formats ----

struct FormatScan {
  const char* name;  // as in bench.manifest
  // Scans the area, copies (COPY, MOVE) or lists (LIST) its personal
  // messages, and marks or deletes the sources copied.
  void (*scan)(size_t area_index, Run& run);
  // Marks the messages of the area that a summary listed.
  void (*mark_listed)(const ManifestArea& area, const std::vector<const Hit*>& hits);
};

const FormatScan FORMAT_SCANS[] = {
    {.name = "msg", .scan = scan_msg_area, .mark_listed = mark_msg_hits},
    {.name = "jam", .scan = scan_jam_area, .mark_listed = mark_jam_hits},
    {.name = "squish", .scan = scan_squish_area, .mark_listed = mark_squish_hits},
};

const FormatScan& format_of(const ManifestArea& area) {
  for (const FormatScan& row : FORMAT_SCANS) {
    if (area.format == row.name) return row;
  }
  std::fprintf(stderr, "floor: area format %s\n", area.format.c_str());
  std::exit(1);
}

// ---- LIST: the summary, then the marks ----

void write_summaries(Run& run) {
  std::string list, previous;
  for (const Hit& hit : run.hits) {
    const std::string& tag = run.manifest->areas[hit.area].tag;
    if (tag != previous) list += "\rArea: " + tag + "\r\r";
    previous = tag;
    char line[160];
    std::snprintf(line, sizeof line, "#%4.4u From: %.26s (%.40s)\r", hit.number, hit.from_name.c_str(),
                  hit.subject.c_str());
    list += line;
    if (list.size() > SUMMARY_TEXT_LIMIT) {
      run.personal->summary(list);
      list.clear();
      previous.clear();
    }
  }
  if (!list.empty()) run.personal->summary(list);
}

void mark_hits(const Run& run) {
  for (size_t i = 0; i < run.hits.size();) {
    std::vector<const Hit*> hits;
    for (size_t h = i; h < run.hits.size() && run.hits[h].area == run.hits[i].area; ++h)
      hits.push_back(&run.hits[h]);
    const ManifestArea& area = run.manifest->areas[run.hits[i].area];
    format_of(area).mark_listed(area, hits);
    i += hits.size();
  }
}

std::string read_whole(const std::string& path) {
  Fd file = open_path(path, O_RDONLY);
  struct stat info {};
  if (!file.ok() || ::fstat(file.get(), &info) != 0) fail("open " + path);
  std::string text(static_cast<size_t>(info.st_size), '\0');
  if (read_at(file, 0, text.data(), text.size()) != info.st_size) fail("read " + path);
  return text;
}

Mode parse_mode(const std::string& word) {
  if (word == "copy") return Mode::copy;
  if (word == "list") return Mode::list;
  if (word == "move") return Mode::move;
  std::fprintf(stderr, "floor: the mode is copy, list or move\n");
  std::exit(2);
}

int run(int argc, char** argv) {
  Run run;
  std::string dir = ".";
  for (int i = 1; i < argc; ++i) {
    std::string key = argv[i];
    if (key == "--mode" && i + 1 < argc) {
      run.mode = parse_mode(argv[++i]);
    } else if (key == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else {
      std::fprintf(stderr, "usage: floor [--dir TREE] [--mode copy|list|move]\n");
      return 2;
    }
  }
  std::string error;
  auto manifest = parse_manifest(read_whole(join_path(dir, MANIFEST_NAME)), &error);
  if (!manifest) {
    std::fprintf(stderr, "floor: %s\n", error.c_str());
    return 1;
  }
  for (auto& area : manifest->areas) area.path = join_path(dir, area.path);
  manifest->personal_path = join_path(dir, manifest->personal_path);
  run.manifest = &*manifest;
  run.names.names = manifest->names;
  for (const auto& name : run.names.names) run.names.hashes.push_back(squish_hash(name));
  {
    PersonalArea personal(*manifest, run.mode);
    run.personal = &personal;
    for (size_t i = 0; i < manifest->areas.size(); ++i) {
      ++counters.areas;
      format_of(manifest->areas[i]).scan(i, run);
    }
    if (run.mode == Mode::list && !run.hits.empty()) {
      write_summaries(run);
      mark_hits(run);
    }
  }
  std::printf(
      "floor: %llu areas, %llu headers, %llu index entries, %llu personal, %llu bytes written, %llu fsyncs\n",
      static_cast<unsigned long long>(counters.areas), static_cast<unsigned long long>(counters.headers),
      static_cast<unsigned long long>(counters.index_entries),
      static_cast<unsigned long long>(counters.personal), static_cast<unsigned long long>(counters.written),
      static_cast<unsigned long long>(counters.fsyncs));
  return 0;
}

}  // namespace
}  // namespace tavo::bench

int main(int argc, char** argv) { return tavo::bench::run(argc, argv); }

/*
 * Builds message areas in a temporary tree, runs a program over them and reads the results back
 * for tests to compare. Letters go in and come out through the function table of an opened area,
 * while the patch and frame helpers work on raw file bytes. A tree collects a configuration line
 * for each area added, so areas must be added before the configuration is written, and that must
 * happen before a run. Child runs come back as an Outcome, either directly or after a background
 * process has been waited for.
 */
#include "robustness/robustness_fixture.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <gtest/gtest.h>

#include "config/formats.h"
#include "platform/coding.h"
#include "squish/squish_records.h"
#include "support/jam_check.h"
#include "support/squish_check.h"

namespace tavo::test {

namespace {

struct StoreTraits {
  uint16_t type;
  const char* name;
  const char* type_word;  // TAVOTYPE
  const char* flag;       // behind an ECHOAREA line's path
};

// The enum value is the table index, so the rows must stay in the order of Store: Store::jam is 2
// and picks the third row. A new format needs its row at the matching position.
const StoreTraits& traits(Store store) {
  static const StoreTraits table[] = {{AREA_TYPE_MSG, "MSG", "MSG", ""},
                                      {AREA_TYPE_SQUISH, "Squish", "SQUISH", " -$"},
                                      {AREA_TYPE_JAM, "JAM", "JAM", " -J"}};
  return table[static_cast<size_t>(store)];
}

}  // namespace

uint16_t area_type(Store store) { return traits(store).type; }

const char* store_name(Store store) { return traits(store).name; }

void PrintTo(Store store, std::ostream* out) { *out << store_name(store); }

namespace {

MessageHeader header_of(const Letter& letter) {
  MessageHeader header;
  header.attributes = letter.attributes;
  header.from_name = letter.from;
  header.to_name = letter.to;
  header.subject = letter.subject;
  header.origin = {2, 200, 2, 0};
  header.destination = {2, 200, 1, 0};
  header.fts_date = "05 Mar 24  14:02:58";
  return header;
}

// The control length counts the terminating zero, unlike the text length: the default control
// string has 24 characters and is passed as 25. An empty control string is passed as length 0 with
// a null pointer.
bool write_letter(AreaHandle* area, const Letter& letter) {
  MessageHandle* message = area->ops.open_message(area, MSG_OPEN_CREATE, 0);
  if (message == nullptr) return false;
  MessageHeader header = header_of(letter);
  uint32_t control_length = letter.control.empty() ? 0 : letter.control.size() + 1;
  int16_t written = area->ops.write_message(
      message, 0, &header, letter.text.data(), letter.text.size(), letter.text.size(),
      control_length, control_length ? letter.control.c_str() : nullptr);
  // Closed even after a failed write, so the handle is released; a failing close also makes the
  // letter count as not written.
  int16_t closed = area->ops.close_message(message);
  return written == 0 && closed == 0;
}

std::optional<Stored> read_one(AreaHandle* area, uint32_t number) {
  MessageHandle* message = area->ops.open_message(area, MSG_OPEN_READ, number);
  if (message == nullptr) return std::nullopt;
  Stored stored;
  stored.number = number;
  stored.uid = area->ops.number_to_uid(area, number);
  uint32_t text_length = area->ops.text_length(message);
  uint32_t control_length = area->ops.control_length(message);
  // The lengths come from the base, which a test may have damaged. The limit of 1048576 bytes each
  // keeps a wild value from turning into a huge allocation below; such a message counts as
  // unreadable.
  if (text_length > (1u << 20) || control_length > (1u << 20)) {
    area->ops.close_message(message);
    return std::nullopt;
  }
  std::string text(text_length, '\0'), control(control_length, '\0');
  int32_t got = area->ops.read_message(message, &stored.header, 0, text_length, text.data(),
                                       control_length, control.data());
  area->ops.close_message(message);
  if (got < 0) return std::nullopt;
  // A non-negative result is the number of text bytes read, so the buffer shrinks to that. Text
  // and control are then cut at their first zero, which drops the terminator write_letter stored
  // with the control; without a zero, find gives npos and substr keeps everything.
  text.resize(static_cast<size_t>(got));
  stored.text = text.substr(0, text.find('\0'));
  stored.control = control.substr(0, control.find('\0'));
  return stored;
}

}  // namespace

bool add_letters(const std::string& path, Store store, const std::vector<Letter>& letters) {
  AreaHandle* area = open_area(path, AREA_OPEN_CREATE_IF_MISSING, area_type(store));
  if (area == nullptr) return false;
  bool ok = true;
  // write_letter stands left of && so that later letters are still written after one has failed.
  for (const Letter& letter : letters) ok = write_letter(area, letter) && ok;
  // close_area comes first in the expression for the same reason: the area must be closed even
  // when ok is already false.
  return area->ops.close_area(area) == 0 && ok;
}

std::optional<std::vector<Stored>> read_letters(const std::string& path, Store store) {
  AreaHandle* area = open_area(path, AREA_OPEN_EXISTING, area_type(store));
  if (area == nullptr) return std::nullopt;
  std::vector<Stored> messages;
  // Bounded walk: numbers above a few thousand are not made by these tests.
  uint32_t last = area->high_number < 5000 ? area->high_number : 5000;
  for (uint32_t number = 1; number <= last; ++number) {
    // Numbers that cannot be read are skipped, so a position in the result need not match the
    // message number; use Stored::number for that.
    if (auto stored = read_one(area, number)) messages.push_back(std::move(*stored));
  }
  area->ops.close_area(area);
  return messages;
}

long count_messages(const std::string& path, Store store) {
  AreaHandle* area = open_area(path, AREA_OPEN_EXISTING, area_type(store));
  if (area == nullptr) return -1;
  long count = area->message_count;
  area->ops.close_area(area);
  return count;
}

Letter letter_about(const std::string& subject, bool personal, const std::string& text) {
  Letter letter;
  letter.subject = subject;
  letter.text = text;
  // Personal letters keep the default addressee of Letter, which has to match the NAME that
  // write_config puts into the configuration.
  if (!personal) letter.to = "Someone Else";
  return letter;
}

std::vector<std::string> squish_subjects(const std::string& path) {
  std::vector<std::string> subjects;
  // An area that cannot be opened gives an empty list here, just like an area without messages.
  for (const Stored& message : read_letters(path, Store::squish).value_or(std::vector<Stored>{})) {
    subjects.push_back(message.header.subject);
  }
  return subjects;
}

int count_subject(const std::vector<Stored>& messages, const std::string& subject) {
  int count = 0;
  for (const Stored& message : messages) count += message.header.subject == subject;
  return count;
}

// A directory that cannot be opened gives an empty map, and an error during the walk ends it with
// the files found so far. A file whose reading throws keeps an entry with a marker text, so it
// still shows up when two snapshots are compared.
Snapshot snapshot(const std::string& directory) {
  Snapshot files;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(directory, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    std::error_code ignored;
    if (!it->is_regular_file(ignored)) continue;
    std::string relative = std::filesystem::relative(it->path(), directory).string();
    try {
      files[relative] = read_file(it->path().string());
    } catch (const std::exception&) {
      files[relative] = "<unreadable>";
    }
  }
  return files;
}

std::string squish_fault(const std::string& base) { return check_squish_base(base); }

std::string jam_fault(const std::string& base, bool ours) { return check_jam_base(base, ours); }

std::string base_fault(const std::string& path, Store store) {
  if (store == Store::squish) return squish_fault(path);
  if (store == Store::jam) return jam_fault(path);
  return "";
}

void patch_u32(const std::string& path, size_t offset, uint32_t value) {
  std::string bytes = read_file(path);
  // ASSERT_LE needs a function returning void and leaves only this one: the file stays unchanged,
  // but the calling test goes on with a recorded failure.
  ASSERT_LE(offset + 4, bytes.size()) << path;
  put_u32(reinterpret_cast<uint8_t*>(bytes.data()) + offset, value);
  write_file(path, bytes);
}

uint32_t read_u32(const std::string& path, size_t offset) {
  std::string bytes = read_file(path);
  return offset + 4 <= bytes.size() ? get_u32(reinterpret_cast<const uint8_t*>(bytes.data()) + offset) : 0;
}

// Follows the links from the first frame until one is 0. The limit of 16 ends the walk on a chain
// that loops. A link pointing past the end of the file is still listed, then ends the walk because
// read_u32 gives 0 there.
std::vector<uint32_t> frames_of(const std::string& base) {
  std::vector<uint32_t> frames;
  uint32_t at = read_u32(base + ".sqd", base_offset::first_frame);
  while (at != 0 && frames.size() < 16) {
    frames.push_back(at);
    at = read_u32(base + ".sqd", at + frame_offset::next_frame);
  }
  return frames;
}

namespace {
std::string env_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) throw std::runtime_error(std::string(name) + " is not set");
  return value;
}
}  // namespace

std::string vazuz_path() { return env_path("VAZUZ"); }
std::string vazuz_crash_path() { return env_path("VAZUZ_CRASH"); }

Tree::Tree(Store personal) : personal_(personal) {}

std::string Tree::add_area(const std::string& tag, const std::string& relative, Store store,
                           const std::vector<Letter>& letters) {
  std::string area_path = path(relative);
  // The letters are written before the line is recorded, so an area that could not be filled never
  // reaches the configuration.
  if (!add_letters(area_path, store, letters)) throw std::runtime_error("cannot fill " + area_path);
  area_lines_.push_back("ECHOAREA " + tag + " " + area_path + traits(store).flag);
  return area_path;
}

void Tree::write_config(const std::vector<std::string>& extra_lines) const {
  std::string text = "NAME \"John Doe\"\n";
  text += "TAVOAREA " + personal_path() + "\n";
  text += std::string("TAVOTYPE ") + traits(personal_).type_word + "\n";
  for (const std::string& line : area_lines_) text += line + "\n";
  for (const std::string& line : extra_lines) text += line + "\n";
  // The name is fixed here, whereas run() reads the file chosen with use_config().
  write_file(path("TAVO.CFG"), text);
}

Outcome Tree::run(const std::vector<std::pair<std::string, std::string>>& environment,
                  long file_size_limit, const std::string& program) const {
  Launch launch;
  // An empty program name stands for the one in $VAZUZ.
  launch.program = program.empty() ? vazuz_path() : program;
  launch.directory = root();
  launch.args = {"-C" + path(config_)};
  launch.environment = environment;
  launch.file_size_limit = file_size_limit;
  return run_child(launch);
}

// The output file is named after the configuration, so runs over one tree with different
// configurations keep their output apart. Two at once with the same configuration would share one
// file.
BackgroundRun::BackgroundRun(const Tree& tree, const std::string& config)
    : output_path_(tree.path(".output-" + config)) {
  pid_ = start_child(Launch{.program = vazuz_path(), .directory = tree.root(), .args = {"-C" + tree.path(config)}},
                     output_path_);
}

// Waits for a child nobody has collected, so it does not outlive this object or stay behind as a
// zombie. The tree must therefore outlive the run.
BackgroundRun::~BackgroundRun() {
  if (pid_ > 0) finish();
}

Outcome BackgroundRun::finish() {
  Outcome outcome;
  int status = 0;
  // A child that never started, or was already collected, gives a default Outcome.
  if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return outcome;
  // Forgetting the pid keeps a second finish() or the destructor from waiting again for a number
  // the system may have reused.
  pid_ = -1;
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  // Read only after the wait, when the child has ended and its output is complete.
  outcome.output = read_file(output_path_);
  std::filesystem::remove(output_path_);
  return outcome;
}

}  // namespace tavo::test

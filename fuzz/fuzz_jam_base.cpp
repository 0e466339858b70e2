// Fuzz target: a JAM base made of arbitrary bytes. The input is split into
// the index (.jdx), the texts (.jdt) and the lastread records (.jlr), each
// with its length in two bytes first, and the header file (.jhr), the
// rest. The base is scanned for personal mail, opened, every message read,
// the area walked with MSG_NEXT, a message written, one marked and one
// deleted, and the base closed and opened again. After each operation: no
// fault (the sanitizers), the heap within bounds, lengths reported within
// the files, and the files grown by no more than one message.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_store_support.h"
#include "jam/jam_store.h"
#include "msgbase/msgbase.h"

using namespace tavo;

namespace {

constexpr uint32_t MAX_READS = 64;
// The message written into the base.
constexpr char CONTROL[] = "\x01MSGID: 2:200/1 1\x01INTL 2:200/2 2:200/1";
constexpr char TEXT[] = "Hello\rSEEN-BY: 200/1\r";
constexpr uint32_t MAX_TEXT_READ = 1u << 20;

uint64_t file_size(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

struct Sizes {
  uint64_t headers, texts, index;
};

Sizes sizes_of(const std::string& base) {
  return Sizes{file_size(base + ".jhr"), file_size(base + ".jdt"), file_size(base + ".jdx")};
}

void read_message_whole(AreaOps& ops, MessageHandle* message, const Sizes& sizes, const fuzz::MemoryGuard& guard) {
  uint32_t text_length = ops.text_length(message);
  uint32_t control_length = ops.control_length(message);
  // The text comes from the data file, its trailing lines and the control
  // information from the header file.
  if (text_length > sizes.texts + sizes.headers + 4 || control_length > sizes.headers + 1) std::abort();
  text_length = std::min(text_length, MAX_TEXT_READ);
  control_length = std::min(control_length, MAX_TEXT_READ);
  MessageHeader header;
  std::vector<char> text(text_length + 1), control(control_length + 1);
  const int32_t got =
      ops.read_message(message, &header, 0, text_length, text.data(), control_length, control.data());
  if (got > static_cast<int32_t>(text_length)) std::abort();
  guard.check("read_message");
}

void read_all(AreaHandle* area, const Sizes& sizes, const fuzz::MemoryGuard& guard) {
  AreaOps ops = area->ops;
  for (uint32_t n = 0; n <= MAX_READS; ++n) {
    MessageHandle* message = ops.open_message(area, MSG_OPEN_READ, n);
    if (message == nullptr) continue;
    read_message_whole(ops, message, sizes, guard);
    ops.close_message(message);
  }
  fuzz::walk_next(area, MAX_READS, guard);
}

void mark_one(AreaHandle* area, uint32_t number) {
  MessageHandle* message = area->ops.open_message(area, MSG_OPEN_READ_WRITE, number);
  if (message == nullptr) return;
  area->ops.write_attributes(message, ATTR_RECEIVED);
  area->ops.close_message(message);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silence_stdout();
  init_message_base(MsgBaseParams{0, 2, 0});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  std::string index(input.take(input.u16()));
  std::string texts(input.take(input.u16()));
  std::string lastread(input.take(input.u16()));
  const uint32_t victim = input.byte() % 4 + 1;
  std::string headers(input.rest());
  fuzz::MemoryGuard guard(size);

  fuzz::clear_scratch();
  const std::string base = fuzz::scratch_dir() + "/area";
  fuzz::write_bytes(base + ".jhr", headers);
  fuzz::write_bytes(base + ".jdt", texts);
  fuzz::write_bytes(base + ".jdx", index);
  fuzz::write_bytes(base + ".jlr", lastread);

  JamScanOutcome outcome;
  jam_scan_personal(base, {"Sysop", "All"}, true, "", outcome);
  if (outcome.scanned > index.size() / 8) std::abort();
  guard.check("jam_scan_personal");

  AreaHandle* area = jam_open_area(base, AREA_OPEN_EXISTING, AREA_TYPE_JAM);
  if (area == nullptr) return 0;
  const Sizes before = sizes_of(base);
  read_all(area, before, guard);
  fuzz::write_one(area, std::string_view(CONTROL, sizeof CONTROL), TEXT, guard);
  mark_one(area, 1);
  area->ops.kill_message(area, victim);
  area->ops.uid_to_number(area, victim, UID_NEXT);
  area->ops.uid_to_number(area, victim, UID_PREVIOUS);
  area->ops.close_area(area);
  guard.check("close_area");

  // What was written is one message: a header of a few hundred bytes, a
  // short text and one index record (over a record cut short, if any).
  const Sizes after = sizes_of(base);
  if (after.headers > before.headers + 1024 || after.texts > before.texts + 64 || after.index > before.index + 8) {
    std::fprintf(stderr, "files grew from %llu/%llu/%llu to %llu/%llu/%llu bytes\n",
                 static_cast<unsigned long long>(before.headers), static_cast<unsigned long long>(before.texts),
                 static_cast<unsigned long long>(before.index), static_cast<unsigned long long>(after.headers),
                 static_cast<unsigned long long>(after.texts), static_cast<unsigned long long>(after.index));
    std::abort();
  }

  area = jam_open_area(base, AREA_OPEN_EXISTING, AREA_TYPE_JAM);
  if (area == nullptr) return 0;
  read_all(area, after, guard);
  area->ops.close_area(area);
  guard.check("second open");
  return 0;
}

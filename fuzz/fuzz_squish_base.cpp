// Fuzz target: a Squish base made of arbitrary bytes. The input is split
// into the index file (.sqi, its length in the first two bytes) and the
// data file (.sqd). The base is opened, every message read, the area
// walked with MSG_NEXT, a message written, one deleted and the base closed
// and opened again. After each operation: no fault (the sanitizers), the
// heap within bounds, sizes reported within the files, and the data file
// grown by no more than one frame beyond where its header says it ends.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/formats.h"
#include "fuzz_store_support.h"
#include "msgbase/msgbase.h"
#include "platform/coding.h"

using namespace tavo;

namespace {

constexpr uint32_t MAX_READS = 64;
// The message written into the base.
constexpr char CONTROL[] = "\x01MSGID: 2:200/1 1";
constexpr char TEXT[] = "Hello\r";
constexpr uint32_t MAX_TEXT_READ = 1u << 20;

const uint8_t* data_of(const std::string& bytes) {
  return reinterpret_cast<const uint8_t*>(bytes.data());
}

uint64_t file_size(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

void read_message_whole(AreaOps& ops, MessageHandle* message, uint64_t data_size,
                        const fuzz::MemoryGuard& guard) {
  uint32_t text_length = ops.text_length(message);
  uint32_t control_length = ops.control_length(message);
  if (text_length > data_size || control_length > data_size + 1) std::abort();
  // A frame far out in a sparse data file may hold a text of gigabytes;
  // the first megabyte of it will do.
  text_length = std::min(text_length, MAX_TEXT_READ);
  control_length = std::min(control_length, MAX_TEXT_READ);
  MessageHeader header;
  std::vector<char> text(text_length + 1), control(control_length + 1);
  int32_t got = ops.read_message(message, &header, 0, text_length, text.data(), control_length,
                                 control.data());
  if (got > static_cast<int32_t>(text_length)) std::abort();
  guard.check("read_message");
}

void read_all(AreaHandle* area, uint64_t data_size, const fuzz::MemoryGuard& guard) {
  AreaOps ops = area->ops;
  uint32_t last = area->high_number < MAX_READS ? area->high_number : MAX_READS;
  for (uint32_t n = 1; n <= last; ++n) {
    MessageHandle* message = ops.open_message(area, MSG_OPEN_READ, n);
    if (message == nullptr) continue;
    read_message_whole(ops, message, data_size, guard);
    ops.close_message(message);
  }
  fuzz::walk_next(area, MAX_READS, guard);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silence_stdout();
  init_message_base(MsgBaseParams{});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  size_t index_length = input.u16() % (input.size() + 1);
  std::string index(input.take(index_length));
  uint32_t victim = input.byte() % 4 + 1;
  std::string bytes(input.rest());
  fuzz::MemoryGuard guard(size);

  fuzz::clear_scratch();
  const std::string base = fuzz::scratch_dir() + "/area";
  fuzz::write_bytes(base + ".sqi", index);
  fuzz::write_bytes(base + ".sqd", bytes);

  AreaHandle* area = open_area(base, AREA_OPEN_EXISTING, AREA_TYPE_SQUISH);
  if (area == nullptr) return 0;
  guard.check("open_area");
  read_all(area, bytes.size(), guard);
  fuzz::write_one(area, std::string_view(CONTROL, sizeof CONTROL), TEXT, guard);
  area->ops.kill_message(area, victim);
  guard.check("kill_message");
  area->ops.uid_to_number(area, victim, UID_NEXT);
  area->ops.uid_to_number(area, victim, UID_PREVIOUS);
  area->ops.close_area(area);
  guard.check("close_area");

  // What was written is one frame of a few hundred bytes, appended where
  // the base header's end_of_data says, after a frame header whose length
  // the base gives (at most 65535 bytes).
  uint64_t grown = file_size(base + ".sqd");
  uint64_t end_of_data = bytes.size() >= 124 ? get_u32(data_of(bytes) + 120) : 0;
  uint64_t limit = std::max<uint64_t>({bytes.size(), end_of_data, 256}) + 65535 + 4096;
  if (grown > limit) {
    std::fprintf(stderr, "data file grew from %zu to %llu bytes\n", bytes.size(),
                 static_cast<unsigned long long>(grown));
    std::abort();
  }

  area = open_area(base, AREA_OPEN_EXISTING, AREA_TYPE_SQUISH);
  if (area == nullptr) return 0;
  read_all(area, grown, guard);
  area->ops.close_area(area);
  guard.check("second open");
  return 0;
}

// Google Benchmark runs of the scanner's hot paths: the name hash, the loop
// over an in-memory Squish index, the *.MSG directory listing and header
// scan, the case-insensitive name lookup, the UID lookup on an unlocked
// Squish area, the split of control information off a stored text, and the
// message header codecs.
//
//   build/bench/tavo_micro_benchmarks [--benchmark_filter=REGEX]
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/store_records.h"
#include "config/formats.h"
#include "msgbase/control_info.h"
#include "platform/coding.h"
#include "platform/file.h"
#include "platform/filesystem.h"

namespace tavo {
namespace {

std::vector<std::string> sample_names() {
  const char* const first[] = {"John", "Mary", "Peter", "Anna", "Ivan", "Olga", "Sysop", "Vera"};
  const char* const last[] = {"Smith", "Ivanov", "Muller", "Kowalski", "Name", "Kuznetsov"};
  std::vector<std::string> names = {"All", "-=|\xFFSquishMail\xFF|=-", ""};
  for (const char* f : first) {
    for (const char* l : last) names.push_back(std::string(f) + " " + l);
  }
  return names;
}

void BM_SquishHash(benchmark::State& state) {
  std::vector<std::string> names = sample_names();
  for (auto _ : state) {
    for (const auto& name : names) benchmark::DoNotOptimize(squish_hash(name));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_SquishHash);

// The index scan: 100,000 entries of 12 bytes, half of them below the
// lastread UID, each further entry's hash compared with every NAME.
void BM_IndexScan(benchmark::State& state) {
  constexpr size_t entries = 100000;
  const size_t name_count = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> index(entries * 12);
  std::vector<std::string> names = sample_names();
  for (size_t i = 0; i < entries; ++i) {
    put_u32(index.data() + i * 12, static_cast<uint32_t>(256 + i * 1400));
    put_u32(index.data() + i * 12 + 4, static_cast<uint32_t>(i * 2 + 1));
    put_u32(index.data() + i * 12 + 8, squish_hash(names[i % names.size()]));
  }
  std::vector<uint32_t> hashes;
  for (size_t n = 0; n < name_count; ++n) hashes.push_back(squish_hash("Sysop Name " + std::to_string(n)));
  const uint32_t lastread = static_cast<uint32_t>(entries);  // the UID of entry 50,000
  for (auto _ : state) {
    size_t i = 0, found = 0;
    while (i < entries && get_u32(index.data() + i * 12 + 4) != 0 &&
           get_u32(index.data() + i * 12 + 4) <= lastread)
      ++i;
    for (uint32_t running = lastread; i < entries; ++i) {
      uint32_t uid = get_u32(index.data() + i * 12 + 4);
      if (uid == 0 || uid <= running) break;
      running = uid;
      uint32_t hash = get_u32(index.data() + i * 12 + 8);
      for (uint32_t name_hash : hashes) found += name_hash == hash;
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(entries));
}
BENCHMARK(BM_IndexScan)->Arg(1)->Arg(2)->Arg(8);

// A temporary directory of `count` message files of 1 KB, removed at the end.
class MessageDirectory {
 public:
  explicit MessageDirectory(int count) {
    char pattern[] = "/tmp/tavo-bench-XXXXXX";
    path_ = ::mkdtemp(pattern);
    std::string body(1024, 'x');
    for (int n = 1; n <= count; ++n) {
      File file = File::open(join_path(path_, std::to_string(n) + ".msg"), OpenMode::create_truncate);
      file.write(body.data(), body.size());
      names_.push_back(std::to_string(n) + ".msg");
    }
  }
  ~MessageDirectory() {
    for (const auto& name : names_) remove_file(join_path(path_, name));
    ::rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::vector<std::string> names_;
};

void BM_ListDirectory(benchmark::State& state) {
  MessageDirectory directory(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto entries = list_directory(directory.path());
    benchmark::DoNotOptimize(entries);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListDirectory)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Opening each message file and reading its 190-byte header, as the
// message-by-message scan does.
void BM_ReadStoredHeaders(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  MessageDirectory directory(count);
  uint8_t header[STORED_HEADER_SIZE];
  for (auto _ : state) {
    for (int n = 1; n <= count; ++n) {
      File file = File::open(join_path(directory.path(), std::to_string(n) + ".msg"), OpenMode::read);
      benchmark::DoNotOptimize(file.read(header, sizeof header));
      benchmark::DoNotOptimize(stored_to_header(header));
    }
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ReadStoredHeaders)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The same scan through the *.MSG store: the area opened (its directory
// read), each message opened and its header read (with the control lines
// taken in the same read), then closed.
void BM_StoreHeaderScan(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  MessageDirectory directory(count);
  init_message_base(MsgBaseParams{});
  for (auto _ : state) {
    AreaHandle* area = open_area(directory.path(), AREA_OPEN_EXISTING, AREA_TYPE_MSG);
    for (uint32_t n = 1; n <= area->high_number; ++n) {
      MessageHandle* message = area->ops.open_message(area, MSG_OPEN_READ, n);
      if (message == nullptr) continue;
      MessageHeader header;
      benchmark::DoNotOptimize(area->ops.read_message(message, &header, 0, 0, nullptr, 0, nullptr));
      area->ops.close_message(message);
    }
    area->ops.close_area(area);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_StoreHeaderScan)->Arg(1000)->Unit(benchmark::kMicrosecond);

// A directory shared by many Squish bases: "<base>.SQL" asked for while
// the file is "<base>.sql" (found by a stat of the usual spellings), and a
// name that exists in no spelling (the directory is read).
void BM_ResolveCase(benchmark::State& state) {
  char pattern[] = "/tmp/tavo-bench-XXXXXX";
  const std::string directory = ::mkdtemp(pattern);
  const int count = 1350;
  for (int n = 0; n < count; ++n) File::open(join_path(directory, "area_" + std::to_string(n) + ".sql"), OpenMode::create);
  const std::string asked = join_path(directory, state.range(0) ? "area_7.SQL" : "none_7.SQL");
  for (auto _ : state) benchmark::DoNotOptimize(resolve_case(asked));
  for (int n = 0; n < count; ++n) remove_file(join_path(directory, "area_" + std::to_string(n) + ".sql"));
  ::rmdir(directory.c_str());
}
BENCHMARK(BM_ResolveCase)->ArgName("other_spelling_exists")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// A UID looked up in an unlocked Squish area of 100,000 messages, as the
// transfer does for each personal message: a search of the index file.
void BM_UidToNumberUnlocked(benchmark::State& state) {
  char pattern[] = "/tmp/tavo-bench-XXXXXX";
  const std::string directory = ::mkdtemp(pattern);
  const std::string base = join_path(directory, "big");
  init_message_base(MsgBaseParams{});
  AreaHandle* area = open_area(base, AREA_OPEN_CREATE, AREA_TYPE_SQUISH);
  const uint32_t count = 100000;
  area->ops.lock_area(area);
  MessageHeader header;
  header.to_name = "All";
  for (uint32_t n = 0; n < count; ++n) {
    MessageHandle* message = area->ops.open_message(area, MSG_OPEN_CREATE, 0);
    area->ops.write_message(message, 0, &header, "text", 4, 4, 0, nullptr);
    area->ops.close_message(message);
  }
  area->ops.unlock_area(area);
  uint32_t uid = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(area->ops.uid_to_number(area, uid, UID_EXACT));
    uid = uid % count + 7919;
  }
  area->ops.close_area(area);
  for (const char* extension : {".sqd", ".sqi", ".sql", ".sqr"}) remove_file(base + extension);
  ::rmdir(directory.c_str());
}
BENCHMARK(BM_UidToNumberUnlocked)->Unit(benchmark::kMicrosecond);

void BM_SplitControlInfo(benchmark::State& state) {
  std::string text =
      "\x01MSGID: 2:5020/123 1a2b3c4d\r\x01REPLY: 2:5020/45 5e6f7a8b\r\x01PID: BenchGen 1.0\r"
      "\x01TZUTC: 0100\rHello All!\r\r";
  while (text.size() < 1400) text += "the quick brown node tossed a packet over the uplink again\r";
  text += "--- BenchGen\r * Origin: Synthetic node (2:5020/123)\rSEEN-BY: 5020/1 2 10\r\x01PATH: 5020/123\r";
  for (auto _ : state) {
    size_t start = 0;
    std::string control = split_control_info(text, start);
    benchmark::DoNotOptimize(control);
    benchmark::DoNotOptimize(start);
  }
}
BENCHMARK(BM_SplitControlInfo);

void BM_MessageHeaderCodec(benchmark::State& state) {
  MessageHeader header;
  header.from_name = "John Smith";
  header.to_name = "Sysop Name";
  header.subject = "Re: Mail routing question";
  header.fts_date = "01 Mar 24  12:34:56";
  uint8_t record[MESSAGE_HEADER_SIZE];
  for (auto _ : state) {
    encode_message_header(header, record);
    benchmark::DoNotOptimize(decode_message_header(record));
  }
}
BENCHMARK(BM_MessageHeaderCodec);

}  // namespace
}  // namespace tavo

BENCHMARK_MAIN();

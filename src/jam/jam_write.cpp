// Writing a new JAM message.
//
// The first write takes the byte lock (waiting for it, see jam_state.h) and
// keeps it until the message is closed or taken back, so that the text can
// go to the end of the data file piece by piece as it comes: memory stays
// bounded whatever the text's length. The trailing SEEN-BY, PATH and Via
// lines are held back from the text for their subfields (TrailingLines),
// and closing NULs are not stored. The close writes, in this order, each
// flushed to disk before the next: the text (already in place), the header
// with its subfields at the end of the header file, the index record at
// the end of the index, then the fixed header's counts. Until the index
// record is there the message does not exist for any reader (a header
// without a record is an orphan nobody sees), so a crash at any point
// leaves a base every reader reads whole. A failure on the way cuts every
// file back to the length it had, under the same lock.
#include <cerrno>
#include <cstring>

#include "jam/jam_state.h"
#include "msgbase/dates.h"

namespace tavo {

// A new message while it is written.
struct JamDraft {
  AreaHandle* area = nullptr;
  bool started = false;  // the lock is held and the text's place is known
  bool failed = false;   // a write failed: only taking it back is left
  MessageHeader header;
  std::string control;
  uint64_t text_start = 0;  // the data file's length when the message began
  uint64_t text_written = 0;
  TrailingLines lines;

  // Cuts the data file back and lets the lock go, when the message was begun.
  void take_back() {
    if (!started) return;
    jam_state(area).text_file.truncate(text_start);
    started = false;
    release_lock(area);
  }
  ~JamDraft() { take_back(); }
};

JamMessageState::JamMessageState() = default;
JamMessageState::~JamMessageState() = default;

namespace {

JamDraft& draft_of(MessageHandle* message) {
  JamMessageState& state = jam_message(message);
  if (!state.draft) {
    state.draft = std::make_unique<JamDraft>();
    state.draft->area = message->area;
  }
  return *state.draft;
}

// Takes the lock and notes where the text begins.
bool begin(JamDraft& draft) {
  if (!hold_lock(draft.area)) return false;
  JamAreaState& state = jam_state(draft.area);
  const int64_t length = state.text_file.size();
  if (length < 0) {
    msg_read_failed(ERR_BAD_FILE, -1, state.text_file, state.text_name);
    release_lock(draft.area);
    return false;
  }
  draft.text_start = static_cast<uint64_t>(length);
  draft.text_written = 0;
  draft.started = true;
  return true;
}

// Text bytes that are surely text go behind what is written; offsets in a
// JAM base are 32-bit, so the data file cannot grow beyond 4 GiB.
bool store_text(JamDraft& draft, std::string_view bytes) {
  JamAreaState& state = jam_state(draft.area);
  const uint64_t at = draft.text_start + draft.text_written;
  if (at + bytes.size() > 0xFFFFFFFFu) return msg_failed(ERR_NO_DISK_SPACE, EFBIG, state.text_name);
  if (state.text_file.write_at(at, bytes.data(), bytes.size()) != static_cast<long>(bytes.size())) {
    msg_write_failed(ERR_NO_DISK_SPACE, state.text_file, state.text_name);
    return false;
  }
  draft.text_written += bytes.size();
  return true;
}

uint32_t processed_date_of(const MessageHeader& header) {
  return stamp_is_plausible(header.date_arrived) ? jam_date_of(header.date_arrived, packed_seconds(header.date_arrived))
                                                 : jam_date_now();
}

// The stored header and subfields of the finished draft.
std::vector<uint8_t> header_bytes(const JamDraft& draft, const std::string& trailer, uint32_t number) {
  JamMessageHeader stored;
  std::vector<uint8_t> subfields = subfields_of(draft.header, draft.control, stored);
  append_trailer_subfields(trailer, subfields);
  stored.subfield_len = static_cast<uint32_t>(subfields.size());
  stored.date_written = written_date_of(draft.header);
  stored.date_processed = processed_date_of(draft.header);
  stored.date_received = (draft.header.attributes & ATTR_RECEIVED) ? jam_date_now() : 0;
  stored.message_number = number;
  stored.attribute = jam_bits_of(draft.header.attributes) | jam_attr::TYPELOCAL;
  stored.text_offset = static_cast<uint32_t>(draft.text_start);
  stored.text_length = static_cast<uint32_t>(draft.text_written);
  std::vector<uint8_t> bytes(JAM_MESSAGE_HEADER_SIZE + subfields.size());
  encode_message_header(stored, bytes.data());
  std::memcpy(bytes.data() + JAM_MESSAGE_HEADER_SIZE, subfields.data(), subfields.size());
  return bytes;
}

// Writes `bytes` at `offset` of `file` (named `name`) and flushes them to disk.
bool write_through(File& file, const std::string& name, uint64_t offset, const void* bytes, size_t size) {
  if (file.write_at(offset, bytes, size) == static_cast<long>(size) && file.flush_to_disk()) return true;
  msg_write_failed(ERR_NO_DISK_SPACE, file, name);
  return false;
}

// Flushes the text written to disk.
bool flush_text(JamAreaState& state) {
  if (state.text_file.flush_to_disk()) return true;
  msg_write_failed(ERR_NO_DISK_SPACE, state.text_file, state.text_name);
  return false;
}

// The header, the index record and the counts of the finished draft.
bool make_visible(MessageHandle* message, JamDraft& draft, const std::string& trailer) {
  AreaHandle* area = message->area;
  JamAreaState& state = jam_state(area);
  const int64_t header_end = state.header_file.size();
  const int64_t index_end = state.index_file.size();
  if (header_end < 0) return msg_failed(ERR_BAD_FILE, state.header_file.error(), state.header_name);
  if (index_end < 0) return msg_failed(ERR_BAD_FILE, state.index_file.error(), state.index_name);
  if (header_end < static_cast<int64_t>(JAM_BASE_HEADER_SIZE)) return msg_failed(ERR_BAD_FILE);
  // A record cut short at the end of the index is no record: the new one replaces it.
  const uint64_t slot = static_cast<uint64_t>(index_end) / JAM_INDEX_RECORD_SIZE;
  const uint64_t number = uint64_t{state.base_header.base_msg_num} + slot;
  if (number >= MSG_NEXT) return msg_failed(ERR_NO_DISK_SPACE);
  const std::vector<uint8_t> header = header_bytes(draft, trailer, static_cast<uint32_t>(number));
  if (static_cast<uint64_t>(header_end) + header.size() > 0xFFFFFFFFu) {
    return msg_failed(ERR_NO_DISK_SPACE, EFBIG, state.header_name);
  }
  uint8_t record[JAM_INDEX_RECORD_SIZE];
  encode_index_record(JamIndexRecord{jam_crc(draft.header.to_name), static_cast<uint32_t>(header_end)}, record);
  const bool visible =
      (draft.text_written == 0 || flush_text(state)) &&
      write_through(state.header_file, state.header_name, static_cast<uint64_t>(header_end), header.data(),
                    header.size()) &&
      write_through(state.index_file, state.index_name, slot * JAM_INDEX_RECORD_SIZE, record, sizeof record) &&
      count_change(area, 1);
  if (!visible) {
    state.index_file.truncate(static_cast<uint64_t>(index_end));
    state.header_file.truncate(static_cast<uint64_t>(header_end));
    return false;
  }
  jam_message(message).number = static_cast<uint32_t>(number);
  refresh_area(area);
  area->current_number = static_cast<uint32_t>(number);
  return true;
}

}  // namespace

int16_t draft_write(MessageHandle* message, uint16_t append, const MessageHeader* header, const char* text,
                    uint32_t text_length, uint32_t control_length, const char* control) {
  JamDraft& draft = draft_of(message);
  if (draft.failed) return msg_fail(ERR_BAD_ARGUMENT);
  // Without `append` the text starts the message: text already stored cannot be taken back.
  if (!append && draft.started && text != nullptr && text_length != 0 && draft.text_written != 0) {
    return msg_fail(ERR_BAD_ARGUMENT);
  }
  if (!draft.started && !begin(draft)) return -1;
  if (header != nullptr) draft.header = *header;
  if (control != nullptr && control_length != 0) draft.control.assign(control, strnlen(control, control_length));
  if (text == nullptr || text_length == 0) return 0;
  const auto sink = [&](std::string_view bytes) { return store_text(draft, bytes); };
  if (!draft.lines.feed(std::string_view(text, text_length), sink)) {
    draft.failed = true;
    return -1;
  }
  return 0;
}

int16_t draft_close(MessageHandle* message) {
  JamMessageState& state = jam_message(message);
  if (!state.draft || !state.draft->started) return 0;  // nothing was written
  JamDraft& draft = *state.draft;
  if (draft.failed) {
    draft.take_back();
    return -1;  // with the cause of the failed write
  }
  std::string trailer;
  const auto sink = [&](std::string_view bytes) { return store_text(draft, bytes); };
  if (!draft.lines.finish(sink, trailer) || !make_visible(message, draft, trailer)) {
    draft.take_back();
    return -1;
  }
  draft.started = false;
  release_lock(draft.area);
  return 0;
}

void draft_discard(MessageHandle* message) {
  JamMessageState& state = jam_message(message);
  if (state.draft) state.draft->take_back();
}

}  // namespace tavo

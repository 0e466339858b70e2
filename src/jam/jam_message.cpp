// Opening, reading, marking and deleting stored JAM messages, and the
// lookups by number.
//
// An opened message keeps what was read at the open: its place (index
// record and header offset), its fixed header and what its subfields give
// the interface. Its text is read from the data file when asked for, with
// the trailing lines made from its subfields behind it. Marking and
// deleting happen under the byte lock and only while the message is still
// in its place (still_in_place); otherwise nothing is written and the
// result is ERR_MESSAGE_CHANGED.
#include <algorithm>
#include <cstring>

#include "jam/jam_state.h"

namespace tavo {

namespace {

MessageHandle* new_handle(AreaHandle* area, std::unique_ptr<JamMessageState> state) {
  auto message = std::make_unique<MessageHandle>();
  message->area = area;
  message->store = std::move(state);
  ++jam_state(area).open_messages;
  return message.release();
}

void release_handle(MessageHandle* message) {
  --jam_state(message->area).open_messages;
  message->id = 0;
  std::unique_ptr<MessageHandle> owned(message);
}

// The index slot of message `number`, looking at the index again when
// the number lies beyond what was seen. False when there is no such slot.
bool slot_of(AreaHandle* area, uint32_t number, uint32_t& slot) {
  const JamAreaState& state = jam_state(area);
  if (number < state.base_header.base_msg_num) return false;
  slot = number - state.base_header.base_msg_num;
  return slot < state.slots || (refresh_area(area) && slot < state.slots);
}

// The first slot from `slot` on (step +1) or back (step -1) that holds a
// message; false when none does. Bounded by the number of records.
bool find_live(AreaHandle* area, int64_t slot, int step, uint32_t& found) {
  StoredMessage message;
  for (const int64_t slots = jam_state(area).slots; slot >= 0 && slot < slots; slot += step) {
    if (read_stored_message(area, static_cast<uint32_t>(slot), message) == 0) {
      found = static_cast<uint32_t>(slot);
      return true;
    }
  }
  return false;
}

// The slot a number asked for stands for; false (ERR_NO_ENTRY) when none.
bool resolve_slot(AreaHandle* area, uint32_t number, uint32_t& slot) {
  uint32_t current = 0;
  const bool has_current = area->current_number != 0 && slot_of(area, area->current_number, current);
  bool found;
  if (number == MSG_CURRENT) {
    found = has_current;
    slot = current;
  } else if (number == MSG_NEXT) {
    refresh_area(area);
    found = find_live(area, has_current ? int64_t{current} + 1 : 0, 1, slot);
  } else if (number == MSG_PREVIOUS) {
    found = has_current && find_live(area, int64_t{current} - 1, -1, slot);
  } else {
    found = slot_of(area, number, slot);
  }
  return found || msg_failed(ERR_NO_ENTRY);
}

// Reads the stored message of `slot` into `state`; its text must lie in
// the data file. 0, or -1 with the cause.
int16_t read_into(AreaHandle* area, uint32_t slot, JamMessageState& state) {
  StoredMessage stored;
  if (read_stored_message(area, slot, stored) != 0) return -1;
  JamAreaState& files = jam_state(area);
  const int64_t text_file_length = files.text_file.size();
  if (text_file_length < 0) return msg_read_failed(ERR_BAD_FILE, -1, files.text_file, files.text_name);
  if (uint64_t{stored.header.text_offset} + stored.header.text_length > static_cast<uint64_t>(text_file_length)) {
    return msg_fail(ERR_BAD_FILE);
  }
  state.slot = slot;
  state.number = number_of_slot(area, slot);
  state.header_offset = stored.header_offset;
  state.stored = stored.header;
  state.text_bytes = stored.header.text_length;
  state.generation = jam_state(area).generation;
  view_of_stored(stored.header, stored.subfields.data(), stored.subfields.size(), state.view);
  // The trailing lines start on a line of their own.
  if (!state.view.trailer.empty() && state.text_bytes != 0) {
    char last = 0;
    const long got = files.text_file.read_at(uint64_t{stored.header.text_offset} + state.text_bytes - 1, &last, 1);
    if (got != 1) return msg_read_failed(ERR_BAD_FILE, got, files.text_file, files.text_name);
    if (last != '\r' && last != '\n') state.view.trailer.insert(0, 1, '\r');
  }
  return 0;
}

// Text bytes from `offset` into the message: from the data file, then
// from the trailing lines. The bytes placed, or -1.
int32_t read_text(MessageHandle* message, uint32_t offset, uint32_t length, char* text) {
  JamMessageState& state = jam_message(message);
  const std::string& trailer = state.view.trailer;
  const uint64_t total = uint64_t{state.text_bytes} + trailer.size();
  if (offset >= total) return 0;
  length = static_cast<uint32_t>(std::min<uint64_t>({length, total - offset, 0x7FFFFFFF}));
  uint32_t placed = 0;
  // Files put in place of the ones it was read from hold other texts.
  if (state.generation != jam_state(message->area).generation) return msg_fail(ERR_BAD_FILE);
  if (offset < state.text_bytes) {
    const uint32_t stored = std::min(length, state.text_bytes - offset);
    JamAreaState& files = jam_state(message->area);
    const long got = files.text_file.read_at(uint64_t{state.stored.text_offset} + offset, text, stored);
    if (got != static_cast<long>(stored)) return msg_read_failed(ERR_BAD_FILE, got, files.text_file, files.text_name);
    placed = stored;
  }
  if (placed < length) {
    const size_t from = offset + placed - state.text_bytes;
    std::memcpy(text + placed, trailer.data() + from, length - placed);
    placed = length;
  }
  return static_cast<int32_t>(placed);
}

// Writes one 4-byte field of the stored header of `state`.
bool write_header_field(AreaHandle* area, const JamMessageState& state, size_t field, uint32_t value) {
  uint8_t bytes[4];
  put_u32(bytes, value);
  JamAreaState& files = jam_state(area);
  if (files.header_file.write_at(uint64_t{state.header_offset} + field, bytes, 4) == 4) return true;
  msg_write_failed(ERR_NO_DISK_SPACE, files.header_file, files.header_name);
  return false;
}

// Empties the index record of `state` (the message is deleted).
bool empty_index_record(AreaHandle* area, const JamMessageState& state) {
  uint8_t empty[JAM_INDEX_RECORD_SIZE];
  encode_index_record(JamIndexRecord{}, empty);
  JamAreaState& files = jam_state(area);
  if (files.index_file.write_at(uint64_t{state.slot} * JAM_INDEX_RECORD_SIZE, empty, sizeof empty) ==
      static_cast<long>(sizeof empty)) {
    return true;
  }
  msg_write_failed(ERR_NO_DISK_SPACE, files.index_file, files.index_name);
  return false;
}

// Runs `change` under the byte lock while the message is still in its place.
template <typename Change>
int16_t change_in_place(MessageHandle* message, Change change) {
  AreaHandle* area = message->area;
  JamMessageState& state = jam_message(message);
  if (state.mode == MSG_OPEN_CREATE) return msg_fail(ERR_BAD_ARGUMENT);
  if (!hold_lock(area)) return -1;
  StoredMessage now;
  int16_t result = still_in_place(area, state, now) ? (change(now) ? 0 : -1) : msg_fail(ERR_MESSAGE_CHANGED);
  release_lock(area);
  return result;
}

}  // namespace

MessageHandle* jam_open_message(AreaHandle* area, uint16_t mode, uint32_t number) {
  if (!validate_area(area)) return nullptr;
  if (area->read_only && mode != MSG_OPEN_READ) {
    last_msg_error = ERR_BAD_ARGUMENT;
    return nullptr;
  }
  auto state = std::make_unique<JamMessageState>();
  state->mode = mode;
  if (mode == MSG_OPEN_CREATE) {
    // A new message goes behind the others; no stored message is replaced.
    if (number != 0) {
      msg_fail(ERR_BAD_ARGUMENT);
      return nullptr;
    }
    return new_handle(area, std::move(state));
  }
  uint32_t slot = 0;
  if (!follow_replaced_files(area)) return nullptr;
  if (number == 0 || !resolve_slot(area, number, slot)) {
    msg_fail(ERR_NO_ENTRY);
    return nullptr;
  }
  if (read_into(area, slot, *state) != 0) return nullptr;
  area->current_number = state->number;
  return new_handle(area, std::move(state));
}

int16_t jam_close_message(MessageHandle* message) {
  if (!validate_message(message)) return -1;
  const int16_t result = jam_message(message).mode == MSG_OPEN_CREATE ? draft_close(message) : 0;
  release_handle(message);
  return result;
}

int32_t jam_read_message(MessageHandle* message, MessageHeader* header, uint32_t offset, uint32_t text_length,
                         char* text, uint32_t control_length, char* control) {
  if (!validate_message(message)) return -1;
  JamMessageState& state = jam_message(message);
  if (state.mode == MSG_OPEN_CREATE) return msg_fail(ERR_BAD_ARGUMENT);  // nothing to read yet
  if (header != nullptr) *header = state.view.header;
  if (control != nullptr && control_length != 0) {
    const size_t n = std::min<size_t>(state.view.control.size(), control_length - 1);
    std::memcpy(control, state.view.control.data(), n);
    control[n] = '\0';
  }
  if (text == nullptr || text_length == 0) return 0;
  const int32_t placed = read_text(message, offset, text_length, text);
  if (placed >= 0) state.position = offset + static_cast<uint32_t>(placed);
  return placed;
}

int16_t jam_write_message(MessageHandle* message, uint16_t append, const MessageHeader* header, const char* text,
                          uint32_t text_length, uint32_t /*total_length*/, uint32_t control_length,
                          const char* control) {
  if (!validate_message(message)) return -1;
  // Stored messages change only through write_attributes and the deletions.
  if (jam_message(message).mode != MSG_OPEN_CREATE) return msg_fail(ERR_BAD_ARGUMENT);
  return draft_write(message, append, header, text, text_length, control_length, control);
}

int16_t jam_write_attributes(MessageHandle* message, uint32_t attributes) {
  if (!validate_message(message)) return -1;
  AreaHandle* area = message->area;
  JamMessageState& state = jam_message(message);
  return change_in_place(message, [&](const StoredMessage& now) {
    const uint32_t bits = (now.header.attribute & ~mapped_jam_bits()) | jam_bits_of(attributes);
    uint32_t received = now.header.date_received;
    if ((bits & jam_attr::READ) && !(now.header.attribute & jam_attr::READ)) received = jam_date_now();
    if (received != now.header.date_received &&
        !write_header_field(area, state, jam_header_offset::date_received, received)) {
      return false;
    }
    if (!write_header_field(area, state, jam_header_offset::attribute, bits) || !count_change(area, 0)) return false;
    state.stored.attribute = bits;
    state.stored.date_received = received;
    state.view.header.attributes = attributes_of(bits);
    return true;
  });
}

int16_t jam_kill_open_message(MessageHandle* message) {
  if (!validate_message(message)) return -1;
  AreaHandle* area = message->area;
  JamMessageState& state = jam_message(message);
  const int16_t result = change_in_place(message, [&](const StoredMessage& now) {
    return write_header_field(area, state, jam_header_offset::attribute, now.header.attribute | jam_attr::DELETED) &&
           empty_index_record(area, state) && count_change(area, -1);
  });
  release_handle(message);
  return result;
}

int16_t jam_kill_message(AreaHandle* area, uint32_t number) {
  if (!validate_area(area)) return -1;
  if (!hold_lock(area)) return -1;
  MessageHandle* message = jam_open_message(area, MSG_OPEN_READ, number);
  const int16_t result = message != nullptr ? jam_kill_open_message(message) : -1;
  release_lock(area);
  return result;
}

int16_t jam_discard_message(MessageHandle* message) {
  if (!validate_message(message)) return -1;
  const bool created = jam_message(message).mode == MSG_OPEN_CREATE;
  if (created) draft_discard(message);
  release_handle(message);
  return created ? 0 : msg_fail(ERR_BAD_ARGUMENT);
}

int16_t jam_set_position(MessageHandle* message, uint32_t position) {
  if (!validate_message(message)) return -1;
  jam_message(message).position = position;
  return 0;
}

uint32_t jam_get_position(MessageHandle* message) {
  if (!validate_message(message)) return 0xFFFFFFFFu;
  return jam_message(message).position;
}

uint32_t jam_text_length(MessageHandle* message) {
  const JamMessageState& state = jam_message(message);
  const uint64_t total = uint64_t{state.text_bytes} + state.view.trailer.size();
  return static_cast<uint32_t>(std::min<uint64_t>(total, 0x7FFFFFFF));
}

uint32_t jam_control_length(MessageHandle* message) {
  return static_cast<uint32_t>(jam_message(message).view.control.size() + 1);
}

uint32_t jam_uid_to_number(AreaHandle* area, uint32_t uid, uint16_t how) {
  if (!validate_area(area)) return 0xFFFFFFFFu;
  refresh_area(area);
  const JamAreaState& state = jam_state(area);
  const uint32_t base = state.base_header.base_msg_num;
  const int64_t slot = int64_t{uid} - base;
  uint32_t found = 0;
  bool live = false;
  if (how == UID_EXACT) {
    StoredMessage message;
    live = slot >= 0 && slot < state.slots && read_stored_message(area, static_cast<uint32_t>(slot), message) == 0;
    found = static_cast<uint32_t>(slot);
  } else if (how == UID_NEXT) {
    live = find_live(area, std::max<int64_t>(slot, 0), 1, found);
  } else if (how == UID_PREVIOUS) {
    live = slot >= 0 && find_live(area, std::min<int64_t>(slot, int64_t{state.slots} - 1), -1, found);
  }
  if (!live) {
    msg_fail(ERR_NO_ENTRY);
    return 0;
  }
  return number_of_slot(area, found);
}

}  // namespace tavo

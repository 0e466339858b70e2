// Copying, moving and listing the personal messages of one area.
//
// Order of one message: find it by UID, open it, read it whole (header,
// control information, text), skip it when it is already received, check
// its to-name, report it; then, in COPY and MOVE, write the copy whole,
// and only then mark the source received, close it and (MOVE) delete it,
// and close the copy. A copy that fails part-way is taken back
// (discard_message), so the personal area never holds a truncated message.
// The mark and the deletion go through the source's open handle: the store
// makes them only while the message is still the one read. When it is not
// (another program, another run of ours, took or changed it since), the
// copy, still open, is taken back too: every message ends up in exactly
// one place. A copy whose every byte is written stays should the run stop
// before its close. Texts travel in pieces of at most TEXT_LENGTH_LIMIT
// bytes, so a long text is copied whole with bounded memory.
#include "scan/transfer.h"

#include <algorithm>

#include "platform/filesystem.h"
#include "run/fatal.h"
#include "run/status.h"
#include "scan/personal_area.h"
#include "scan/scan_driver.h"
#include "scan/scan_text.h"

namespace tavo {

std::vector<PersonalHit> hit_list;

void record_hit(const std::string& area_tag, uint32_t message_number,
                const std::string& from_name, const std::string& subject) {
  hit_list.push_back(PersonalHit{area_tag, from_name, subject, message_number});
}

bool is_personal_name(const std::string& to_name) {
  return std::any_of(settings.names.begin(), settings.names.end(),
                     [&](const NameEntry& entry) { return equal_nocase(entry.name, to_name); });
}

namespace {

// Message numbers and UIDs appear in messages the way the status lines
// have always shown them, as signed decimal numbers.
int shown(uint32_t value) { return static_cast<int>(value); }

// One source message while it is dealt with.
struct SourceMessage {
  uint32_t number = 0;
  MessageHandle* handle = nullptr;
  MessageHeader header;
  std::string control;  // the control-information string as read, terminator included
  uint32_t text_length = 0;
  std::string piece;  // the text piece in hand, at most TEXT_LENGTH_LIMIT bytes

  AreaOps& ops() const { return handle->area->ops; }
};

// Reads `size` bytes of text from `offset` into m.piece. False unless all arrive.
bool read_piece(SourceMessage& m, uint32_t offset, const MessageHeader* header) {
  uint32_t size = std::min(TEXT_LENGTH_LIMIT, m.text_length - offset);
  m.piece.assign(size, '\0');
  uint32_t control_length = header != nullptr ? static_cast<uint32_t>(m.control.size()) : 0;
  int32_t got = m.ops().read_message(m.handle, const_cast<MessageHeader*>(header), offset, size,
                                     size != 0 ? m.piece.data() : nullptr, control_length,
                                     control_length != 0 ? m.control.data() : nullptr);
  return got >= 0 && static_cast<uint32_t>(got) == size;
}

// Reads the header, the control information and the first piece of text,
// and makes sure the last byte of the text can be read too. False for a
// message that cannot be read whole: a failed read, a negative length, or
// a text length beyond what the store can deliver.
bool read_source(SourceMessage& m) {
  uint32_t control_length = m.ops().control_length(m.handle);
  m.text_length = m.ops().text_length(m.handle);
  if (static_cast<int32_t>(m.text_length) < 0 || static_cast<int32_t>(control_length) < 0) {
    return false;
  }
  m.control.assign(control_length, '\0');
  if (!read_piece(m, 0, &m.header)) return false;
  if (m.text_length > TEXT_LENGTH_LIMIT) {
    char last = 0;
    if (m.ops().read_message(m.handle, nullptr, m.text_length - 1, 1, &last, 0, nullptr) != 1) {
      return false;
    }
  }
  return true;
}

void close_source(SourceMessage& m) {
  if (m.ops().close_message(m.handle) == -1) {
    show_activity(format_text("Error closing msg #%d", shown(m.number)));
  }
}

void mark_received(SourceMessage& m) {
  if (!settings.mark_received) return;
  m.header.attributes |= ATTR_RECEIVED;
  if (m.ops().write_attributes(m.handle, m.header.attributes) == -1) {
    show_activity("Error setting 'received' status!");
  }
}

std::string copy_note(const std::string& tag) {
  if (settings.no_notes) return {};
  const char* how = settings.mode == MODE_MOVE ? "Moved" : "Copied";
  return format_text("--> Note: %s from %s by %s\r\r", how, tag.c_str(), PRODUCT_VERSION);
}

MessageHeader copy_header(const MessageHeader& source) {
  MessageHeader header = source;
  header.attributes = settings.attributes;
  header.reply_to = 0;
  header.replies.fill(0);
  return header;
}

// Takes back a copy that could not be written whole.
void discard_copy(AreaHandle* personal, MessageHandle* copy) {
  if (personal->ops.discard_message(copy) == -1) show_activity("Cannot remove incomplete copy!");
}

// A write into the personal area failed: the partial copy goes, the source
// stays unmarked, and the run ends.
[[noreturn]] void abandon_copy(AreaHandle* personal, MessageHandle* copy, SourceMessage& m) {
  discard_copy(personal, copy);
  m.ops().close_message(m.handle);
  personal->ops.close_area(personal);
  fatal_error("Error writing message!");
}

// Writes the copy of `m` into the personal area, whole, and leaves it
// open; nullptr when it could not be written.
MessageHandle* write_copy(AreaHandle* personal, SourceMessage& m, const std::string& tag) {
  std::string note = copy_note(tag);
  uint32_t total = note.empty() ? m.text_length
                                : m.text_length + static_cast<uint32_t>(note.size()) + 1;
  MessageHeader header = copy_header(m.header);
  AreaOps& ops = personal->ops;
  MessageHandle* copy = ops.open_message(personal, MSG_OPEN_CREATE, 0);
  if (copy == nullptr) {
    show_activity("Error opening message for write!");
    return nullptr;
  }
  uint32_t control_length = static_cast<uint32_t>(m.control.size());
  if (ops.write_message(copy, 0, &header, note.empty() ? nullptr : note.data(),
                        static_cast<uint32_t>(note.size()), total, control_length,
                        control_length != 0 ? m.control.data() : nullptr) == -1) {
    abandon_copy(personal, copy, m);
  }
  // The total length of a copy with a note counts a terminating NUL: it
  // is written too, with the last piece, so that no byte of the copy is
  // left unwritten.
  bool nul_written = note.empty();
  for (uint32_t offset = 0; offset < m.text_length;) {
    if (offset != 0 && !read_piece(m, offset, nullptr)) {
      discard_copy(personal, copy);
      show_activity(format_text("Error reading message #%d!", shown(m.number)));
      return nullptr;
    }
    offset += static_cast<uint32_t>(m.piece.size());
    if (offset == m.text_length && !nul_written) {
      m.piece.push_back('\0');
      nul_written = true;
    }
    if (ops.write_message(copy, 1, nullptr, m.piece.data(), static_cast<uint32_t>(m.piece.size()),
                          total, 0, nullptr) == -1) {
      abandon_copy(personal, copy, m);
    }
  }
  if (!nul_written && ops.write_message(copy, 1, nullptr, "", 1, total, 0, nullptr) == -1) {
    abandon_copy(personal, copy, m);
  }
  return copy;
}

// Marks the source received and, in MOVE mode, deletes it, closing it
// either way. False when the store found it was no longer the message
// copied and nothing was done: another program deleted or changed it.
bool claim_source(SourceMessage& m) {
  bool marked = false;
  if (settings.mark_received) {
    m.header.attributes |= ATTR_RECEIVED;
    marked = m.ops().write_attributes(m.handle, m.header.attributes) == 0;
    if (!marked && last_msg_error == ERR_MESSAGE_CHANGED) {
      m.ops().close_message(m.handle);
      return false;
    }
    if (!marked) show_activity("Error setting 'received' status!");
  }
  if (settings.mode != MODE_MOVE) {
    close_source(m);
    return true;
  }
  if (m.ops().kill_open_message(m.handle) == 0) return true;
  // Marked by this run, the message was taken: its copy stays.
  if (last_msg_error == ERR_MESSAGE_CHANGED && !marked) return false;
  show_activity(format_text("Cannot kill message #%d!", shown(m.number)));
  return true;
}

void transfer_one(AreaHandle* source, AreaHandle* personal, uint32_t uid, const AreaEntry& entry) {
  SourceMessage m;
  m.number = source->ops.uid_to_number(source, uid, UID_EXACT);
  if (m.number == 0 || m.number == 0xFFFFFFFFu) {
    show_activity(format_text("UID #%d in %s doesn't exist..", shown(uid), entry.tag.c_str()));
    return;
  }
  m.handle = source->ops.open_message(source, MSG_OPEN_READ_WRITE, m.number);
  if (m.handle == nullptr) {
    show_activity(format_text("Error opening message #%d!", shown(m.number)));
    return;
  }
  if (!read_source(m)) {
    show_activity(format_text("Error reading message #%d!", shown(m.number)));
    m.ops().close_message(m.handle);
    return;
  }
  const MessageHeader& header = m.header;
  if (header.attributes & ATTR_RECEIVED) {
    m.ops().close_message(m.handle);
    show_personal(format_text("Msg from %s (rcvd, skipping..)", header.from_name.c_str()));
    return;
  }
  // Checked before anything is marked: a message that only shares the
  // name hash with a NAME is not the operator's and stays as it was.
  if (!is_personal_name(header.to_name)) {
    m.ops().close_message(m.handle);
    show_activity(format_text("Message %d doesn't seem to be personal anyway?!", shown(m.number)));
    return;
  }
  std::string line = format_text("Msg from %s (%s)", cut_text(header.from_name, 26).c_str(),
                                 cut_text(header.subject, 39).c_str());
  show_personal(line);
  write_log(line);
  if (settings.mode == MODE_LIST) {
    mark_received(m);
    close_source(m);
    record_hit(entry.tag, m.number, header.from_name, header.subject);
    return;
  }
  MessageHandle* copy = write_copy(personal, m, entry.tag);
  if (copy == nullptr) {
    close_source(m);
    return;
  }
  if (!claim_source(m)) {
    discard_copy(personal, copy);
    show_activity(format_text("Message #%d was changed by another program, left alone!", shown(m.number)));
    return;
  }
  if (personal->ops.close_message(copy) == -1) show_activity("Problem closing message!");
}

}  // namespace

void transfer_personal(AreaHandle* source, const FoundList& found, const AreaEntry& entry) {
  write_log(format_text("Personal mail found in %s!", current_area_tag.c_str()));
  AreaHandle* personal =
      use_personal_area(format_text("Error opening local area (%s)!", settings.personal_area_path.c_str()));
  for (uint32_t uid : found) transfer_one(source, personal, uid, entry);
  if (!done_with_personal_area(personal)) show_activity("Error closing TAVO area!");
}

}  // namespace tavo

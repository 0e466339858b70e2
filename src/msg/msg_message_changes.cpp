// The *.MSG store's changes to a message through the handle that read it:
// marking (the attribute word alone), deleting, and taking back a new
// message. Other programs may have deleted or replaced the file since it
// was read; a mark or a deletion is made only where the name still leads
// to the file the handle has open, with the size it had and the header as
// the handle last read or wrote it. A deletion renames the file aside
// first and checks the renamed file, so that a message put in its place
// meanwhile is never the one deleted (see msg_store_data.h for the names
// and for what the next run does with what a cut-off run left).
#include <cerrno>
#include <cstring>

#include "msg/msg_store_data.h"
#include "msg/msg_stored_header.h"
#include "platform/coding.h"
#include "platform/filesystem.h"

namespace tavo {

namespace {

constexpr size_t ATTRIBUTE_END = stored_offset::attribute + 2;

// The header as the handle knows it: as last read or written, else read
// now. False (ERR_BAD_FILE) when it cannot be read.
bool know_header(MsgMessageData& d) {
  if (d.header_seen) return true;
  const long got = d.file.read_at(0, d.seen_header, STORED_HEADER_SIZE);
  d.header_seen = got == static_cast<long>(STORED_HEADER_SIZE);
  return d.header_seen || msg_failed(ERR_BAD_FILE, got < 0 ? d.file.error() : 0, d.file_name);
}

bool same_bytes(const uint8_t* a, const uint8_t* b, size_t from, size_t to) {
  return std::memcmp(a + from, b + from, to - from) == 0;
}

// True when `path` names the file the handle has open (a link to it does
// not count), the file has the size expected (where known), and its header
// bytes are those the handle knows, the attribute word left out when
// `but_attribute`.
bool still_as_read(MsgMessageData& d, const std::string& path, bool but_attribute) {
  const std::optional<FileIdentity> open = d.file.identity();
  const std::optional<FileIdentity> named = link_identity(path);
  if (!open || !named || named->device != open->device || named->inode != open->inode ||
      (d.expected_size && open->size != *d.expected_size)) {
    return false;
  }
  uint8_t now[STORED_HEADER_SIZE];
  if (d.file.read_at(0, now, sizeof now) != static_cast<long>(sizeof now)) return false;
  if (!but_attribute) return same_bytes(now, d.seen_header, 0, STORED_HEADER_SIZE);
  return same_bytes(now, d.seen_header, 0, stored_offset::attribute) &&
         same_bytes(now, d.seen_header, ATTRIBUTE_END, STORED_HEADER_SIZE);
}

// The file of an existing message: its name as listed.
std::string file_of(AreaHandle* area, const MsgMessageData& d) {
  return d.temp_path.empty() ? msg_file_path(msg_area_data(area), d.number) : d.temp_path;
}

// Deletes the message the handle has open if the file under its number is
// still that message: renamed aside, checked there, then unlinked. A file
// that turns out to be another message goes back under a number.
int16_t delete_if_unchanged(AreaHandle* area, MsgMessageData& d) {
  if (d.created) return msg_fail(ERR_BAD_ARGUMENT);
  if (!know_header(d)) return -1;
  const std::string path = file_of(area, d);
  // A quick look first, so that a file plainly not ours is not even moved.
  if (!still_as_read(d, path, false)) return msg_fail(ERR_MESSAGE_CHANGED);
  const std::string aside = msg_area_data(area).path + aside_name(d.number);
  if (!rename_no_replace(path, aside)) {
    // Gone from under its name: another program deleted it.
    return errno == ENOENT ? msg_fail(ERR_MESSAGE_CHANGED) : msg_fail(ERR_BAD_FILE, errno, path);
  }
  const bool ours = still_as_read(d, aside, false);
  if (!ours || !remove_file(aside)) {
    const int error = ours ? errno : 0;
    put_back_message(area, aside, d.number);
    scan_msg_directory(area);
    return ours ? msg_fail(ERR_BAD_FILE, error, aside) : msg_fail(ERR_MESSAGE_CHANGED);
  }
  forget_message(area, d.number);
  return 0;
}

}  // namespace

int16_t msg_write_attributes(MessageHandle* message, uint32_t attributes) {
  if (!validate_message(message)) return -1;
  MsgMessageData& d = msg_message_data(message);
  if (!know_header(d)) return -1;
  if (!still_as_read(d, file_of(message->area, d), true)) return msg_fail(ERR_MESSAGE_CHANGED);
  uint8_t word[2];
  put_u16(word, static_cast<uint16_t>(attributes));
  if (d.file.write_at(stored_offset::attribute, word, sizeof word) != static_cast<long>(sizeof word)) {
    return msg_write_failed(ERR_NO_DISK_SPACE, d.file, d.file_name);
  }
  std::memcpy(d.seen_header + stored_offset::attribute, word, sizeof word);
  last_msg_error = ERR_NONE;
  return 0;
}

int16_t msg_kill_open_message(MessageHandle* message) {
  if (!validate_message(message)) return -1;
  const int16_t result = delete_if_unchanged(message->area, msg_message_data(message));
  const uint16_t error = last_msg_error;
  release_message(message);
  last_msg_error = result == 0 ? ERR_NONE : error;
  return result;
}

int16_t msg_discard_message(MessageHandle* message) {
  if (!validate_message(message)) return -1;
  MsgMessageData& d = msg_message_data(message);
  if (!d.created) {
    release_message(message);
    return msg_fail(ERR_BAD_ARGUMENT);
  }
  // A new message still has its temporary name; one created under a given
  // number is removed only while that name still leads to this file.
  const std::string path = file_of(message->area, d);
  const std::optional<FileIdentity> open = d.file.identity();
  const std::optional<FileIdentity> named = link_identity(path);
  const bool ours = open && named && named->device == open->device && named->inode == open->inode;
  const bool removed = ours && remove_file(path);
  const int error = ours && !removed ? errno : 0;
  if (removed && d.number != 0) forget_message(message->area, d.number);
  release_message(message);
  if (!removed) return msg_fail(ERR_BAD_FILE, error, path);
  last_msg_error = ERR_NONE;
  return 0;
}

}  // namespace tavo

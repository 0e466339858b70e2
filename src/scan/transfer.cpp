// Copying, moving and listing the personal messages of one area, and
// marking the listed ones once a summary lists them.
//
// Order of one message: find it by UID, open it, read it whole (header,
// control information, text), skip it when it is already received, check
// its to-name, report it; then, in COPY and MOVE, write the copy and close
// it (which puts it on the disk), and only then mark the source received,
// close it and (MOVE) delete it; in LIST, record it and close it
// unchanged. A copy that fails part-way is taken back (discard_message), so
// the personal area never holds a truncated message. The mark and the
// deletion go through the source's open handle: the store makes them only
// while the message is still the one read, and says ERR_MESSAGE_CHANGED
// otherwise. A message that changed is not marked and, in MOVE, not
// deleted either: what is there now is another program's. When another
// program, or another run of ours, took it meanwhile (it changed before
// this run marked it), or another program's lock kept this run from
// marking or deleting it for the whole wait (the next run takes it again),
// the copy is taken back again, found by its UID in the personal area:
// every message ends up in exactly one place, and at no moment in none. Texts travel in pieces of at most TEXT_LENGTH_LIMIT
// bytes, so a long text is copied whole with bounded memory.
//
// In a dry run the source area is open read-only and the personal area is
// never opened: each message is read and checked as above, and what the
// run would take is listed instead. Every message ends up counted once in
// the tally (report/tally.h): taken, already received, failed, or, in LIST,
// waiting for its summary.
//
// A listed message is marked after the summary: its area is opened again,
// the UID looked up again (a Squish number may have moved meanwhile), and
// the header read through the new handle must still show the sender,
// addressee, subject, date and origin recorded, or the message is taken as
// replaced and left unmarked.
#include "scan/transfer.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "config/formats.h"
#include "msgbase/charset.h"
#include "platform/filesystem.h"
#include "platform/utf8.h"
#include "report/fatal.h"
#include "report/status.h"
#include "report/tally.h"
#include "scan/personal_area.h"
#include "scan/scan_driver.h"
#include "scan/scan_text.h"
#include "scan/store_failure.h"

namespace tavo {

std::vector<PersonalHit> hit_list;

void record_hit(const AreaEntry& entry, uint32_t uid, uint32_t number, const MessageHeader& header) {
  hit_list.push_back(PersonalHit{
      .area_tag = entry.tag,
      .from_name = header.from_name,
      .subject = header.subject,
      .message_number = number,
      .area_path = entry.path,
      .area_type = entry.type,
      .uid = uid,
      .to_name = header.to_name,
      .date_written = header.date_written,
      .origin = header.origin,
  });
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
  bool ends_in_nul = false;  // the text's last byte is a NUL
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
  char last = m.piece.empty() ? '\1' : m.piece.back();
  if (m.text_length > TEXT_LENGTH_LIMIT &&
      m.ops().read_message(m.handle, nullptr, m.text_length - 1, 1, &last, 0, nullptr) != 1) {
    return false;
  }
  m.ends_in_nul = last == '\0';
  return true;
}

void close_source(SourceMessage& m) {
  if (m.ops().close_message(m.handle) == -1) {
    show_store_failure(format_text("Error closing msg #%d", shown(m.number)));
  }
}

// A message another program deleted or replaced since it was read.
void report_changed(uint32_t number, const std::string& tag, const char* not_done) {
  show_activity(format_text("Msg #%d in %s changed meanwhile, not %s!", shown(number), tag.c_str(), not_done));
}

// What became of a change to a source: made; refused, since the message
// changed; kept out by another program's lock for the whole wait (a
// failure that passes); failed otherwise.
enum class Change { made, changed, held, failed };

// A failed change that is not ERR_MESSAGE_CHANGED, reported.
Change failed_change(const char* text) {
  const bool held = last_msg_cause().locked;
  show_store_failure(text);
  return held ? Change::held : Change::failed;
}

// Sets the received bit of the message open as `handle` (`number` in area
// `tag`, whose attributes were read as `attributes`), if it is still the one read.
Change set_received(MessageHandle* handle, uint32_t attributes, uint32_t number, const std::string& tag) {
  if (handle->area->ops.write_attributes(handle, attributes | ATTR_RECEIVED) == 0) return Change::made;
  if (last_msg_error == ERR_MESSAGE_CHANGED) {
    report_changed(number, tag, "marked");
    return Change::changed;
  }
  return failed_change("Error setting 'received' status!");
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
  if (personal->ops.discard_message(copy) == -1) show_store_failure("Cannot remove incomplete copy!");
}

// A write into the personal area failed: the partial copy goes, the source
// stays unmarked, and the run ends, naming the cause of the failed write.
[[noreturn]] void abandon_copy(AreaHandle* personal, MessageHandle* copy, SourceMessage& m) {
  count_personal(PersonalOutcome::failed);
  const FailureCause cause = store_cause();
  discard_copy(personal, copy);
  m.ops().close_message(m.handle);
  personal->ops.close_area(personal);
  fatal_error("Error writing message!", cause);
}

// Writes the copy of `m` into the personal area, whole, and leaves it
// open; nullptr when it could not be written.
MessageHandle* write_copy(AreaHandle* personal, SourceMessage& m, const std::string& tag) {
  std::string note = copy_note(tag);
  // A copy with a note ends in a NUL: the text's own, or one added.
  const bool nul_added = !note.empty() && !m.ends_in_nul;
  uint32_t total = m.text_length + static_cast<uint32_t>(note.size()) + (nul_added ? 1 : 0);
  MessageHeader header = copy_header(m.header);
  AreaOps& ops = personal->ops;
  MessageHandle* copy = ops.open_message(personal, MSG_OPEN_CREATE, 0);
  if (copy == nullptr) {
    show_store_failure("Error opening message for write!");
    return nullptr;
  }
  uint32_t control_length = static_cast<uint32_t>(m.control.size());
  if (ops.write_message(copy, 0, &header, note.empty() ? nullptr : note.data(),
                        static_cast<uint32_t>(note.size()), total, control_length,
                        control_length != 0 ? m.control.data() : nullptr) == -1) {
    abandon_copy(personal, copy, m);
  }
  // The total length counts an added NUL: it is written too, with the
  // last piece, so that no byte of the copy is left unwritten.
  bool nul_written = !nul_added;
  for (uint32_t offset = 0; offset < m.text_length;) {
    if (offset != 0 && !read_piece(m, offset, nullptr)) {
      const FailureCause cause = store_cause();
      discard_copy(personal, copy);
      show_failure(format_text("Error reading message #%d!", shown(m.number)), cause);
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

// Deletes the source (closing its handle), if it is still the one read.
Change kill_source(SourceMessage& m, const std::string& tag) {
  if (m.ops().kill_open_message(m.handle) == 0) return Change::made;
  if (last_msg_error != ERR_MESSAGE_CHANGED) {
    return failed_change(format_text("Cannot kill message #%d!", shown(m.number)).c_str());
  }
  report_changed(m.number, tag, "deleted");
  return Change::changed;
}

// The copy of `m` is written, closed and on the disk: the source is
// marked, then in MOVE deleted, unless it is no longer the message copied.
// False when the copy must go again: another program (or another run of
// ours) took the source before this run marked it, or a lock kept this run
// from marking or deleting it, so that the next run takes it again.
// (A failure that does not pass, a source this run may not write, keeps
// the copy: without it the sysop would never see the message.)
bool claim_source(SourceMessage& m, const std::string& tag) {
  // Without marks nothing claims the message, as when a mark fails.
  const Change mark =
      settings.mark_received ? set_received(m.handle, m.header.attributes, m.number, tag) : Change::failed;
  if (mark == Change::changed) {
    close_source(m);
    return false;
  }
  if (settings.mode != MODE_MOVE) {
    close_source(m);
    return mark != Change::held;
  }
  // Marked or deleted by this run, the message is this run's: its copy stays.
  const Change kill = kill_source(m, tag);
  if (kill == Change::made || mark == Change::made) return true;
  return kill == Change::failed && mark != Change::held;
}

// Takes back the closed copy whose UID in the personal area is `uid`.
void take_back_copy(AreaHandle* personal, uint32_t uid) {
  const uint32_t number = personal->ops.uid_to_number(personal, uid, UID_EXACT);
  MessageHandle* copy = number == 0 ? nullptr : personal->ops.open_message(personal, MSG_OPEN_READ_WRITE, number);
  if (copy == nullptr || personal->ops.kill_open_message(copy) == -1) {
    show_store_failure(format_text("Cannot remove copy #%d!", shown(number)));
  } else {
    show_activity(format_text("Copy #%d taken back.", shown(number)));
  }
}

// What a dry run would do with the message `m`, shown: the verb of the
// mode, the area, the number, the sender and the subject, whole.
void list_would_take(const SourceMessage& m, TextDecoder& decoder, const std::string& tag) {
  const char* verb = settings.mode == MODE_MOVE ? "move" : settings.mode == MODE_LIST ? "list" : "copy";
  const MessageHeader& header = m.header;
  const std::string start = format_text("Would %s %s #%d from ", verb, tag.c_str(), shown(m.number));
  show_personal(start + header.from_name + " (" + header.subject + ")",
                start + decoder.decode(header.from_name) + " (" + decoder.decode(header.subject) + ")");
}

using Outcome = std::optional<PersonalOutcome>;

// Deals with one found message; what became of it, or nothing when it
// turned out not to be personal mail.
Outcome transfer_one(AreaHandle* source, AreaHandle* personal, uint32_t uid, const AreaEntry& entry) {
  SourceMessage m;
  m.number = source->ops.uid_to_number(source, uid, UID_EXACT);
  if (m.number == 0 || m.number == 0xFFFFFFFFu) {
    show_activity(format_text("UID #%d in %s doesn't exist..", shown(uid), entry.tag.c_str()));
    return PersonalOutcome::failed;
  }
  m.handle = source->ops.open_message(source, settings.dry_run ? MSG_OPEN_READ : MSG_OPEN_READ_WRITE, m.number);
  if (m.handle == nullptr) {
    show_store_failure(format_text("Error opening message #%d!", shown(m.number)));
    return PersonalOutcome::failed;
  }
  if (!read_source(m)) {
    show_store_failure(format_text("Error reading message #%d!", shown(m.number)));
    m.ops().close_message(m.handle);
    return PersonalOutcome::failed;
  }
  const MessageHeader& header = m.header;
  // Names and subjects are shown in the character set the message names;
  // the log keeps the bytes the message holds.
  TextDecoder decoder(message_charset(m.control), settings.charset);
  const std::string from = decoder.decode(header.from_name);
  if (header.attributes & ATTR_RECEIVED) {
    m.ops().close_message(m.handle);
    show_personal(format_text("Msg from %s (rcvd, skipping..)", header.from_name.c_str()),
                  "Msg from " + from + " (rcvd, skipping..)");
    return PersonalOutcome::received;
  }
  // Checked before anything is marked: a message that only shares the
  // name hash with a NAME is not the operator's and stays as it was.
  if (!is_personal_name(header.to_name)) {
    m.ops().close_message(m.handle);
    show_activity(format_text("Message %d doesn't seem to be personal anyway?!", shown(m.number)));
    return std::nullopt;
  }
  if (settings.dry_run) {
    list_would_take(m, decoder, entry.tag);
    close_source(m);
    return PersonalOutcome::taken;
  }
  std::string line = format_text("Msg from %s (%s)", cut_text(header.from_name, 26).c_str(),
                                 cut_text(header.subject, 39).c_str());
  show_personal(line, "Msg from " + utf8_prefix(from, 26) + " (" +
                          utf8_prefix(decoder.decode(header.subject), 39) + ")");
  write_log(line);
  if (settings.mode == MODE_LIST) {
    close_source(m);
    record_hit(entry, uid, m.number, header);
    return PersonalOutcome::waiting;
  }
  MessageHandle* copy = write_copy(personal, m, entry.tag);
  if (copy == nullptr) {
    close_source(m);
    return PersonalOutcome::failed;
  }
  if (personal->ops.close_message(copy) == -1) {
    show_store_failure("Problem closing message!");
    close_source(m);
    return PersonalOutcome::failed;
  }
  const uint32_t copy_uid = personal->ops.number_to_uid(personal, personal->current_number);
  if (claim_source(m, entry.tag)) return PersonalOutcome::taken;
  take_back_copy(personal, copy_uid);
  return PersonalOutcome::failed;
}

// True when `header`, read again, is still the message `hit` recorded.
bool is_listed_message(const MessageHeader& header, const PersonalHit& hit) {
  return header.from_name == hit.from_name && header.to_name == hit.to_name &&
         header.subject == hit.subject && header.date_written == hit.date_written &&
         header.origin == hit.origin;
}

// Marks the message of `hit` in its open area.
void mark_hit(AreaHandle* area, const PersonalHit& hit) {
  uint32_t number = area->ops.uid_to_number(area, hit.uid, UID_EXACT);
  if (number == 0 || number == MSG_CURRENT) {
    report_changed(hit.message_number, hit.area_tag, "marked");
    return;
  }
  MessageHandle* handle = area->ops.open_message(area, MSG_OPEN_READ_WRITE, number);
  if (handle == nullptr) {
    show_store_failure(format_text("Error opening message #%d!", shown(number)));
    return;
  }
  MessageHeader header;
  if (area->ops.read_message(handle, &header, 0, 0, nullptr, 0, nullptr) == -1) {
    show_store_failure(format_text("Error reading message #%d!", shown(number)));
  } else if (!is_listed_message(header, hit)) {
    report_changed(hit.message_number, hit.area_tag, "marked");
  } else if (!(header.attributes & ATTR_RECEIVED)) {
    set_received(handle, header.attributes, number, hit.area_tag);
  }
  if (area->ops.close_message(handle) == -1) {
    show_store_failure(format_text("Error closing msg #%d", shown(number)));
  }
}

bool same_area(const PersonalHit& a, const PersonalHit& b) {
  return a.area_path == b.area_path && a.area_type == b.area_type;
}

// Marks hits[first] up to hits[end], which all lie in one area.
void mark_area_hits(const std::vector<PersonalHit>& hits, size_t first, size_t end) {
  const PersonalHit& hit = hits[first];
  AreaHandle* area = open_area(hit.area_path, AREA_OPEN_EXISTING, static_cast<uint16_t>(hit.area_type));
  if (area == nullptr) {
    show_store_failure(format_text("Error opening %s! (MSGBASE returned NULL-handle)", hit.area_path.c_str()));
    return;
  }
  for (size_t i = first; i < end; ++i) mark_hit(area, hits[i]);
  if (area->ops.close_area(area) == -1) {
    show_store_failure(format_text("Error closing Area %s!", hit.area_tag.c_str()));
  }
}

}  // namespace

void mark_listed(const std::vector<PersonalHit>& hits, size_t first, size_t end) {
  if (!settings.mark_received) return;
  // The hits of one area were recorded one after the other.
  while (first < end) {
    size_t area_end = first + 1;
    while (area_end < end && same_area(hits[area_end], hits[first])) ++area_end;
    mark_area_hits(hits, first, area_end);
    first = area_end;
  }
}

void transfer_personal(AreaHandle* source, const FoundList& found, const AreaEntry& entry) {
  write_log(format_text("Personal mail found in %s!", current_area_tag.c_str()));
  // A dry run never opens the personal area: nothing is written into it.
  AreaHandle* personal = settings.dry_run ? nullptr
                                          : use_personal_area(format_text("Error opening local area (%s)!",
                                                                          settings.personal_area_path.c_str()));
  // A UID found for two NAMEs is dealt with twice, as it always was, and
  // counted the first time.
  std::unordered_set<uint32_t> counted;
  for (uint32_t uid : found) {
    const Outcome outcome = transfer_one(source, personal, uid, entry);
    if (outcome && counted.insert(uid).second) count_personal(*outcome);
  }
  if (personal != nullptr && !done_with_personal_area(personal)) show_store_failure("Error closing TAVO area!");
}

void count_unreached(const FoundList& found) {
  const std::unordered_set<uint32_t> distinct(found.begin(), found.end());
  for (size_t i = 0; i < distinct.size(); ++i) count_personal(PersonalOutcome::failed);
}

}  // namespace tavo

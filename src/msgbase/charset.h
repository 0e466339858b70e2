// Character sets of messages: the one a message names in its control
// information, and names and subjects decoded from it to UTF-8 for display.
//
// A message names its character set in the control line
// "CHRS: <name> <level>" (older software writes "CHARSET: <name>"); one
// without such a line is taken to be in a default the sysop chooses, CP437
// unless told otherwise. Names are matched regardless of letter case and of
// '-', '_' and blanks ("LATIN-1", "latin1"), and only names on a fixed list
// reach iconv: a name a message brings is never handed over as it stands.
//
// Decoding is for display only: the bytes a message holds are stored and
// logged as they are. It never fails: an unknown character set gives way
// to the default, and a byte the character set cannot decode shows as
// U+FFFD. Control characters (C0, DEL, C1) in the result show as U+FFFD too,
// so a decoded text carries no escape sequence whatever the message held.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

namespace tavo {

inline constexpr std::string_view DEFAULT_CHARSET = "CP437";

// The character set the control information names, as written there
// ("CP866" for "\1CHRS: CP866 2"); "" when it names none. A CHRS line is
// taken before a CHARSET line.
std::string message_charset(std::string_view control);

// The iconv name of a character set name as messages and TAVO.CFG write
// it ("IBMPC" is "CP437", "LATIN-1" is "ISO-8859-1"); "" for a name not on
// the list.
std::string iconv_charset_name(std::string_view name);

// Decodes texts of one character set. Opened once for a message, used for
// its from-name and subject.
class TextDecoder {
 public:
  // Texts in `charset`; in `default_charset` when `charset` is "" or not
  // known here, and in CP437 when the default is not either.
  explicit TextDecoder(std::string_view charset,
                       std::string_view default_charset = DEFAULT_CHARSET);
  ~TextDecoder();
  TextDecoder(const TextDecoder&) = delete;
  TextDecoder& operator=(const TextDecoder&) = delete;

  // The iconv name of the character set decoded from ("" when iconv could
  // open none: then only ASCII is decoded).
  const std::string& charset() const { return charset_; }

  // `text` as UTF-8, every undecodable byte and control character shown
  // as U+FFFD.
  std::string decode(std::string_view text);

 private:
  std::string charset_;
  iconv_t descriptor_;
};

}  // namespace tavo

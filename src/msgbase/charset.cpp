// Character sets of messages: the CHRS line, the list of names and the
// decoding through iconv.
#include "msgbase/charset.h"

#include <array>
#include <cerrno>

#include "msgbase/control_info.h"
#include "platform/utf8.h"

namespace tavo {

namespace {

const iconv_t NO_DESCRIPTOR = reinterpret_cast<iconv_t>(-1);

struct CharsetName {
  std::string_view name;  // as compared: upper case, without '-', '_' and blanks
  const char* iconv_name;
};

constexpr std::array<CharsetName, 31> CHARSET_NAMES = {{
    {"UTF8", "UTF-8"},          {"ASCII", "ASCII"},
    {"CP437", "CP437"},         {"IBMPC", "CP437"},
    {"IBM437", "CP437"},        {"CP850", "CP850"},
    {"IBM850", "CP850"},        {"CP852", "CP852"},
    {"CP865", "CP865"},         {"CP866", "CP866"},
    {"IBM866", "CP866"},        {"+7FIDO", "CP866"},
    {"CP1250", "CP1250"},       {"WINDOWS1250", "CP1250"},
    {"CP1251", "CP1251"},       {"WINDOWS1251", "CP1251"},
    {"CP1252", "CP1252"},       {"WINDOWS1252", "CP1252"},
    {"KOI8R", "KOI8-R"},        {"KOI8U", "KOI8-U"},
    {"LATIN1", "ISO-8859-1"},   {"ISO88591", "ISO-8859-1"},
    {"LATIN2", "ISO-8859-2"},   {"ISO88592", "ISO-8859-2"},
    {"ISO88595", "ISO-8859-5"}, {"ISO88597", "ISO-8859-7"},
    {"LATIN5", "ISO-8859-9"},   {"ISO88599", "ISO-8859-9"},
    {"LATIN9", "ISO-8859-15"},  {"ISO885915", "ISO-8859-15"},
    {"MAC", "MACINTOSH"},
}};

std::string comparable_name(std::string_view name) {
  std::string key;
  for (char c : name) {
    if (c == '-' || c == '_' || c == ' ') continue;
    key += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return key;
}

// The first word after the line's name: "CP866" of "CHRS: CP866 2".
std::string first_word(std::string_view line) {
  size_t start = line.find(':');
  if (start == std::string_view::npos) return {};
  start = line.find_first_not_of(' ', start + 1);
  if (start == std::string_view::npos) return {};
  size_t end = start;
  while (end < line.size() && static_cast<unsigned char>(line[end]) > ' ') ++end;
  return std::string(line.substr(start, end - start));
}

iconv_t open_decoder(std::string_view name, std::string& iconv_name) {
  iconv_name = iconv_charset_name(name);
  if (iconv_name.empty()) return NO_DESCRIPTOR;
  iconv_t descriptor = iconv_open("UTF-8", iconv_name.c_str());
  if (descriptor == NO_DESCRIPTOR) iconv_name.clear();
  return descriptor;
}

// Without any iconv descriptor: ASCII stays, every other byte is U+FFFD.
std::string decode_ascii(std::string_view text) {
  std::string out;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    append_utf8(out, byte < 0x80 ? char32_t{byte} : REPLACEMENT_CHARACTER);
  }
  return out;
}

}  // namespace

std::string message_charset(std::string_view control) {
  for (std::string_view name : {"CHRS:", "CHARSET:"}) {
    if (auto line = find_kludge(name, control)) return first_word(*line);
  }
  return {};
}

std::string iconv_charset_name(std::string_view name) {
  std::string key = comparable_name(name);
  for (const CharsetName& entry : CHARSET_NAMES) {
    if (entry.name == key) return entry.iconv_name;
  }
  return {};
}

TextDecoder::TextDecoder(std::string_view charset, std::string_view default_charset)
    : descriptor_(open_decoder(charset, charset_)) {
  if (descriptor_ == NO_DESCRIPTOR) descriptor_ = open_decoder(default_charset, charset_);
  if (descriptor_ == NO_DESCRIPTOR) descriptor_ = open_decoder(DEFAULT_CHARSET, charset_);
}

TextDecoder::~TextDecoder() {
  if (descriptor_ != NO_DESCRIPTOR) iconv_close(descriptor_);
}

// Converts piece by piece; at a byte iconv cannot decode, U+FFFD goes out
// and the conversion goes on after it. A sequence cut off at the end of the
// text gives one U+FFFD.
std::string TextDecoder::decode(std::string_view text) {
  if (descriptor_ == NO_DESCRIPTOR) return printable_utf8(decode_ascii(text));
  iconv(descriptor_, nullptr, nullptr, nullptr, nullptr);
  std::string out;
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char buffer[256];
  while (in_left > 0) {
    char* to = buffer;
    size_t to_left = sizeof buffer;
    size_t result = iconv(descriptor_, &in, &in_left, &to, &to_left);
    int error = errno;
    out.append(buffer, static_cast<size_t>(to - buffer));
    if (result != static_cast<size_t>(-1) || error == E2BIG) continue;
    append_utf8(out, REPLACEMENT_CHARACTER);
    if (error == EINVAL) break;
    ++in;
    --in_left;
  }
  // iconv lets forms through that are not UTF-8 (five-byte sequences,
  // values past U+10FFFF): the result is checked again.
  return printable_utf8(out);
}

}  // namespace tavo

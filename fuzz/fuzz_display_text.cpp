// Fuzz target: names and subjects on their way to the screen. Arbitrary
// control information names a character set; an arbitrary text is decoded
// by it and written into the grid, and so are the raw bytes. Checks: the
// decoded text is printable UTF-8 (well-formed, no control character);
// every cell holds a character a cell may hold; the update for an ASCII
// terminal is ASCII.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "msgbase/charset.h"
#include "platform/utf8.h"
#include "screen/screen.h"
#include "screen/unicode.h"
#include "screen/window.h"

using namespace tavo;

namespace {

constexpr std::string_view DEFAULTS[] = {"CP437", "UTF-8", "CP866", "LATIN-1", "NONE"};

void check_cells() {
  for (int row = 0; row < SCREEN_ROWS; ++row) {
    for (char32_t ch : screen_row_unicode(row)) {
      if (cell_character(ch) != ch) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  std::string_view fallback = DEFAULTS[input.byte() % std::size(DEFAULTS)];
  std::string control(input.take(input.byte()));
  std::string text(input.rest());

  TextDecoder decoder(message_charset(control), fallback);
  std::string shown = decoder.decode(text);
  if (printable_utf8(shown) != shown) std::abort();

  set_display_mode(DisplayMode::none);
  reset_screen();
  write_utf8_text(5, 2, 0x07, shown);
  write_utf8_text(15, 70, 0x07, text);
  check_cells();
  set_output_charset(OutputCharset::ascii);
  for (char c : take_screen_update()) {
    if (static_cast<unsigned char>(c) >= 0x80) std::abort();
  }
  set_output_charset(OutputCharset::utf8);
  take_screen_update();
  return 0;
}

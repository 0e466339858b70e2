// The environment of the area-list readers, the words of a line, the lines
// of one file, and the paths one file names.
#include "config/area_list_read.h"

#include <cstdlib>

namespace tavo {

Environment Environment::process() {
  Environment environment;
  environment.from_process_ = true;
  return environment;
}

Environment Environment::of(std::vector<std::pair<std::string, std::string>> variables) {
  Environment environment;
  for (auto& [name, value] : variables) environment.variables_[name] = std::move(value);
  return environment;
}

std::optional<std::string> Environment::get(const std::string& name) const {
  if (from_process_) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }
  auto found = variables_.find(name);
  if (found == variables_.end()) return std::nullopt;
  return found->second;
}

Words split_words(std::string_view text, WordReader read_word) {
  Words words;
  size_t i = 0;
  for (;;) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i == text.size()) return words;
    std::string word;
    if (!read_word(text, i, word)) words.unterminated = true;
    words.list.push_back(std::move(word));
  }
}

// Appends the next view of the line reader. A long view with a CR in it
// may end inside a line (see the header); any other view ends at a line end.
bool FileLines::fill() {
  std::optional<std::string_view> view = next_line(*reader_);
  if (!view) return false;
  std::string_view text = *view;
  if (first_ && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  first_ = false;
  pending_ += text;
  have_pending_ = true;
  complete_ = text.size() <= LINE_BUFFER_SIZE - LINE_BLOCK_SIZE ||
              text.find('\r') == std::string_view::npos;
  return true;
}

bool FileLines::next(std::string& line) {
  for (;;) {
    size_t cr = pending_.find('\r');
    if (cr != std::string::npos) {
      line.assign(pending_, 0, cr);
      pending_.erase(0, cr + 1);
      break;
    }
    if ((have_pending_ && complete_) || (!fill() && have_pending_)) {
      line = std::move(pending_);
      pending_.clear();
      have_pending_ = false;
      break;
    }
    if (!have_pending_) return false;
  }
  ++number_;
  return true;
}

std::string FilePaths::file(std::string_view path, int line) {
  std::string mapped = map_.map(path);
  if (!dos_path_noted_ && looks_like_dos_path(mapped)) {
    dos_path_noted_ = true;
    diagnostics_.push_back(
        {file_, line, "path still looks like a DOS path: " + mapped + " (PATHMAP can map it)"});
  }
  return mapped;
}

std::string FilePaths::base(std::string_view path, int line) {
  std::string mapped = file(path, line);
  if (mapped.size() > 1 && (mapped.back() == '/' || mapped.back() == '\\')) mapped.pop_back();
  return mapped;
}

}  // namespace tavo

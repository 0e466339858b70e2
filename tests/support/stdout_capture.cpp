// Standard output sent to a temporary file for the length of one action.
#include "support/stdout_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

#include "support/temp_dir.h"

namespace tavo::test {

std::string capture_stdout(const std::function<void()>& action) {
  TempDir dir;
  std::string path = dir.file("stdout");
  int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int saved = ::dup(STDOUT_FILENO);
  if (out < 0 || saved < 0) throw std::runtime_error("cannot redirect stdout");
  ::dup2(out, STDOUT_FILENO);
  ::close(out);
  action();
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  return read_file(path);
}

}  // namespace tavo::test

# Sourced by the tools/ scripts: checks that the build tools are present
# and names the Debian package for each one that is missing. Installs
# nothing itself.
tavo_missing=()
command -v c++ >/dev/null 2>&1 || command -v g++ >/dev/null 2>&1 || tavo_missing+=("g++")
command -v cmake >/dev/null 2>&1 || tavo_missing+=("cmake")
command -v ninja >/dev/null 2>&1 || tavo_missing+=("ninja-build")
if [ "${TAVO_NEED_GTEST:-0}" = 1 ] && [ ! -f /usr/include/gtest/gtest.h ] && [ ! -f /usr/local/include/gtest/gtest.h ]; then
  tavo_missing+=("libgtest-dev")
fi
if [ ${#tavo_missing[@]} -gt 0 ]; then
  echo "Missing prerequisites. Install them with:" >&2
  echo "  sudo apt-get install ${tavo_missing[*]}" >&2
  exit 1
fi

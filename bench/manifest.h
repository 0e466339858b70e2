// The manifest of a generated benchmark tree, "bench.manifest" at its
// root: the names, the personal area and every area with its format, its
// path and its lastread file, so that the floor program needs no
// configuration parser.
//
// One record per line, fields separated by one blank; paths are relative
// to the tree's root and hold no blanks; a format is the name of a row of
// the generator's table of formats ("msg", "jam", "squish"):
//   name <the name, blanks allowed, to the line end>
//   personal <format> <path>
//   area <format> <tag> <path> <lastread file, or - where there is none>
//   messages <count>      personal-messages <count>
// Lines starting with '#' are comments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavo::bench {

constexpr const char* MANIFEST_NAME = "bench.manifest";

struct ManifestArea {
  std::string format;
  std::string tag;
  std::string path;
  std::string lastread;  // the path of the lastread file written, or "" (the floor looks for one anyway)
};

struct Manifest {
  std::vector<std::string> names;
  std::string personal_format;
  std::string personal_path;
  std::vector<ManifestArea> areas;
  uint64_t messages = 0;
  uint64_t personal_messages = 0;
};

std::string format_manifest(const Manifest& manifest);
// nullopt with `error` set when a line cannot be read.
std::optional<Manifest> parse_manifest(const std::string& text, std::string* error);

}  // namespace tavo::bench

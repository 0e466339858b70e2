// The manifest of a generated benchmark tree, "bench.manifest" at its
// root: the names, the personal area and every area with its format and
// path, so that the floor program needs no configuration parser.
//
// One record per line, fields separated by one blank; paths are relative
// to the tree's root and hold no blanks:
//   name <the name, blanks allowed, to the line end>
//   personal msg|squish <path>
//   msg <tag> <path>
//   squish <tag> <path>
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
  bool squish = false;
  std::string tag;
  std::string path;
};

struct Manifest {
  std::vector<std::string> names;
  bool personal_squish = false;
  std::string personal_path;
  std::vector<ManifestArea> areas;
  uint64_t messages = 0;
  uint64_t personal_messages = 0;
};

std::string format_manifest(const Manifest& manifest);
// nullopt with `error` set when a line cannot be read.
std::optional<Manifest> parse_manifest(const std::string& text, std::string* error);

}  // namespace tavo::bench

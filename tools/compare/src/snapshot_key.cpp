/*
 * Builds a snapshot's key: the name normalised lexically, with any leading "./" dropped.
 */
#include "snapshot_key.hpp"

#include <filesystem>

namespace oxu::compare {

std::string snapshot_key(std::string_view name) {
  std::string key = std::filesystem::path(name).lexically_normal().string();
  if (key.starts_with("./")) key.erase(0, 2);
  return key;
}

}  // namespace oxu::compare

#pragma once
// The key by which both runs name a snapshot.
//
// A corpus run names each snapshot by its root's name and its path below
// it; a single run by the path as it was written. Either is normalised
// lexically, so that spellings of the same path match: "." and empty
// components dropped, "dir/.." folded, then a leading "./" removed
// ("./examples//small.json" and "examples/small.json" are one key). Nothing
// is looked up on disk.

#include <string>
#include <string_view>

namespace oxu::compare {

[[nodiscard]] std::string snapshot_key(std::string_view name);

}  // namespace oxu::compare

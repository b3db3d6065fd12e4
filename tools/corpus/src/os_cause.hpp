#pragma once
// Why an operation on a path fails, for the corpus scripts' error reports
// (scripts/corpus/face.sh): the operation is tried again and the system's
// reason given as "TEXT (os error N)", or "the operation succeeded when
// tried again". Trying changes nothing: a directory that mkdir does make is
// removed again.

#include <string>
#include <string_view>

namespace oxu::corpus {

// `operation` is stat, open (for reading), chdir or mkdir; mkdir tries the
// first component of `path` that is not a directory, which after a failed
// "mkdir -p" is the one that failed.
[[nodiscard]] std::string os_cause(std::string_view operation, const std::string& path);

}  // namespace oxu::corpus

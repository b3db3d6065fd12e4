#pragma once
// DIR/metrics.txt read back for the summary: its outcome lines and its
// tagged phase lines, in file order. Lines of any other form are skipped,
// and so is nothing else: the summary reports what is there.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace oxu::corpus {

struct MergedSnapshot {
  std::string key{};
  std::string outcome{};  // ok, failed, could-not-run or unfinished
  std::string run{};
  std::string exit_status{};
  std::string signal{};
  std::string error{};  // decoded
};

// "snapshot=KEY phase=N transfers=N NAME=VALUE...": the fields by name
// (a later one of a name standing; a field without "=" makes its name
// absent).
struct MergedPhase {
  std::string key{};
  std::string phase{};
  std::string transfers{};
  std::map<std::string, std::string, std::less<>> fields{};
};

struct MergedFile {
  std::vector<MergedSnapshot> snapshots{};
  std::vector<MergedPhase> phases{};
};

[[nodiscard]] MergedFile read_merged_file(std::string_view text);

// A JSON string literal's text, read leniently: \uXXXX as UTF-8 (a
// surrogate pair as one code point, a lone surrogate as U+FFFD), the named
// escapes, any other escaped character as itself, and every other byte as
// it is.
[[nodiscard]] std::string decode_error_literal(std::string_view literal);

}  // namespace oxu::corpus

#pragma once
// The summary of a corpus run, from its merged file (merged_file.hpp) and
// the logs of the hosts it dropped: counts, the hosts dropped with when and
// why, the shards that never ran, the snapshots that failed with their run
// folders and the first lines of their reports, those that could not run
// with the host and the cause, the ten phases with the largest gap to the
// endpoint bound relative to that bound (the only bound in the bench's
// lines) and the ten slowest phases (or, for a run of oxu-explore, every
// phase's production and best horizons, bound and gap closed, and the ten
// phases with the largest gap left between the explored best and the
// tighter lower bound), and what to run next.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "merged_file.hpp"

namespace oxu::corpus {

struct SummaryContext {
  std::string metrics{};  // the merged file, as the summary names it
  std::string shown{};    // the run's directory, as the summary names it
  // How the directory is run again: "run" (the command that started it),
  // "merge" (a run summarised with --merge) or "shards" (array tasks).
  std::string next{};
  std::vector<std::string> never_ran{};  // the shards that never ran
  // After a run: the results of earlier runs into the directory it kept.
  std::optional<std::uint64_t> kept{};
  // The dropped-hosts logs' lines (hosts.sh): time, host, when and cause,
  // tab-separated.
  std::vector<std::string> dropped{};
};

struct Summary {
  std::string text{};
  // "N of M snapshots failed, K could not run and U did not finish",
  // naming only the kinds there are; none when every snapshot is ok.
  std::optional<std::string> failure{};
};

[[nodiscard]] Summary summarise(const MergedFile& file, const SummaryContext& context);

}  // namespace oxu::corpus

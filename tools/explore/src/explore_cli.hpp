#pragma once
// Command line of oxu-explore.
//
//   oxu-explore [OPTIONS] <SNAPSHOT>
//   oxu-explore --replay <FILE> [OPTIONS] <SNAPSHOT>
//
// The snapshot, the phase selection and --first-iteration-only mean what
// they mean to oxu-tests. The search of each phase stops after --seconds or
// after --candidates placements, whichever comes first; with --candidates
// alone, the result depends only on the seed and the budget, never on
// --jobs. --replay places the orders of an order file again instead of
// searching; with --bench-lines it prints oxu-tests' lines for them.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "oxu/toolkit/arg_parser.hpp"

namespace oxu::explore {

// The time per phase when neither budget is given.
inline constexpr toolkit::Seconds kDefaultSeconds{10.0};

struct ExploreArguments {
  std::filesystem::path snapshot{};
  std::vector<std::uint32_t> phases{};  // command-line order; empty means every phase
  bool first_iteration_only = false;
  std::optional<toolkit::Seconds> seconds{};  // per phase
  std::optional<std::size_t> candidates{};  // per phase
  std::size_t jobs = 0;                     // 0: one per core
  std::uint64_t seed = 0;
  std::optional<std::string> output{};  // order file to write
  std::optional<std::string> replay{};  // order file to place again
  bool bench_lines = false;             // replay: print what oxu-tests prints
};

[[nodiscard]] std::expected<ExploreArguments, toolkit::CliExit> parse_explore_arguments(
    std::span<const std::string_view> args);

}  // namespace oxu::explore

#pragma once
// Command line of the oxu-tests bench.
//
//   oxu-tests [OPTIONS] <SNAPSHOT>
//
// Declared for the shared table-driven parser. Only syntax is checked here:
// zero iterations or a repeated phase ID are left to the driver.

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

namespace oxu::bench {

// The parsed command line, one field per argument.
struct Arguments {
  std::filesystem::path snapshot{};        // exactly as written
  std::vector<std::uint32_t> phases{};     // command-line order; empty means every phase
  std::size_t warmup = 0;                  // untimed runs per phase
  std::size_t iterations = 1;              // timed runs per phase
  bool first_iteration_only = false;       // legacy: keep only each transfer's first source address
  std::optional<std::size_t> dump_tile{};  // logical tile whose program is decoded and printed
};

// Parses the process arguments, without argv[0].
[[nodiscard]] std::expected<Arguments, toolkit::CliExit> parse_arguments(std::span<const std::string_view> args);

}  // namespace oxu::bench

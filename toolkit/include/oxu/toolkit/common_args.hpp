#pragma once
// Arguments that every tool reading snapshots declares the same way.

#include "oxu/toolkit/arg_parser.hpp"

namespace oxu::toolkit {

inline constexpr ArgDeclaration kSnapshotArg{.id = "snapshot",
                                      .value_name = "SNAPSHOT",
                                      .help = "JSON snapshot written by oxu-trivial-test --export-exchange-schedule",
                                      .kind = ArgKind::Positional,
                                      .value_type = ValueType::Path};

// The companion tools' form of the bench's flag (whose help text is its own).
inline constexpr ArgDeclaration kFirstIterationOnlyArg{
    .id = "first_iteration_only",
    .long_name = "first-iteration-only",
    .help = "Ignore sender addresses after the first Repeat iteration, as oxu-tests does with this flag",
    .kind = ArgKind::Flag};

inline constexpr ArgDeclaration kHelpArg{
    .id = "help", .long_name = "help", .short_name = 'h', .help = "Print help", .kind = ArgKind::Help};

inline constexpr ArgDeclaration kVersionArg{
    .id = "version", .long_name = "version", .short_name = 'V', .help = "Print version", .kind = ArgKind::Version};

}  // namespace oxu::toolkit

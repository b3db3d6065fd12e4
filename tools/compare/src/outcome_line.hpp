#pragma once
// The outcome line of a merged corpus file as the compare tool keeps it:
// the snapshot's key and its outcome (oxu/toolkit/outcome_line.hpp, whose
// reader reads the fields after the key).

#include <string>

#include "oxu/toolkit/outcome_line.hpp"
#include "run_model.hpp"

namespace oxu::compare {

struct OutcomeLine {
  std::string snapshot{};
  SnapshotOutcome outcome{};
};

using toolkit::kOutcomeTail;
using toolkit::parse_outcome_fields;

}  // namespace oxu::compare

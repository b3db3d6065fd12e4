#pragma once
// A lower bound on the length of a phase from one exclusive resource: a
// tile's sender, its incoming stream, its receive pointer or one memory
// element, each of which serves at most one transfer at a time.
//
// Each piece of work on the resource is a job: it cannot start before its
// head, holds the resource for its length, and the phase lasts at least its
// tail after the job ends. The bound is the length of the best schedule of
// the jobs on the resource when a job may be interrupted and resumed later
// (Jackson's preemptive schedule); no schedule that runs every job in one
// piece is shorter.

#include <cstdint>
#include <span>

namespace oxu::codegen {

struct ResourceJob {
  std::uint64_t head = 0;    // the job starts at or after this cycle
  std::uint64_t length = 0;  // cycles it holds the resource
  std::uint64_t tail = 0;    // the phase lasts at least this long after the job ends
  friend bool operator==(const ResourceJob&, const ResourceJob&) = default;
};

// The least, over every way of running `jobs` one at a time on the resource
// (each job from its head on, possibly in pieces), of the largest end of a
// job plus its tail; 0 without jobs. Reorders `jobs`. Sums saturate at the
// largest u64.
[[nodiscard]] std::uint64_t exclusive_resource_bound(std::span<ResourceJob> jobs);

}  // namespace oxu::codegen

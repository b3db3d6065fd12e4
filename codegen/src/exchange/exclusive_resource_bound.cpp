#include "exclusive_resource_bound.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "oxu/exchange/checked.hpp"

// Why the result is a lower bound.
//
// 1. Any schedule, any set J of jobs. The jobs of J hold the resource in
//    disjoint intervals, each starting at or after its job's head, so at or
//    after the least head of J. The interval that ends last therefore ends
//    at or after (least head of J) + (total length of J), and the phase lasts
//    at least that plus the tail of its job, which is at least the least
//    tail of J:
//        horizon >= least head(J) + length(J) + least tail(J).
//
// 2. The computed value. Jackson's preemptive schedule runs, in every cycle,
//    a released unfinished job with the largest tail, and idles only when
//    no job is released and unfinished. Its value V is C_c + tail_c for some
//    job c that ends at cycle C_c. Take the earliest cycle t0 such that every
//    cycle of [t0, C_c) runs a job whose tail is at least tail_c (c runs in
//    cycle C_c - 1, so t0 < C_c), and let J be the jobs that run in some
//    cycle of [t0, C_c). Each job j of J has a tail of at least tail_c, and
//    its head is at least t0: were it earlier, j would have been released
//    and unfinished in cycle t0 - 1, in which the schedule idled or ran a job
//    whose tail is below tail_c <= tail_j, which it never does while j
//    waits. All the cycles of [t0, C_c) run jobs of J, so C_c - t0 <=
//    length(J), and
//        V = C_c + tail_c <= t0 + length(J) + tail_c
//          <= least head(J) + length(J) + least tail(J) <= horizon
//    by 1. A job of length 0 holds nothing; it only says that the phase
//    lasts at least its head plus its tail, and is counted as exactly that.

namespace oxu::codegen {
namespace {

using exchange::saturating_add_u64;

// A released, unfinished job of the preemptive schedule.
struct Waiting {
  std::uint64_t tail = 0;
  std::uint64_t remaining = 0;
};

bool smaller_tail(const Waiting& a, const Waiting& b) { return a.tail < b.tail; }

}  // namespace

std::uint64_t exclusive_resource_bound(std::span<ResourceJob> jobs) {
  std::sort(jobs.begin(), jobs.end(), [](const ResourceJob& a, const ResourceJob& b) { return a.head < b.head; });
  std::uint64_t bound = 0;
  std::vector<Waiting> waiting;  // a max-heap by tail
  waiting.reserve(jobs.size());
  std::uint64_t time = 0;
  std::size_t next = 0;  // the first job not yet released
  while (next < jobs.size() || !waiting.empty()) {
    if (waiting.empty()) time = std::max(time, jobs[next].head);
    for (; next < jobs.size() && jobs[next].head <= time; ++next) {
      const ResourceJob& job = jobs[next];
      if (job.length == 0) {
        bound = std::max(bound, saturating_add_u64(job.head, job.tail));
        continue;
      }
      waiting.push_back({job.tail, job.length});
      std::push_heap(waiting.begin(), waiting.end(), smaller_tail);
    }
    if (waiting.empty()) continue;
    // The job with the largest tail runs until it ends or the next release,
    // whichever comes first; every job released by `time` is waiting, so the
    // next release lies after `time`.
    Waiting& running = waiting.front();
    const std::uint64_t run =
        next < jobs.size() ? std::min(running.remaining, jobs[next].head - time) : running.remaining;
    time = saturating_add_u64(time, run);
    running.remaining -= run;
    if (running.remaining == 0) {
      bound = std::max(bound, saturating_add_u64(time, running.tail));
      std::pop_heap(waiting.begin(), waiting.end(), smaller_tail);
      waiting.pop_back();
    }
  }
  return bound;
}

}  // namespace oxu::codegen

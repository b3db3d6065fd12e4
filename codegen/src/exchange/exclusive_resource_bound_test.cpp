#include "exclusive_resource_bound.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace oxu::codegen {
namespace {

// The largest, over every nonempty set J of the jobs, of least head(J) +
// total length(J) + least tail(J): what every schedule of J must last.
std::uint64_t largest_subset_bound(const std::vector<ResourceJob>& jobs) {
  std::uint64_t bound = 0;
  for (std::uint32_t set = 1; set < (1U << jobs.size()); ++set) {
    std::uint64_t head = UINT64_MAX;
    std::uint64_t tail = UINT64_MAX;
    std::uint64_t length = 0;
    for (std::size_t j = 0; j < jobs.size(); ++j) {
      if ((set >> j & 1U) == 0) continue;
      head = std::min(head, jobs[j].head);
      tail = std::min(tail, jobs[j].tail);
      length += jobs[j].length;
    }
    bound = std::max(bound, head + length + tail);
  }
  return bound;
}

// The shortest schedule that runs every job in one piece, over all orders.
std::uint64_t best_unbroken_schedule(std::vector<ResourceJob> jobs) {
  std::sort(jobs.begin(), jobs.end(), [](const ResourceJob& a, const ResourceJob& b) {
    return std::tie(a.head, a.length, a.tail) < std::tie(b.head, b.length, b.tail);
  });
  std::uint64_t best = UINT64_MAX;
  do {
    std::uint64_t time = 0;
    std::uint64_t end = 0;
    for (const ResourceJob& job : jobs) {
      time = std::max(time, job.head) + job.length;
      end = std::max(end, time + job.tail);
    }
    best = std::min(best, end);
  } while (std::next_permutation(jobs.begin(), jobs.end(), [](const ResourceJob& a, const ResourceJob& b) {
    return std::tie(a.head, a.length, a.tail) < std::tie(b.head, b.length, b.tail);
  }));
  return best;
}

TEST(ExclusiveResourceBoundTest, WorkedCases) {
  struct Case {
    const char* name;
    std::vector<ResourceJob> jobs;
    std::uint64_t bound;
  };
  const Case cases[] = {
      {"no jobs", {}, 0},
      {"one job: head + length + tail", {{10, 5, 7}}, 22},
      // Back to back from the first head: 3 + 4 + 6, and the smaller tail
      // last: 13 + 1; the job with tail 9 ends at 7 or 13.
      {"the longer tail runs first", {{3, 4, 1}, {3, 6, 9}}, 3 + 6 + 9},
      // The late job interrupts the long one: 0..5 long, 5..7 short (ends
      // at 7, + 20), then the long one's rest 7..17 (+ 0).
      {"a late job with a long tail interrupts", {{0, 15, 0}, {5, 2, 20}}, 27},
      // An idle gap: the second job cannot start before 100.
      {"idle until the next head", {{0, 5, 5}, {100, 5, 5}}, 110},
      {"a job of length 0 adds its head and tail", {{0, 10, 0}, {4, 0, 30}}, 34},
  };
  for (const Case& c : cases) {
    std::vector<ResourceJob> jobs = c.jobs;
    EXPECT_EQ(exclusive_resource_bound(jobs), c.bound) << c.name;
  }
}

// The preemptive schedule's value is exactly the largest subset bound (so
// never above what a schedule in one piece needs, and never weaker than any
// single subset argument).
TEST(ExclusiveResourceBoundTest, EqualsTheLargestSubsetBoundAndNeverExceedsAnUnbrokenSchedule) {
  std::mt19937 random(7);
  for (int round = 0; round < 400; ++round) {
    const std::size_t count = 1 + random() % 6;
    std::vector<ResourceJob> jobs;
    for (std::size_t j = 0; j < count; ++j) {
      jobs.push_back(ResourceJob{random() % 30, 1 + random() % 12, random() % 25});
    }
    std::vector<ResourceJob> reordered = jobs;
    const std::uint64_t bound = exclusive_resource_bound(reordered);
    ASSERT_EQ(bound, largest_subset_bound(jobs)) << "round " << round;
    ASSERT_LE(bound, best_unbroken_schedule(jobs)) << "round " << round;
  }
}

}  // namespace
}  // namespace oxu::codegen

#include "ready_groups.hpp"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "ready_key.hpp"
#include "testing/test_phase.hpp"

namespace oxu::codegen {
namespace {

using testing::word32_transfer;

// The members of each group in the order the queue meets them: its head,
// then member_after() until the group is done.
std::vector<std::vector<std::size_t>> drained(ReadyGroups<ReadyKeys>& groups, const ReadyKeys& keys) {
  std::vector<std::vector<std::size_t>> members;
  for (const ReadyKey& head : groups.heads()) {
    std::vector<std::size_t> group{keys.transfer(head)};
    while (const auto next = groups.member_after(group.back())) group.push_back(keys.transfer(*next));
    members.push_back(group);
  }
  return members;
}

// Groups are the same listed endpoints (destination tiles in listed order,
// so (2, 3) and (3, 2) differ; addresses do not count), each in queue order:
// more items first here, where everything else ties.
TEST(ReadyGroupsTest, GroupsByListedEndpointsMostUrgentFirst) {
  const std::vector<PendingTransfer> pending = testing::indexed({
      word32_transfer(1, {0x0}, {{2, 0x100}}, 4),             // 0
      word32_transfer(1, {0x40}, {{2, 0x200}}, 8),            // 1: with 0, ahead of it
      word32_transfer(1, {0x80}, {{2, 0x300}, {3, 0x0}}, 4),  // 2
      word32_transfer(1, {0xC0}, {{3, 0x100}, {2, 0x0}}, 4),  // 3: not with 2
      testing::paired_transfer(1, 5, {0x100}, {{2, 0x400}}, 4),  // 4: a partner of its own
      word32_transfer(1, {0x140}, {{2, 0x500}}, 6),           // 5: with 0 and 1, between them
      word32_transfer(4, {0x0}, {{2, 0x600}}, 4),             // 6: another source
  });
  const ReadyKeys keys(pending);
  std::vector<ReadyKey> ready;
  for (std::size_t t = 0; t < pending.size(); ++t) ready.push_back(keys.pack(0, 0, t));
  ReadyGroups<ReadyKeys> groups(ready, pending, keys);

  std::map<std::size_t, std::vector<std::size_t>> by_head;
  for (const auto& group : drained(groups, keys)) by_head[group.front()] = group;
  const std::map<std::size_t, std::vector<std::size_t>> expected = {
      {1, {1, 5, 0}}, {2, {2}}, {3, {3}}, {4, {4}}, {6, {6}}};
  EXPECT_EQ(by_head, expected);
}

// A transfer that became ready later is in no group, and the heads carry
// the keys exactly as given.
TEST(ReadyGroupsTest, OnlyTheGivenTransfersAreGrouped) {
  const std::vector<PendingTransfer> pending = testing::indexed({
      word32_transfer(1, {0x0}, {{2, 0x100}}, 4),
      word32_transfer(1, {0x40}, {{2, 0x200}}, 4),
  });
  const ReadyKeys keys(pending);
  const std::vector<ReadyKey> ready = {keys.pack(7, 3, 0)};
  ReadyGroups<ReadyKeys> groups(ready, pending, keys);
  ASSERT_EQ(groups.heads().size(), 1U);
  EXPECT_EQ(groups.heads()[0], ready[0]);
  EXPECT_EQ(groups.member_after(1), std::nullopt);
  EXPECT_EQ(groups.member_after(0), std::nullopt);
}

}  // namespace
}  // namespace oxu::codegen

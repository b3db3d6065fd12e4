#pragma once
// RepairGroups: the repair's ready transfers in groups of equal endpoints,
// and the lazy queue in which each group offers its best member.
//
// Each group has a version, raised whenever its ready set changes, and the
// queue holds entries (offer, group, version). The queue is lazy: an entry
// of an outdated version is dropped when it comes up, and an entry whose
// group now offers something else (the tile model moved on since it was
// queued) takes the new offer and sinks to its place; only an entry that is
// still its group's offer is taken. An offer that changes while its entry
// waits lower in the queue is seen only when that entry comes up.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "../quaternary_heap.hpp"
#include "repair_key.hpp"
#include "repair_model.hpp"

namespace oxu::codegen::order {

class RepairGroups {
 public:
  // Groups every transfer of `state` by its sorted endpoints; the transfers
  // whose `predecessor_count` is 0 start ready.
  RepairGroups(const RepairState& state, std::span<const std::size_t> predecessor_count);

  // The best offer of all groups, taken out of its group; nothing when no
  // transfer is ready.
  [[nodiscard]] std::optional<RepairReady> take_best(const RepairState& state);

  // Adds `transfer` to its group's ready set.
  void make_ready(std::size_t transfer, const RepairState& state);

  // Queues a fresh offer, under a new version, for every group whose ready
  // set changed since the last call.
  void renew(const RepairState& state);

 private:
  static constexpr std::size_t kNoTransfer = std::numeric_limits<std::size_t>::max();

  // The group's offer: RepairGroup::best, read from lone_ when one member is
  // ready.
  [[nodiscard]] std::optional<RepairReady> offer_of(std::size_t group, const RepairState& state) const;
  // Follows a change of the group's ready set in lone_.
  void note_ready_set(std::size_t group);

  // Distinct within the queue: a group queues one entry per version, and the
  // key ends in the transfer index. Group and version take 32 bits each, so
  // that four entries' keys sit in fewer cache lines for the heap's sifts: a
  // phase has fewer than 2^32 transfers, hence groups, and a version wraps
  // only after 2^32 changes of one group's ready set while one of its
  // entries waits, which would take a group of 2^31 members.
  struct Entry {
    RepairKey key;
    std::uint32_t group = 0;
    std::uint32_t version = 0;
    friend bool operator<(const Entry& a, const Entry& b) {
      return a.key < b.key || (a.key == b.key && a.version < b.version);
    }
  };

  std::vector<RepairGroup> groups_;
  std::vector<std::uint32_t> versions_;  // per group, raised whenever its ready set changes
  // Per group, its one ready member, or kNoTransfer when it has none or
  // several. Most groups have one at a time; an offer is then computed
  // without reaching into the group's ordered set.
  std::vector<std::size_t> lone_;
  std::vector<std::size_t> group_of_;  // per transfer
  QuaternaryHeap<Entry> queue_;
  std::vector<std::size_t> changed_;  // groups whose ready set changed
};

}  // namespace oxu::codegen::order

#pragma once
// ReadyGroups: the greedy scheduler's groups of interchangeable initially
// ready transfers.
//
// Transfers with the same listed endpoints (source, partner and destination
// list; see same_endpoints.hpp) occupy the same tiles, so at any moment they
// have the same ready estimate and endpoint work, and the queue's order
// among them is their fixed static order. A group therefore competes in the
// queue through one member at a time: its most urgent one first, and when
// that is placed, the next. Which number a group gets is invisible; only
// its members and their order matter.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "oxu/codegen/pending_transfer.hpp"
#include "oxu/exchange/assertion.hpp"
#include "same_endpoints.hpp"

namespace oxu::codegen {

// `Keys` packs the queue's order (ReadyKeys or FixedWorkKeys).
template <typename Keys>
class ReadyGroups {
 public:
  using Key = typename Keys::Key;

  // Groups the transfers of `ready`, the keys of the initially ready
  // transfers of `pending`.
  ReadyGroups(std::span<const Key> ready, std::span<const PendingTransfer> pending, const Keys& keys)
      : group_of_(pending.size(), kNoGroup) {
    const auto endpoints_before = [&](std::size_t a, std::size_t b) {
      return listed_endpoints_before(pending[a], pending[b]);
    };
    // The start of the endpoint order in one number (source, partner, first
    // destination tile), so that most comparisons need not read the
    // transfers.
    struct Entry {
      std::uint64_t prefix;
      Key key;
    };
    std::vector<Entry> entries;
    entries.reserve(ready.size());
    for (const Key& key : ready) {
      const PendingTransfer& transfer = pending[keys.transfer(key)];
      const std::uint64_t partner = transfer.paired_tile ? (1U << 16) | *transfer.paired_tile : 0;
      const std::uint64_t first = transfer.destinations.empty() ? 0 : (1U << 16) | transfer.destinations[0].first;
      entries.push_back(Entry{(std::uint64_t{transfer.source} << 34) | (partner << 17) | first, key});
    }
    // Members of one group side by side, each group most urgent first.
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
      if (a.prefix != b.prefix) return a.prefix < b.prefix;
      const std::size_t x = keys.transfer(a.key);
      const std::size_t y = keys.transfer(b.key);
      if (endpoints_before(x, y)) return true;
      if (endpoints_before(y, x)) return false;
      return b.key < a.key;
    });
    members_.reserve(entries.size());
    for (const Entry& entry : entries) members_.push_back(entry.key);
    for (std::size_t first = 0; first < entries.size();) {
      std::size_t last = first + 1;
      // Sorted, a group ends where a member's endpoints come after the first's.
      while (last < entries.size() && entries[last].prefix == entries[first].prefix &&
             !endpoints_before(keys.transfer(entries[first].key), keys.transfer(entries[last].key))) {
        ++last;
      }
      for (std::size_t member = first; member < last; ++member) {
        group_of_[keys.transfer(entries[member].key)] = groups_.size();
      }
      heads_.push_back(entries[first].key);
      groups_.push_back(Group{first, last});
      first = last;
    }
  }

  // The key of each group's most urgent member, as given: what the queue
  // starts with.
  [[nodiscard]] std::span<const Key> heads() const { return heads_; }

  // Called once `transfer` has left the queue: the key, as given, of the
  // next member of its group, or nothing when the group is done or the
  // transfer was not grouped (it became ready later).
  [[nodiscard]] std::optional<Key> member_after(std::size_t transfer) {
    const std::size_t g = group_of_[transfer];
    if (g == kNoGroup) return std::nullopt;
    Group& group = groups_[g];
    internal_assert(group.next < group.end, "nonempty ready group");
    ++group.next;
    if (group.next == group.end) return std::nullopt;
    return members_[group.next];
  }

 private:
  static constexpr std::size_t kNoGroup = std::numeric_limits<std::size_t>::max();

  // A group's range in members_; `next` is the first member not yet placed.
  struct Group {
    std::size_t next = 0;
    std::size_t end = 0;
  };

  std::vector<Key> members_;  // each group's members side by side, most urgent first
  std::vector<Key> heads_;
  std::vector<Group> groups_;
  std::vector<std::size_t> group_of_;  // per transfer; kNoGroup when not initially ready
};

}  // namespace oxu::codegen

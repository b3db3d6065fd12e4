#pragma once
// RepairKey: the repair's rank of a ready transfer (RepairReady) packed into
// four machine words that compare as integers in the same order, so that
// the repair's queue compares offers cheaply.
//
// Every field that ranks lower when larger is complemented. The transfer
// index goes into the last word, so two keys are equal only when they rank
// the same transfer the same way. The bucket and the position get 32 bits
// each, saturated: a phase has fewer than 2^32 transfers, so a real position
// is at most 2^32 - 2 and a real bucket no more; only a transfer missing
// from the current order reaches the saturated value, and all such
// transfers share one position (no position) and one bucket, so saturation
// merges only equal values and keeps the order.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "repair_model.hpp"

namespace oxu::codegen::order {

struct RepairKey {
  std::uint64_t start_and_bucket = 0;       // complemented earliest start, complemented bucket
  std::uint64_t continuity = 0;             // continuity, then the neighbourhood bit
  std::uint64_t endpoint_work = 0;          //
  std::uint64_t position_and_transfer = 0;  // complemented position, complemented index

  // The key of `ready`, whose transfer index is below 2^32.
  [[nodiscard]] static RepairKey of(const RepairReady& ready) {
    return RepairKey{(std::uint64_t{~ready.earliest_start} << 32) | complemented(ready.bucket),
                     (std::uint64_t{ready.continuity} << 1) | (ready.in_neighborhood ? 1U : 0U),
                     ready.endpoint_work, (complemented(ready.position) << 32) | complemented(ready.transfer)};
  }

  [[nodiscard]] std::size_t transfer() const { return ~static_cast<std::uint32_t>(position_and_transfer); }

  friend bool operator==(const RepairKey&, const RepairKey&) = default;
  friend bool operator<(const RepairKey& a, const RepairKey& b) {
    if (a.start_and_bucket != b.start_and_bucket) return a.start_and_bucket < b.start_and_bucket;
    if (a.continuity != b.continuity) return a.continuity < b.continuity;
    if (a.endpoint_work != b.endpoint_work) return a.endpoint_work < b.endpoint_work;
    return a.position_and_transfer < b.position_and_transfer;
  }

 private:
  // ~value in 32 bits, with value saturated at 2^32 - 1.
  static std::uint64_t complemented(std::size_t value) {
    return ~static_cast<std::uint32_t>(std::min<std::size_t>(value, 0xFFFFFFFF));
  }
};

}  // namespace oxu::codegen::order

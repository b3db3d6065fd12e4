/*
 * Hashes every field of a scheduled phase with 64-bit FNV-1a, feeding each value in as eight bytes
 * so that field widths and host byte order make no difference. Every vector goes in behind its
 * length, so contents that shift between neighbouring vectors change the digest.
 */
#include "phase_digest.hpp"

#include <span>

namespace oxu::probe {
namespace {

class Fnv1a {
 public:
  void add(std::uint64_t value) {
    for (int byte = 0; byte < 8; ++byte) {
      // Bytes go in low first: 0x0102 adds 0x02, then 0x01, then six zero bytes.
      hash_ ^= (value >> (8 * byte)) & 0xFF;
      hash_ *= 0x100000001B3ULL;
    }
  }
  template <typename T>
  void add_all(std::span<const T> values) {
    // The length prefix tells [1,2],[3] apart from [1],[2,3].
    add(values.size());
    for (const T& value : values) add(static_cast<std::uint64_t>(value));
  }
  [[nodiscard]] std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = 0xCBF29CE484222325ULL;
};

}  // namespace

std::uint64_t phase_digest(const codegen::PhysicalExchangePhase& phase) {
  Fnv1a hash;
  hash.add(phase.phase);
  hash.add(phase.active.size());
  for (const bool active : phase.active) hash.add(active ? 1 : 0);
  hash.add(phase.programs.size());
  for (const auto& program : phase.programs) hash.add_all(std::span<const std::uint32_t>(program));
  hash.add_all(std::span<const std::uint32_t>(phase.incoming_bases));
  hash.add_all(std::span<const std::uint32_t>(phase.tile_horizons));
  hash.add(phase.activities.size());
  for (const auto& activities : phase.activities) {
    hash.add(activities.size());
    for (const codegen::ExchangeActivity& activity : activities) {
      hash.add(activity.transfer);
      hash.add(activity.start_cycle);
      hash.add(activity.end_cycle);
      hash.add(activity.memory_end_cycle);
      hash.add(activity.address);
      hash.add(activity.words);
      hash.add(activity.destination_count);
      // The enumerator is hashed as its integer value, so renumbering the enum changes the
      // digests.
      hash.add(static_cast<std::uint64_t>(activity.kind));
      hash.add(activity.paired ? 1 : 0);
    }
  }
  hash.add(phase.repeat_patches.size());
  for (const auto& patches : phase.repeat_patches) {
    hash.add(patches.size());
    for (const codegen::ExchangeRowPatch& patch : patches) {
      hash.add(patch.word_index);
      hash.add_all(std::span<const std::uint32_t>(patch.values));
    }
  }
  // The scalar results come last, after all the per-tile data.
  hash.add(phase.horizon_cycles);
  hash.add(phase.neighborhood_improvements);
  hash.add(phase.initial_horizon_cycles);
  hash.add(phase.endpoint_lower_bound_cycles);
  return hash.value();
}

}  // namespace oxu::probe

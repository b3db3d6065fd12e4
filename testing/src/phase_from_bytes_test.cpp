#include "oxu/testing/phase_from_bytes.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "oxu/testing/split_mix.hpp"

namespace oxu::testing {
namespace {

std::vector<std::uint8_t> random_bytes(SplitMix64& random, std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random.below(256));
  return bytes;
}

TEST(PhaseFromBytesTest, EmptyInputIsAnEmptyPhaseOnOneTile) {
  const auto snapshot = snapshot_from_bytes({});
  EXPECT_EQ(snapshot.tile_count, 1);
  ASSERT_EQ(snapshot.phases.size(), 1U);
  EXPECT_TRUE(snapshot.phases.front().transfers.empty());
  EXPECT_TRUE(snapshot.validate().has_value());
}

// The generator's promise to its users: the same bytes give the same phase,
// and (nearly) every input is a phase that passes validation.
TEST(PhaseFromBytesTest, RandomInputsGiveValidDeterministicPhases) {
  SplitMix64 random(5);
  std::size_t valid = 0;
  constexpr std::size_t kInputs = 2000;
  for (std::size_t i = 0; i < kInputs; ++i) {
    const std::vector<std::uint8_t> bytes = random_bytes(random, random.below(400));
    const auto snapshot = snapshot_from_bytes(bytes);
    ASSERT_EQ(snapshot, snapshot_from_bytes(bytes)) << "input " << i;
    ASSERT_GE(snapshot.tile_count, 1);
    ASSERT_LE(snapshot.tile_count, 16);
    if (snapshot.validate()) ++valid;
  }
  EXPECT_GE(valid, kInputs * 95 / 100);
}

}  // namespace
}  // namespace oxu::testing

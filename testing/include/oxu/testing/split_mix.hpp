#pragma once
// The project's SplitMix64 under the name the tests and benchmarks use; the
// generator itself lives in the exchange library, where shipped tools can
// use it too.

#include "oxu/exchange/split_mix.hpp"

namespace oxu::testing {

using exchange::SplitMix64;

}  // namespace oxu::testing

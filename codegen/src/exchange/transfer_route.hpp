#pragma once
// TransferRoute: one transfer's way through the fabric, as append places it.
//
// The route (point-to-point, multicast or paired multicast) with the
// destination and source addresses patched into its rows, the receiving
// tiles and the tiles its sender holds. It follows from the transfer and the
// phase alone (topology, receive counts and bases), never from what is
// already placed, so a prepared phase builds every route once, before any
// placement, and every placement reuses it: a route that cannot be built
// fails every placement at the same step with the same error.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <vector>

#include "oxu/codegen/lowering_error.hpp"
#include "oxu/codegen/materialized_schedule.hpp"
#include "oxu/exchange/small_vector.hpp"
#include "oxu/exchange/topology.hpp"

namespace oxu::codegen {

struct TransferRoute {
  exchange::MulticastExchange rows;
  exchange::SmallVector<std::uint16_t, 4> receivers;  // destination tiles, in order
  exchange::SmallVector<std::uint16_t, 2> blocked;    // the paired partner of a Paired64 sender
};

// Builds the route of transfer `t`; `items` is its item count.
[[nodiscard]] std::expected<TransferRoute, ExchangeLoweringError> build_transfer_route(const PhaseContext& context,
                                                                                       std::size_t t,
                                                                                       std::uint32_t items);

// The routes of a phase's transfers, all built at once (a route that cannot
// be built is kept as its error) and read-only afterwards, so that any
// number of placements, on any threads, share them.
class TransferRoutes {
 public:
  // `context` must carry no routes of its own.
  [[nodiscard]] static TransferRoutes build(const PhaseContext& context);

  [[nodiscard]] const std::expected<TransferRoute, ExchangeLoweringError>& of(std::size_t t) const {
    return routes_[t];
  }

 private:
  std::vector<std::expected<TransferRoute, ExchangeLoweringError>> routes_;
};

}  // namespace oxu::codegen

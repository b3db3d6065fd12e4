#pragma once
// MaterializedSchedule: the schedule of one phase while it is built.
//
// It wraps the phase program builder and keeps the scheduler's bookkeeping
// beside it: when each tile's sender and receiver become free, the memory
// windows each tile holds, the tiles' bus activities, the placement order
// and where each transfer was placed and what held it back. append() places
// one transfer: shape checks, route choice, address patching, the earliest
// offset that the builder and the memory windows allow, and the records.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "oxu/codegen/lowering_error.hpp"
#include "oxu/codegen/memory_hazards.hpp"
#include "oxu/codegen/pending_transfer.hpp"
#include "oxu/codegen/phase_dependencies.hpp"
#include "oxu/exchange/phase_program_builder.hpp"
#include "oxu/exchange/topology.hpp"

namespace oxu::codegen {

enum class ExchangeActivityKind : std::uint8_t { Send, Receive, PartnerBusy };

[[nodiscard]] const char* activity_kind_name(ExchangeActivityKind kind);

// One bus activity of one transfer on one tile.
struct ExchangeActivity {
  std::uint32_t transfer = 0;
  std::uint32_t start_cycle = 0;
  std::uint32_t end_cycle = 0;         // one past the bus interval
  std::uint32_t memory_end_cycle = 0;  // one past the memory window
  std::uint32_t address = 0;           // first source address, or the destination address
  std::uint32_t words = 0;
  std::uint16_t destination_count = 0;
  ExchangeActivityKind kind = ExchangeActivityKind::Send;
  bool paired = false;
  friend bool operator==(const ExchangeActivity&, const ExchangeActivity&) = default;
};

// A repeat patch of a tile's rows; carried in results, created by nothing here.
struct ExchangeRowPatch {
  std::uint32_t word_index = 0;
  std::vector<std::uint32_t> values;
  friend bool operator==(const ExchangeRowPatch&, const ExchangeRowPatch&) = default;
};

// Where one transfer was placed.
struct TransferPlacement {
  std::optional<std::size_t> blocking_transfer;  // last user of the critical endpoint's side
  std::uint32_t start_cycle = 0;                 // send start
  std::uint32_t end_cycle = 0;                   // largest of the send and receive bus ends
  std::uint16_t critical_tile = 0;
  friend bool operator==(const TransferPlacement&, const TransferPlacement&) = default;
};

// Per tile, the last placed transfers that used its sender and its receiver;
// owned by the caller of append for the whole schedule.
struct TileFrontier {
  std::optional<std::size_t> last_send;
  std::optional<std::size_t> last_receive;
  friend bool operator==(const TileFrontier&, const TileFrontier&) = default;
};

class TransferRoutes;
class PlacementLog;

// What every placement of one phase needs besides the schedule.
struct PhaseContext {
  const exchange::Topology& topology;
  std::span<const PendingTransfer> pending;
  std::span<const std::uint32_t> incoming_bases;
  std::span<const std::uint64_t> receive_counts;
  std::uint16_t tile_count;
  // The phase's memory dependencies, computed once by the caller and shared
  // by every placement of the call; absent, each placement derives them.
  const PhaseDependencies* dependencies = nullptr;
  // The routes of the phase's transfers, built once by the caller (see
  // PreparedPhase) and read-only; absent, each placement builds its own.
  const TransferRoutes* routes = nullptr;
};

// How a placement keeps the tile programs encodable. Deferred: the offset
// searches ignore instruction alignment and the finished schedule is checked
// once. Incremental: every offset search encodes its trial and moves past
// offsets whose programs would not encode (the retry after a deferred
// schedule failed on alignment).
enum class AlignmentValidation { Deferred, Incremental };

// The first cycles at which a tile's bus is free to send and to receive.
struct TileReady {
  std::uint32_t send = 0;
  std::uint32_t receive = 0;
  friend bool operator==(const TileReady&, const TileReady&) = default;
};

// A transfer a tile has sent: its index and its origin tag.
struct SentTransfer {
  std::uint32_t index = 0;
  std::uint32_t origin_tag = 0;
  friend bool operator==(const SentTransfer&, const SentTransfer&) = default;
};

struct MaterializedSchedule {
  exchange::PhaseProgramBuilder builder;
  std::vector<TileReady> tile_ready;
  std::vector<TileMemorySchedule> memory;
  std::vector<std::vector<ExchangeActivity>> activities;
  std::vector<std::vector<SentTransfer>> tile_sends;  // in placement order
  std::vector<std::size_t> order;
  std::vector<std::optional<TransferPlacement>> placements;
  std::uint32_t horizon = 0;
  // The builder's finished programs, kept when a placement finished them to
  // prove the schedule valid, so that the final step need not finish the
  // same builder again; absent otherwise.
  std::optional<exchange::PhasePrograms> finished;
  // How the placements searched their offsets (a schedule placed again in
  // its order with the same validation is the same schedule).
  AlignmentValidation offset_validation = AlignmentValidation::Deferred;

  // A fresh schedule with the validation budget derived from the phase's
  // traffic.
  [[nodiscard]] static MaterializedSchedule create(std::uint16_t tile_count, std::span<const PendingTransfer> pending);

  // Places transfer `transfer` no earlier than `minimum_offset`; returns its
  // end cycle. Callers discard the schedule after an error. With a log, the
  // placement also records why the transfer starts where it does;
  // `request_from` is the transfer whose completion is `minimum_offset`
  // (absent when the request is 0 or made up).
  [[nodiscard]] std::expected<std::uint32_t, ExchangeLoweringError> append(
      const PhaseContext& context, std::size_t transfer, std::uint32_t minimum_offset, AlignmentValidation validation,
      std::vector<TileFrontier>& frontiers, PlacementLog* log = nullptr,
      std::optional<std::size_t> request_from = std::nullopt);
};

}  // namespace oxu::codegen

#pragma once
// The counts of a scheduled phase's metrics line, as oxu-tests prints them
// and oxu-explore prints them for a replayed schedule: transfers and
// destinations of the snapshot phase; horizons, bound, gap and
// improvements of the schedule; program words. The timings are the
// caller's.

#include "oxu/codegen/scheduling_pipeline.hpp"
#include "oxu/codegen/snapshot.hpp"
#include "oxu/toolkit/metrics_line.hpp"

namespace oxu::toolkit {

[[nodiscard]] MetricValues schedule_counts(const codegen::ExchangeScheduleProblem& problem,
                                           const codegen::PhysicalExchangePhase& result);

}  // namespace oxu::toolkit

/*
 * Turns a logged job and its record into a JobVerdict by checks in a fixed order: interrupting
 * signal, host-failure status, three-field record, ending status, nonzero status or signal, and
 * last the record's own exit and signal fields.
 */
#include "job_verdict.hpp"

#include <algorithm>

namespace oxu::corpus {
namespace {

constexpr std::size_t kRecordWithoutEnding = 3;
constexpr std::size_t kRecordWithEnding = 5;
constexpr std::size_t kRecordExit = 3;
constexpr std::size_t kRecordSignal = 4;

JobVerdict verdict(std::string exit_status, std::string signal, bool ending = false) {
  return {.reading = Reading::Verdict,
          .exit_status = std::move(exit_status),
          .signal = std::move(signal),
          .ending = ending};
}

}  // namespace

JobVerdict read_job(const LoggedJob& job, std::span<const std::string> record,
                    const std::set<std::string, std::less<>>& endings) {
  if (std::ranges::find(kInterruptingSignals, job.signal) != kInterruptingSignals.end()) {
    return {.reading = Reading::Interrupted};
  }
  if (std::ranges::find(kHostFailureStatuses, job.status) != kHostFailureStatuses.end()) {
    return {.reading = Reading::HostFailed};
  }
  // A three-field record has no entries at kRecordExit and kRecordSignal, so the job's own status
  // and signal are used.
  if (record.size() == kRecordWithoutEnding) return verdict(job.status, job.signal);
  const bool ending = job.signal == "0" && (job.status == kEndingToConfirm || job.status == kEndingJudged);
  if (ending) {
    if (record.size() < kRecordWithEnding) return {.reading = Reading::NoResults, .ending = true};
    const bool seen_here = endings.contains(job.host);
    // Judged from the record when the status is kEndingJudged, or when this host and at least one
    // other are in endings.
    if (job.status == kEndingJudged || (seen_here && endings.size() > 1)) {
      return verdict(record[kRecordExit], record[kRecordSignal], true);
    }
    return {.reading = seen_here ? Reading::Unconfirmed : Reading::HostFailedCheck, .ending = true};
  }
  if (job.status != "0" || job.signal != "0") return verdict(job.status, job.signal);
  if (record.size() >= kRecordWithEnding) return verdict(record[kRecordExit], record[kRecordSignal]);
  return {.reading = Reading::NoResults};
}

}  // namespace oxu::corpus

#pragma once
// The one reading of a corpus job: what its job log line, its fingerprint
// record and the hosts that confirmed its ending say about its snapshot.
// The merge writes it into the outcome lines; a run uses it to tell which
// earlier jobs stand (scripts/corpus/jobs.sh).
//
// The statuses and signals are those that jobs.sh's job script and GNU
// parallel write into the job log:
//   - a job that one of the interrupting signals ended did not finish;
//   - a job whose host failed it (the bench missing there, the snapshot not
//     arriving, the bench ended by a hang-up, interrupt or terminate signal)
//     ends with 75, or ssh's 255: it could not run;
//   - a bench that hung or was killed ends its job with 77 on this machine,
//     where that is the snapshot's verdict, and with 76 on an ssh host,
//     where it is the verdict once the host and another one saw such an
//     ending and passed their check afterwards (DIR/endings/NNNNNN);
//   - otherwise the job log's status and signal are the bench's when either
//     is not 0, and the fingerprint record's when the job ended well.
// The fingerprint record is "SIZE MTIME SHA256 EXIT SIGNAL"; a record of
// three fields (no exit status and signal) leaves the job log's as the
// bench's.

#include <array>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace oxu::corpus {

inline constexpr std::array<std::string_view, 4> kInterruptingSignals{"1", "2", "9", "15"};
inline constexpr std::array<std::string_view, 2> kHostFailureStatuses{"75", "255"};
inline constexpr std::string_view kEndingToConfirm = "76";
inline constexpr std::string_view kEndingJudged = "77";

// A job as its job log line has it: the Exitval, Signal and Host columns,
// as written.
struct LoggedJob {
  std::string status{};
  std::string signal{};
  std::string host{};
};

enum class Reading {
  Interrupted,      // an interrupting signal ended the job: unfinished
  Verdict,          // the bench's exit status and signal
  HostFailed,       // its host failed the job
  Unconfirmed,      // a hang or a kill on a host that passed its check, no other host to confirm it
  HostFailedCheck,  // a hang or a kill on a host that failed its check afterwards
  NoResults,        // the job ended well, but its record holds no exit status
};

struct JobVerdict {
  Reading reading = Reading::NoResults;
  std::string exit_status{};  // with Verdict only
  std::string signal{};       // with Verdict only
  bool ending = false;        // the bench hung or was killed (a 76 or 77 job)
};

// The job's reading; `record` holds the fingerprint record's fields (none
// when there is no record), `endings` the hosts that saw its bench hang or
// be killed and passed their check.
[[nodiscard]] JobVerdict read_job(const LoggedJob& job, std::span<const std::string> record,
                                  const std::set<std::string, std::less<>>& endings);

}  // namespace oxu::corpus

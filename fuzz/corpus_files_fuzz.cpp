// Arbitrary bytes through oxu-corpus's readers of a run's files: as a job
// log, a fingerprint record, a job's stdout and stderr, and a merged file
// to summarise. Nothing may crash, hang or leak on any input.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "corpus_merge.hpp"
#include "corpus_summary.hpp"
#include "job_verdict.hpp"
#include "merged_file.hpp"
#include "run_files.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const oxu::corpus::JobLog log = oxu::corpus::parse_job_log(input);
  const auto record = oxu::corpus::record_fields(input.substr(0, input.find('\n')));
  for (const auto& [seq, job] : log) (void)oxu::corpus::read_job(job, record, {job.host, seq});
  (void)oxu::corpus::bench_report(input);
  (void)oxu::corpus::host_cause(input, "255");
  (void)oxu::corpus::ending_cause(input);
  std::string tagged;
  oxu::corpus::append_tagged_lines(tagged, input, "key");
  (void)oxu::corpus::summarise(oxu::corpus::read_merged_file(input), {.next = "run"});
  return 0;
}

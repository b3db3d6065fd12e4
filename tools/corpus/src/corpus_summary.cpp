/*
 * Builds the plain-text summary of a merged corpus run and, when some snapshot did not end ok, a
 * one-line failure message. summarise counts snapshot outcomes and appends sections to
 * Summary::text through a back-insert iterator in a fixed order: counts, dropped hosts, never-run
 * shards, failures, explored phases, bench rankings, metrics path and hints. The section writers
 * receive phases as pointers into the MergedFile, so those pointers are valid only while that file
 * is. Phase fields stay text: they are printed as written and parsed with number only for totals
 * and ranking, where top picks the ten to list.
 */
#include "corpus_summary.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>

#include <fmt/format.h>

namespace oxu::corpus {
namespace {

// At most this many non-blank lines of a failed snapshot's error are printed; any further ones
// show as a single "..." line.
constexpr std::size_t kReportLines = 6;
constexpr std::size_t kRanked = 10;
// Ratio given to a positive gap over a bound of zero or less, so such a phase sorts before every
// phase with a real bound.
constexpr double kNoBound = 1e300;
constexpr double kPercent = 100.0;

using Out = std::back_insert_iterator<std::string>;

// The value of a field that holds a number ("12", "1.25"), or none.
std::optional<double> number(const MergedPhase& phase, std::string_view name) {
  const auto field = phase.fields.find(name);
  if (field == phase.fields.end()) return std::nullopt;
  const std::string& text = field->second;
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // whole is the length of the leading digits: "12" is all digits and parses, "1.25" needs a '.'
  // at index 1 followed only by digits, and "", "-3", ".5", "1." and "1e3" give none, so signs and
  // exponents are never accepted.
  const std::size_t whole = static_cast<std::size_t>(std::ranges::find_if_not(text, digit) - text.begin());
  if (whole == 0) return std::nullopt;
  if (whole != text.size()) {
    if (text[whole] != '.' || whole + 1 == text.size() ||
        !std::all_of(text.begin() + static_cast<std::ptrdiff_t>(whole) + 1, text.end(), digit)) {
      return std::nullopt;
    }
  }
  return std::strtod(text.c_str(), nullptr);
}

// True only when every named field is present and numeric; summarise uses it to decide which
// sections a phase belongs to.
bool has_numbers(const MergedPhase& phase, std::initializer_list<std::string_view> names) {
  return std::ranges::all_of(names, [&phase](std::string_view name) { return number(phase, name).has_value(); });
}

// A missing field reads as a reference to one static empty string, so the section writers can
// print any field without checking for it first.
const std::string& field(const MergedPhase& phase, std::string_view name) {
  static const std::string kNone;
  const auto found = phase.fields.find(name);
  return found == phase.fields.end() ? kNone : found->second;
}

// Missing or non-numeric fields count as 0 in totals and rankings.
double value(const MergedPhase& phase, std::string_view name) { return number(phase, name).value_or(0); }

// Control characters as \xNN escapes, not sent to the terminal; tabs kept
// when `keep_tabs`.
std::string shown_text(std::string_view text, bool keep_tabs) {
  constexpr unsigned char kFirstPrintable = 0x20;
  constexpr unsigned char kDelete = 0x7f;
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass through, so UTF-8 text stays readable; 0x01 becomes \x01, and a tab
    // becomes \x09 unless kept.
    if ((byte < kFirstPrintable && !(keep_tabs && c == '\t')) || byte == kDelete) {
      shown += fmt::format("\\x{:02x}", byte);
    } else {
      shown.push_back(c);
    }
  }
  return shown;
}

bool blank_line(std::string_view line) {
  // An empty line counts as blank; newline is not in the set because callers split on it first.
  return std::ranges::all_of(line, [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; });
}

// The phases in the order of `rank` (largest first), then by key and
// phase number; the first ten.
std::vector<const MergedPhase*> top(const std::vector<const MergedPhase*>& phases,
                                    const std::function<double(const MergedPhase&)>& rank) {
  std::vector<const MergedPhase*> ordered = phases;
  std::ranges::stable_sort(ordered, [&rank](const MergedPhase* a, const MergedPhase* b) {
    const double left = rank(*a);
    const double right = rank(*b);
    if (left != right) return left > right;
    if (a->key != b->key) return a->key < b->key;
    // Phase numbers compare as numbers, so for equal rank and key phase 10 sorts after phase 2.
    return std::strtod(a->phase.c_str(), nullptr) < std::strtod(b->phase.c_str(), nullptr);
  });
  if (ordered.size() > kRanked) ordered.resize(kRanked);
  return ordered;
}

double relative(double gap, double bound) {
  // Gap 5 over bound 50 gives 0.1; gap 3 over bound 0 gives kNoBound; a gap of 0 or less with no
  // positive bound gives 0.
  if (bound > 0) return gap / bound;
  return gap > 0 ? kNoBound : 0;
}

std::string share_of_bound(double gap, double bound) {
  // Gap 5 over bound 50 prints "10.0% of the bound"; a bound of 0 or less prints "no bound"
  // instead of dividing.
  return bound > 0 ? fmt::format("{:.1f}% of the bound", kPercent * gap / bound) : std::string("no bound");
}

void failures(Out out, const MergedFile& file, const SummaryContext& context) {
  fmt::format_to(out, "\nfailures:\n");
  // Snapshots are reported in the file's order; an outcome other than ok, unfinished and
  // could-not-run is reported with its exit status or signal and its report lines.
  for (const MergedSnapshot& snapshot : file.snapshots) {
    if (snapshot.outcome == "ok") continue;
    if (snapshot.outcome == "unfinished") {
      fmt::format_to(out, "  {}  not finished\n", snapshot.key);
      continue;
    }
    if (snapshot.outcome == "could-not-run") {
      // The could-not-run error prints whole on one line, with tabs and newlines escaped.
      fmt::format_to(out, "  {}  could not run  {}/{}\n    {}\n", snapshot.key, context.shown, snapshot.run,
                     shown_text(snapshot.error, false));
      continue;
    }
    // A signal other than "0" wins over the exit status, so exit 0 with signal 9 prints as killed
    // by signal 9.
    const std::string status = snapshot.signal != "0" ? fmt::format("killed by signal {}", snapshot.signal)
                                                      : fmt::format("exit {}", snapshot.exit_status);
    fmt::format_to(out, "  {}  {}  {}/{}\n", snapshot.key, status, context.shown, snapshot.run);
    std::vector<std::string_view> lines;
    std::string_view rest = snapshot.error;
    // Splits the error at each newline and keeps only non-blank lines; a trailing newline adds no
    // empty line because the loop ends once rest is empty.
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      const std::string_view line = rest.substr(0, end);
      if (!blank_line(line)) lines.push_back(line);
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
    for (std::size_t i = 0; i < lines.size() && i < kReportLines; ++i) {
      fmt::format_to(out, "    {}\n", shown_text(lines[i], true));
    }
    // An error with seven non-blank lines prints six of them and then "...".
    if (lines.size() > kReportLines) fmt::format_to(out, "    ...\n");
  }
}

void explored_phases(Out out, const std::vector<const MergedPhase*>& explored) {
  fmt::format_to(out, "\nexplored phases (production, best, bound, gap closed):\n");
  std::size_t shortened = 0;
  double saved = 0;
  double gap = 0;
  for (const MergedPhase* phase : explored) {
    const std::string& strategy = field(*phase, "strategy");
    // Fields print as written, and a missing one prints empty, except strategy, which prints "?".
    fmt::format_to(out, "  {} phase {}: production {}, best {} ({}), bound {}, gap closed {}%\n", phase->key,
                   phase->phase, field(*phase, "productionHorizonCycles"), field(*phase, "bestHorizonCycles"),
                   phase->fields.contains("strategy") ? strategy : std::string("?"), field(*phase, "lowerBoundCycles"),
                   field(*phase, "gapClosedPercent"));
    const double production = value(*phase, "productionHorizonCycles");
    const double best = value(*phase, "bestHorizonCycles");
    // Totals use parsed values: phases (production, best, bound) of (120, 100, 90) and (50, 50,
    // 50) give shortened 1, saved 20 and gap 30.
    if (best < production) ++shortened;
    saved += production - best;
    gap += production - value(*phase, "lowerBoundCycles");
  }
  // The casts drop any fraction of the totals; 20 of 30 prints 66.7%, and a gap of 0 or less
  // prints 100%.
  fmt::format_to(out,
                 "  all {} phases: {} shortened, {} of the {} cycles between production and bound closed ({:.1f}%)\n",
                 explored.size(), shortened, static_cast<long long>(saved), static_cast<long long>(gap),
                 gap > 0 ? kPercent * saved / gap : kPercent);

  // Where the most is still unknown: the gap between the explored best and
  // the tighter bound, relative to the bound. A phase the search proved
  // optimal (best = bound) comes last.
  fmt::format_to(out, "\nlargest gaps left (best - lower bound, relative to the bound):\n");
  // Best 100 over bound 90 ranks at about 0.111; best equal to its bound ranks 0.
  const auto left = [](const MergedPhase& phase) {
    return relative(value(phase, "bestHorizonCycles") - value(phase, "lowerBoundCycles"),
                    value(phase, "lowerBoundCycles"));
  };
  for (const MergedPhase* phase : top(explored, left)) {
    const double best = value(*phase, "bestHorizonCycles");
    const double bound = value(*phase, "lowerBoundCycles");
    const std::string kind =
        phase->fields.contains("lowerBoundKind") ? fmt::format(" ({})", field(*phase, "lowerBoundKind")) : "";
    fmt::format_to(out, "  {} phase {}: best {}, lower bound {}{}, gap left {} ({})\n", phase->key, phase->phase,
                   field(*phase, "bestHorizonCycles"), field(*phase, "lowerBoundCycles"), kind,
                   static_cast<long long>(best - bound), share_of_bound(best - bound, bound));
  }
}

void ranked_phases(Out out, const std::vector<const MergedPhase*>& ranked) {
  // The bench's lines carry only the endpoint bound; an oxu-explore run of
  // the corpus ranks by the tighter bound.
  fmt::format_to(out, "\nlargest gaps to the endpoint bound (gap / endpointLowerBoundCycles):\n");
  // Gap 3 over bound 0 ranks above gap 5 over 50 (0.1), which ranks above gap 5 over 100 (0.05).
  const auto ratio = [](const MergedPhase& phase) {
    return relative(value(phase, "lowerBoundGapCycles"), value(phase, "endpointLowerBoundCycles"));
  };
  for (const MergedPhase* phase : top(ranked, ratio)) {
    fmt::format_to(out, "  {} phase {}: horizon {}, endpoint bound {}, gap {} ({})\n", phase->key, phase->phase,
                   field(*phase, "horizonCycles"), field(*phase, "endpointLowerBoundCycles"),
                   field(*phase, "lowerBoundGapCycles"),
                   share_of_bound(value(*phase, "lowerBoundGapCycles"), value(*phase, "endpointLowerBoundCycles")));
  }
  fmt::format_to(out, "\nslowest phases (median ms of scheduling and code generation):\n");
  // Ranks by parsed value, so "2.0" comes before "1.5" and "0.25", while the text printed is the
  // field as written.
  const auto median = [](const MergedPhase& phase) { return value(phase, "scheduleCodegenMedianMs"); };
  for (const MergedPhase* phase : top(ranked, median)) {
    fmt::format_to(out, "  {} phase {}: {} ms ({} transfers)\n", phase->key, phase->phase,
                   field(*phase, "scheduleCodegenMedianMs"), phase->transfers);
  }
}

// What to run next, for failures and for snapshots that could not run or
// did not finish.
std::array<std::string, 2> hints(const SummaryContext& context) {
  // next[0] is printed when some snapshot failed and next[1] when some could not run or did not
  // finish; a value of next other than merge and shards gets the generic wording.
  if (context.next == "merge") {
    return {fmt::format("replay-corpus --retry-failed --out {} runs the failed and unfinished snapshots again; a "
                        "snapshot whose file changed since its run runs again by itself.",
                        context.shown),
            fmt::format("Run the command that started the run again to resume it (or replay-corpus --retry-failed "
                        "--out {}).",
                        context.shown)};
  }
  if (context.next == "shards") {
    return {fmt::format("Each shard run again with --retry-failed (replay-array.sbatch --retry-failed {}) runs its "
                        "failed snapshots again; a snapshot whose file changed since its run runs again by itself.",
                        context.shown),
            fmt::format("Each shard run again (replay-array.sbatch {}) resumes the run.", context.shown)};
  }
  return {
      "Run the same command with --retry-failed to run the failed snapshots again; a snapshot whose file "
      "changed since its run runs again by itself.",
      "Run the same command again to resume the run: the snapshots that could not run or did not finish run "
      "then."};
}

}  // namespace

Summary summarise(const MergedFile& file, const SummaryContext& context) {
  // Seeded with the four known outcomes so the lookups below read 0 for an absent one; any other
  // outcome adds its own entry and is left out of every count but the total.
  std::map<std::string, std::size_t, std::less<>> count{
      {"ok", 0}, {"failed", 0}, {"could-not-run", 0}, {"unfinished", 0}};
  for (const MergedSnapshot& snapshot : file.snapshots) ++count[snapshot.outcome];
  const std::size_t failed = count["failed"];
  const std::size_t not_run = count["could-not-run"];
  const std::size_t unfinished = count["unfinished"];
  // Failed snapshots ran as well, so run counts ok plus failed.
  const std::size_t ran = count["ok"] + failed;

  Summary summary;
  const Out out(summary.text);
  fmt::format_to(out, "snapshots: {}, run: {}, failed: {}, could not run: {}, unfinished: {}\n", file.snapshots.size(),
                 ran, failed, not_run, unfinished);
  if (context.kept) {
    // Subtracts as signed values, so kept larger than ran prints a negative number instead of
    // wrapping; ran 1 and kept 1 prints run now: 0.
    fmt::format_to(out, "run now: {}, kept from earlier runs: {}\n",
                   static_cast<long long>(ran) - static_cast<long long>(*context.kept), *context.kept);
  }
  fmt::format_to(out, "phases: {}\n", file.phases.size());

  std::string dropped;
  // The first three tab-separated fields are split off and the fourth is the rest, tabs included,
  // so "T\th1\tduring the run\tgone\tfor good" gives the cause "gone\tfor good".
  for (const std::string& line : context.dropped) {
    std::array<std::string_view, 4> columns{};
    std::string_view rest = line;
    std::size_t column = 0;
    for (; column + 1 < columns.size(); ++column) {
      const std::size_t tab = rest.find('\t');
      if (tab == std::string_view::npos) break;
      columns[column] = rest.substr(0, tab);
      rest.remove_prefix(tab + 1);
    }
    // A line with fewer than three tabs leaves column below 3 and is skipped without a trace.
    if (column + 1 < columns.size()) continue;
    columns.back() = rest;
    const auto& [time, host, when, cause] = columns;
    // Collected apart so the heading appears only when at least one line parsed; the fields print
    // as host, when, time and cause.
    fmt::format_to(std::back_inserter(dropped), "  {}: dropped {} at {}: {}\n", host, when, time, cause);
  }
  if (!dropped.empty()) fmt::format_to(out, "\ndropped hosts:\n{}", dropped);
  if (!context.never_ran.empty()) {
    fmt::format_to(out, "\nshards that never ran: {}\n", fmt::join(context.never_ran, ", "));
  }

  const bool trouble = failed + not_run + unfinished > 0;
  if (trouble) failures(out, file, context);

  std::vector<const MergedPhase*> explored;
  std::vector<const MergedPhase*> ranked;
  // A phase with both sets of fields lands in both lists.
  for (const MergedPhase& phase : file.phases) {
    if (has_numbers(phase, {"productionHorizonCycles", "bestHorizonCycles", "lowerBoundCycles", "gapClosedPercent"})) {
      explored.push_back(&phase);
    }
    if (has_numbers(phase,
                    {"horizonCycles", "endpointLowerBoundCycles", "lowerBoundGapCycles", "scheduleCodegenMedianMs"})) {
      ranked.push_back(&phase);
    }
  }
  // The bench lists are skipped only when explored phases exist and no phase has the bench fields;
  // with neither kind, the bench headings print with no rows.
  if (!explored.empty()) explored_phases(out, explored);
  // An explorer run has no bench lines to rank.
  if (!ranked.empty() || explored.empty()) ranked_phases(out, ranked);

  fmt::format_to(out, "\nmerged metrics: {}\n", context.metrics);
  // With every snapshot ok, the text ends here and failure stays empty.
  if (!trouble) return summary;

  const std::array<std::string, 2> next = hints(context);
  fmt::format_to(out, "\n");
  if (failed > 0) fmt::format_to(out, "{}\n", next[0]);
  if (not_run + unfinished > 0) fmt::format_to(out, "{}\n", next[1]);
  // Since trouble holds here, at least one count is nonzero, so kinds and parts have a first
  // element.
  std::vector<std::pair<std::size_t, std::string_view>> kinds;
  for (const auto& kind : std::initializer_list<std::pair<std::size_t, std::string_view>>{
           {failed, "failed"}, {not_run, "could not run"}, {unfinished, "did not finish"}}) {
    if (kind.first > 0) kinds.push_back(kind);
  }
  std::vector<std::string> parts;
  for (const auto& [amount, kind] : kinds) parts.push_back(fmt::format("{} {}", amount, kind));
  // Only the first kind names the total: 1 failed of 4 gives "1 of 4 snapshots failed".
  parts.front() =
      fmt::format("{} of {} snapshots {}", kinds.front().first, file.snapshots.size(), kinds.front().second);
  if (parts.size() == 1) {
    summary.failure = parts.front();
  } else {
    // Three kinds join as "A, B and C", two as "A and B".
    const std::string last = parts.back();
    parts.pop_back();
    summary.failure = fmt::format("{} and {}", fmt::join(parts, ", "), last);
  }
  return summary;
}

}  // namespace oxu::corpus

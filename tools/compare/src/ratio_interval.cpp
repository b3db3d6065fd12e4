/*
 * Implements the 95 % interval declared in ratio_interval.hpp. student_t_975 supplies the t
 * quantile, from a table up to 30 degrees and from an expansion beyond that, and
 * geometric_mean_interval applies it to the logs of the ratios.
 */
#include "ratio_interval.hpp"

#include <array>
#include <cmath>
#include <numeric>

namespace oxu::compare {
namespace {

// t(0.975, ν) for ν = 1..30.
constexpr std::array<double, 30> kStudentT975{
    12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262, 2.228, 2.201, 2.179, 2.160, 2.145, 2.131,
    2.120,  2.110, 2.101, 2.093, 2.086, 2.080, 2.074, 2.069, 2.064, 2.060, 2.056, 2.052, 2.048, 2.045, 2.042};

}  // namespace

double student_t_975(unsigned degrees) {
  // Zero degrees is clamped to one, so the lookup never indexes before the table.
  if (degrees == 0) degrees = 1;
  if (degrees <= kStudentT975.size()) return kStudentT975[degrees - 1];
  // Above 30 degrees, the Cornish-Fisher expansion around the normal
  // quantile is within 1e-4 of the exact value.
  const double z = 1.959964;
  const double v = static_cast<double>(degrees);
  const double z3 = z * z * z;
  const double z5 = z3 * z * z;
  return z + (z3 + z) / (4 * v) + (5 * z5 + 16 * z3 + 3 * z) / (96 * v * v);
}

std::optional<RatioInterval> geometric_mean_interval(const std::vector<TimedRatio>& ratios) {
  if (ratios.empty()) return std::nullopt;
  for (const TimedRatio& r : ratios) {
    // !(r.ratio > 0) also rejects NaN, and the isfinite test rejects infinity, so every log taken
    // below is finite.
    if (!(r.ratio > 0) || !std::isfinite(r.ratio)) return std::nullopt;
  }
  if (ratios.size() == 1) {
    const TimedRatio& only = ratios.front();
    if (!(only.lowest > 0) || !std::isfinite(only.highest)) return std::nullopt;
    // The interval is widened to contain the median ratio itself, in case the run extremes do not
    // bracket it.
    return RatioInterval{.low = std::min(only.lowest, only.ratio), .high = std::max(only.highest, only.ratio)};
  }
  std::vector<double> logs;
  logs.reserve(ratios.size());
  for (const TimedRatio& r : ratios) logs.push_back(std::log(r.ratio));
  const double n = static_cast<double>(logs.size());
  const double mean = std::accumulate(logs.begin(), logs.end(), 0.0) / n;
  double squares = 0;
  for (const double value : logs) squares += (value - mean) * (value - mean);
  // Dividing by n - 1 gives the sample deviation; n is at least 2 here, so there is no division by
  // zero.
  const double deviation = std::sqrt(squares / (n - 1));
  // E.g. logs 0 and 2 give a mean of 1, s = √2 and t(1) = 12.706, so half = 12.706 and the
  // interval runs from exp(-11.706) to exp(13.706).
  const double half = student_t_975(static_cast<unsigned>(logs.size() - 1)) * deviation / std::sqrt(n);
  return RatioInterval{.low = std::exp(mean - half), .high = std::exp(mean + half)};
}

}  // namespace oxu::compare

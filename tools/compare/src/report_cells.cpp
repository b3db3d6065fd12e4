#include "report_cells.hpp"

#include <fmt/format.h>

namespace oxu::compare {

std::string_view repeat_aware_name(RepeatAware repeat_aware) {
  switch (repeat_aware) {
    case RepeatAware::True:
      return "true";
    case RepeatAware::False:
      return "false";
    case RepeatAware::Mixed:
      return "mixed";
  }
  return "mixed";
}

std::string signed_cycles(std::int64_t cycles) { return cycles == 0 ? std::string("0") : fmt::format("{:+}", cycles); }

std::string percent_text(std::optional<double> percent) {
  if (!percent) return "n/a";
  if (*percent == 0) return "0.0%";
  return fmt::format("{:+.1f}%", *percent);
}

std::string time_ratio_text(std::optional<double> ratio) {
  return ratio ? fmt::format("{:.2f}", *ratio) : std::string("n/a");
}

std::string before_after(std::int64_t before, std::int64_t after) { return fmt::format("{} → {}", before, after); }

std::string mean_text(const RatioMean& mean) {
  if (!mean.mean) return "n/a (no phase qualifies)";
  return fmt::format("{:.4f} over {} phase{}", *mean.mean, mean.phases, mean.phases == 1 ? "" : "s");
}

std::string phase_name(const PhaseKey& key) { return fmt::format("{} phase {}", key.snapshot, key.phase); }

std::size_t display_width(std::string_view text) {
  std::size_t width = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0u) != 0x80u) ++width;
  }
  return width;
}

}  // namespace oxu::compare

#pragma once
// Text forms used in the reader's messages: a floating-point value written
// as its shortest round-trip decimal without exponent (with ".0" when it has
// no fraction), and a string written quoted with escapes, cut when long.

#include <cstddef>
#include <string>
#include <string_view>

namespace oxu::codegen::json {

// 1000.0 for 1e3, 1.5 for 1.5, 0.0001 for 1e-4, -0.0 for -0.0; "inf",
// "-inf" and "NaN" for the values that are not finite.
[[nodiscard]] std::string format_float(double value);

// The string between double quotes; backslash, double quote, tab, newline,
// carriage return and NUL escaped with a backslash, other unprintable code
// points as \u{hex}. The input is valid UTF-8 (the reader checked it).
[[nodiscard]] std::string quote_string(std::string_view text);

// A string value echoed in a message shows at most its first
// kEchoedCodePoints code points (of the decoded text), followed by
// kCutMark when it has more: a message stays one readable line whatever
// the input holds, and the reader needs to keep no more of the string.
inline constexpr std::size_t kEchoedCodePoints = 64;
inline constexpr std::string_view kCutMark = "...";

// quote_string of the kept start of a string; when the string went on
// (`cut`), "..." stands before the closing quote.
[[nodiscard]] std::string quote_prefix(std::string_view prefix, bool cut);

}  // namespace oxu::codegen::json

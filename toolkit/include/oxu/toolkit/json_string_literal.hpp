#pragma once
// A JSON string literal read back into its text, as oxu-corpus writes the
// error text of an outcome line (outcome_line.hpp).
//
// The literal must make up the whole input: a quote, then characters and
// escapes, then the closing quote. Accepted escapes are \" \\ \/ \b \f \n \r
// \t and \uXXXX (a surrogate pair for a code point beyond U+FFFF, which is
// written out as UTF-8). Control characters must be escaped; every other
// byte, non-ASCII included, is copied as it is.

#include <expected>
#include <string>
#include <string_view>

namespace oxu::toolkit {

// The decoded text, or what is wrong with the literal ("no closing quote").
[[nodiscard]] std::expected<std::string, std::string> decode_json_string(std::string_view literal);

}  // namespace oxu::toolkit

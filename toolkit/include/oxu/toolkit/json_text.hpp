#pragma once
// Text as a JSON string literal that is also safe inside an HTML <script>
// element: quotes, backslashes and control characters escaped, '<', '>' and
// '&' written as \u escapes, and bytes that are not UTF-8 replaced by U+FFFD.

#include <string>
#include <string_view>

namespace oxu::toolkit {

void append_json_string(std::string& out, std::string_view text);

[[nodiscard]] std::string json_string(std::string_view text);

}  // namespace oxu::toolkit

#pragma once
// The outcome line of a merged corpus file, as oxu-corpus writes it: how one
// snapshot's job ended.
//
//   snapshot=<key> outcome=<ok|failed|could-not-run|unfinished> run=runs/<NNNNNN> bytes=<n|-> sha256=<hex|->
//       exit=<n|-> signal=<n|-> error=<JSON string>
//
// (one line, single spaces, in this order). "-" stands for a value that is
// not known. The error text is a JSON string literal that holds no '=': it
// is written as \u003d, so that the fields after the key hold no '=' outside
// their own "name=".

#include <string>
#include <string_view>

namespace oxu::toolkit {

// The fields of an outcome line as they are written; "-" where unknown.
struct OutcomeFields {
  std::string_view snapshot{};
  std::string_view outcome{};
  std::string_view run{};  // "runs/NNNNNN"
  std::string_view bytes{};
  std::string_view sha256{};
  std::string_view exit_status{};
  std::string_view signal{};
  std::string_view error{};  // the text, unescaped
};

// `text` as a JSON string literal without '=': '"' and '\' escaped with a
// backslash, \n \t \r by name, every other byte below 0x20 as \u00XX and
// '=' as \u003d. Other bytes, non-ASCII ones too, are copied as they are.
void append_outcome_error(std::string& out, std::string_view text);

// The whole line, with its line feed.
void append_outcome_line(std::string& out, const OutcomeFields& fields);

}  // namespace oxu::toolkit

#include "oxu/toolkit/outcome_line.hpp"

#include <iterator>

#include <fmt/format.h>

namespace oxu::toolkit {

void append_outcome_error(std::string& out, std::string_view text) {
  constexpr unsigned char kFirstPrintable = 0x20;
  out.push_back('"');
  for (const char c : text) {
    switch (c) {
      case '"':
      case '\\':
        out.push_back('\\');
        out.push_back(c);
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '=':
        out += "\\u003d";
        break;
      default:
        if (static_cast<unsigned char>(c) < kFirstPrintable) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

void append_outcome_line(std::string& out, const OutcomeFields& fields) {
  fmt::format_to(std::back_inserter(out),
                 "snapshot={} outcome={} run={} bytes={} sha256={} exit={} signal={} error=", fields.snapshot,
                 fields.outcome, fields.run, fields.bytes, fields.sha256, fields.exit_status, fields.signal);
  append_outcome_error(out, fields.error);
  out.push_back('\n');
}

}  // namespace oxu::toolkit

/*
 * Renders an ExchangeError as text in two forms: message() gives a readable sentence for each
 * kind, and debug() gives a compact form that names the kind and its fields. Each kind reads only
 * the fields it needs: first_ as the count, address or cycle offset, second_ as the maximum, and
 * reason_ as the schedule text, which debug() quotes through debug_quoted.
 */
#include "oxu/exchange/error.hpp"

#include <fmt/format.h>

namespace oxu::exchange {

std::string ExchangeError::message() const {
  switch (kind_) {
    case Kind::ValidationBudgetExceeded:
      return "exchange incremental-encoding work budget exhausted";
    case Kind::Tile:
      return fmt::format("logical tile {} is out of range", tile_index());
    case Kind::DuplicateTile:
      return "exchange endpoints must be distinct";
    case Kind::Count:
      return fmt::format("exchange count {} is outside 1..={}", first_, kMaxExchangeCount);
    case Kind::ReceiverSet:
      return "invalid multicast receiver set";
    case Kind::Schedule:
      return fmt::format("exchange schedule is not encodable: {}", reason_);
    case Kind::PlanOffsetRange:
      return fmt::format(
          "exchange event offset {} cycles from the phase-entry sync exceeds the encodable maximum of {} cycles",
          first_, second_);
    case Kind::Address:
      // The address shows in hex here but in decimal in debug(), so address 4097 reads as 0x1001
      // here and as Address(4097) there.
      return fmt::format("tile address 0x{:x} is not encodable", first_);
    case Kind::HostPacket:
      return "host exchange address or length is not encodable";
  }
  // Reached only for a kind value outside the enumerators, which yields an empty string.
  return {};
}

std::string ExchangeError::debug() const {
  switch (kind_) {
    case Kind::ValidationBudgetExceeded:
      return "ValidationBudgetExceeded";
    case Kind::Tile:
      return fmt::format("Tile({})", tile_index());
    case Kind::DuplicateTile:
      return "DuplicateTile";
    case Kind::Count:
      return fmt::format("Count({})", first_);
    case Kind::ReceiverSet:
      return "ReceiverSet";
    case Kind::Schedule:
      return fmt::format("Schedule({})", debug_quoted(reason_));
    case Kind::PlanOffsetRange:
      return fmt::format("PlanOffsetRange {{ cycles: {}, maximum: {} }}", first_, second_);
    case Kind::Address:
      return fmt::format("Address({})", first_);
    case Kind::HostPacket:
      return "HostPacket";
  }
  return {};
}

std::string debug_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace oxu::exchange

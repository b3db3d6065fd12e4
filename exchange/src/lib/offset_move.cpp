/*
 * Maps each OffsetRule to the short hyphenated name used to report why an offset moved;
 * BlockedTileBusy reads as partner-busy, and a value outside the enumerators gives an empty
 * string.
 */
#include "oxu/exchange/offset_move.hpp"

namespace oxu::exchange {

const char* offset_rule_name(OffsetRule rule) {
  switch (rule) {
    case OffsetRule::SenderHeld:
      return "sender-held";
    case OffsetRule::SenderRow:
      return "sender-row";
    case OffsetRule::SendBesideReceiveControl:
      return "send-beside-receive-control";
    case OffsetRule::BlockedTileBusy:
      return "partner-busy";
    case OffsetRule::ReceiveStream:
      return "receive-stream";
    case OffsetRule::ReceiveControlClash:
      return "receive-control-clash";
    case OffsetRule::InstructionAlignment:
      return "instruction-alignment";
  }
  return "";
}

}  // namespace oxu::exchange

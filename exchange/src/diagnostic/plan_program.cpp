/*
 * Decodes a flat array of exchange-program words into a timed listing of operations and renders it
 * as text. diagnose_plan_program walks the words in order: decode_at reads one instruction from
 * its first word (two words for a SENDPICP), and the loop places it on a running clock and, when a
 * base is given, at a byte address. The clock never resets, so words after a Return are still
 * decoded and timed, and an unrecognised word becomes an Unknown entry rather than an error.
 * debug_string and render turn the result into the text the tests compare against.
 */
#include "oxu/exchange/diagnostic/plan_program.hpp"

#include <limits>
#include <utility>

#include <fmt/format.h>

#include "oxu/exchange/assertion.hpp"
#include "oxu/exchange/checked.hpp"
#include "oxu/exchange/instruction_words.hpp"
#include "oxu/exchange/result.hpp"

namespace oxu::exchange::diagnostic {
namespace {

// One instruction read at a word index, before it is placed on the clock.
struct DecodedWord {
  PlanOperation operation;
  // Cycles the instruction advances the clock; zero for Return, Sync and Unknown, so their start
  // and end cycles are equal.
  std::uint32_t cycles = 0;
  std::uint32_t consumed = 1;  // words the instruction occupies
};

// Extracts the inclusive bit field high..low; the widest field read here is 19 bits, so the shift
// stays well below 32.
constexpr std::uint32_t bits(std::uint32_t word, unsigned high, unsigned low) {
  return (word >> low) & ((std::uint32_t{1} << (high - low + 1)) - 1);
}

// The send control is the low three bits, so its value is always 0..7.
constexpr std::uint8_t send_control_bits(std::uint32_t word) { return static_cast<std::uint8_t>(word & 7); }

// Bits 26..21 + 1: the payload words of every send form but Offset, and the
// cycles of a Pic send and a SENDPICP.
constexpr std::uint32_t short_send_words(std::uint32_t word) { return bits(word, 26, 21) + 1; }

// The control a Pic send carries: bit 19 picks the stream, bit 18 is the
// control's flag (Pic value bit 18, Xpic value bit 13).
IncomingControl pic_send_control(std::uint32_t word) {
  // Stream bit set: the Pic value is bits 18..0, so the flag at bit 18 stays in place (the test's
  // 0x12345 with bit 18 set gives 0x52345).
  if (bits(word, 19, 19) == 1) return {IncomingControlStream::Pic, bits(word, 18, 0)};
  // Xpic: bit 18 moves down to bit 13; e.g. bit 18 set with operand 5 gives 0x2005.
  return {IncomingControlStream::Xpic, bits(word, 12, 0) | (bits(word, 18, 18) << 13)};
}

// Decodes the instruction whose first word is words[index]; a SENDPICP also
// reads the word after it.
std::expected<DecodedWord, ExchangeError> decode_at(std::span<const std::uint32_t> words, std::size_t index) {
  // The predicates are tried in this order and the first match decides the form.
  const std::uint32_t word = words[index];
  if (is_return_word(word)) return DecodedWord{operation::Return{}, 0};
  // A delay field of n lasts n + 1 cycles, so a delay is never zero cycles.
  if (is_delay_word(word)) return DecodedWord{operation::Delay{}, bits(word, 18, 0) + 1};
  if (is_xpic_control_word(word)) {
    // The value is 14 bits and the cycle field 12 bits, so the widest word gives 0x3FFF over 4096
    // cycles.
    return DecodedWord{IncomingControl{IncomingControlStream::Xpic, bits(word, 13, 0)}, bits(word, 25, 14) + 1};
  }
  if (is_pic_control_word(word)) {
    // The Pic value takes 19 bits, leaving 7 bits of cycle count (at most 128).
    return DecodedWord{IncomingControl{IncomingControlStream::Pic, bits(word, 18, 0)}, bits(word, 25, 19) + 1};
  }
  if (is_sendpicp_word(word)) {
    // The second word holds both controls; without it the program cannot be decoded, so this fails
    // before any address check.
    if (index + 1 >= words.size()) return std::unexpected(ExchangeError::schedule("truncated SENDPICP payload"));
    const std::uint32_t second = words[index + 1];
    operation::Send send{
        .encoding = SendEncoding::PicPair,
        .words = short_send_words(word),
        .raw_operand = bits(word, 20, 3),
        .send_control = send_control_bits(word),
        .controls = {IncomingControl{IncomingControlStream::Xpic, second >> 18},
                     IncomingControl{IncomingControlStream::Pic, bits(second, 17, 0) | (bits(word, 27, 27) << 18)}},
    };
    const std::uint32_t cycles = send.words;
    // Consumed is 2 so the loop skips the second word, which gets no listing entry of its own.
    return DecodedWord{std::move(send), cycles, 2};
  }
  if (is_pic_send_word(word)) {
    operation::Send send{
        .encoding = SendEncoding::Pic,
        .words = short_send_words(word),
        .raw_operand = bits(word, 17, 0),
        .send_control = std::nullopt,
        .controls = {pic_send_control(word)},
    };
    const std::uint32_t cycles = send.words;
    return DecodedWord{std::move(send), cycles};
  }
  if (is_explicit_send_word(word)) {
    operation::Send send{
        .encoding = SendEncoding::Explicit,
        .words = short_send_words(word),
        .raw_operand = bits(word, 20, 3),
        .send_control = send_control_bits(word),
        .controls = {},
    };
    const std::uint32_t cycles = send.words;
    return DecodedWord{std::move(send), cycles};
  }
  if (is_offset_send_word(word)) {
    // Bits 19..14 count whole blocks of 64 on top of the short count; e.g. one block and a field
    // of 5 gives 64 + 5 + 1 = 70 words.
    operation::Send send{
        .encoding = SendEncoding::Offset,
        .words = bits(word, 19, 14) * 64 + bits(word, 26, 21) + 1,
        .raw_operand = bits(word, 13, 3),
        .send_control = send_control_bits(word),
        .controls = {},
    };
    // Every send occupies one cycle per payload word.
    const std::uint32_t cycles = send.words;
    return DecodedWord{std::move(send), cycles};
  }
  // The sync code is the low byte of the word.
  if (is_sync_word(word)) return DecodedWord{operation::Sync{static_cast<std::uint8_t>(word & 0xFF)}, 0};
  // Unrecognised words are kept, with zero cycles, so decoding goes on; callers decide whether
  // they are acceptable.
  return DecodedWord{operation::Unknown{word}, 0};
}

std::string_view encoding_name(SendEncoding encoding) {
  switch (encoding) {
    case SendEncoding::Explicit:
      return "Explicit";
    case SendEncoding::Offset:
      return "Offset";
    case SendEncoding::Pic:
      return "Pic";
    case SendEncoding::PicPair:
      return "PicPair";
  }
  // Reached only for a value outside the four enumerators.
  return "";
}

std::string control_debug(const IncomingControl& control) {
  return fmt::format("IncomingControl {{ stream: {}, value: {} }}", stream_name(control.stream), control.value);
}

// Builds the Rust-style Debug text the tests match: optional send control as Some(n) or None,
// carried controls as a bracketed list.
std::string send_debug(const operation::Send& send) {
  std::string out =
      fmt::format("Send {{ encoding: {}, words: {}, raw_operand: {}, send_control: ", encoding_name(send.encoding),
                  send.words, send.raw_operand);
  if (send.send_control) {
    // unsigned{} widens the uint8_t so it prints as a number, not a character.
    out += fmt::format("Some({})", unsigned{*send.send_control});
  } else {
    out += "None";
  }
  out += ", controls: [";
  for (std::size_t i = 0; i < send.controls.size(); ++i) {
    if (i > 0) out += ", ";
    out += control_debug(send.controls[i]);
  }
  out += "] }";
  return out;
}

// Overloaded visitor for std::visit.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Deduction guide so Overloaded{lambdas...} needs no explicit template arguments.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

std::string_view stream_name(IncomingControlStream stream) {
  switch (stream) {
    case IncomingControlStream::Pic:
      return "Pic";
    case IncomingControlStream::Xpic:
      return "Xpic";
  }
  return "";
}

// One branch per PlanOperation alternative; controls are wrapped twice, as
// IncomingControl(IncomingControl { ... }).
std::string debug_string(const PlanOperation& operation) {
  return std::visit(
      Overloaded{
          [](const operation::Delay&) { return std::string("Delay"); },
          [](const IncomingControl& control) { return fmt::format("IncomingControl({})", control_debug(control)); },
          [](const operation::Send& send) { return send_debug(send); },
          [](const operation::Sync& sync) { return fmt::format("Sync({})", unsigned{sync.code}); },
          [](const operation::Return&) { return std::string("Return"); },
          [](const operation::Unknown& unknown) { return fmt::format("Unknown({})", unknown.word); },
      },
      operation);
}

std::string PlanProgramDiagnostic::render() const {
  std::string out;
  for (const DecodedPlanInstruction& instruction : instructions) {
    // With a base the address prints as at least five zero-padded hex digits, longer addresses
    // unshortened; without one the word index is shown.
    const std::string location = instruction.address ? fmt::format("0x{:05x}", *instruction.address)
                                                     : fmt::format("word+{}", instruction.word_index);
    out += fmt::format("{} cycles={}..{} {}\n", location, instruction.start_cycle, instruction.end_cycle,
                       debug_string(instruction.operation));
  }
  return out;
}

std::expected<PlanProgramDiagnostic, ExchangeError> diagnose_plan_program(std::span<const std::uint32_t> words,
                                                                          std::optional<std::uint32_t> base) {
  // Word indexes are u32; a program of 2^32 words (16 GiB) is no exchange
  // program any encoder could have produced.
  internal_assert(words.size() <= std::numeric_limits<std::uint32_t>::max(), "program word count fits u32");
  PlanProgramDiagnostic diagnostic;
  diagnostic.instructions.reserve(words.size());  // at most one instruction per word
  // Running cycle count; each instruction starts where the previous one ended.
  std::uint32_t clock = 0;
  std::size_t index = 0;
  while (index < words.size()) {
    OXU_TRY_ASSIGN(auto decoded, decode_at(words, index));
    const auto word_index = static_cast<std::uint32_t>(index);
    // The clock is checked before the address, so when both would wrap at the same word, the
    // horizon error wins.
    const std::optional<std::uint32_t> end_cycle = checked_add(clock, decoded.cycles);
    if (!end_cycle) return std::unexpected(ExchangeError::schedule("diagnostic event horizon overflow"));
    std::optional<std::uint32_t> address;
    if (base) {
      // Word index times four gives the byte offset; both the multiply and the add to base must
      // fit u32, e.g. base 0xFFFFFFFC allows only word 0.
      const std::optional<std::uint32_t> offset = checked_mul(word_index, 4);
      address = offset ? checked_add(*base, *offset) : std::nullopt;
      if (!address) return std::unexpected(ExchangeError::schedule("diagnostic row address overflow"));
    }
    diagnostic.instructions.push_back(DecodedPlanInstruction{
        .operation = std::move(decoded.operation),
        .address = address,
        .word_index = word_index,
        .start_cycle = clock,
        .end_cycle = *end_cycle,
    });
    clock = *end_cycle;
    // Advances by 1, or by 2 after a SENDPICP.
    index += decoded.consumed;
  }
  // Horizon is the end cycle of the last instruction, 0 for an empty program.
  diagnostic.horizon = clock;
  diagnostic.word_count = static_cast<std::uint32_t>(words.size());
  return diagnostic;
}

}  // namespace oxu::exchange::diagnostic

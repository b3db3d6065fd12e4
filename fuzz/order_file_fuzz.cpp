// Arbitrary bytes through the tools' reader of order files, and every
// record it accepts written again and read back: it must read back equal.
// Nothing may crash, hang or leak on any input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "oxu/toolkit/order_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto records = oxu::toolkit::parse_order_file(input);
  if (!records) return 0;
  std::string again;
  for (const auto& record : *records) again += oxu::toolkit::order_line(record);
  const auto reread = oxu::toolkit::parse_order_file(again);
  if (!reread || *reread != *records) std::abort();
  return 0;
}

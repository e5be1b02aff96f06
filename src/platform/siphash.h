// SipHash-1-3 under two zero key halves: one compression round per block, three finalisation
// rounds, a 64-bit result.
#pragma once

#include <cstdint>
#include <string_view>

namespace qlx {

/// The SipHash-1-3 value of `bytes` with both 64-bit key halves zero.
std::uint64_t siphash13(std::string_view bytes);

}  // namespace qlx

// SipHash-1-3 against values that CPython computes for bytes under PYTHONHASHSEED=0, where its
// string hash is SipHash-1-3 with a zero key: hash(b) & (2**64 - 1).
#include "platform/siphash.h"

#include <gtest/gtest.h>

#include <string>

namespace qlx {
namespace {

std::string counting_bytes(int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

TEST(SipHash13, MatchesPythonBytesHashUnderZeroSeed) {
  const struct {
    std::string bytes;
    std::uint64_t expected;
  } cases[] = {
      {"a", 0x407448d2b89b1813ULL},
      {"abc", 0xc03bc3a0042630f2ULL},
      {"1234567", 0xa33d651594fdae81ULL},    // one byte short of a block
      {"12345678", 0x3489982430560a87ULL},   // exactly one block
      {"123456789", 0x0fbc0f0007965fcfULL},  // a block and one byte; the top digit is zero
      {"\xff", 0x30406ea523c53defULL},
      {counting_bytes(64), 0x75e05fd5bbc870c6ULL},
      {std::string(1000, 'x'), 0x1b47c0cc4dd21f05ULL},
      {std::string(64, '0') + "\xff" + std::string(64, 'f') + "\xff", 0x969b60d389664e2fULL},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(siphash13(c.bytes), c.expected) << "input of " << c.bytes.size() << " bytes";
  }
}

}  // namespace
}  // namespace qlx

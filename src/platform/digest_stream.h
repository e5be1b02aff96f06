// An SHA-256 computation fed in pieces, for digests of data read in blocks.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace qlx {

/// One SHA-256 computation: feed it with `update`, then read the digest once with `hex`.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  /// Adds `bytes` to the digested input.
  void update(std::string_view bytes);

  /// Ends the computation and gives the digest as 64 lowercase hexadecimal characters.
  std::string hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qlx

// The JSON reader: any bytes either fail with a description or give a tree no deeper than the
// nesting limit, which both writers turn into text that reads back to the same tree.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_check.h"
#include "platform/json.h"

namespace {

std::size_t depth_of(const qlx::Json& root) {
  std::size_t deepest = 0;
  std::vector<std::pair<const qlx::Json*, std::size_t>> pending{{&root, 0}};
  while (!pending.empty()) {
    const auto [value, depth] = pending.back();
    pending.pop_back();
    if (!value->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    for (const auto& child : *value) pending.emplace_back(&child, depth + 1);
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto document = qlx::parse_json(text);
  if (!document) {
    fuzz_require(!document.error().empty(), "a failed parse has a description");
    return 0;
  }
  fuzz_require(depth_of(*document) <= qlx::kJsonNestingLimit, "nesting stays within the limit");
  const std::string compact = qlx::json_compact(*document);
  const auto again = qlx::parse_json(compact);
  fuzz_require(again.has_value(), "the compact form reads back");
  fuzz_require(qlx::json_compact(*again) == compact, "the compact form is stable");
  const auto pretty = qlx::parse_json(qlx::json_pretty(*document));
  fuzz_require(pretty.has_value(), "the indented form reads back");
  fuzz_require(qlx::json_compact(*pretty) == compact, "both forms hold the same tree");
  return 0;
}

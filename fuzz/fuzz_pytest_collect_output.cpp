// pytest's collect-only output, decoded with replacement: every item names a ".py" file part,
// its node id is the whole trimmed line, and there is at most one item per line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/collected_items.h"
#include "fuzz_check.h"
#include "platform/json.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string output =
      qlx::utf8_lossy(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto items = qlx::items_from_pytest_output(output);
  fuzz_require(items.size() <= qlx::split_lines(output).size(), "at most one item per line");
  for (const auto& item : items) {
    const auto path = item.at("path").get<std::string>();
    const auto qualname = item.at("qualname").get<std::string>();
    fuzz_require(item.at("kind") == "pytest", "items are marked as pytest's");
    fuzz_require(path.ends_with(".py"), "the file part ends with .py");
    fuzz_require(qlx::trim(path) == path, "the file part is trimmed");
    fuzz_require(!qualname.empty() && qlx::trim(qualname) == qualname, "the node id is trimmed");
    fuzz_require(qualname.starts_with(path), "the node id begins with its file part");
    fuzz_require(qualname.find('\n') == std::string::npos, "a node id is one line");
    fuzz_require(qlx::parse_json(qlx::json_compact(item)).has_value(), "an item can be stored");
  }
  return 0;
}

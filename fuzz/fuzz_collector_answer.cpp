// The companion collector's answer file: its text, trimmed and read as JSON, gives the items,
// and the cache text made from them reads back to the same items.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/collected_items.h"
#include "fuzz_check.h"
#include "platform/json.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The answer file is read as text: bytes that are not UTF-8 never reach the reader.
  if (!qlx::is_valid_utf8(bytes)) return 0;
  auto document = qlx::parse_json(qlx::trim(bytes));
  if (!document) return 0;
  const auto items = qlx::items_of_document(std::move(*document));
  qlx::Json stored = qlx::Json::object();
  stored["items"] = items;
  const std::string cache_text = qlx::json_compact(stored);
  const auto read_back = qlx::parse_json(cache_text);
  fuzz_require(read_back.has_value(), "the stored collection reads back");
  const auto again = qlx::items_of_document(std::move(*read_back));
  fuzz_require(again.size() == items.size(), "the stored collection keeps every item");
  for (std::size_t i = 0; i < items.size(); ++i) {
    fuzz_require(qlx::json_compact(again[i]) == qlx::json_compact(items[i]),
                 "the stored collection keeps each item as written");
  }
  return 0;
}

// Collected items from the companion's answer document and from pytest's node-id lines.
#include "engine/collected_items.h"

#include <string>

#include "platform/text.h"

namespace qlx {

std::vector<Json> items_of_document(Json document) {
  if (!document.is_object()) return {};
  const auto items = document.find("items");
  // A non-object document, a missing `items` or an `items` that is not an array all yield an empty
  // collection; otherwise the array is moved out of the by-value document.
  if (items == document.end() || !items->is_array()) return {};
  return std::move(items->get_ref<Json::array_t&>());
}

std::vector<Json> items_from_pytest_output(std::string_view output) {
  std::vector<Json> items;
  for (const auto& line : split_lines(output)) {
    const std::string_view node_id = trim(line);
    if (node_id.empty()) continue;
    // With no "::" the find gives npos and substr keeps the whole line, so "tests/test_a.py"
    // counts as a file; "tests/test_a.py::test_x" gives path "tests/test_a.py", and a summary line
    // like "3 tests collected" is skipped.
    const std::string_view file = trim(node_id.substr(0, node_id.find("::")));
    if (!file.ends_with(".py")) continue;
    items.push_back(
        Json{{"kind", "pytest"}, {"path", std::string(file)}, {"qualname", std::string(node_id)}});
  }
  return items;
}

}  // namespace qlx

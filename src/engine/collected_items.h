// Reading collected items out of a collector's answer or pytest's collect-only output.
#pragma once

#include <string_view>
#include <vector>

#include "platform/json.h"

namespace qlx {

/// The elements of `document`'s `items` when it is an object whose `items` is an array, in
/// order and unchanged; an empty collection otherwise.
std::vector<Json> items_of_document(Json document);

/// One {"kind":"pytest","path":...,"qualname":...} item for each line of `output` (decoded
/// text) that, trimmed, is not empty and whose file part (before the first "::", trimmed)
/// ends with ".py"; `qualname` is the whole trimmed line.
std::vector<Json> items_from_pytest_output(std::string_view output);

}  // namespace qlx

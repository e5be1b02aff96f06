// Names of the temporary answer files that companion children write.
#pragma once

#include <filesystem>
#include <string_view>

namespace qlx {

/// A fresh "{prefix}_{pid}_{unix nanos}_{sequence}.json" path in the process's private
/// temporary folder. The sequence is one process-wide atomic counter starting at 0. Creates no
/// file.
std::filesystem::path temp_out_json_path(std::string_view prefix);

}  // namespace qlx

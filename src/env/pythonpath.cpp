// Building the PYTHONPATH text from the configuration and the folders of the project root.
#include "env/pythonpath.h"

#include <algorithm>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/text.h"

namespace qlx {
namespace fs = std::filesystem;
namespace {

// The folder and its "src" folder, when that is a folder too.
void add_with_src(std::vector<std::string>& entries, const fs::path& folder) {
  entries.push_back(path_to_text(folder));
  const auto src = join_path(folder, "src");
  if (qlx::is_directory(src)) entries.push_back(path_to_text(src));
}

}  // namespace

std::optional<std::string> assemble_pythonpath(const std::optional<std::string>& configured,
                                               const fs::path& root) {
  std::vector<std::string> entries;
  if (configured) entries.push_back(*configured);
  const auto backend = join_path(root, "backend");
  add_with_src(entries, qlx::is_directory(backend) ? backend : root);

  std::vector<std::string> kept;
  for (auto& entry : entries) {
    if (is_blank(entry) || std::find(kept.begin(), kept.end(), entry) != kept.end()) continue;
    kept.push_back(std::move(entry));
  }
  if (kept.empty()) return std::nullopt;
  std::string joined = kept.front();
  for (std::size_t i = 1; i < kept.size(); ++i) {
    joined += path_list_separator();
    joined += kept[i];
  }
  return joined;
}

}  // namespace qlx

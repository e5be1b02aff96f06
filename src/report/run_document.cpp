// Building, writing and printing the run document and the error document.
#include "report/run_document.h"

#include <cstdio>

#include "platform/files.h"
#include "report/path_components.h"

namespace qlx {

// Counts are tallied in the same pass that builds the rows; rows follow the order of entries, so
// any sorting must happen before this call.
JsonRows results_to_json_rows(const std::vector<ResultEntry>& entries,
                              const std::filesystem::path& root) {
  JsonRows out;
  out.rows.reserve(entries.size());
  for (const auto& entry : entries) {
    const TestResult& result = entry.result;
    if (result.passed) {
      ++out.passed;
    } else {
      ++out.failed;
    }
    Json row = Json::object();
    row["cached"] = result.cached;
    row["duration_ms"] = result.duration_ms;
    // A missing error becomes JSON null rather than an empty string, so no error stays distinct
    // from an empty message.
    row["error"] = result.error ? Json(*result.error) : Json(nullptr);
    row["passed"] = result.passed;
    row["path"] = document_path(entry.path, root);
    row["test"] = result.name;
    out.rows.push_back(std::move(row));
  }
  return out;
}

Json run_document(JsonRows rows, std::uint64_t duration_ms,
                  const std::optional<std::filesystem::path>& report_path,
                  const std::filesystem::path& root) {
  // Taken before the rows are moved into data.results below, after which their size cannot be
  // relied on.
  const std::uint64_t total = rows.rows.size();
  Json doc = Json::object();
  doc["artifacts"] = {
      {"report", report_path ? Json(document_path(*report_path, root)) : Json(nullptr)}};
  doc["data"] = {{"results", Json(std::move(rows.rows))}};
  doc["ok"] = rows.failed == 0;
  doc["schemaVersion"] = kRunSchema;
  doc["summary"] = {{"duration_ms", duration_ms},
                    {"failed", rows.failed},
                    {"passed", rows.passed},
                    {"total", total}};
  return doc;
}

Json error_document(const std::filesystem::path& root, const std::string& message) {
  // A named unsigned zero, so the four counts are built from std::uint64_t like a run document's
  // counts, not from int literals.
  const std::uint64_t zero = 0;
  Json doc = Json::object();
  doc["artifacts"] = {{"report", nullptr}};
  // cwd is the root as given, not made relative to anything.
  doc["data"] = {{"cwd", document_path_text(root)}, {"results", Json::array()}};
  doc["error"] = {{"message", message}};
  doc["ok"] = false;
  doc["schemaVersion"] = kRunSchema;
  doc["summary"] = {{"duration_ms", zero}, {"failed", zero}, {"passed", zero}, {"total", zero}};
  return doc;
}

tl::expected<void, std::string> write_json_file(const std::filesystem::path& path,
                                                const Json& value) {
  const auto parent = path.parent_path();
  // A bare file name has an empty parent, so no folder creation is attempted.
  if (!parent.empty()) {
    if (auto made = create_folders(parent); !made) return made;
  }
  return write_file(path, json_compact(value));
}

void print_json_line(const Json& value) {
  const std::string line = json_compact(value) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  // Flushed so the line is out on standard output before the call returns.
  std::fflush(stdout);
}

tl::expected<void, std::string> emit_json_error(const OutputOptions& options,
                                                const std::filesystem::path& root,
                                                const std::string& message) {
  const Json doc = error_document(root, message);
  if (options.out_json) {
    // A failed write returns here, before printing, so Json mode then prints nothing.
    if (auto written = write_json_file(*options.out_json, doc); !written) return written;
  }
  if (options.mode == OutputMode::Json) print_json_line(doc);
  return {};
}

}  // namespace qlx

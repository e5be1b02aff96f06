// Reading parsed TOML documents into the configuration records: keyed and positional
// sections, per-key defaults, ignored keys and every way a document fails.
#include "config/config_from_toml.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qlx {
namespace {

/// The configuration of `document`, or nothing when it does not parse or does not fit.
std::optional<QuarnConfig> read_document(const std::string& document) {
  // Folds both ways a document can fail, a parse_error thrown by toml::parse and an empty result
  // from the conversion, into nothing, so cases do not say which one occurred.
  try {
    auto config = quarn_config_from_toml_value(toml::parse(document));
    if (!config) return std::nullopt;
    return *config;
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
}

struct Case {
  const char* name;
  std::string document;
  std::optional<QuarnConfig> expected;  // nothing: the document fails
};

void check(const Case& c) {
  const auto got = read_document(c.document);
  if (!c.expected) {
    EXPECT_FALSE(got.has_value()) << c.name;
    return;
  }
  // ASSERT leaves only this helper on failure, so the loop in the test goes on to the next case.
  ASSERT_TRUE(got.has_value()) << c.name;
  EXPECT_EQ(*got, *c.expected) << c.name;
}

/// A default record changed by `change`.
template <typename Record, typename Change>
Record make(Change change) {
  // Default-built first, so each expected value spells out only what differs from the defaults.
  Record record;
  change(record);
  return record;
}

QuarnConfig with_workers(std::uint64_t workers) {
  return make<QuarnConfig>([&](QuarnConfig& c) { c.execution.max_workers = workers; });
}

// Converts to the empty expected value of a Case.
const std::nullopt_t kFails = std::nullopt;

TEST(ConfigFromToml, ExecutionSectionByKey) {
  // An empty [execution] table equals QuarnConfig{}, so the default record has neither a python
  // nor a reporting section. Hexadecimal, octal, binary and underscored integers read like decimal
  // ones, and inline tables, dotted keys and quoted keys give the same table. 9223372036854775807
  // is the largest 64-bit signed integer, which a TOML integer cannot exceed, so one more fails.
  // Negatives fail, as do wrong value kinds, including a wrongly typed use_tokio.
  const Case cases[] = {
      {"empty execution table gives the per-key defaults", "[execution]\n", QuarnConfig{}},
      {"every key set",
       "[execution]\nmax_workers = 4\nuse_tokio = true\n"
       "default_timeout_ms = 9223372036854775807\nparallel_suites = false\n"
       "cache_dir = ''\ncache_enabled = false\n",
       make<QuarnConfig>([](QuarnConfig& c) {
         c.execution = {4, true, 9223372036854775807ULL, false, "", false};
       })},
      {"zero workers is a present zero", "[execution]\nmax_workers = 0\n", with_workers(0)},
      {"hexadecimal", "[execution]\nmax_workers = 0x1F\n", with_workers(31)},
      {"octal", "[execution]\nmax_workers = 0o17\n", with_workers(15)},
      {"binary", "[execution]\nmax_workers = 0b101\n", with_workers(5)},
      {"underscores", "[execution]\nmax_workers = 1_000\n", with_workers(1000)},
      {"inline table", "execution = { max_workers = 2 }\n", with_workers(2)},
      {"dotted key at the root", "execution.max_workers = 2\n", with_workers(2)},
      {"quoted key equals the bare key", "[execution]\n\"max_workers\" = 2\n", with_workers(2)},
      {"negative workers", "[execution]\nmax_workers = -1\n", kFails},
      {"negative timeout", "[execution]\ndefault_timeout_ms = -5\n", kFails},
      {"timeout past the largest integer",
       "[execution]\ndefault_timeout_ms = 9223372036854775808\n", kFails},
      {"float workers", "[execution]\nmax_workers = 4.0\n", kFails},
      {"string workers", "[execution]\nmax_workers = '4'\n", kFails},
      {"boolean workers", "[execution]\nmax_workers = true\n", kFails},
      {"a key without effect is still validated", "[execution]\nuse_tokio = 'yes'\n", kFails},
      {"integer for a text", "[execution]\ncache_dir = 5\n", kFails},
      {"date-time for a field", "[execution]\nmax_workers = 1979-05-27\n", kFails},
      {"time for a text", "[execution]\ncache_dir = 07:32:00\n", kFails},
  };
  for (const auto& c : cases) check(c);
}

TEST(ConfigFromToml, PythonAndReportingSectionsByKey) {
  // Empty [python] and [reporting] tables make those optional sections present with default
  // values, unlike a document that omits them. Basic, literal, multi-line basic and multi-line
  // literal strings all read as text: escapes are resolved in basic strings, and the spaces inside
  // ''' are kept. test_paths keeps order and duplicates; pythonpath must be one string and
  // test_paths an array of strings.
  const Case cases[] = {
      {"empty python and reporting tables", "[execution]\n[python]\n[reporting]\n",
       make<QuarnConfig>([](QuarnConfig& c) {
         c.reporting = ReportingConfig{};
         c.python = PythonConfig{};
       })},
      {"every python key, texts in all four string forms",
       "[execution]\n[python]\nenabled = true\ninterpreter = \"C:\\\\py\\\\python.exe\"\n"
       "module = 'my_mod'\ntest_paths = ['b', 'a', 'b']\n"
       "pythonpath = \"\"\"src;lib\"\"\"\nproject_path = '''  ./Proj  '''\n",
       make<QuarnConfig>([](QuarnConfig& c) {
         // The fields in order are enabled, interpreter, module, test_paths, pythonpath and
         // project_path, the same order the positional form reads them.
         c.python = {true,      "C:\\py\\python.exe", "my_mod", {"b", "a", "b"},
                     "src;lib", "  ./Proj  "};
       })},
      {"empty test_paths array is a present empty list", "[execution]\n[python]\ntest_paths = []\n",
       make<QuarnConfig>([](QuarnConfig& c) { c.python = PythonConfig{}; })},
      {"reporting flags", "[execution]\n[reporting]\nverbose = false\nshow_duration = false\n",
       make<QuarnConfig>([](QuarnConfig& c) {
         // verbose first, then show_duration.
         c.reporting = {false, false};
       })},
      {"pythonpath as an array", "[execution]\n[python]\npythonpath = ['a', 'b']\n", kFails},
      {"test_paths as one string", "[execution]\n[python]\ntest_paths = 'tests'\n", kFails},
      {"test_paths mixing strings and a number", "[execution]\n[python]\ntest_paths = ['a', 1]\n",
       kFails},
      {"test_paths as an array of tables", "[execution]\n[[python.test_paths]]\nx = 'a'\n", kFails},
      {"number for the interpreter, however valid execution is",
       "[execution]\nmax_workers = 3\n[python]\ninterpreter = 3\n", kFails},
      {"reporting flag as a string", "[execution]\n[reporting]\nverbose = 'no'\n", kFails},
  };
  for (const auto& c : cases) check(c);
}

TEST(ConfigFromToml, DocumentShape) {
  // A document without an execution key fails however valid the rest is, the empty document
  // included. Unknown keys are skipped whatever their value, at the root, inside sections and in
  // sub-tables; matching is case-sensitive, so Max_workers = 'x' is ignored. Duplicate keys, even
  // one bare and one quoted, and a table defined twice are TOML errors, and a section given as an
  // integer, string, boolean or float fails.
  const Case cases[] = {
      {"empty document", "", kFails},
      {"no execution key, however valid the rest",
       "[python]\nenabled = true\n[reporting]\nverbose = true\n", kFails},
      {"only a usual pyproject", "[project]\nname = 'x'\n[tool.pytest.ini_options]\n", kFails},
      {"unknown keys at every level are skipped with any value",
       "max_workers = 'x'\nwhen = 1979-05-27\n[execution]\nMax_workers = 'x'\nmax_workers = 2\n"
       "[execution.sub]\na = 1\n[[execution.list]]\nb = 2\n[other.deep.deeper]\nc = [1, 'x']\n"
       "[python]\nextra = { a = 1 }\n",
       make<QuarnConfig>([](QuarnConfig& c) {
         // reporting stays absent because the document has no reporting key, while the extra
         // python key still leaves a default python section.
         c.execution.max_workers = 2;
         c.python = PythonConfig{};
       })},
      {"order of the tables does not matter",
       "[python]\nmodule = 'm'\n[reporting]\n[execution]\nmax_workers = 2\n",
       make<QuarnConfig>([](QuarnConfig& c) {
         c.execution.max_workers = 2;
         c.reporting = ReportingConfig{};
         c.python = PythonConfig{};
         c.python->module = "m";
       })},
      {"a key written twice", "[execution]\nmax_workers = 1\nmax_workers = 2\n", kFails},
      {"a quoted and a bare key of the same text",
       "[execution]\nmax_workers = 1\n'max_workers' = 2\n", kFails},
      {"a table defined twice", "[execution]\n[execution]\n", kFails},
      {"execution as an integer", "execution = 5\n", kFails},
      {"execution as a string", "execution = 'x'\n", kFails},
      {"reporting as a boolean", "reporting = true\n[execution]\n", kFails},
      {"python as a float", "python = 1.5\n[execution]\n", kFails},
      {"not TOML at all", "[execution\n", kFails},
  };
  for (const auto& c : cases) check(c);
}

TEST(ConfigFromToml, DateTimeForASectionReadsAsAnEmptyTable) {
  // A date or time where a section is expected reads as that section with its defaults, unlike the
  // scalars that fail in DocumentShape.
  const Case cases[] = {
      {"local date", "execution = 1979-05-27\n", QuarnConfig{}},
      {"offset date-time", "execution = 1979-05-27T07:32:00Z\n", QuarnConfig{}},
      {"local date-time", "execution = 1979-05-27T07:32:00\n", QuarnConfig{}},
      {"local time", "execution = 07:32:00\n", QuarnConfig{}},
      {"reporting and python",
       "execution = 1979-05-27\nreporting = 07:32:00\npython = 1979-05-27\n",
       make<QuarnConfig>([](QuarnConfig& c) {
         c.reporting = ReportingConfig{};
         c.python = PythonConfig{};
       })},
  };
  for (const auto& c : cases) check(c);
}

TEST(ConfigFromToml, PositionalSections) {
  const auto reporting = [](bool verbose, bool show_duration) {
    return make<QuarnConfig>([&](QuarnConfig& c) {
      c.reporting = ReportingConfig{verbose, show_duration};
    });
  };
  const auto python = [](PythonConfig section) {
    return make<QuarnConfig>([&](QuarnConfig& c) { c.python = section; });
  };
  // Arrays are read by position in field order. Missing trailing reporting fields default to true,
  // elements past the last field are not looked at even when of another kind, and a wrong kind
  // inside the fields fails. execution needs at least five elements, with a missing sixth read as
  // true, and python needs all six. An array of tables fails for every section.
  const Case cases[] = {
      {"reporting empty", "execution = 1979-05-27\nreporting = []\n", reporting(true, true)},
      {"reporting one element", "execution = 1979-05-27\nreporting = [false]\n",
       reporting(false, true)},
      {"elements past the last field are not read",
       "execution = 1979-05-27\nreporting = [false, false, 7, { a = 'x' }]\n",
       reporting(false, false)},
      {"reporting element of the wrong type", "execution = 1979-05-27\nreporting = [true, 'x']\n",
       kFails},
      {"execution five elements", "execution = [4, true, 1000, false, 'T']\n",
       make<QuarnConfig>([](QuarnConfig& c) { c.execution = {4, true, 1000, false, "T", true}; })},
      {"execution six elements and extras",
       "execution = [0, false, 0, true, '', false, 'extra', [1.5]]\n",
       make<QuarnConfig>([](QuarnConfig& c) { c.execution = {0, false, 0, true, "", false}; })},
      {"execution one element", "execution = [4]\n", kFails},
      {"execution four elements", "execution = [4, true, 1000, false]\n", kFails},
      {"execution empty", "execution = []\n", kFails},
      {"execution negative element", "execution = [-1, true, 1000, false, 'T']\n", kFails},
      {"execution string for the worker count", "execution = ['4', true, 1000, false, 'T']\n",
       kFails},
      {"execution date for a field", "execution = [1979-05-27, true, 1000, false, 'T']\n", kFails},
      {"python six elements", "execution = 1979-05-27\npython = [false, 'I', 'M', [], 'S', 'P']\n",
       python({false, "I", "M", {}, "S", "P"})},
      {"python with test paths and an extra element",
       "execution = 1979-05-27\npython = [true, 'I', 'M', ['t', 't'], 'S', 'P', 99]\n",
       python({true, "I", "M", {"t", "t"}, "S", "P"})},
      {"python one element", "execution = 1979-05-27\npython = [false]\n", kFails},
      {"python five elements", "execution = 1979-05-27\npython = [false, 'I', 'M', [], 'S']\n",
       kFails},
      {"python four elements", "execution = 1979-05-27\npython = [false, 'I', 'M', []]\n", kFails},
      {"python test paths as a string",
       "execution = 1979-05-27\npython = [false, 'I', 'M', 't', 'S', 'P']\n", kFails},
      {"array of tables for reporting", "[execution]\n[[reporting]]\nverbose = true\n", kFails},
      {"array of tables for execution", "[[execution]]\nmax_workers = 2\n", kFails},
      {"array of tables for python", "[execution]\n[[python]]\nenabled = true\n", kFails},
  };
  for (const auto& c : cases) check(c);
}

TEST(ConfigFromToml, SectionReadersTakeAnyValueKind) {
  // Parses values of every kind so each can be passed to the section readers directly, outside any
  // document.
  const auto root = toml::parse(
      "t = { verbose = false }\na = [true]\nd = 1979-05-27\ns = 'x'\ni = 3\nf = 1.0\nb = true\n");
  // Keys missing from an inline table take their defaults, so show_duration stays true.
  EXPECT_EQ(reporting_config_from_toml_value(*root.get("t")), (ReportingConfig{false, true}));
  // [true] reads as verbose true with show_duration defaulted, which compares equal to a
  // default-built ReportingConfig.
  EXPECT_EQ(reporting_config_from_toml_value(*root.get("a")), ReportingConfig{});
  // A date reads as a default python section here too.
  EXPECT_EQ(python_config_from_toml_value(*root.get("d")), PythonConfig{});
  // A string, integer, float or boolean is rejected by each of the three readers.
  for (const char* key : {"s", "i", "f", "b"}) {
    EXPECT_FALSE(execution_config_from_toml_value(*root.get(key)).has_value()) << key;
    EXPECT_FALSE(python_config_from_toml_value(*root.get(key)).has_value()) << key;
    EXPECT_FALSE(reporting_config_from_toml_value(*root.get(key)).has_value()) << key;
  }
}

}  // namespace
}  // namespace qlx

// The usage text against a copy of its exact bytes.
#include "cli/usage_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace qlx {
namespace {

// Written with the accented letters as they stand (this file is UTF-8), so the copy does not
// share its escapes with the text it checks.
const std::string kExpected = R"(
quarnelox (qlx) - High Performance Test Engine

Usage:
    qlx                      # Auto-discover and run tests
    qlx mcp                  # Inicia el servidor MCP (stdio)
    qlx --path ./tests     # Run tests in specific directory
    qlx --watch            # Watch for file changes and re-run
    qlx --compat           # Ejecuta los tests vía pytest (fixtures/conftest)
    qlx --help            # Show this help

Options:
    --path, -p <dir>    Run tests in specific directory
    --watch, -w         Watch for file changes and re-run
    --compat            Delegar ejecución a pytest
    --quiet             Modo silencioso (solo fallos + resumen)
    --verbose           Modo detallado (línea por test)
    --json              Emite un único JSON por stdout (sin logs)
    --out-json <path>   Escribe el JSON final a un archivo (backup del IDE)
    --help, -h          Show this help message

Aliases:
    quarnelox          # Alias for qlx

)";

TEST(UsageText, IsExactlyTheCopy) {
  const std::string_view text = usage_text();
  EXPECT_EQ(text, kExpected);
  EXPECT_EQ(text.size(), 960u);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 24);
  EXPECT_EQ(text.find('\r'), std::string_view::npos);
  EXPECT_TRUE(text.starts_with("\n"));
  EXPECT_TRUE(text.ends_with("\n\n"));
  for (const char* accented : {"v\xC3\xAD"
                               "a",
                               "ejecuci\xC3\xB3n",
                               "l\xC3\xAD"
                               "nea",
                               "\xC3\xBAnico"}) {
    EXPECT_NE(text.find(accented), std::string_view::npos) << accented;
  }
}

}  // namespace
}  // namespace qlx

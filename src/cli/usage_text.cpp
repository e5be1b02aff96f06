// The usage text, kept byte for byte as it is printed.
#include "cli/usage_text.h"

namespace qlx {

// Adjacent literals are joined into one; non-ASCII letters are spelled as UTF-8 byte escapes, and
// the literal is cut right after an escape where the next letter is a hex digit, as with the 'a'
// that follows, which would otherwise be read as part of the escape.
std::string_view usage_text() {
  // The view points into a string literal, which lives for the whole program, so callers may keep
  // it.
  return "\n"
         "quarnelox (qlx) - High Performance Test Engine\n"
         "\n"
         "Usage:\n"
         "    qlx                      # Auto-discover and run tests\n"
         "    qlx mcp                  # Inicia el servidor MCP (stdio)\n"
         "    qlx --path ./tests     # Run tests in specific directory\n"
         "    qlx --watch            # Watch for file changes and re-run\n"
         "    qlx --compat           # Ejecuta los tests v\xC3\xAD"
         "a pytest (fixtures/conftest)\n"
         "    qlx --help            # Show this help\n"
         "\n"
         "Options:\n"
         "    --path, -p <dir>    Run tests in specific directory\n"
         "    --watch, -w         Watch for file changes and re-run\n"
         "    --compat            Delegar ejecuci\xC3\xB3n a pytest\n"
         "    --quiet             Modo silencioso (solo fallos + resumen)\n"
         "    --verbose           Modo detallado (l\xC3\xAD"
         "nea por test)\n"
         "    --json              Emite un \xC3\xBAnico JSON por stdout (sin logs)\n"
         "    --out-json <path>   Escribe el JSON final a un archivo (backup del IDE)\n"
         "    --help, -h          Show this help message\n"
         "\n"
         "Aliases:\n"
         "    quarnelox          # Alias for qlx\n"
         "\n";
}

}  // namespace qlx

// Tests of the fingerprint text and its digest.
#include "env/fingerprint.h"

#include <gtest/gtest.h>

namespace qlx {
namespace {

TEST(Fingerprint, FillsTheTemplateInOrderWithNothingEscaped) {
  struct Case {
    FingerprintInputs inputs;
    std::string text;
  };
  const Case cases[] = {
      {{"3.12.1", "none", "/p:/p/src", false, "watch=0"},
       "py=3.12.1;deps=none;pp=/p:/p/src;compat=false;flags=watch=0"},
      {{"", "none", std::nullopt, true, "mcp=1"}, "py=;deps=none;pp=none;compat=true;flags=mcp=1"},
      {{"unknown", "ab12", "a;b", false, "x;y=z"},
       "py=unknown;deps=ab12;pp=a;b;compat=false;flags=x;y=z"},
  };
  for (const auto& c : cases) EXPECT_EQ(fingerprint_text(c.inputs), c.text);
  // The SHA-256 of the first text, computed independently.
  EXPECT_EQ(fingerprint_of(cases[0].inputs),
            "840c9ac033359e32a95f8a64238bb20c4f1b2fc606f9435fcda5f5371370669a");
}

}  // namespace
}  // namespace qlx

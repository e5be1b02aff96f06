/*
 * Tests parsing and writing of JSON documents. Parsing must accept exactly one document with white
 * space around it, and it must refuse anything else with an error that ends in "at line L column
 * C". It must also stop past 128 levels of nesting. The two writers must sort object keys and
 * escape text. Numbers must keep their kind: unsigned, signed or floating.
 */
#include "platform/json.h"

#include <gtest/gtest.h>

namespace qlx {
namespace {

TEST(ParseJson, AcceptsOneDocumentWithWhiteSpaceAround) {
  auto v = parse_json(" {\"b\":1,\"a\":[true,null,\"x\"]}\n");
  ASSERT_TRUE(v) << v.error();
  // The keys come out sorted, "a" before "b" though the input had "b" first, and the compact form
  // has no spaces.
  EXPECT_EQ(json_compact(*v), R"({"a":[true,null,"x"],"b":1})");
}

TEST(ParseJson, RejectsWithPosition) {
  struct Case {
    std::string text;
    std::string suffix;
  };
  // The column is that of the first offending character. In `{"a":1} x` the stray x is the ninth
  // character, and a leading byte-order mark is refused at column 1.
  const Case cases[] = {
      {"", "at line 1 column 1"},
      {"{\"a\":1} x", "at line 1 column 9"},
      {"{\n  \"a\": tru }", "at line 2 column"},
      {"\xEF\xBB\xBF{}", "at line 1 column 1"},
      {"{\"a\":1", "at line 1 column"},
  };
  for (const auto& c : cases) {
    auto v = parse_json(c.text);
    ASSERT_FALSE(v) << c.text;
    EXPECT_NE(v.error().find(c.suffix), std::string::npos) << v.error();
  }
}

TEST(ParseJson, NestingLimit) {
  // 128 levels is the deepest allowed, for arrays and objects alike.
  const std::string ok = std::string(128, '[') + std::string(128, ']');
  EXPECT_TRUE(parse_json(ok));
  auto objects = [](std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
    return text + "1" + std::string(depth, '}');
  };
  EXPECT_TRUE(parse_json(objects(128)));
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  const std::string too_deep = "nesting deeper than 128 levels at line ";
  const Case cases[] = {
      {"arrays", std::string(129, '[') + std::string(129, ']'), too_deep + "1 column 129"},
      {"objects", objects(129), too_deep + "1 column 641"},
      {"brackets in strings and a closed array before",
       "{\n  \"s\": \"[{\\\"[\",\n  \"e\": [[]],\n  \"t\": " + std::string(128, '['),
       too_deep + "4 column 135"},
      {"ten thousand deep", std::string(10000, '[') + std::string(10000, ']'),
       too_deep + "1 column 129"},
      {"braces without keys", std::string(100000, '{'),
       "syntax error while parsing object key - unexpected '{'; expected string literal at line 1 "
       "column 2"},
  };
  for (const auto& c : cases) {
    auto v = parse_json(c.text);
    ASSERT_FALSE(v) << c.name;
    EXPECT_EQ(v.error(), c.error) << c.name;
  }
}

TEST(JsonWriters, EscapesAndIndents) {
  Json v = Json::object();
  v["text"] = std::string("q\"\\/\n\x01\xC3\xA9");
  v["list"] = Json::array();
  // The largest 64-bit unsigned value must come back digit for digit.
  v["n"] = 18446744073709551615ULL;
  EXPECT_EQ(json_compact(v),
            "{\"list\":[],\"n\":18446744073709551615,\"text\":\"q\\\"\\\\/\\n\\u0001\xC3\xA9\"}");
  // The pretty form indents by two spaces per level and writes an empty object as {}.
  EXPECT_EQ(json_pretty(Json{{"a", Json::array({1, 2})}, {"b", Json::object()}}),
            "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {}\n}");
}

// The kind comes from the text: an integer without a sign is unsigned, a minus makes it signed,
// and a decimal point or exponent makes it floating even when the value is whole.
TEST(JsonNumbers, KeepsKindsApart) {
  EXPECT_TRUE(parse_json("12")->is_number_unsigned());
  EXPECT_TRUE(parse_json("-5")->is_number_integer());
  EXPECT_FALSE(parse_json("-5")->is_number_unsigned());
  EXPECT_TRUE(parse_json("12.0")->is_number_float());
  EXPECT_TRUE(parse_json("1e2")->is_number_float());
}

}  // namespace
}  // namespace qlx

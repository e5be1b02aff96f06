#include "platform/json.h"

#include <gtest/gtest.h>

namespace qlx {
namespace {

TEST(ParseJson, AcceptsOneDocumentWithWhiteSpaceAround) {
  auto v = parse_json(" {\"b\":1,\"a\":[true,null,\"x\"]}\n");
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(json_compact(*v), R"({"a":[true,null,"x"],"b":1})");
}

TEST(ParseJson, RejectsWithPosition) {
  struct Case {
    std::string text;
    std::string suffix;
  };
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
  const std::string ok = std::string(128, '[') + std::string(128, ']');
  EXPECT_TRUE(parse_json(ok));
  const std::string deep = std::string(129, '[') + std::string(129, ']');
  EXPECT_FALSE(parse_json(deep));
  const std::string hostile = std::string(10000, '[') + std::string(10000, ']');
  EXPECT_FALSE(parse_json(hostile));
  EXPECT_FALSE(parse_json(std::string(100000, '{')));
}

TEST(JsonWriters, EscapesAndIndents) {
  Json v = Json::object();
  v["text"] = std::string("q\"\\/\n\x01\xC3\xA9");
  v["list"] = Json::array();
  v["n"] = 18446744073709551615ULL;
  EXPECT_EQ(json_compact(v),
            "{\"list\":[],\"n\":18446744073709551615,\"text\":\"q\\\"\\\\/\\n\\u0001\xC3\xA9\"}");
  EXPECT_EQ(json_pretty(Json{{"a", Json::array({1, 2})}, {"b", Json::object()}}),
            "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {}\n}");
}

TEST(JsonNumbers, KeepsKindsApart) {
  EXPECT_TRUE(parse_json("12")->is_number_unsigned());
  EXPECT_TRUE(parse_json("-5")->is_number_integer());
  EXPECT_FALSE(parse_json("-5")->is_number_unsigned());
  EXPECT_TRUE(parse_json("12.0")->is_number_float());
  EXPECT_TRUE(parse_json("1e2")->is_number_float());
}

}  // namespace
}  // namespace qlx

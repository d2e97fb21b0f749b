/*
 * Pins down how ParseUrlEncoded turns a form body into name and value pairs: order and repeated
 * names are kept, escapes and plus signs are decoded, and a single broken escape refuses the whole
 * body.
 */
#include <gtest/gtest.h>

#include "devserver/Form.h"

namespace devserver {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(DevserverForm, DecodesPairsInOrder) {
  struct Case {
    const char* in;
    Pairs want;
  };
  // The text is split before it is decoded, so %3D%26 becomes "=&" inside a value. Just the first
  // equals sign separates, and empty pieces between ampersands give no pair.
  const Case cases[] = {
      {"", {}},
      {"a=1", {{"a", "1"}}},
      {"a=1&b=2&a=3", {{"a", "1"}, {"b", "2"}, {"a", "3"}}},
      {"a=&b", {{"a", ""}, {"b", ""}}},
      {"&&a=1&&", {{"a", "1"}}},
      {"x=a+b%20c", {{"x", "a b c"}}},
      {"%41%6a=%3D%26", {{"Aj", "=&"}}},
      {"k=a=b", {{"k", "a=b"}}},
      {"k=%00", {{"k", std::string(1, '\0')}}},
      {"k=%ff%FF", {{"k", "\xff\xff"}}},
  };
  for (const auto& c : cases) {
    auto got = ParseUrlEncoded(c.in);
    ASSERT_TRUE(got) << c.in;
    EXPECT_EQ(*got, c.want) << c.in;
  }
}

TEST(DevserverForm, RefusesBrokenEscapes) {
  // In "a=%%41" the first percent sign is followed by "%4", which is not a hex number.
  for (const char* in : {"a=%", "a=%4", "a=%4g", "%zz=1", "a=1&b=%", "a=%%41"}) {
    EXPECT_FALSE(ParseUrlEncoded(in)) << in;
  }
}

TEST(DevserverForm, ReadsALargeBodyWhole) {
  // Well past the 8 KiB where a form reader once stopped.
  std::string body;
  for (int i = 0; i < 5000; ++i)
    body += "c" + std::to_string(i) + "=v%2C" + std::to_string(i) + "&";
  auto got = ParseUrlEncoded(body);
  ASSERT_TRUE(got);
  // The body ends in an ampersand, which must not add an empty pair.
  ASSERT_EQ(got->size(), 5000u);
  EXPECT_EQ(got->back().first, "c4999");
  EXPECT_EQ(got->back().second, "v,4999");
}

}  // namespace
}  // namespace devserver

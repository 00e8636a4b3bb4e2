/*
 * Pins down how the platform layer's Format fills a printf-like template and how its Regex
 * searches text. Format is checked by comparing whole output strings; a Regex is built first,
 * asked through ok() whether its pattern compiled, and then searched.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "appfn/platform/platform.h"

namespace appfn::platform {
namespace {

TEST(FormatTest, Directives) {
  EXPECT_EQ(Format("%s|%d|%v", "a", 42, std::string("b")), "a|42|b");
  EXPECT_EQ(Format("100%%"), "100%");
  // A directive with no argument left stays in the output as text, while an argument with no
  // directive is dropped.
  EXPECT_EQ(Format("%s and %s", "one"), "one and %s");
  EXPECT_EQ(Format("x", "ignored"), "x");
  EXPECT_EQ(Format("%q", "a\"b\n"), "\"a\\\"b\\n\"");
  EXPECT_EQ(Format("%v", true), "true");
  EXPECT_EQ(Format("unable to parse k %s :%v", "x", "bad"),
            "unable to parse k x :bad");
}

// Each kind of argument in its default form and quoted, and the text around
// the directives taken literally, braces too: {fmt} must not see them.
TEST(FormatTest, ArgumentsAndLiteralText) {
  struct Case {
    std::string got;
    std::string want;
  };
  const char* null_text = nullptr;
  // 18446744073709551615 is 2^64 - 1 and would print as -1 through a signed type. The 8-bit
  // integers must print as numbers, not characters.
  const Case cases[] = {
      {Format("%d %d %d", -7, uint64_t{18446744073709551615u}, size_t{3}),
       "-7 18446744073709551615 3"},
      {Format("%v|%s", uint8_t{200}, int8_t{-1}), "200|-1"},
      {Format("%s%s", 'x', false), "xfalse"},
      {Format("%q %q %q", 12, true, 'a'), "\"12\" \"true\" \"a\""},
      {Format("[%s]", null_text), "[]"},
      {Format("{%s} {} {{x}} }{", "a"), "{a} {} {{x}} }{"},
      {Format("%x %5d %", 1), "%x %5d %"},
      {Format("%q", "tab\there \x01 \xff"), "\"tab\\there \\x01 \\xff\""},
      {Format("%s", std::string_view("abc").substr(1)), "bc"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(RegexTest, SearchIsUnanchoredWithWholeTextAnchors) {
  struct Case {
    const char* pattern;
    const char* text;
    bool want;
  };
  // Without (?s) the dot stops at a line feed; ^ and $ hold only at the ends of the whole text, so
  // ^b$ misses the middle line.
  const Case cases[] = {
      {"b", "abc", true},           {"^b", "abc", false},
      {"c$", "abc", true},          {"^a.*c$", "a\nc", false},
      {"(?s)^a.*c$", "a\nc", true}, {"^b$", "a\nb\nc", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    Regex re(c.pattern);
    ASSERT_TRUE(re.ok()) << re.error();
    EXPECT_EQ(re.Search(c.text), c.want);
  }
}

TEST(RegexTest, BadPatternReportsCompilerMessage) {
  Regex re("a(b");
  EXPECT_FALSE(re.ok());
  EXPECT_EQ(re.error(), "missing ): a(b");
  EXPECT_FALSE(re.Search("ab"));
}

TEST(RegexTest, FindAndGroups) {
  Regex re("(?P<word>[a-z]+)-(\\d+)");
  ASSERT_TRUE(re.ok());
  EXPECT_EQ(re.NumberOfGroups(), 2);
  // Entry 0 stands for the whole match, so the list is one longer than the group count.
  EXPECT_EQ(re.GroupNames(), (std::vector<std::string>{"", "word", ""}));
  std::vector<std::string_view> groups;
  ASSERT_TRUE(re.Find("x abc-12 y", 0, &groups));
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0], "abc-12");
  EXPECT_EQ(groups[1], "abc");
  EXPECT_EQ(groups[2], "12");
  // Offset 9 leaves only the final y to search.
  EXPECT_FALSE(re.Find("x abc-12 y", 9, &groups));
}

}  // namespace
}  // namespace appfn::platform

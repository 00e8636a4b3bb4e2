/*
 * Pins down how an Error behaves when it is created, wrapped, prefixed, formatted and thrown.
 * Wrapping adds a Traced() record that holds a prefix and the underlying error, and Message() is
 * put together from the two. The checks lean on identity: two errors with the same text still
 * differ, while a wrapped error keeps a way back to its origin, which Is follows.
 */
#include "appfn/errors/errors.h"

#include <gtest/gtest.h>

namespace appfn::errors {
namespace {

TEST(ErrorTest, NoErrorIsFalseAndEmpty) {
  Error none;
  EXPECT_FALSE(none);
  EXPECT_EQ(none.Message(), "");
  EXPECT_EQ(none.Traced(), nullptr);
}

TEST(ErrorTest, IdentityNotMessageDecidesEquality) {
  Error a = New("missing Resource metadata");
  Error b = New("missing Resource metadata");
  Error copy = a;
  EXPECT_EQ(a, copy);
  EXPECT_NE(a, b);
  EXPECT_TRUE(Is(Wrap(a), a));
  EXPECT_FALSE(Is(Wrap(a), b));
}

TEST(WrapTest, NoErrorStaysNoError) {
  EXPECT_FALSE(Wrap(Error()));
  EXPECT_FALSE(WrapPrefixf(Error(), "[%d]", 3));
}

TEST(WrapTest, KeepsMessageAndUnderlying) {
  Error plain = New("m");
  Error wrapped = Wrap(plain);
  ASSERT_NE(wrapped.Traced(), nullptr);
  EXPECT_EQ(wrapped.Message(), "m");
  EXPECT_EQ(wrapped.Traced()->underlying(), plain);
  EXPECT_EQ(wrapped.Traced()->prefix(), "");
}

TEST(WrapTest, AlreadyTracedErrorIsReturnedUnchanged) {
  Error first = Wrap(New("m"));
  Error second = Wrap(first);
  EXPECT_EQ(second, first);
  EXPECT_EQ(second.Traced(), first.Traced());
  EXPECT_EQ(Wrap(Wrap(New("m"))).Message(), "m");
}

TEST(WrapPrefixfTest, PrefixesReadOutermostFirst) {
  struct Case {
    std::vector<std::string> prefixes;  // applied in this order
    std::string want;
  };
  const Case cases[] = {
      {{"[3]"}, "[3]: m"},
      {{"a", "b"}, "b: a: m"},
      {{"a", "b", "c"}, "c: b: a: m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    Error err = New("m");
    // Each round puts its prefix in front of the text so far: "m" becomes "a: m" and then "b: a:
    // m", so the prefix applied last is read first.
    for (const std::string& p : c.prefixes) err = WrapPrefixf(err, "%s", p);
    EXPECT_EQ(err.Message(), c.want);
    EXPECT_TRUE(Is(err, err.Traced()->underlying()));
  }
}

TEST(WrapPrefixfTest, FormatsPrefixAndLeavesInnerErrorUnchanged) {
  Error inner = Wrap(New("m"));
  Error outer = WrapPrefixf(inner, "[%d]", 3);
  EXPECT_EQ(outer.Message(), "[3]: m");
  EXPECT_EQ(inner.Message(), "m");
  // Both records point at the same underlying error: prefixing a traced error does not nest one
  // record inside another.
  EXPECT_EQ(outer.Traced()->underlying(), inner.Traced()->underlying());
}

TEST(ErrorfTest, FormatsMessageWithoutPrefix) {
  Error err = Errorf("wrong Node Kind for %s expected: %v", "x.y", "MappingNode");
  EXPECT_EQ(err.Message(), "wrong Node Kind for x.y expected: MappingNode");
  ASSERT_NE(err.Traced(), nullptr);
  EXPECT_EQ(err.Traced()->prefix(), "");
  // The error that Errorf puts underneath is a plain one with no record of its own.
  EXPECT_EQ(err.Traced()->underlying().Traced(), nullptr);
}

TEST(ExceptionTest, CarriesTheError) {
  Error err = New("boom");
  try {
    throw Exception(err);
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "boom");
    EXPECT_EQ(e.error(), err);
  }
}

}  // namespace
}  // namespace appfn::errors

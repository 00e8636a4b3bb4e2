/*
 * Checks a string set's insertion, lookup and combinations, comparing contents in sorted order.
 */
#include "appfn/sets/sets.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace appfn::sets {
namespace {

// Sorts a copy of the list, so the tests do not depend on the set's own order.
std::vector<std::string> Sorted(const String& s) {
  std::vector<std::string> list = s.List();
  std::sort(list.begin(), list.end());
  return list;
}

TEST(StringSetTest, InsertHasLenList) {
  String s;
  EXPECT_EQ(s.Len(), 0);
  EXPECT_TRUE(s.List().empty());
  // Duplicates collapse: three inserted strings leave a length of 2.
  s.Insert("a", "a");
  s.Insert(std::string("b"));
  EXPECT_EQ(s.Len(), 2);
  EXPECT_TRUE(s.Has("a"));
  EXPECT_FALSE(s.Has("c"));
  EXPECT_EQ(Sorted(s), (std::vector<std::string>{"a", "b"}));
}

TEST(StringSetTest, CombinationsLeaveOperandsUnchanged) {
  const String ab{"a", "b"};
  const String bc{"b", "c"};
  // Keeps what exactly one operand holds: b is in both and drops out.
  EXPECT_EQ(Sorted(ab.SymmetricDifference(bc)),
            (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(Sorted(ab.Difference(bc)), (std::vector<std::string>{"a"}));
  EXPECT_EQ(Sorted(ab.Intersection(bc)), (std::vector<std::string>{"b"}));
  EXPECT_EQ(ab, (String{"a", "b"}));
  EXPECT_EQ(bc, (String{"b", "c"}));
}

}  // namespace
}  // namespace appfn::sets

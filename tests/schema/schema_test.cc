/*
 * Checks splitting an API version string into group and version, and building a full kind from it,
 * by comparing results with literal values.
 */
#include "appfn/schema/schema.h"

#include <gtest/gtest.h>

namespace appfn::schema {
namespace {

TEST(ParseGroupVersionTest, Table) {
  struct Case {
    std::string text;
    GroupVersion want;
    std::string error;
  };
  // One slash at most is accepted, and either side may be empty. Spaces and case are kept; on
  // error both parts come back empty.
  const Case cases[] = {
      {"", {"", ""}, ""},
      {"/", {"", ""}, ""},
      {"v1", {"", "v1"}, ""},
      {"apps/v1", {"apps", "v1"}, ""},
      {"/v1", {"", "v1"}, ""},
      {"apps/", {"apps", ""}, ""},
      {" Apps / V1 ", {" Apps ", " V1 "}, ""},
      {"a/b/c", {"", ""}, "unexpected GroupVersion string: a/b/c"},
      {"//", {"", ""}, "unexpected GroupVersion string: //"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto [gv, err] = ParseGroupVersion(c.text);
    EXPECT_EQ(gv, c.want);
    EXPECT_EQ(err.Message(), c.error);
  }
}

TEST(FromAPIVersionAndKindTest, NeverFails) {
  EXPECT_EQ(FromAPIVersionAndKind("apps/v1", "Deployment"),
            (GroupVersionKind{"apps", "v1", "Deployment"}));
  // An unparsable version is dropped silently while the kind is kept.
  EXPECT_EQ(FromAPIVersionAndKind("a/b/c", "Service"),
            (GroupVersionKind{"", "", "Service"}));
  EXPECT_EQ(FromAPIVersionAndKind("v1", ""), (GroupVersionKind{"", "v1", ""}));
}

}  // namespace
}  // namespace appfn::schema

/*
 * Feeds SortNodes small resources that differ only in name and in their path and index
 * annotations, then checks the resulting order or the error message. Resource builds each node
 * from YAML text, and Names turns the sorted nodes back into a short string to compare. A last
 * test ties both annotation keys to the configured domain.
 */
#include "appfn/resourceio/annotations/annotations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace appfn::resourceio::annotations {
namespace {

// A resource named `name` with the given path and index annotations ("-"
// leaves one out).
yaml::RNodePtr Resource(const std::string& name, const std::string& path,
                        const std::string& index) {
  std::string text = "metadata:\n  name: " + name + "\n  annotations:\n";
  if (path != "-")
    text += "    " + std::string(PathAnnotationKey) + ": '" + path + "'\n";
  // Single quotes keep values such as 007 or +3 as strings with their exact text.
  if (index != "-")
    text += "    " + std::string(IndexAnnotationKey) + ": '" + index + "'\n";
  // With both annotations left out, this entry still keeps the mapping from being empty.
  text += "    other: x\n";
  return yaml::Parse(text).value;
}

// Names are joined without a separator, so the cases use one letter for each resource.
std::string Names(const std::vector<yaml::RNodePtr>& nodes) {
  std::string names;
  for (const auto& node : nodes) names += node->GetMeta().value.Name;
  return names;
}

TEST(SortNodesTest, OrdersByPathThenIndex) {
  struct Entry {
    std::string name, path, index;
  };
  struct Case {
    std::string name;
    std::vector<Entry> entries;
    std::string order;
    std::string error;
  };
  const std::string key(IndexAnnotationKey);
  // Indexes compare as numbers, so 2 comes before 10 although its text sorts after it, and 007
  // ties with 7 and keeps the input order. Two equal texts are accepted even when neither parses.
  // The out-of-range case has 20 digits, while the largest signed 64-bit number has 19.
  const std::vector<Case> cases = {
      {"no annotations keep their order",
       {{"a", "-", "-"}, {"b", "-", "-"}, {"c", "-", "-"}},
       "abc",
       ""},
      {"path before index", {{"a", "b", "0"}, {"b", "a", "9"}}, "ba", ""},
      {"no path first, prefix first",
       {{"a", "xy", "-"}, {"b", "x", "-"}, {"c", "-", "-"}},
       "cba",
       ""},
      {"numeric index order", {{"a", "p", "10"}, {"b", "p", "2"}}, "ba", ""},
      {"no index before index 0", {{"a", "p", "0"}, {"b", "p", "-"}}, "ba", ""},
      {"equal numbers keep order",
       {{"a", "p", "007"}, {"b", "p", "7"}},
       "ab",
       ""},
      {"signs",
       {{"a", "-", "+3"}, {"b", "-", "-4"}, {"c", "-", "2"}},
       "bca",
       ""},
      {"same unparseable text is no error",
       {{"a", "-", "x"}, {"b", "-", "x"}},
       "ab",
       ""},
      {"unparseable index",
       {{"a", "-", "1"}, {"b", "-", "x"}},
       "",
       "unable to parse " + key +
           " x :strconv.ParseInt: parsing \"x\": invalid syntax"},
      {"leading blank does not parse",
       {{"a", "-", " 1"}, {"b", "-", "2"}},
       "",
       "unable to parse " + key +
           "  1 :strconv.ParseInt: parsing \" 1\": invalid syntax"},
      {"smallest 64-bit number",
       {{"a", "-", "0"}, {"b", "-", "-9223372036854775808"}},
       "ba",
       ""},
      {"sign alone does not parse",
       {{"a", "-", "1"}, {"b", "-", "+"}},
       "",
       "unable to parse " + key +
           " + :strconv.ParseInt: parsing \"+\": invalid syntax"},
      {"out of range",
       {{"a", "-", "99999999999999999999"}, {"b", "-", "2"}},
       "",
       "unable to parse " + key +
           " 99999999999999999999 :strconv.ParseInt: parsing "
           "\"99999999999999999999\": "
           "value out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<yaml::RNodePtr> nodes;
    for (const Entry& e : c.entries) {
      nodes.push_back(Resource(e.name, e.path, e.index));
    }
    // The vector is sorted in place, so a success is read back from nodes itself.
    errors::Error err = SortNodes(nodes);
    EXPECT_EQ(err.Message(), c.error);
    // After a failure only the number of nodes is checked, not their order.
    if (err) {
      EXPECT_NE(err.Traced(), nullptr);
      EXPECT_EQ(nodes.size(), c.entries.size());
    } else {
      EXPECT_EQ(Names(nodes), c.order);
    }
  }
}

TEST(SortNodesTest, KeysUseTheBuildDomain) {
  EXPECT_EQ(IndexAnnotationKey, std::string(ConfigAnnotationDomain) + "/index");
  EXPECT_EQ(PathAnnotationKey, std::string(ConfigAnnotationDomain) + "/path");
}

}  // namespace
}  // namespace appfn::resourceio::annotations

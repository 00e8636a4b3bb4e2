// The path matcher.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "appfn/yaml/filters.h"
#include "appfn/yaml/yaml.h"

namespace appfn::yaml {
namespace {

using yamlengine::Node;
using yamlengine::NodeRef;

// Runs PathMatcher over small YAML texts and compares what it finds with literal text. Most tests
// parse a string with Resource, give a matcher its Path, call Filter and flatten the result and
// the Matches map with Describe. Later tests look at state that outlives one call: the result
// sequence a matcher keeps between runs, Matches, which is replaced, and the input tree, whose own
// nodes are handed out. The sample pod below quotes one container name and leaves the other plain,
// because patterns see the quotes.
constexpr std::string_view kPod =
    "spec:\n"
    "  containers:\n"
    "  - name: app\n"
    "    image: app:1 # current\n"
    "    ports:\n"
    "    - {name: http, port: 80}\n"
    "    - {name: admin, port: 9000}\n"
    "  - name: 'sidecar'\n"
    "    image: proxy:2\n"
    "    ports:\n"
    "    - {name: http, port: 8080}\n";

RNodePtr Resource(std::string_view text) {
  auto [rn, err] = Parse(text);
  EXPECT_FALSE(err) << err.Message();
  return rn;
}

std::string Text(const NodeRef& node) {
  auto [text, err] = String(node);
  EXPECT_FALSE(err) << err.Message();
  return text;
}

// One line per node found: its YAML text (trimmed) and, after " <- ", its
// texts in Matches joined by ",".
std::string Describe(const RNodePtr& result, const PathMatcher& matcher) {
  // A null result prints as "none", so it cannot be mistaken for an empty sequence, which would
  // print as empty text.
  if (!result) return "none";
  std::string out;
  for (const NodeRef& node : result->Content()) {
    out += std::string(String(node, {"Trim"}).value);
    // The lookup is by node, not by text. Two ports named http in different containers therefore
    // keep separate entries, one with 80 and app, the other with 8080 and 'sidecar'.
    auto match = matcher.Matches.find(node);
    if (match != matcher.Matches.end()) {
      out += " <-";
      for (const std::string& text : match->second) out += " " + text;
    }
    out += "\n";
  }
  return out;
}

TEST(PathMatcherTest, CollectsEveryNodeAtThePath) {
  struct Case {
    std::string name;
    std::string resource;
    std::vector<std::string> path;
    std::string found;
  };
  // A pattern may match anywhere in the text unless it is anchored: proxy finds proxy:2, and ^80
  // takes 80 and 8080 but not 9000. In the nested case [name=.] takes both containers, [port=^80]
  // takes one port in each, and the port text is recorded ahead of the container name.
  const std::vector<Case> cases = {
      {"all containers' images",
       std::string(kPod),
       {"spec", "containers", "[name=.*]", "image"},
       "app:1 # current <- app\nproxy:2 <- 'sidecar'\n"},
      {"a plain name matches an anchored pattern",
       std::string(kPod),
       {"spec", "containers", "[name=^app$]", "image"},
       "app:1 # current <- app\n"},
      {"a quoted name is matched with its quotes",
       std::string(kPod),
       {"spec", "containers", "[name=^sidecar$]", "image"},
       "none"},
      {"quotes are part of the text",
       std::string(kPod),
       {"spec", "containers", "[name=^'sidecar'$]", "image"},
       "proxy:2 <- 'sidecar'\n"},
      {"nested list parts record inner text first",
       std::string(kPod),
       {"spec", "containers", "[name=.]", "ports", "[port=^80]", "name"},
       "http <- 80 app\nhttp <- 8080 'sidecar'\n"},
      {"a list part as the last part collects the elements",
       std::string(kPod),
       {"spec", "containers", "[image=proxy]"},
       "name: 'sidecar'\nimage: proxy:2\nports:\n- {name: http, port: 8080} "
       "<- proxy:2\n"},
      {"element text", "- a\n- b\n- c\n", {"[=^b$]"}, "b\n"},
      {"element text of a mapping spans lines",
       "- {a: 1, b: 2}\n- {a: 3}\n",
       {"[=b: 2]"},
       "{a: 1, b: 2}\n"},
      {"a field value that is a collection is matched as YAML",
       "- {k: {x: 1}}\n- {k: {y: 1}}\n",
       {"[k=y: 1]", "k"},
       "{y: 1} <- {y: 1}\n"},
      {"elements that are not mappings or lack the key are passed over",
       "- plain\n- {other: 1}\n- {k: v}\n",
       {"[k=v]"},
       "{k: v} <- v\n"},
      {"fields only",
       std::string(kPod),
       {"spec", "containers"},
       "- name: app\n  image: app:1 # current\n  ports:\n"
       "  - {name: http, port: 80}\n  - {name: admin, port: 9000}\n"
       "- name: 'sidecar'\n  image: proxy:2\n  ports:\n"
       "  - {name: http, port: 8080}\n"},
      {"a missing key", std::string(kPod), {"spec", "volumes"}, "none"},
      {"a pattern that matches nothing",
       std::string(kPod),
       {"spec", "containers", "[name=^db$]"},
       "none"},
      {"the path is not trimmed", "a: 1\n", {" a"}, "none"},
      {"a null list has no elements", "a:\n", {"a", "[=.*]"}, "none"},
      {"an empty path gives the node itself", "- a\n", {}, "- a\n"},
      {"an empty part finds nothing in a scalar", "a: 1\n", {"a", ""}, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a matcher of its own, because one that has already run would bring its
    // earlier results into this one.
    PathMatcher matcher{.Path = c.path};
    auto [result, err] = matcher.Filter(Resource(c.resource));
    // Finding nothing is not an error: the "none" cases must pass this check as well.
    EXPECT_FALSE(err) << err.Message();
    EXPECT_EQ(Describe(result, matcher), c.found);
  }
}

// A failing path has to give no node and an exact message. The two spaces after "Node Kind for"
// surround an empty field path, and the outer braces belong to the message, so the value {b: c}
// appears as {{b: c}}.
TEST(PathMatcherTest, ReportsErrors) {
  struct Case {
    std::string name;
    std::string resource;
    std::vector<std::string> path;
    std::string message;
    bool traced;
  };
  const std::vector<Case> cases = {
      {"a list part meets a mapping",
       "a: {b: c}\n",
       {"a", "[b=c]"},
       "wrong Node Kind for  expected: SequenceNode was MappingNode: value: "
       "{{b: c}}",
       true},
      {"a field part meets a sequence",
       "a: [b]\n",
       {"a", "b"},
       "wrong Node Kind for  expected: MappingNode was SequenceNode: value: "
       "{[b]}",
       true},
      {"an empty part meets a mapping",
       "a: {b: c}\n",
       {"a", ""},
       "wrong Node Kind for  expected: ScalarNode was MappingNode: value: "
       "{{b: c}}",
       true},
      {"a list part without =",
       "a: [b]\n",
       {"a", "[b]"},
       "list path element must contain fieldName=fieldValue for element to "
       "match",
       false},
      {"a bad pattern", "a: [b]\n", {"a", "[=(]"}, "missing ): (", true},
      {"a bad pattern in a nested part",
       "- {k: [x]}\n",
       {"[k=.]", "k", "[=+]"},
       "no argument for repetition operator: +",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PathMatcher matcher{.Path = c.path};
    auto [result, err] = matcher.Filter(Resource(c.resource));
    EXPECT_FALSE(result);
    EXPECT_EQ(err.Message(), c.message);
    EXPECT_EQ(err.Traced() != nullptr, c.traced);
  }

  // The pattern is compiled at the first element only.
  PathMatcher empty{.Path = {"a", "[=(]"}};
  // The unclosed ( cannot be compiled, but an empty list offers no element to test, so the run
  // ends with neither a node nor an error.
  auto [result, err] = empty.Filter(Resource("a: []\n"));
  EXPECT_FALSE(result);
  EXPECT_FALSE(err);
}

TEST(PathMatcherTest, ResultsAreTheTreesOwnNodes) {
  RNodePtr pod = Resource(kPod);
  PathMatcher matcher{.Path = {"spec", "containers", "[name=.*]", "image"}};
  auto [result, err] = matcher.Filter(pod);
  ASSERT_FALSE(err);
  ASSERT_EQ(result->Content().size(), 2u);
  // The values are set on the found nodes and then looked for in the text of the whole pod. They
  // would be missing there if Filter had returned copies.
  for (const NodeRef& image : result->Content()) image->set_value("new");
  EXPECT_EQ(Text(pod->Document()),
            "spec:\n"
            "  containers:\n"
            "  - name: app\n"
            "    image: new # current\n"
            "    ports:\n"
            "    - {name: http, port: 80}\n"
            "    - {name: admin, port: 9000}\n"
            "  - name: 'sidecar'\n"
            "    image: new\n"
            "    ports:\n"
            "    - {name: http, port: 8080}\n");
}

TEST(PathMatcherTest, StripCommentsEditsTheInputTree) {
  RNodePtr rn = Resource(
      "# head\n"
      "items:\n"
      "- name: a # first\n"
      "  # inner\n"
      "  value: 1 # one\n"
      "- name: b # second\n");
  // Just the element named a is found, so its three comments go, while the head comment and the
  // one on b stay.
  PathMatcher matcher{.Path = {"items", "[name=a]"}, .StripComments = true};
  auto [result, err] = matcher.Filter(rn);
  ASSERT_FALSE(err);
  ASSERT_TRUE(result);
  EXPECT_EQ(Text(rn->Document()),
            "# head\n"
            "items:\n"
            "- name: a\n"
            "  value: 1\n"
            "- name: b # second\n");
}

TEST(PathMatcherTest, KeepsItsResultBetweenRuns) {
  RNodePtr list = Resource("- a\n- b\n");
  RNodePtr map = Resource("k: [c]\n");
  struct Case {
    std::string name;
    std::vector<std::string> first_path, second_path;
    RNodePtr first, second;
    std::string found;
  };
  // In the first case [=.] keeps a and b, then [=a] adds a again, which gives three lines. A path
  // of just the field k replaces the result instead, so nothing from the list is left in it.
  const std::vector<Case> cases = {
      {"list parts append", {"[=.]"}, {"[=a]"}, list, list, "a\nb\na\n"},
      {"an empty path appends", {}, {}, map, map, "k: [c]\nk: [c]\n"},
      {"a field part replaces", {"[=.]"}, {"k"}, list, map, "[c]\n"},
      {"a missing field finds nothing", {"[=a]"}, {"x"}, list, map, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PathMatcher matcher{.Path = c.first_path};
    ASSERT_FALSE(matcher.Filter(c.first).err);
    // Path is changed on the same object, so whatever the first run left in the matcher is carried
    // into the second.
    matcher.Path = c.second_path;
    auto [result, err] = matcher.Filter(c.second);
    ASSERT_FALSE(err);
    EXPECT_EQ(Describe(result, matcher), c.found);
  }

  // A later list run that matches nothing still hands on the kept sequence.
  PathMatcher matcher{.Path = {"[=a]"}};
  auto first = matcher.Filter(list).value;
  matcher.Path = {"[=z]"};
  auto second = matcher.Filter(list).value;
  // The handles themselves are compared: a run that matched nothing returned the sequence kept
  // from the run before. A non-null result is therefore no proof of a match in that run; Matches
  // is empty here.
  EXPECT_EQ(second, first);
  EXPECT_TRUE(matcher.Matches.empty());
  // A field that is missing leaves the kept sequence alone too.
  matcher.Path = {"missing"};
  EXPECT_FALSE(matcher.Filter(map).value);
  matcher.Path = {"[=z]"};
  EXPECT_EQ(matcher.Filter(list).value, first);
}

TEST(PathMatcherTest, MatchesIsReplacedOnEveryRun) {
  PathMatcher matcher{.Path = {"[k=.]", "v"}};
  RNodePtr first = Resource("- {k: a, v: 1}\n");
  RNodePtr second = Resource("- {k: b, v: 2}\n");
  ASSERT_FALSE(matcher.Filter(first).err);
  ASSERT_EQ(matcher.Matches.size(), 1u);
  auto [result, err] = matcher.Filter(second);
  ASSERT_FALSE(err);
  // Still one entry, not two: the one for the first run's node is gone.
  ASSERT_EQ(matcher.Matches.size(), 1u);
  EXPECT_EQ(matcher.Matches.begin()->second, std::vector<std::string>{"b"});
  // Both runs' nodes are in the kept sequence; only the second's are matched.
  EXPECT_EQ(Describe(result, matcher), "1\n2 <- b\n");
}

TEST(PathMatcherTest, AbsentNodeFindsNothing) {
  PathMatcher matcher{.Path = {"a"}};
  // A null handle and a handle that holds no node are both accepted, and both give a null result.
  EXPECT_FALSE(matcher.Filter(nullptr).value);
  EXPECT_FALSE(matcher.Filter(NewRNode(nullptr)).value);
}

TEST(PathMatcherTest, WorksInPipesAndFromYaml) {
  YFilter filter;
  // The kind key chooses the filter type and the other keys fill its fields. '[name=app]' is
  // quoted because bare brackets would start a nested sequence in YAML.
  ASSERT_FALSE(filter.FromYAML(Parse("kind: PathMatcher\n"
                                     "path: [spec, containers, '[name=app]', "
                                     "image]\n"
                                     "stripcomments: true\n")
                                   .value->Document()));
  RNodePtr pod = Resource(kPod);
  auto [result, err] = pod->Pipe(*filter.Held());
  ASSERT_FALSE(err);
  // The pipe ran the held filter itself, so its Matches can be read afterwards from the same
  // object.
  const PathMatcher* matcher = filter.Held()->As<PathMatcher>();
  ASSERT_TRUE(matcher);
  EXPECT_EQ(Describe(result, *matcher), "app:1 <- app\n");
  auto [written, write_err] = filter.ToYAML();
  ASSERT_FALSE(write_err);
  // Writing the filter after the run includes what it found: a mapping from the found node's text,
  // app:1, to the list of matched texts.
  EXPECT_EQ(Text(written),
            "kind: PathMatcher\n"
            "path:\n- spec\n- containers\n- '[name=app]'\n- image\n"
            "matches:\n  app:1:\n  - app\n"
            "stripcomments: true\n");
}

TEST(PathMatcherTest, DeepPathsAreRefused) {
  // Builds 600 nested mappings under the key a, with one path part for each level. The tree is as
  // deep as the long path, so the refusal must come from the path's length and not from a missing
  // field.
  NodeRef root = Node::New(yamlengine::kMappingNode);
  NodeRef node = root;
  std::vector<std::string> path;
  for (int i = 0; i < 600; ++i) {
    NodeRef child = Node::New(yamlengine::kMappingNode);
    node->content().push_back(Node::NewScalar("a"));
    node->content().push_back(child);
    node = child;
    path.push_back("a");
  }
  // 499 parts lie under the limit of 500 and are followed to the end; the full 600 are over it.
  PathMatcher shallow{.Path = {path.begin(), path.begin() + 499}};
  auto [found, err] = shallow.Filter(NewRNode(root));
  EXPECT_FALSE(err);
  EXPECT_TRUE(found);
  PathMatcher deep{.Path = path};
  EXPECT_EQ(deep.Filter(NewRNode(root)).err.Message(),
            "PathMatcher path is deeper than 500 parts");
}

}  // namespace
}  // namespace appfn::yaml

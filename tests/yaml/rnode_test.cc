// Handles: pipes, navigation, associative keys and the node tests.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tree_util.h"
#include "appfn/yaml/yaml.h"

namespace appfn::yaml {
namespace {

using testing::Describe;
using testing::Doc;
using testing::Map;
using testing::Null;
using testing::Seq;
using testing::Str;
using yamlengine::Node;
using yamlengine::NodeRef;

// A filter that counts its calls and answers as told.
FilterFunc Step(int* calls, errors::Result<RNodePtr> answer) {
  // The counter is held by pointer and must outlive the filter; the answer is copied in and given
  // again on each call.
  return FilterFunc{.Fn = [calls, answer](const RNodePtr&) {
    ++*calls;
    return answer;
  }};
}

FilterFunc PassOn(int* calls) {
  return FilterFunc{.Fn = [calls](const RNodePtr& rn) {
    ++*calls;
    return errors::Result<RNodePtr>{rn, {}};
  }};
}

TEST(PipeTest, AbsentHandleRunsNoFilter) {
  int calls = 0;
  // The free function takes the handle as an argument, so a null one can be passed. It comes back
  // as null with no error.
  auto [node, err] = Pipe(RNodePtr(), PassOn(&calls));
  EXPECT_EQ(node, nullptr);
  EXPECT_FALSE(err);
  EXPECT_EQ(calls, 0);
}

TEST(PipeTest, StartsAtTheRootOfADocument) {
  NodeRef root = Map({{"a", Str("b")}});
  RNodePtr doc = NewRNode(Doc(root));
  // With no filters the pipe returns its starting point. For a document that is a new handle on
  // the root, while doc goes on holding the document node.
  auto [node, err] = doc->Pipe();
  ASSERT_FALSE(err);
  ASSERT_NE(node, nullptr);
  EXPECT_NE(node, doc);
  EXPECT_EQ(node->Document(), root);
  EXPECT_EQ(doc->Document()->kind(), DocumentNode);
}

TEST(PipeTest, HandsOnTheCallersHandleWhenNotADocument) {
  RNodePtr rn = NewRNode(Map());
  EXPECT_EQ(rn->Pipe().value, rn);
}

TEST(PipeTest, StopsAtTheFirstFilterWithoutANode) {
  RNodePtr rn = NewRNode(Map());
  int first = 0, second = 0, third = 0;
  // An answer with no node and no error ends the pipe quietly, so the third filter is not called
  // with null.
  auto [node, err] =
      rn->Pipe(PassOn(&first), Step(&second, {}), PassOn(&third));
  EXPECT_EQ(node, nullptr);
  EXPECT_FALSE(err);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(third, 0);
}

TEST(PipeTest, StopsAtTheFirstErrorKeepingEarlierEdits) {
  RNodePtr rn = NewRNode(Map());
  RNodePtr partial = NewScalarRNode("partial");
  const errors::Error failure = errors::New("it broke");
  int third = 0;
  // The setter's edit happens before the failure and is not undone, so rn reads {a: b} afterwards.
  // The failing filter returns a node as well as an error, and the pipe hands both on.
  auto [node, err] = rn->Pipe(
      FieldSetter{.Name = "a", .StringValue = "b"},
      FilterFunc{.Fn =
                     [&](const RNodePtr&) {
                       return errors::Result<RNodePtr>{partial, failure};
                     }},
      PassOn(&third));
  EXPECT_EQ(node, partial);
  EXPECT_EQ(err.Message(), "it broke");
  // The error comes back with a trace, yet errors::Is still finds the original in it and the
  // message is unchanged.
  EXPECT_NE(err.Traced(), nullptr);
  EXPECT_TRUE(errors::Is(err, failure));
  EXPECT_EQ(third, 0);
  EXPECT_EQ(Describe(rn), "{a: b}");

  errors::Error only_err = rn->PipeE(FilterFunc{.Fn = [&](const RNodePtr&) {
    return errors::Result<RNodePtr>{nullptr, failure};
  }});
  EXPECT_EQ(only_err.Message(), "it broke");
  EXPECT_TRUE(errors::Is(only_err, failure));
  // This call does run PassOn and raises third to 1, so the check for 0 has to come earlier.
  EXPECT_FALSE(rn->PipeE(PassOn(&third)));
}

TEST(PipeTest, RunsAListOfAnyFilters) {
  RNodePtr rn = NewRNode(Map());
  // PathGetter creates a mapping at a and hands it on, so FieldSetter puts b inside it and not at
  // the root.
  std::vector<AnyFilter> filters = {
      PathGetter{.Path = {"a"}, .Create = MappingNode},
      FieldSetter{.Name = "b", .StringValue = "c"}};
  auto [node, err] = rn->Pipe(filters);
  ASSERT_FALSE(err);
  EXPECT_EQ(Describe(node), "c");
  EXPECT_EQ(Describe(rn), "{a: {b: c}}");
  // As gives a pointer when the type asked for is the one held, and null otherwise.
  ASSERT_NE(filters[1].As<FieldSetter>(), nullptr);
  EXPECT_EQ(filters[1].As<FieldSetter>()->Name, "b");
  EXPECT_EQ(filters[1].As<PathGetter>(), nullptr);
}

TEST(FieldTest, FindsTheFirstEntryWithTheKey) {
  NodeRef first = Str("1");
  // Of two entries with the key a the first wins, and the handle found refers to the tree's own
  // node. Looking up A finds nothing, because case matters.
  RNodePtr rn = NewRNode(Doc(Map({{"a", first}, {"a", Str("2")}})));
  std::optional<MapNode> entry = rn->Field("a");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->Value->Document(), first);
  EXPECT_EQ(entry->Key->YNode()->value(), "a");
  EXPECT_TRUE(entry->Key->FieldPath().empty());
  EXPECT_FALSE(rn->Field("A").has_value());
}

TEST(FieldTest, IsAbsentOnOtherKinds) {
  for (const NodeRef& node : {Seq({Str("a")}), Str("a"), Null()}) {
    SCOPED_TRACE(Describe(node));
    EXPECT_FALSE(NewRNode(node)->Field("a").has_value());
  }
  EXPECT_FALSE(NewRNode(nullptr)->Field("a").has_value());
}

TEST(SetYNodeTest, EditsTheTreeThroughAFoundValue) {
  RNodePtr rn = NewRNode(Map({{"a", Str("old")}}));
  // The value handle is a temporary, but SetYNode changes the node it refers to, so a new lookup
  // sees the list.
  rn->Field("a")->Value->SetYNode(Seq({Str("x"), Str("y")}));
  EXPECT_EQ(Describe(rn->Field("a")->Value), "[x, y]");

  // There is no node to overwrite here, so the handle takes the given node itself.
  RNodePtr empty = NewRNode(nullptr);
  NodeRef node = Str("z");
  empty->SetYNode(node);
  EXPECT_EQ(empty->Document(), node);
}

TEST(YNodeTest, LooksThroughADocumentButDocumentDoesNot) {
  NodeRef root = Map({{"k", Str("v")}});
  RNodePtr rn = NewRNode(Doc(root));
  EXPECT_EQ(rn->YNode(), root);
  EXPECT_EQ(rn->Document()->kind(), DocumentNode);
  // The two are the key and the value of the mapping; the document node has a single child.
  EXPECT_EQ(rn->Content().size(), 2u);
  EXPECT_TRUE(NewRNode(nullptr)->Content().empty());
}

TEST(FieldPathTest, AppendsInOrder) {
  RNodePtr rn = NewScalarRNode("x");
  EXPECT_TRUE(rn->FieldPath().empty());
  rn->AppendToFieldPath({"a", "b"});
  std::vector<std::string> more = {"c"};
  rn->AppendToFieldPath(more);
  EXPECT_EQ(rn->FieldPath(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(rn->YNode()->tag(), "");
  EXPECT_EQ(rn->YNode()->style(), 0u);
}

TEST(AssociativeKeyTest, FirstKeyThatEveryElementHas) {
  auto port = [](bool with_name) {
    NodeRef element = Map({{"containerPort", Str("80")}});
    // In these elements name comes after containerPort, yet name is the answer when all have it:
    // the order of the candidate keys decides, not the order of the fields.
    if (with_name) {
      element->content().push_back(Str("name"));
      element->content().push_back(Str("http"));
    }
    return element;
  };
  struct Case {
    std::string name;
    NodeRef node;
    std::string key;
  };
  // With no elements to rule it out, the first candidate, mountPath, is accepted, so an empty
  // sequence and even a scalar count as associative. A sequence of plain strings has elements, but
  // none with fields, and gives no key.
  const std::vector<Case> cases = {
      {"all have name and containerPort", Seq({port(true), port(true)}),
       "name"},
      {"one lacks name", Seq({port(true), port(false)}), "containerPort"},
      {"empty sequence", Seq(), "mountPath"},
      {"scalar", Str("x"), "mountPath"},
      {"non-empty mapping", Map({{"name", Str("x")}}), ""},
      {"plain strings", Seq({Str("a")}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RNodePtr rn = NewRNode(c.node);
    EXPECT_EQ(rn->GetAssociativeKey(), c.key);
    EXPECT_EQ(rn->IsAssociative(), !c.key.empty());
  }
}

TEST(NodeTestsTest, NullAndEmpty) {
  struct Case {
    std::string name;
    RNodePtr node;
    bool is_null, missing_or_null, empty;
    std::string value;
  };
  // The tests differ on absent nodes: IsNull is false for them, IsMissingOrNull and IsEmpty are
  // true. Empty text in quotes is a string and passes none of the three. The nulls written ~ and
  // null have the value "", not their spelling.
  const std::vector<Case> cases = {
      {"absent", nullptr, false, true, true, ""},
      {"no node", NewRNode(nullptr), false, true, true, ""},
      {"plain empty", NewRNode(Null()), true, true, true, ""},
      {"tilde", NewRNode(Node::NewScalar("~", "!!null")), true, true, true, ""},
      {"null word", NewRNode(Doc(Node::NewScalar("null", "!!null"))), true,
       true, true, ""},
      {"empty mapping", NewRNode(Map()), false, false, true, ""},
      {"empty sequence", NewRNode(Seq()), false, false, true, ""},
      {"quoted empty", NewRNode(Str("", yamlengine::kDoubleQuotedStyle)), false,
       false, false, ""},
      {"zero", NewRNode(Node::NewScalar("0", "!!int")), false, false, false,
       "0"},
      {"false", NewRNode(Node::NewScalar("false", "!!bool")), false, false,
       false, "false"},
      {"non-empty mapping", NewRNode(Map({{"a", Str("b")}})), false, false,
       false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsNull(c.node), c.is_null);
    EXPECT_EQ(IsMissingOrNull(c.node), c.missing_or_null);
    EXPECT_EQ(IsEmpty(c.node), c.empty);
    EXPECT_EQ(GetValue(c.node), c.value);
  }
}

TEST(NodeTestsTest, FieldEmpty) {
  RNodePtr rn = NewRNode(Map({{"null", Null()},
                              {"map", Map()},
                              {"quoted", Str("")},
                              {"text", Str("x")}}));
  EXPECT_TRUE(IsFieldEmpty(std::nullopt));
  // A field with a key but no value handle counts as empty, just like no field at all.
  EXPECT_TRUE(IsFieldEmpty(MapNode{.Key = NewScalarRNode("k")}));
  EXPECT_TRUE(IsFieldEmpty(rn->Field("missing")));
  EXPECT_TRUE(IsFieldEmpty(rn->Field("null")));
  EXPECT_TRUE(IsFieldEmpty(rn->Field("map")));
  // Str tags its text as a string, so this empty text is a value, unlike the null above.
  EXPECT_FALSE(IsFieldEmpty(rn->Field("quoted")));
  EXPECT_FALSE(IsFieldEmpty(rn->Field("text")));
}

}  // namespace
}  // namespace appfn::yaml

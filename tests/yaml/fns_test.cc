// Lookup and mutation filters on trees built in code.
#include <string>
#include <vector>

#include "appfn/platform/platform.h"
#include "appfn/yaml/yaml.h"
#include "gtest/gtest.h"
#include "tree_util.h"

namespace appfn::yaml {
namespace {

using testing::Describe;
using testing::Doc;
using testing::Map;
using testing::Null;
using testing::Seq;
using testing::Str;
using yamlengine::kDoubleQuotedStyle;
using yamlengine::kFlowStyle;
using yamlengine::kSingleQuotedStyle;
using yamlengine::Node;
using yamlengine::NodeRef;

// ---------------------------------------------------------------------------
// FieldMatcher

TEST(FieldMatcherTest, FindsFieldsAndTestsScalars) {
  // The key a appears twice on purpose: a lookup by name alone stops at the first pair, giving 1,
  // while one that also asks for the value 2 must go past that pair to the second.
  NodeRef pairs = Map({{"a", Str("1")}, {"a", Str("2")}, {"b", Str("3")}});
  struct Case {
    std::string name;
    NodeRef node;
    FieldMatcher matcher;
    std::string found;  // Describe of the result
  };
  // With a Name the matcher looks among the fields of a mapping; without one it tests the node's
  // own text. A pattern counts as matched when it occurs anywhere in the text, so "b" finds abc
  // while "^b" does not. A null node yields nothing for either form, and without a Name a Create
  // node is not used to fill the gap.
  const std::vector<Case> cases = {
      {"first of a repeated key", pairs, {.Name = "a"}, "1"},
      {"first whose value matches",
       pairs,
       {.Name = "a", .StringValue = "2"},
       "2"},
      {"value node given", pairs, MatchField("b", "3"), "3"},
      {"no value matches", pairs, MatchField("a", "3"), "<absent>"},
      {"missing key", pairs, {.Name = "c"}, "<absent>"},
      {"own text equals", Str("x"), {.StringValue = "x"}, "x"},
      {"own text differs", Str("x"), {.StringValue = "y"}, "<absent>"},
      {"pattern anywhere", Str("abc"), {.StringRegexValue = "b"}, "abc"},
      {"anchored pattern", Str("abc"), {.StringRegexValue = "^b"}, "<absent>"},
      {"pattern with classes",
       Str("port 80"),
       {.StringRegexValue = R"(^\w+\s\d+$)"},
       "port 80"},
      {"null node", Null(), {.Name = "a"}, "<absent>"},
      {"null node with create but no name",
       Null(),
       {.StringValue = "x", .Create = NewScalarRNode("x")},
       "<absent>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A miss is a null handle with no error, which Describe prints as <absent>. Callers therefore
    // have to test the node as well as the error.
    auto [node, err] = NewRNode(c.node)->Pipe(c.matcher);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(Describe(node), c.found);
  }
  // Calls Filter directly because a pipe needs a handle to start from. A null input has to come
  // back as null without being dereferenced.
  EXPECT_EQ(FieldMatcher{.Name = "a"}.Filter(nullptr).value, nullptr);
}

TEST(FieldMatcherTest, ReturnsTheNodeItselfForItsOwnText) {
  RNodePtr rn = NewRNode(Str("x"));
  // Compares the handles, not the texts: a match on own text passes its input through instead of
  // wrapping the node again.
  EXPECT_EQ(FieldMatcher{.StringValue = "x"}.Filter(rn).value, rn);
}

TEST(FieldMatcherTest, BadPatternGivesTheCompilersMessage) {
  auto [node, err] =
      FieldMatcher{.StringRegexValue = "a("}.Filter(NewRNode(Str("a")));
  // A pattern that does not compile is an error, unlike a pattern that merely fails to match,
  // which gives a null node and no error.
  EXPECT_EQ(node, nullptr);
  ASSERT_TRUE(err);
  // The expected text is taken from the platform's own Regex, so the test does not depend on the
  // wording of one regex library. The check below it keeps two empty messages from passing as
  // equal.
  EXPECT_EQ(err.Message(), platform::Regex("a(").error());
  EXPECT_FALSE(err.Message().empty());
}

TEST(FieldMatcherTest, CreateAppendsOrReplacesWithTheNodeItself) {
  RNodePtr create = NewScalarRNode("new");
  RNodePtr rn = NewRNode(Map({{"a", Str("1")}}));
  auto [added, err] = rn->Pipe(FieldMatcher{.Name = "b", .Create = create});
  ASSERT_FALSE(err);
  // The handle given as Create comes back, and the tree holds that handle's node instead of a
  // copy. A later edit through create would therefore show up in rn, and using one Create node in
  // two places would make them share it.
  EXPECT_EQ(added, create);
  EXPECT_EQ(rn->Content().back(), create->YNode());
  EXPECT_EQ(Describe(rn), "{a: 1, b: new}");

  // A key whose value has other text is replaced, not repeated.
  auto [replaced, err2] = rn->Pipe(FieldMatcher{
      .Name = "a", .StringValue = "2", .Create = NewScalarRNode("3")});
  ASSERT_FALSE(err2);
  EXPECT_EQ(Describe(replaced), "3");
  // The replaced pair stays in its old position: a is still first and b, added above, still
  // follows it.
  EXPECT_EQ(Describe(rn), "{a: 3, b: new}");
}

// ---------------------------------------------------------------------------
// ElementMatcher and Element

TEST(ElementMatcherTest, FindsElements) {
  auto port = [](NodeRef value) { return Map({{"port", value}}); };
  // The leading null element checks that the search steps over nulls instead of failing on their
  // kind. Two elements share the name app, so x: 1 in the result shows that the first one wins.
  NodeRef seq = Seq({Null(), Map({{"name", Str("web")}}),
                     Map({{"name", Str("app")}, {"x", Str("1")}}),
                     Map({{"name", Str("app")}, {"x", Str("2")}})});
  // One port is a plain scalar tagged as an integer, the other a double-quoted string. Matching
  // compares the text 80 and ignores tag and style, so both qualify and the earlier one is
  // returned.
  NodeRef ports = Seq({port(Node::NewScalar("80", "!!int")),
                       port(Str("80", kDoubleQuotedStyle))});
  struct Case {
    std::string name;
    NodeRef node;
    ElementMatcher matcher;
    std::string found;
  };
  const std::vector<Case> cases = {
      {"first with the field text",
       seq,
       {.FieldName = "name", .FieldValue = "app"},
       "{name: app, x: 1}"},
      {"none with the text",
       seq,
       {.FieldName = "name", .FieldValue = "db"},
       "<absent>"},
      {"number and quoted text alike",
       ports,
       {.FieldName = "port", .FieldValue = "80"},
       "{port: 80}"},
      {"own text", Seq({Str("a"), Str("b")}), {.FieldValue = "b"}, "b"},
      {"null sequence",
       Null(),
       {.FieldName = "name", .FieldValue = "a"},
       "<absent>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With a FieldName the element's field is compared; without one the element's own text is,
    // which is how b is found in [a, b].
    auto [node, err] = NewRNode(c.node)->Pipe(c.matcher);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(Describe(node), c.found);
  }
  // Compares node pointers because both elements hold the text 80, and only identity tells for
  // certain which one was found.
  EXPECT_EQ(NewRNode(ports)->Element("port", "80")->YNode(),
            ports->content()[0]);
  // Element returns a bare handle with no error beside it. A missing value, a mapping in place of
  // the sequence and a sequence of plain strings all look alike to the caller: null.
  EXPECT_EQ(NewRNode(ports)->Element("port", "81"), nullptr);
  EXPECT_EQ(NewRNode(Map())->Element("port", "80"), nullptr);
  EXPECT_EQ(NewRNode(Seq({Str("a")}))->Element("port", "80"), nullptr);
}

TEST(ElementMatcherTest, CreateAppendsTheNodeItself) {
  RNodePtr create = NewRNode(Map({{"name", Str("b")}}));
  RNodePtr rn = NewRNode(Seq({Map({{"name", Str("a")}})}));
  auto [node, err] = rn->Pipe(
      ElementMatcher{.FieldName = "name", .FieldValue = "b", .Create = create});
  ASSERT_FALSE(err);
  // The appended element is the Create node itself, so the tree and the create handle share it
  // afterwards.
  EXPECT_EQ(node->YNode(), create->YNode());
  EXPECT_EQ(Describe(rn), "[{name: a}, {name: b}]");
}

// ---------------------------------------------------------------------------
// PathGetter

TEST(PathGetterTest, FollowsFieldsAndListParts) {
  // The letter \xC3\xA9 ends in the byte A9, which is also the last byte of the UTF-8 form of the
  // separator U+2029. Trimming must therefore work on whole characters: cutting matching bytes off
  // the ends would damage these keys.
  NodeRef tree = Map({{"metadata", Map({{"name", Str("x")}})},
                      {"items", Seq({Map({{"a", Str("b=c")}, {"v", Str("1")}}),
                                     Map({{"a", Str("")}, {"v", Str("2")}})})},
                      {"list", Seq({Str("p"), Str("q")})},
                      {"empty", Null()},
                      {"caf\xC3\xA9", Str("e")},
                      {"\xC3\xA9t\xC3\xA9", Str("s")}});
  struct Case {
    std::string name;
    std::vector<std::string> path;
    std::string found;
  };
  // Parts are trimmed of Unicode as well as ASCII white space, and a part with nothing left is
  // skipped, so the blank part before metadata leaves the lookup at the root. A list part splits
  // at its first equals sign: [a=b=c] looks for field a with the text b=c. A null at the end of
  // the path is a result, printed as ~, but a null with parts still to follow gives <absent>.
  const std::vector<Case> cases = {
      {"blank around a key", {" metadata\t", "name"}, "x"},
      {"wide spaces around a key",
       {"\xC2\xA0\xE3\x80\x80metadata\xE2\x80\xA8\xC2\x85", "name"},
       "x"},
      {"wide and narrow spaces mixed",
       {"\xE2\x80\x89 \xE1\x9A\x80list\n\xE2\x80\xAF"},
       "[p, q]"},
      {"a key ending in a letter above ASCII", {"caf\xC3\xA9\xC2\xA0"}, "e"},
      {"a key of letters above ASCII", {"\xE2\x81\x9F\xC3\xA9t\xC3\xA9"}, "s"},
      {"wide spaces alone are blank",
       {"\xC2\xA0\xE2\x80\x80", "metadata"},
       "{name: x}"},
      {"value with =", {"items", "[a=b=c]", "v"}, "1"},
      {"empty value", {"items", "[a=]", "v"}, "2"},
      {"own text", {"list", "[=q]"}, "q"},
      {"missing key", {"metadata", "labels"}, "<absent>"},
      {"missing element", {"items", "[a=x]"}, "<absent>"},
      {"null is found", {"empty"}, "~"},
      {"below a null", {"empty", "x"}, "<absent>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The getter has no Create, so the walk changes nothing and the cases can share one tree.
    auto [node, err] = NewRNode(tree)->Pipe(PathGetter{.Path = c.path});
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(Describe(node), c.found);
  }
}

TEST(PathGetterTest, NoPartsGiveTheInputItself) {
  RNodePtr rn = NewRNode(Map());
  for (const std::vector<std::string>& path :
       {std::vector<std::string>{}, std::vector<std::string>{" ", ""}}) {
    // Create is set so that a blank part mistaken for a key would add a field. The check after the
    // loop that rn is still {} would then fail.
    PathGetter getter{.Path = path, .Create = MappingNode};
    EXPECT_EQ(getter.Filter(rn).value, rn);
  }
  EXPECT_EQ(Describe(rn), "{}");
}

TEST(PathGetterTest, RecordsFieldPartsInTheFieldPath) {
  RNodePtr rn = NewRNode(Map(
      {{"spec",
        Map({{"list", Seq({Map({{"k", Str("v")}, {"leaf", Str("x")}})})}})}}));
  // The path already on the starting handle becomes the prefix of the paths recorded below it.
  rn->AppendToFieldPath({"root"});
  auto [node, err] =
      rn->Pipe(PathGetter{.Path = {"spec", "list", "[k=v]", "leaf"}});
  ASSERT_FALSE(err);
  // The list part [k=v] leaves no entry, so the path goes from list straight to leaf. A field path
  // alone therefore does not tell which element was entered.
  EXPECT_EQ(node->FieldPath(),
            (std::vector<std::string>{"root", "spec", "list", "leaf"}));
  // A pipe over a document starts from a fresh handle over the root.
  RNodePtr doc = NewRNode(Doc(rn->YNode()));
  // This entry sits on the document's handle, and the pipe goes on with a new handle over the
  // root, so it does not reach the result below.
  doc->AppendToFieldPath({"ignored"});
  auto [from_doc, err2] = doc->Pipe(PathGetter{.Path = {"spec", "list"}});
  ASSERT_FALSE(err2);
  EXPECT_EQ(from_doc->FieldPath(), (std::vector<std::string>{"spec", "list"}));
}

TEST(PathGetterTest, ListPartWithoutEqualsFails) {
  // The sequence is empty, yet the part still fails: a malformed part is an error whether or not
  // there are elements to compare it with.
  auto [node, err] =
      NewRNode(Map({{"a", Seq()}}))->Pipe(PathGetter{.Path = {"a", "[a]"}});
  EXPECT_EQ(node, nullptr);
  EXPECT_EQ(err.Message(),
            "list path element must contain fieldName=fieldValue for element "
            "to match");
  // The path getter's error carries a trace. The same message straight from SplitIndexNameValue
  // has none, as ListPartTest checks.
  EXPECT_NE(err.Traced(), nullptr);
}

TEST(PathGetterTest, CreatesWhatIsMissing) {
  struct Case {
    std::string name;
    NodeRef tree;
    PathGetter getter;
    std::string tree_after;
    std::string found;
  };
  // Create fixes the kind of the last part only; an earlier missing part gets its kind from the
  // part after it. In spec, containers, [name=app], image, spec becomes a mapping, containers a
  // sequence because a list part follows, the new element starts as {name: app}, and image is the
  // empty scalar asked for. An element created for [=b] is a scalar that already holds the text b,
  // so the later match on it would succeed.
  const std::vector<Case> cases = {
      {"metadata and annotations",
       Map({{"kind", Str("K")}}),
       {.Path = {"metadata", "annotations"}, .Create = MappingNode},
       "{kind: K, metadata: {annotations: {}}}",
       "{}"},
      {"fields, list and leaf",
       Map(),
       {.Path = {"spec", "containers", "[name=app]", "image"},
        .Create = ScalarNode},
       "{spec: {containers: [{name: app, image: }]}}",
       ""},
      {"element by own text",
       Map({{"list", Seq({Str("a")})}}),
       {.Path = {"list", "[=b]"}, .Create = ScalarNode},
       "{list: [a, b]}",
       "b"},
      {"existing parts are kept",
       Map({{"a", Map({{"b", Str("1")}})}}),
       {.Path = {"a", "c"}, .Create = SequenceNode},
       "{a: {b: 1, c: []}}",
       "[]"},
      // Null nodes on the way become collections (they would otherwise
      // swallow what is created below them).
      {"null intermediate field",
       Map({{"metadata", Null()}}),
       {.Path = {"metadata", "labels"}, .Create = MappingNode},
       "{metadata: {labels: {}}}",
       "{}"},
      {"null list",
       Map({{"ports", Null()}}),
       {.Path = {"ports", "[name=http]"}, .Create = MappingNode},
       "{ports: [{name: http}]}",
       "{name: http}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RNodePtr rn = NewRNode(c.tree);
    auto [node, err] = rn->Pipe(c.getter);
    ASSERT_FALSE(err) << err.Message();
    // Describes the handle made before the pipe, which shows that missing parts are added to the
    // existing tree in place and not to a copy.
    EXPECT_EQ(Describe(rn), c.tree_after);
    EXPECT_EQ(Describe(node), c.found);
  }
}

TEST(PathGetterTest, CreatedNodesGetTheStyleAndNoTag) {
  RNodePtr rn = NewRNode(Map());
  // The style applies to the collections made on the way and to the last node alike, so one path
  // with a field, a list part and a leaf covers the different places where nodes are created.
  auto [node, err] = rn->Pipe(PathGetter{
      .Path = {"a", "[k=v]", "b"}, .Create = MappingNode, .Style = kFlowStyle});
  ASSERT_FALSE(err);
  NodeRef a = rn->Field("a")->Value->YNode();
  NodeRef element = a->content()[0];
  EXPECT_EQ(a->style(), kFlowStyle);
  // A newly created collection has an empty tag. That differs from a null turned into a
  // collection, which the setter and appender tests expect to carry !!map or !!seq.
  EXPECT_EQ(a->tag(), "");
  EXPECT_EQ(element->style(), kFlowStyle);
  // The key k written for [k=v] stays plain, while its value v takes the requested style.
  EXPECT_EQ(element->content()[0]->style(), 0u);  // the key
  EXPECT_EQ(element->content()[1]->style(), kFlowStyle);
  EXPECT_EQ(node->YNode()->style(), kFlowStyle);
  EXPECT_EQ(node->YNode()->kind(), MappingNode);
  EXPECT_EQ(node->FieldPath(), (std::vector<std::string>{"a", "b"}));
}

// ---------------------------------------------------------------------------
// FieldSetter

TEST(FieldSetterTest, AddsRemovesAndReplacesFields) {
  struct Case {
    std::string name;
    NodeRef tree;
    FieldSetter setter;
    std::string tree_after;
    std::string result;
  };
  // With a Name, the setter removes the field when there is neither a Value nor any text, or when
  // the Value is a null node, and then returns the removed value. To keep a field with an empty
  // value, {.Name = "a"} will therefore not do. Without a Name it overwrites the text of the node
  // itself.
  const std::vector<Case> cases = {
      {"adds at the end",
       Map({{"z", Str("1")}}),
       {.Name = "a", .StringValue = "b"},
       "{z: 1, a: b}",
       "b"},
      {"replaces in place",
       Map({{"a", Str("1")}, {"b", Str("2")}}),
       {.Name = "a", .Value = NewRNode(Seq({Str("x")}))},
       "{a: [x], b: 2}",
       "[x]"},
      {"empty text removes",
       Map({{"a", Str("1")}, {"b", Str("2")}}),
       {.Name = "a"},
       "{b: 2}",
       "1"},
      {"null value removes",
       Map({{"a", Str("1")}}),
       {.Name = "a", .Value = NewRNode(Null())},
       "{}",
       "1"},
      {"null mapping becomes a mapping",
       Null(),
       {.Name = "a", .StringValue = "b"},
       "{a: b}",
       "b"},
      {"own scalar content", Str("old"), {.StringValue = "new"}, "new", "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RNodePtr rn = NewRNode(c.tree);
    auto [node, err] = rn->Pipe(c.setter);
    ASSERT_FALSE(err) << err.Message();
    // For the null case this also shows that the null node itself was turned into the mapping,
    // since rn was made before the field was set.
    EXPECT_EQ(Describe(rn), c.tree_after);
    EXPECT_EQ(Describe(node), c.result);
  }
}

TEST(FieldSetterTest, ReturnsTheAddedValueOrTheReplacedNode) {
  RNodePtr value = NewScalarRNode("b");
  RNodePtr rn = NewRNode(Map());
  // When the field is new, the caller's own handle is returned and its node is placed in the tree
  // uncopied. That is the start of the sharing checked at the end of this test.
  EXPECT_EQ(rn->Pipe(FieldSetter{.Name = "a", .Value = value}).value, value);
  EXPECT_EQ(rn->Content()[1], value->YNode());

  NodeRef existing = rn->Content()[1];
  auto [replaced, err] = rn->Pipe(FieldSetter{.Name = "a", .StringValue = "c"});
  ASSERT_FALSE(err);
  // Replacing overwrites the node already in the tree instead of swapping the pointer, so other
  // holders of that node stay attached and see the new text.
  EXPECT_EQ(replaced->YNode(), existing);  // same node object, new content
  EXPECT_EQ(existing->value(), "c");
  EXPECT_EQ(value->YNode()->value(), "c");  // seen through every handle
}

TEST(FieldSetterTest, StyleRules) {
  const yamlengine::Style dq = kDoubleQuotedStyle, sq = kSingleQuotedStyle;
  struct Case {
    std::string name;
    // True sets field a of a mapping; false sets the scalar itself. The two forms follow different
    // rules when the style is overridden.
    bool key_form;
    yamlengine::Style existing, value;
    bool override_style;
    yamlengine::Style result;
  };
  // Without an override the existing style wins in both forms: single quotes stay even if the new
  // value has double quotes. With an override a double-quoted value replaces single quotes in the
  // key form, but over a plain existing value the two forms part: the key form ends up plain,
  // while the scalar form takes the double quotes. A plain new value in the scalar form leaves the
  // node's style alone.
  const std::vector<Case> cases = {
      {"key: takes the existing style", true, dq, 0, false, dq},
      {"key: even over its own", true, sq, dq, false, sq},
      {"key: override keeps its own over a styled value", true, sq, dq, true,
       dq},
      {"key: override over a plain value gives plain", true, 0, dq, true, 0},
      {"scalar: takes the existing style", false, dq, 0, false, dq},
      {"scalar: override keeps its own", false, 0, dq, true, dq},
      {"scalar: override without own style takes the node's", false, sq, 0,
       true, sq},
      {"scalar: without override takes the node's", false, sq, dq, false, sq},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeRef existing = Str("old", c.existing);
    NodeRef value = Str("new", c.value);
    RNodePtr target =
        c.key_form ? NewRNode(Map({{"a", existing}})) : NewRNode(existing);
    FieldSetter setter{.Value = NewRNode(value),
                       .OverrideStyle = c.override_style};
    // Name stays empty for the scalar form, because an empty name is what makes the setter work on
    // the node's own text.
    if (c.key_form) setter.Name = "a";
    auto [node, err] = target->Pipe(setter);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(existing->value(), "new");
    EXPECT_EQ(existing->style(), c.result);
    EXPECT_EQ(value->style(), c.result);  // the new node is restyled too
  }
}

TEST(FieldSetterTest, ReplacedNodeKeepsCommentsAndAnchorUnlessNewOnesCome) {
  // Builds a new node per block, since setting overwrites the existing node and would carry the
  // first block's changes into the second.
  auto old_value = [] {
    NodeRef node = Str("old");
    node->set_head_comment("# head");
    node->set_line_comment("# set by CI");
    node->set_foot_comment("# foot");
    node->set_anchor("n");
    return node;
  };
  {
    SCOPED_TRACE("new value without comments or anchor");
    NodeRef existing = old_value();
    // The result of the pipe is not needed: existing is the node inside the tree, so the change
    // can be read from it directly.
    NewRNode(Map({{"a", existing}}))
        ->Pipe(FieldSetter{.Name = "a", .StringValue = "new"});
    EXPECT_EQ(existing->value(), "new");
    EXPECT_EQ(existing->head_comment(), "# head");
    EXPECT_EQ(existing->line_comment(), "# set by CI");
    EXPECT_EQ(existing->foot_comment(), "# foot");
    EXPECT_EQ(existing->anchor(), "n");
  }
  {
    SCOPED_TRACE("new value with a comment and an anchor");
    NodeRef existing = old_value();
    NodeRef value = Str("new");
    value->set_line_comment("# mine");
    value->set_anchor("m");
    NewRNode(existing)->Pipe(FieldSetter{.Value = NewRNode(value)});
    EXPECT_EQ(existing->value(), "new");
    // The new value has a line comment but no head or foot comment, and the old ones go all the
    // same. Old and new comments are not mixed on one node.
    EXPECT_EQ(existing->head_comment(), "");
    EXPECT_EQ(existing->line_comment(), "# mine");
    EXPECT_EQ(existing->foot_comment(), "");
    EXPECT_EQ(existing->anchor(), "m");
  }
}

TEST(FieldSetterTest, NullLineCommentMovesToItsKey) {
  struct Case {
    std::string name;
    std::string key_line, anchor;
    // An empty want_key_foot means that the key's foot comment stays as it was set up, "# below".
    std::string want_key_line, want_key_foot;
  };
  // The null's line comment moves to the key's line only if that line is free and the null has no
  // anchor. Otherwise it goes in front of the key's foot comment, so "# none" and "# below" become
  // two lines and neither text is lost.
  const std::vector<Case> cases = {
      {"to the key's line", "", "", "# none", ""},
      {"key has its own", "# key", "", "# key", "# none\n# below"},
      {"null has an anchor", "", "x", "", "# none\n# below"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeRef null = Null();
    null->set_line_comment("# none");
    null->set_head_comment("# head");
    null->set_anchor(c.anchor);
    NodeRef tree = Map({{"labels", null}});
    NodeRef key = tree->content()[0];
    key->set_line_comment(c.key_line);
    key->set_foot_comment("# below");
    RNodePtr rn = NewRNode(tree);
    // Reaching the null through its field is what makes the key available to the setter. The next
    // test starts from the bare null and gets a different place for the comment.
    auto [labels, err] = rn->Pipe(PathGetter{.Path = {"labels"}});
    ASSERT_FALSE(err);
    auto [added, err2] =
        labels->Pipe(FieldSetter{.Name = "app", .StringValue = "web"});
    ASSERT_FALSE(err2);
    EXPECT_EQ(Describe(rn), "{labels: {app: web}}");
    // The null node itself becomes the mapping. Only its line comment moves away; the head comment
    // and the anchor stay, so whatever refers to the anchor keeps its target.
    EXPECT_EQ(null->kind(), MappingNode);
    EXPECT_EQ(null->tag(), "!!map");
    EXPECT_EQ(null->line_comment(), "");
    EXPECT_EQ(null->head_comment(), "# head");
    EXPECT_EQ(null->anchor(), c.anchor);
    EXPECT_EQ(key->line_comment(), c.want_key_line);
    EXPECT_EQ(key->foot_comment(),
              c.want_key_foot.empty() ? "# below" : c.want_key_foot);
  }
}

TEST(FieldSetterTest, NullWithoutKeyKeepsItsLineCommentBelow) {
  NodeRef null = Null();
  null->set_line_comment("# none");
  NewRNode(null)->Pipe(FieldSetter{.Name = "a", .StringValue = "b"});
  EXPECT_EQ(null->line_comment(), "");
  // With no key to move to, the line comment becomes the foot comment of the new mapping instead
  // of being dropped.
  EXPECT_EQ(null->foot_comment(), "# none");
}

// ---------------------------------------------------------------------------
// FieldClearer, ElementAppender, TeePiper

TEST(FieldClearerTest, RemovesTheFirstMatchingField) {
  // The two dup fields differ in content: the first has an entry, the second is an empty sequence.
  // This shows whether IfEmpty is part of the search or is tested only on the first field of that
  // name.
  auto tree = [] {
    return Map({{"text", Str("x")},
                {"null", Null()},
                {"empty", Map()},
                {"full", Map({{"a", Str("b")}})},
                {"dup", Map({{"a", Str("b")}})},
                {"dup", Seq()}});
  };
  struct Case {
    std::string name;
    FieldClearer clearer;
    std::string removed;
    std::string left;
  };
  const std::string all =
      "{text: x, null: ~, empty: {}, full: {a: b}, dup: {a: b}, dup: []}";
  // IfEmpty asks for a value without child nodes, so the scalar x counts as empty despite its
  // text. It also takes part in the search: for dup the full first field is passed over and the
  // empty later one is removed. A field that exists but is not empty gives the same result as a
  // missing one, null with no error.
  const std::vector<Case> cases = {
      {"text",
       {.Name = "text", .IfEmpty = true},
       "x",
       "{null: ~, empty: {}, full: {a: b}, dup: {a: b}, dup: []}"},
      {"null if empty",
       {.Name = "null", .IfEmpty = true},
       "~",
       "{text: x, empty: {}, full: {a: b}, dup: {a: b}, dup: []}"},
      {"empty mapping if empty",
       {.Name = "empty", .IfEmpty = true},
       "{}",
       "{text: x, null: ~, full: {a: b}, dup: {a: b}, dup: []}"},
      {"full mapping if empty",
       {.Name = "full", .IfEmpty = true},
       "<absent>",
       all},
      {"full mapping",
       {.Name = "full"},
       "{a: b}",
       "{text: x, null: ~, empty: {}, dup: {a: b}, dup: []}"},
      {"later empty duplicate",
       {.Name = "dup", .IfEmpty = true},
       "[]",
       "{text: x, null: ~, empty: {}, full: {a: b}, dup: {a: b}}"},
      {"missing", {.Name = "nope"}, "<absent>", all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RNodePtr rn = NewRNode(tree());
    auto [node, err] = rn->Pipe(c.clearer);
    ASSERT_FALSE(err);
    EXPECT_EQ(Describe(node), c.removed);
    EXPECT_EQ(Describe(rn), c.left);
  }
  // Clearing a field in a null node has nothing to do and is no error, whereas a scalar with text
  // is rejected in FilterKindErrorsTest.
  auto [node, err] = NewRNode(Null())->Pipe(FieldClearer{.Name = "a"});
  EXPECT_EQ(node, nullptr);
  EXPECT_FALSE(err);
}

TEST(ElementAppenderTest, AppendsTheNodesThemselves) {
  NodeRef a = Str("a"), b = Str("b");
  RNodePtr seq = NewRNode(Seq({Str("x")}));
  auto [none, err] = seq->Pipe(ElementAppender{.Elements = {a, b}});
  ASSERT_FALSE(err);
  // Appending several elements returns a null handle even though it succeeded, because there is no
  // single node to hand on. With exactly one element, as below, that element is returned.
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(Describe(seq), "[x, a, b]");
  EXPECT_EQ(seq->Content()[1], a);

  auto [one, err2] = seq->Pipe(ElementAppender{.Elements = {Str("c")}});
  ASSERT_FALSE(err2);
  EXPECT_EQ(Describe(one), "c");

  // A null is turned into a sequence in place and tagged !!seq, so the pointer held here sees the
  // change. The node a is now an element of both this sequence and the one above.
  NodeRef null = Null();
  auto [added, err3] = NewRNode(null)->Pipe(ElementAppender{.Elements = {a}});
  ASSERT_FALSE(err3);
  EXPECT_EQ(null->kind(), SequenceNode);
  EXPECT_EQ(null->tag(), "!!seq");
  EXPECT_EQ(Describe(null), "[a]");
}

TEST(TeePiperTest, HandsOnItsInputWithTheInnerError) {
  RNodePtr rn = NewRNode(Map());
  // Each tee passes rn on, whatever its inner filters return. In the second one the missing match
  // ends the inner pipe, so c is not set, yet the outer pipe goes on and e is added to rn itself.
  auto [node, err] = rn->Pipe(
      TeePiper{.Filters = {FieldSetter{.Name = "a", .StringValue = "b"}}},
      TeePiper{.Filters = {FieldMatcher{.Name = "missing"},
                           FieldSetter{.Name = "c", .StringValue = "d"}}},
      FieldSetter{.Name = "e", .StringValue = "f"});
  ASSERT_FALSE(err);
  EXPECT_EQ(Describe(node), "f");
  EXPECT_EQ(Describe(rn), "{a: b, e: f}");

  const errors::Error failure = errors::New("inner");
  auto [same, err2] = TeePiper{
      .Filters = {FilterFunc{.Fn = [&](const RNodePtr&) {
        return errors::Result<RNodePtr>{nullptr, failure};
      }}}}.Filter(rn);
  // The input comes back even when an inner filter fails, so a non-null node does not mean success
  // here: the error has to be checked.
  EXPECT_EQ(same, rn);
  EXPECT_EQ(err2.Message(), "inner");
}

TEST(FilterKindErrorsTest, NameTheExpectedAndFoundKinds) {
  struct Case {
    std::string name;
    yamlengine::NodeRef node;
    AnyFilter filter;
    std::string message;
    // Setting the own text of a mapping is the one case below that hands its input back along with
    // the error; the others return null.
    bool returns_input;
  };
  // The name slot after "for" is empty in these messages, which leaves two spaces in a row. The
  // part in braces is the YAML text of the offending node, so a sequence appears as "- a" and not
  // in the bracket form that Describe prints.
  const std::string scalar_as_map =
      "wrong Node Kind for  expected: MappingNode was ScalarNode: value: {x}";
  // When a list part meets elements of the wrong kind, the message quotes the first such element,
  // not the list. For a document it names the kind of the root inside. Having Create set does not
  // let the getter replace a scalar that stands in the way: that remains an error.
  const std::vector<Case> cases = {
      {"list part over plain strings",
       Map({{"list", Seq({Str("a"), Str("b")})}}),
       PathGetter{.Path = {"list", "[name=x]"}},
       "wrong Node Kind for  expected: MappingNode was ScalarNode: value: {a}",
       false},
      {"field of a scalar", Str("x"), FieldMatcher{.Name = "a"}, scalar_as_map,
       false},
      {"own text of a mapping", Map({{"a", Str("b")}}),
       FieldMatcher{.StringValue = "b"},
       "wrong Node Kind for  expected: ScalarNode was MappingNode: value: "
       "{a: b}",
       false},
      {"setting a mapping's own text", Map({{"a", Str("b")}}),
       FieldSetter{.StringValue = "c"},
       "wrong Node Kind for  expected: ScalarNode was MappingNode: value: "
       "{a: b}",
       true},
      {"setting a field of a sequence", Seq({Str("a")}),
       FieldSetter{.Name = "a", .StringValue = "c"},
       "wrong Node Kind for  expected: MappingNode was SequenceNode: value: "
       "{- a}",
       false},
      {"setting a field of a document's sequence", Doc(Seq({Str("a")})),
       FieldSetter{.Name = "a", .StringValue = "c"},
       "wrong Node Kind for  expected: MappingNode was SequenceNode: value: "
       "{- a}",
       false},
      {"walking into a document's scalar", Doc(Str("x")),
       PathGetter{.Path = {"a"}, .Create = MappingNode}, scalar_as_map, false},
      {"clearing a field of a scalar", Str("x"), FieldClearer{.Name = "a"},
       scalar_as_map, false},
      {"appending to a mapping", Map({{"a", Str("b")}}),
       ElementAppender{.Elements = {Str("c")}},
       "wrong Node Kind for  expected: SequenceNode was MappingNode: value: "
       "{a: b}",
       false},
      {"matching elements of a scalar", Str("x"),
       ElementMatcher{.FieldName = "a", .FieldValue = "b"},
       "wrong Node Kind for  expected: SequenceNode was ScalarNode: value: {x}",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RNodePtr rn = NewRNode(c.node);
    // Takes the text before filtering, because a filter that fails on the kind must leave the tree
    // exactly as it found it.
    const std::string before = rn->MustString();
    auto [node, err] = c.filter.Filter(rn);
    EXPECT_EQ(err.Message(), c.message);
    EXPECT_NE(err.Traced(), nullptr);
    EXPECT_EQ(node, c.returns_input ? rn : nullptr);
    EXPECT_EQ(rn->MustString(), before);  // nothing changed
  }
}

TEST(ListPartTest, SplitsAtTheFirstEquals) {
  struct Case {
    std::string part;
    bool list_index;
    std::string name, value;
    bool fails;
  };
  // Splitting does not depend on the brackets being complete: a=b and [a=b are no list parts, yet
  // they still split into a and b. At most one bracket is taken off each end, so [[a=b]] gives the
  // name "[a" and the value "b]". Callers have to ask IsListIndex first if the form matters.
  const std::vector<Case> cases = {
      {"[a=b]", true, "a", "b", false},
      {"[a=b=c]", true, "a", "b=c", false},
      {"[=v]", true, "", "v", false},
      {"[k=]", true, "k", "", false},
      {"[[a=b]]", true, "[a", "b]", false},
      {"[a]", true, "", "", true},
      {"a=b", false, "a", "b", false},
      {"[a=b", false, "a", "b", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    EXPECT_EQ(IsListIndex(c.part), c.list_index);
    auto [parts, err] = SplitIndexNameValue(c.part);
    if (c.fails) {
      EXPECT_EQ(err.Message(),
                "list path element must contain fieldName=fieldValue for "
                "element to match");
      // The error has no trace at this level; PathGetter's version of it does.
      EXPECT_EQ(err.Traced(), nullptr);
      continue;
    }
    ASSERT_FALSE(err);
    EXPECT_EQ(parts.Name, c.name);
    EXPECT_EQ(parts.Value, c.value);
  }
}

}  // namespace
}  // namespace appfn::yaml

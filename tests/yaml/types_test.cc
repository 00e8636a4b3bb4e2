// Node text, parsing, metadata, the kind check and kind-checked navigation.
#include <map>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tree_util.h"
#include "appfn/yaml/yaml.h"

namespace appfn::yaml {
namespace {

using testing::Describe;
using testing::Map;
using testing::Null;
using testing::Seq;
using testing::Str;
using yamlengine::Node;
using yamlengine::NodeRef;

// Reports a parse error as a test failure but still returns the node: the ASSERT macros need a
// function that returns void, so EXPECT is used. Parse gives a non-null handle even when it fails,
// so a caller can go on to use the result.
RNodePtr MustParse(std::string_view text) {
  auto [node, err] = Parse(text);
  EXPECT_FALSE(err) << err.Message();
  return node;
}

// ---------------------------------------------------------------------------
// String

TEST(StringTest, WritesOneDocumentWithOptions) {
  struct Case {
    std::string name;
    NodeRef node;
    std::vector<std::string_view> opts;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"absent", nullptr, {}, ""},
      {"mapping", Map({{"a", Str("b")}, {"c", Str("d")}}), {}, "a: b\nc: d\n"},
      {"plain scalar trimmed", Str("x"), {"Trim"}, "x"},
      {"flow",
       Map({{"a", Str("b")}, {"c", Str("d")}}),
       {"Flow"},
       "{a: b, c: d}\n"},
      {"flow and trim, twice each",
       Map({{"a", Str("b")}}),
       {"Flow", "Trim", "Flow", "Trim"},
       "{a: b}"},
      {"unknown words ignored", Seq({Str("a")}), {"Pretty"}, "- a\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken before writing so that the check at the end can show that the Flow option leaves the
    // node's own style unchanged. An absent node has no style, and 0 merely fills the place.
    const yamlengine::Style before = c.node ? c.node->style() : 0;
    errors::Result<std::string> text;
    // A braced list has its length fixed when compiled, so each number of options needs its own
    // call. The default branch reads four words, which means a case may have none, one, two or
    // four options; three would read past the end of the vector.
    switch (c.opts.size()) {
      case 0:
        text = String(c.node);
        break;
      case 1:
        text = String(c.node, {c.opts[0]});
        break;
      case 2:
        text = String(c.node, {c.opts[0], c.opts[1]});
        break;
      default:
        text = String(c.node, {c.opts[0], c.opts[1], c.opts[2], c.opts[3]});
    }
    ASSERT_FALSE(text.err) << text.err.Message();
    EXPECT_EQ(text.value, c.text);
    if (c.node) {
      EXPECT_EQ(c.node->style(), before);
    }
  }
}

TEST(StringTest, WriterFailureIsReturnedAndMustStringThrows) {
  // Three children make a mapping the writer cannot write, which is the way to provoke a failure
  // here. Flow is asked for so that the style has been touched by the time writing fails.
  NodeRef odd = Map({{"a", Str("b")}});
  odd->content().push_back(Str("dangling"));
  auto [text, err] = String(odd, {"Flow"});
  ASSERT_TRUE(err);
  EXPECT_NE(err.Traced(), nullptr);
  EXPECT_EQ(odd->style(), 0u);  // put back on the failing path too

  RNodePtr rn = NewRNode(odd);
  try {
    (void)rn->MustString();
    // Reached only when nothing was thrown; without it the test would pass silently in that case.
    ADD_FAILURE() << "MustString did not throw";
  } catch (const errors::Exception& e) {
    EXPECT_EQ(e.error().Message(), err.Message());
  }
  // A handle on no node is not a failure: it is written as empty text and nothing is thrown.
  EXPECT_EQ(NewRNode(nullptr)->MustString(), "");
}

TEST(StringTest, DocumentHasNoStartMarker) {
  // Parsing stops after the first document, so b: 2 is not in the text, while the comment above
  // the first key is kept.
  RNodePtr rn = MustParse("# top\na: 1\n---\nb: 2\n");
  auto [text, err] = rn->String();
  ASSERT_FALSE(err);
  EXPECT_EQ(text, "# top\na: 1\n");
}

// ---------------------------------------------------------------------------
// Parse

TEST(ParseTest, ReadsTheFirstDocumentOnly) {
  RNodePtr rn = MustParse("a: 1\n---\nb: 2\n");
  ASSERT_NE(rn, nullptr);
  // The handle holds the document node, and YNode looks through it to the root mapping. Code that
  // checks kinds has to pick the right one of the two.
  EXPECT_EQ(rn->Document()->kind(), DocumentNode);
  EXPECT_EQ(rn->YNode()->kind(), MappingNode);
  EXPECT_EQ(Describe(rn), "doc({a: 1})");
}

TEST(ParseTest, NoDocumentOrBadSyntaxGiveAnEmptyNodeAndTheReadersError) {
  struct Case {
    std::string name;
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"empty", "", "EOF"},
      {"comments only", "# one\n\n# two\n", "EOF"},
      {"syntax error", "a: [b\n",
       "yaml: line 1: did not find expected ',' or ']'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [node, err] = Parse(c.text);
    // Even on failure the handle and the node in it exist, the node having no kind, so code that
    // looks at the result before the error does not meet a null pointer.
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->Document(), nullptr);
    EXPECT_EQ(node->Document()->kind(), yamlengine::kNoKind);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), c.message);
    EXPECT_EQ(err.Traced(), nullptr);  // passed on as the reader made it
  }
  // The end-of-input error compares equal to ErrEOF(), so a caller can tell input without a
  // document from bad syntax without comparing messages.
  EXPECT_EQ(Parse("").err, yamlengine::ErrEOF());
}

// ---------------------------------------------------------------------------
// GetMeta

// Twenty labels l0..l19 with values v0..v19, then l3 again with "again".
std::string ManyLabels() {
  std::string text = "metadata:\n  labels:\n";
  for (int i = 0; i < 20; ++i) {
    text += "    l" + std::to_string(i) + ": v" + std::to_string(i) + "\n";
  }
  return text + "    l3: again\n";
}

// What ManyLabels must read as: twenty entries, with l3 still v3. The later l3: again is expected
// to have no effect, because the first entry of a repeated key wins.
std::map<std::string, std::string> ManyLabelsRead() {
  std::map<std::string, std::string> labels;
  for (int i = 0; i < 20; ++i) {
    labels["l" + std::to_string(i)] = "v" + std::to_string(i);
  }
  return labels;
}

TEST(GetMetaTest, ReadsIdentityAndMetadata) {
  using Texts = std::map<std::string, std::string>;
  // Fields left out of a case are expected to be empty, so a case names only what it should find.
  // The designated initializers have to follow the order of declaration here.
  struct Case {
    std::string name;
    std::string text;
    // Whether GetMeta should return ErrMissingMetadata. Empty input such as ~ or [] is not an
    // error, and a kind, a label or even a quoted empty name is enough to avoid one. A null value
    // counts as absent, and generateName alone does not help.
    bool missing;
    std::string api_version = {}, kind = {}, object_name = {}, ns = {};
    Texts labels = {}, annotations = {};
  };
  // Repeated keys are matched by their text, not by how they are written. In the case with ~, ''
  // and ~ all three keys read as "", so the map ends up with the single entry "" giving a, the
  // value of the first. Aliased keys follow the same idea: with &l b, the key *l reads as b, which
  // yields the label b: c.
  const std::vector<Case> cases = {
      {.name = "null document", .text = "~\n", .missing = false},
      {.name = "plain scalar", .text = "x\n", .missing = true},
      {.name = "non-empty sequence", .text = "- a\n", .missing = true},
      {.name = "empty sequence", .text = "[]\n", .missing = false},
      {.name = "kind only", .text = "kind: K\n", .missing = false, .kind = "K"},
      {.name = "generateName only",
       .text = "metadata:\n  generateName: x\n",
       .missing = true},
      {.name = "generateName and kind",
       .text = "kind: K\nmetadata:\n  generateName: x\n",
       .missing = false,
       .kind = "K"},
      {.name = "labels only",
       .text = "metadata:\n  labels:\n    a: b\n",
       .missing = false,
       .labels = {{"a", "b"}}},
      {.name = "labels not a mapping",
       .text = "kind: K\nmetadata:\n  labels: x\n",
       .missing = false,
       .kind = "K"},
      {.name = "repeated label key",
       .text = "metadata:\n  labels:\n    a: 1\n    a: 2\n",
       .missing = false,
       .labels = {{"a", "1"}}},
      {.name = "a repeated key reads its first entry again",
       .text = "metadata:\n  labels:\n    ~: a\n    '': b\n    ~: c\n",
       .missing = false,
       .labels = {{"", "a"}}},
      {.name = "many labels, one repeated",
       .text = ManyLabels(),
       .missing = false,
       .labels = ManyLabelsRead()},
      {.name = "quoted empty name counts",
       .text = "metadata:\n  name: ''\n",
       .missing = false},
      {.name = "null values are missing",
       .text = "apiVersion:\nkind: ~\nmetadata:\n  name:\n",
       .missing = true},
      {.name = "everything",
       .text = "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n"
               "  name: web\n  namespace: prod\n  labels: {app: web}\n"
               "  annotations:\n    b: '2'\n    a: 1\n",
       .missing = false,
       .api_version = "apps/v1",
       .kind = "Deployment",
       .object_name = "web",
       .ns = "prod",
       .labels = {{"app", "web"}},
       .annotations = {{"a", "1"}, {"b", "2"}}},
      {.name = "keys written as aliases name their text",
       .text = "x: &k kind\n*k : K\nmetadata:\n  labels: {a: &l b, *l : c}\n",
       .missing = false,
       .kind = "K",
       .labels = {{"a", "b"}, {"b", "c"}}},
      {.name = "collections read as empty text",
       .text = "kind: [a]\napiVersion: {a: b}\n",
       .missing = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [meta, err] = MustParse(c.text)->GetMeta();
    if (c.missing) {
      EXPECT_EQ(err, ErrMissingMetadata()) << err.Message();
    } else {
      EXPECT_FALSE(err) << err.Message();
    }
    // The fields are checked after an error as well: for the cases marked missing they all have to
    // be empty.
    EXPECT_EQ(meta.APIVersion, c.api_version);
    EXPECT_EQ(meta.Kind, c.kind);
    EXPECT_EQ(meta.Name, c.object_name);
    EXPECT_EQ(meta.Namespace, c.ns);
    EXPECT_EQ(meta.Labels, c.labels);
    EXPECT_EQ(meta.Annotations, c.annotations);
  }
  EXPECT_EQ(ErrMissingMetadata().Message(), "missing Resource metadata");
  EXPECT_EQ(ErrMissingMetadata().Traced(), nullptr);
}

TEST(GetMetaTest, IdentifierCopiesTheIdentity) {
  auto [meta, err] =
      MustParse("apiVersion: v1\nkind: K\nmetadata: {name: n, namespace: s}\n")
          ->GetMeta();
  ASSERT_FALSE(err);
  ResourceIdentifier id = meta.GetIdentifier();
  EXPECT_EQ(id.GetName(), "n");
  EXPECT_EQ(id.GetNamespace(), "s");
  EXPECT_EQ(id.GetAPIVersion(), "v1");
  EXPECT_EQ(id.GetKind(), "K");
}

// ---------------------------------------------------------------------------
// The kind check

TEST(ErrorIfInvalidTest, NullPassesEveryKind) {
  // Null comes in three forms here: a null scalar, an absent handle and a handle without a node.
  // All of them pass whatever kind is asked for, so an optional field left empty is not reported
  // as having the wrong kind.
  for (yamlengine::Kind kind :
       {DocumentNode, SequenceNode, MappingNode, ScalarNode}) {
    EXPECT_FALSE(ErrorIfInvalid(NewRNode(Null()), kind));
    EXPECT_FALSE(ErrorIfInvalid(nullptr, kind));
    EXPECT_FALSE(ErrorIfInvalid(NewRNode(nullptr), kind));
  }
  EXPECT_FALSE(ErrorIfInvalid(MustParse("a: b\n"), MappingNode));
}

TEST(ErrorIfInvalidTest, WrongKindNamesFieldPathKindsAndText) {
  RNodePtr rn = MustParse("spec:\n  list:\n  - a\n  - b\n");
  // Going through PathGetter gives the resulting handle its field path, which is where spec.list
  // in the message comes from. The value is shown trimmed, without the line break that normally
  // ends written text.
  auto [list, err] = rn->Pipe(PathGetter{.Path = {"spec", "list"}});
  ASSERT_FALSE(err);
  errors::Error kind_err = ErrorIfInvalid(list, MappingNode);
  EXPECT_EQ(kind_err.Message(),
            "wrong Node Kind for spec.list expected: MappingNode was "
            "SequenceNode: value: {- a\n- b}");
  EXPECT_NE(kind_err.Traced(), nullptr);

  // The handles made directly from nodes have no field path, which accounts for the two spaces
  // after "for" in the messages below. The empty mapping is written as {} inside the message's own
  // braces, hence {{}}.
  NodeRef alias = Node::New(yamlengine::kAliasNode);
  alias->set_value("x");
  EXPECT_EQ(ErrorIfInvalid(NewRNode(Map()), ScalarNode).Message(),
            "wrong Node Kind for  expected: ScalarNode was MappingNode: "
            "value: {{}}");
  EXPECT_EQ(ErrorIfInvalid(NewRNode(alias), ScalarNode).Message(),
            "wrong Node Kind for  expected: ScalarNode was AliasNode: value: "
            "{*x}");
}

TEST(ErrorIfInvalidTest, OddMappingGivesADumpOfTheHandle) {
  NodeRef odd = Map({{"a", Str("b")}});
  odd->content().push_back(Str("dangling"));
  RNodePtr rn = NewRNode(odd);
  // Gives the handle a path by hand so that the dump has something to show on its fieldPath line.
  rn->AppendToFieldPath({"metadata", "labels"});
  errors::Error err = ErrorIfInvalid(rn, MappingNode);
  ASSERT_TRUE(err);
  EXPECT_NE(err.Traced(), nullptr);
  EXPECT_EQ(err.Message(),
            "yaml MappingNodes must have even length contents: RNode{\n"
            "  fieldPath: [metadata labels]\n"
            "  value:\n"
            "    MappingNode tag=!!map style=0 at 0:0, 3 children\n"
            "      ScalarNode tag=!!str style=0 value=\"a\" at 0:0\n"
            "      ScalarNode tag=!!str style=0 value=\"b\" at 0:0\n"
            "      ScalarNode tag=!!str style=0 value=\"dangling\" at 0:0\n"
            "}");
  // The message about uneven length belongs to a request for a mapping. Asking the same node for a
  // sequence must not produce it.
  EXPECT_FALSE(ErrorIfInvalid(rn, SequenceNode).Message().starts_with("yaml"));
}

// ---------------------------------------------------------------------------
// Kind-checked navigation

TEST(NavigationTest, FieldsAndElementsOfNullAreEmpty) {
  // A key with nothing after its colon has a null value. Since null passes the kind checks, each
  // of the three readers gives an empty list and no error, and callers need no null test of their
  // own.
  RNodePtr labels = MustParse("labels:\n")->Field("labels")->Value;
  ASSERT_TRUE(IsNull(labels));
  auto [fields, err1] = labels->Fields();
  EXPECT_FALSE(err1);
  EXPECT_TRUE(fields.empty());
  auto [elements, err2] = labels->Elements();
  EXPECT_FALSE(err2);
  EXPECT_TRUE(elements.empty());
  auto [values, err3] = labels->ElementValues("name");
  EXPECT_FALSE(err3);
  EXPECT_TRUE(values.empty());
}

TEST(NavigationTest, KindErrorsAreWrappedUnchanged) {
  RNodePtr scalar = MustParse("x\n");
  auto [fields, err] = scalar->Fields();
  EXPECT_EQ(err.Message(),
            "wrong Node Kind for  expected: MappingNode was ScalarNode: "
            "value: {x}");
  // The visitor returns an empty error, meaning go on, so the only error that can come out is the
  // kind error itself, with the same text that Fields gives.
  EXPECT_EQ(scalar->VisitFields([](const MapNode&) { return errors::Error(); })
                .Message(),
            err.Message());
  const std::string seq_message =
      "wrong Node Kind for  expected: SequenceNode was ScalarNode: value: {x}";
  EXPECT_EQ(scalar->Elements().err.Message(), seq_message);
  EXPECT_EQ(scalar->ElementValues("a").err.Message(), seq_message);
  EXPECT_EQ(
      scalar->VisitElements([](const RNodePtr&) { return errors::Error(); })
          .Message(),
      seq_message);
}

TEST(NavigationTest, VisitFieldsGivesTheFirstEntryOfARepeatedKey) {
  RNodePtr rn = MustParse("a: 1\nb: 2\na: 3\n");
  auto [fields, err] = rn->Fields();
  ASSERT_FALSE(err);
  // Fields lists the keys as they stand, repeats included, while VisitFields is called once for
  // each of them but looks the entry up by name. The third call therefore gets a=1 again, and the
  // value 3 is not visited.
  EXPECT_EQ(fields, (std::vector<std::string>{"a", "b", "a"}));
  std::vector<std::string> seen;
  ASSERT_FALSE(rn->VisitFields([&](const MapNode& entry) {
    seen.push_back(GetValue(entry.Key) + "=" + GetValue(entry.Value));
    return errors::Error();
  }));
  EXPECT_EQ(seen, (std::vector<std::string>{"a=1", "b=2", "a=1"}));

  const errors::Error stop = errors::New("stop");
  int calls = 0;
  // An error from the visitor ends the walk at once, hence one call for three entries. It comes
  // back with a trace added, but errors::Is still recognises it as the original.
  errors::Error err2 = rn->VisitFields([&](const MapNode&) {
    ++calls;
    return stop;
  });
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(errors::Is(err2, stop));
  EXPECT_NE(err2.Traced(), nullptr);
}

TEST(NavigationTest, VisitFieldsOfALargeMappingMatchesField) {
  std::string text;
  // Forty entries over 25 names: k0 to k14 occur twice, for example k2 with v2 and again with v27.
  for (int i = 0; i < 40; ++i) {
    text += "k" + std::to_string(i % 25) + ": v" + std::to_string(i) + "\n";
  }
  RNodePtr rn = MustParse(text);
  int calls = 0;
  ASSERT_FALSE(rn->VisitFields([&](const MapNode& entry) {
    ++calls;
    // Field serves as the reference: the entry for the second k2 has to be the same pair of nodes
    // that Field finds, the one with v2. Comparing nodes and not texts rules out an equal value
    // from another entry.
    std::optional<MapNode> first = rn->Field(GetValue(entry.Key));
    EXPECT_EQ(entry.Key->YNode(), first->Key->YNode());
    EXPECT_EQ(entry.Value->YNode(), first->Value->YNode());
    return errors::Error();
  }));
  EXPECT_EQ(calls, 40);
  // A visitor that edits the mapping still gets what Field finds.
  std::vector<std::string> seen;
  // The edits happen during the first call, for k0, so they affect entries that are still to be
  // visited.
  ASSERT_FALSE(rn->VisitFields([&](const MapNode& entry) {
    seen.push_back(GetValue(entry.Value));
    if (seen.size() == 1) {
      (void)rn->Pipe(FieldSetter{.Name = "k1", .StringValue = "changed"});
      (void)rn->Pipe(FieldClearer{.Name = "k2"});
    }
    return errors::Error();
  }));
  // The second call sees the new value of k1. The third is still for k2 although its first entry
  // was removed, so the names to visit are those from before the edit, while each value is looked
  // up afresh.
  EXPECT_EQ(seen[1], "changed");
  EXPECT_EQ(seen[2], "v27");  // the first k2 is gone; the second remains
}

TEST(NavigationTest, VisitFieldsAfterAnEditThatKeepsTheSize) {
  // Removing the first entry and appending one keeps the mapping's size but
  // moves the second `k` to where the first one stood.
  std::string text = "x: y\nk: first\nk: second\n";
  for (int i = 0; i < 20; ++i) text += "f" + std::to_string(i) + ": v\n";
  RNodePtr rn = MustParse(text);
  std::vector<std::string> seen;
  // Before the edit the first k stands at entry 1 and the second at entry 2. Removing x moves them
  // to 0 and 1, and adding z brings the count back to 23. A position remembered from before would
  // now give second, and comparing sizes would not reveal the change.
  ASSERT_FALSE(rn->VisitFields([&](const MapNode& entry) {
    seen.push_back(GetValue(entry.Value));
    if (seen.size() == 1) {
      (void)rn->Pipe(FieldClearer{.Name = "x"});
      (void)rn->Pipe(FieldSetter{.Name = "z", .StringValue = "w"});
    }
    return errors::Error();
  }));
  // Stops the test before the indexing below if there were fewer calls than expected.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[1], "first");
  EXPECT_EQ(seen[2], "first");
}

TEST(NavigationTest, ElementsAndElementValues) {
  RNodePtr rn = MustParse(
      "- name: a\n- name: ''\n- other: x\n- plain\n- name: {k: v}\n"
      "- name: ~\n");
  auto [elements, err] = rn->Elements();
  ASSERT_FALSE(err);
  ASSERT_EQ(elements.size(), 6u);
  EXPECT_EQ(elements[3]->YNode(), rn->YNode()->content()[3]);
  auto [values, err2] = rn->ElementValues("name");
  ASSERT_FALSE(err2);
  // Only three of the six elements contribute. The quoted empty name counts as "", and the mapping
  // {k: v} also reads as empty text, which gives the second "". The element without a name, the
  // plain scalar and the null name are left out.
  EXPECT_EQ(values, (std::vector<std::string>{"a", "", ""}));

  int calls = 0;
  errors::Error err3 = rn->VisitElements([&](const RNodePtr& element) {
    ++calls;
    // The || binds tighter than the ?:, so either a null element or one with the field other
    // produces the error. The null test comes first and spares such an element the lookup. The
    // third element, other: x, is the first to match, so the walk ends after three calls.
    return IsNull(element) || element->Field("other")
               ? errors::New("found other")
               : errors::Error();
  });
  EXPECT_EQ(err3.Message(), "found other");
  EXPECT_EQ(calls, 3);
}

}  // namespace
}  // namespace appfn::yaml

// Metadata filters, end to end through text: what users see in their files.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "appfn/yaml/yaml.h"

namespace appfn::yaml {
namespace {

// Checks the label and annotation filters by parsing a document, piping one filter through it and
// comparing the whole text written afterwards. The setters and the clearer share RunEditCases,
// which takes a table of EditCase; the getter and the failing edits have tables of their own,
// because they check that reading changes nothing and what a failed edit leaves behind. The
// filters work on the parsed tree in place, so the tests write the handle they parsed and not the
// node the filter returns.
RNodePtr MustParse(std::string_view text) {
  auto [node, err] = Parse(text);
  EXPECT_FALSE(err) << err.Message();
  return node;
}

std::string Text(const RNodePtr& rn) {
  auto [text, err] = rn->String();
  EXPECT_FALSE(err) << err.Message();
  return text;
}

struct EditCase {
  std::string name;
  std::string input;
  AnyFilter filter;
  std::string output;
  std::string result;  // text of the returned node, "<none>" for no node
};

// ASSERT leaves this function, so a case that ends in an error skips the rest of its table, while
// a text mismatch is recorded and the loop goes on.
void RunEditCases(const std::vector<EditCase>& cases) {
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    RNodePtr rn = MustParse(c.input);
    auto [node, err] = rn->Pipe(c.filter);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(Text(rn), c.output);
    EXPECT_EQ(node ? std::string(node->YNode()->value()) : "<none>", c.result);
    // What we write must read back as what we hold.
    EXPECT_EQ(Text(MustParse(Text(rn))), c.output);
  }
}

TEST(LabelSetterTest, SetsLabels) {
  // A new value is written in single quotes, and a replaced one keeps the style it had. Plain old
  // becomes plain b, but plain true would be read back as a bool, so it is put in double quotes.
  RunEditCases({
      {"creates metadata and labels at the end", "kind: K\nspec: {}\n",
       LabelSetter{.Key = "a", .Value = "b"},
       "kind: K\nspec: {}\nmetadata:\n  labels:\n    a: 'b'\n", "b"},
      {"appends to existing labels",
       "metadata:\n  labels:\n    x: y\n  name: n\n",
       LabelSetter{.Key = "a", .Value = "b"},
       "metadata:\n  labels:\n    x: y\n    a: 'b'\n  name: n\n", "b"},
      {"plain old value stays plain", "metadata:\n  labels:\n    a: old\n",
       LabelSetter{.Key = "a", .Value = "b"},
       "metadata:\n  labels:\n    a: b\n", "b"},
      {"plain old value, text that reads as a bool",
       "metadata:\n  labels:\n    a: old\n",
       LabelSetter{.Key = "a", .Value = "true"},
       "metadata:\n  labels:\n    a: \"true\"\n", "true"},
      {"double-quoted old value", "metadata:\n  labels:\n    a: \"old\"\n",
       LabelSetter{.Key = "a", .Value = "b"},
       "metadata:\n  labels:\n    a: \"b\"\n", "b"},
      // A null on the way becomes a mapping, so the label is not lost.
      {"null metadata", "kind: K\nmetadata: ~\n",
       LabelSetter{.Key = "a", .Value = "b"},
       "kind: K\nmetadata:\n  labels:\n    a: 'b'\n", "b"},
      {"null labels with a comment", "metadata:\n  labels: ~ # none\n",
       LabelSetter{.Key = "a", .Value = "b"},
       "metadata:\n  labels: # none\n    a: 'b'\n", "b"},
      {"empty labels", "metadata:\n  labels:\n  name: n\n",
       LabelSetter{.Key = "a", .Value = "b"},
       "metadata:\n  labels:\n    a: 'b'\n  name: n\n", "b"},
      {"old comment kept",
       "metadata:\n  labels:\n    app.kubernetes.io/name: old # set by CI\n",
       LabelSetter{.Key = "app.kubernetes.io/name", .Value = "web"},
       "metadata:\n  labels:\n    app.kubernetes.io/name: web # set by CI\n",
       "web"},
  });
}

// A key written as an alias names the text it refers to; a twin key added
// next to it would be a duplicate that strict readers refuse.
TEST(LabelSetterTest, KeysWrittenAsAliasesNameTheirText) {
  RunEditCases({
      {"alias key replaced, not twinned",
       "metadata:\n  labels: {tier: &k app.kubernetes.io/name, *k : old}\n",
       LabelSetter{.Key = "app.kubernetes.io/name", .Value = "web"},
       "metadata:\n  labels: {tier: &k app.kubernetes.io/name, *k : web}\n",
       "web"},
      {"the anchor's name is no key text",
       "metadata:\n  labels: {tier: &k x, *k : old}\n",
       LabelSetter{.Key = "k", .Value = "web"},
       "metadata:\n  labels: {tier: &k x, *k : old, k: 'web'}\n", "web"},
      {"metadata and labels reached through alias keys",
       "a: &m metadata\nb: &l labels\n*m :\n  *l :\n    x: old\n",
       LabelSetter{.Key = "x", .Value = "web"},
       "a: &m metadata\nb: &l labels\n*m :\n  *l :\n    x: web\n", "web"},
  });
  // Past the size where entries are looked up through an index.
  std::string input = "metadata:\n  labels:\n    a: &k x\n";
  for (int i = 0; i < 20; ++i) input += "    l" + std::to_string(i) + ": v\n";
  input += "    *k : old\n";
  RNodePtr rn = MustParse(input);
  ASSERT_FALSE(rn->PipeE(LabelSetter{.Key = "x", .Value = "web"}));
  auto labels = rn->Pipe(PathGetter{.Path = {"metadata", "labels"}});
  ASSERT_TRUE(labels.value);
  auto keys = labels.value->Fields();
  ASSERT_EQ(keys.value.size(), 22u);
  EXPECT_EQ(keys.value.back(), "x");
  std::vector<std::string> values;
  ASSERT_FALSE(labels.value->VisitFields([&](const MapNode& entry) {
    values.emplace_back(entry.Value->YNode()->value());
    return errors::Error();
  }));
  EXPECT_EQ(values.back(), "web");
}

TEST(LabelSetterTest, ReplacedAnchoredValueKeepsItsAnchor) {
  RNodePtr rn = MustParse(
      "metadata:\n  labels:\n    app.kubernetes.io/name: &n old\n"
      "spec:\n  selector: *n\n");
  // The anchor n has to survive the edit. Without it, *n in the selector would have nothing to
  // refer to and the written text could not be read back.
  auto [node, err] =
      rn->Pipe(LabelSetter{.Key = "app.kubernetes.io/name", .Value = "web"});
  ASSERT_FALSE(err);
  const std::string out = Text(rn);
  EXPECT_EQ(out,
            "metadata:\n  labels:\n    app.kubernetes.io/name: &n web\n"
            "spec:\n  selector: *n\n");
  // Reading the text again shows that anchor and alias still belong together: the selector is an
  // alias whose target now has the text web.
  RNodePtr back = MustParse(out);
  auto [selector, err2] = back->Pipe(PathGetter{.Path = {"spec", "selector"}});
  ASSERT_FALSE(err2);
  ASSERT_NE(selector, nullptr);
  ASSERT_NE(selector->YNode()->alias(), nullptr);
  EXPECT_EQ(selector->YNode()->alias()->value(), "web");
}

TEST(AnnotationSetterTest, SetsAnnotations) {
  // An empty value is still an entry, written as ''. The setter takes the key " a " as it stands,
  // whereas AnnotationGetter trims its key.
  RunEditCases({
      {"empty value is written, not removed", "kind: K\n",
       AnnotationSetter{.Key = "a", .Value = ""},
       "kind: K\nmetadata:\n  annotations:\n    a: ''\n", ""},
      {"padded key keeps its blanks", "kind: K\n",
       AnnotationSetter{.Key = " a ", .Value = "x"},
       "kind: K\nmetadata:\n  annotations:\n    ' a ': 'x'\n", "x"},
      {"existing value replaced",
       "metadata:\n  annotations:\n    a: '1'\n    b: '2'\n",
       AnnotationSetter{.Key = "a", .Value = "3"},
       "metadata:\n  annotations:\n    a: '3'\n    b: '2'\n", "3"},
  });
}

TEST(AnnotationGetterTest, ReadsAnnotations) {
  const std::string resource =
      "metadata:\n  annotations:\n    a: x\n    b: ''\n";
  struct Case {
    std::string name;
    std::string input;
    AnnotationGetter getter;
    std::string result;
  };
  // Value, when given, is a condition: for a, x is found and y is not. The key is trimmed before
  // the lookup, so a padded a finds a, and a blank key gives the annotations mapping itself.
  const std::vector<Case> cases = {
      {"stored value", resource, {.Key = "a"}, "x"},
      {"matching value", resource, {.Key = "a", .Value = "x"}, "x"},
      {"other value", resource, {.Key = "a", .Value = "y"}, "<none>"},
      {"padded key is trimmed", resource, {.Key = "  a "}, "x"},
      {"empty stored value", resource, {.Key = "b"}, ""},
      {"blank key gives the mapping", resource, {.Key = " "}, "{mapping}"},
      {"missing key", resource, {.Key = "c"}, "<none>"},
      {"no metadata", "kind: K\n", {.Key = "a"}, "<none>"},
      {"null annotations",
       "metadata:\n  annotations:\n",
       {.Key = "a"},
       "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RNodePtr rn = MustParse(c.input);
    // Reading must not create metadata or annotations on the way, so the text is taken before the
    // pipe and compared after it.
    const std::string before = Text(rn);
    auto [node, err] = rn->Pipe(c.getter);
    ASSERT_FALSE(err) << err.Message();
    std::string result = "<none>";
    if (node) {
      // A mapping has no text of its own; the marker tells it apart from the empty value stored
      // under b.
      result = node->YNode()->kind() == MappingNode
                   ? "{mapping}"
                   : std::string(node->YNode()->value());
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(Text(rn), before);
  }
}

TEST(AnnotationClearerTest, RemovesAnnotations) {
  // The node returned is the one taken out, hence x. Removing the last annotation leaves an empty
  // mapping behind, and clearing a key that is not there creates nothing.
  RunEditCases({
      {"only annotation leaves an empty mapping",
       "metadata:\n  annotations:\n    a: x\n", AnnotationClearer{.Key = "a"},
       "metadata:\n  annotations: {}\n", "x"},
      {"missing key", "metadata:\n  annotations:\n    a: x\n",
       AnnotationClearer{.Key = "b"}, "metadata:\n  annotations:\n    a: x\n",
       "<none>"},
      {"no metadata", "kind: K\n", AnnotationClearer{.Key = "a"}, "kind: K\n",
       "<none>"},
  });
}

TEST(MetadataFiltersTest, IllTypedMetadataGivesKindErrors) {
  struct Case {
    std::string name;
    std::string input;
    AnyFilter filter;
    std::string message;
    std::string output;  // the tree afterwards
  };
  // The field path in the message names the place that has the wrong kind. With an empty key the
  // setter has already created metadata and annotations when it fails, and they stay in the tree:
  // a failed edit is not rolled back.
  const std::vector<Case> cases = {
      {"metadata is a scalar", "metadata: x\n",
       LabelSetter{.Key = "a", .Value = "b"},
       "wrong Node Kind for metadata expected: MappingNode was ScalarNode: "
       "value: {x}",
       "metadata: x\n"},
      {"labels is a sequence", "metadata:\n  labels:\n  - a\n",
       LabelSetter{.Key = "a", .Value = "b"},
       "wrong Node Kind for metadata.labels expected: MappingNode was "
       "SequenceNode: value: {- a}",
       "metadata:\n  labels:\n  - a\n"},
      {"empty key", "kind: K\n", AnnotationSetter{.Key = "", .Value = "b"},
       "wrong Node Kind for metadata.annotations expected: ScalarNode was "
       "MappingNode: value: {{}}",
       "kind: K\nmetadata:\n  annotations: {}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RNodePtr rn = MustParse(c.input);
    errors::Error err = rn->PipeE(c.filter);
    EXPECT_EQ(err.Message(), c.message);
    EXPECT_NE(err.Traced(), nullptr);
    EXPECT_EQ(Text(rn), c.output);
  }
}

}  // namespace
}  // namespace appfn::yaml

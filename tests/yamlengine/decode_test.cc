/*
 * Decodes YAML text, and trees read or built by hand, into plain strings through a record
 * description, and compares both the strings and the exact error text. Settings supplies the
 * targets and the description that points at them. Most inputs go through a table of cases run on
 * fresh targets; separate tests cover later documents, heavy aliasing, many repeated keys, line
 * numbers of a partial tree and nodes without tags. Several of them check that an error in one
 * field leaves the other fields decoded.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "appfn/yamlengine/decode_record.h"
#include "appfn/yamlengine/yamlengine.h"

namespace appfn::yamlengine {
namespace {

// Messages about a wrong node for the spec record quote this text whole, so the expected errors
// below are built from it.
constexpr std::string_view kSpecType =
    "struct { ManagedBy string \"yaml:\\\"managedBy\\\"\"; Name string "
    "\"yaml:\\\"name\\\"\"; Namespace string \"yaml:\\\"namespace\\\"\" }";

// The targets and their description together. Spec() hands out pointers to this object's own
// members, so the object must stay in place and alive while the description is in use. The outer
// record has the single key spec, whose nested fields receive the three texts.
struct Settings {
  std::string managed_by, name, namespace_;
  RecordSpec Spec() {
    return RecordSpec{"main.API",
                      {RecordField{.key = "spec",
                                   .type_name = kSpecType,
                                   .fields = {{"managedBy", &managed_by},
                                              {"name", &name},
                                              {"namespace", &namespace_}}}}};
  }
};

// An empty error means decoding must succeed; "*" accepts any error that starts with the yaml
// prefix, for wording that is not pinned down.
struct Case {
  std::string name;
  std::string input;
  std::string managed_by, spec_name, namespace_;
  std::string error;
};

TEST(UnmarshalTest, DecodesByRecordKeys) {
  const Case cases[] = {
      {"empty text", "", "", "", "", ""},
      {"comments only", "# nothing\n", "", "", "", ""},
      {"null document", "~\n", "", "", "", ""},
      {"all fields", "spec:\n  managedBy: me\n  name: app\n  namespace: ns\n",
       "me", "app", "ns", ""},
      {"unknown keys at every level",
       "apiVersion: v1\nkind: X\nmetadata: {name: m}\n"
       "spec:\n  name: a\n  other: [1, 2]\n",
       "", "a", "", ""},
      {"keys match exactly", "Spec:\n  name: a\nspec:\n  Name: b\n", "", "", "",
       ""},
      {"null and missing stay empty", "spec:\n  name: ~\n  namespace:\n", "",
       "", "", ""},
      {"spec null", "spec: null\n", "", "", "", ""},
      {"scalars as written",
       "spec:\n  name: 123\n  namespace: true\n"
       "  managedBy: 0x1F\n",
       "0x1F", "123", "true", ""},
      {"tag ignored for text",
       "spec:\n  name: !!binary aGVsbG8=\n"
       "  namespace: !!int abc\n  managedBy: !custom x\n",
       "x", "aGVsbG8=", "abc", ""},
      {"quoted text", "spec:\n  name: \"a: b\"\n  namespace: 'x'\n", "", "a: b",
       "x", ""},
      {"non-specific tag", "spec:\n  name: ! 12\n  namespace: !\n", "", "12",
       "", ""},
      {"aliases followed",
       "base: &b\n  name: x\nn: &n ns\nspec: *b\n---\nspec: {name: *n}\n", "",
       "x", "", ""},
      {"alias to a scalar", "n: &n web\nspec:\n  name: *n\n", "", "web", "",
       ""},
      {"repeated unknown key ignored",
       "a: 1\na: 2\nspec:\n  x: 1\n  x: 2\n  name: x\n", "", "x", "", ""},
      {"merge key ignored",
       "base: &b {name: merged}\nspec:\n  <<: *b\n  namespace: ns\n", "", "",
       "ns", ""},
      {"non-scalar keys ignored", "spec:\n  ? [name]\n  : a\n  name: b\n", "",
       "b", "", ""},
      {"sequence for text", "spec:\n  name: [1]\n", "", "", "",
       "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!seq into "
       "string"},
      {"several errors, one line each",
       "spec:\n  name: [1]\n  namespace: {a: 1}\n  managedBy: [x]\n", "", "",
       "",
       "yaml: unmarshal errors:\n"
       "  line 2: cannot unmarshal !!seq into string\n"
       "  line 3: cannot unmarshal !!map into string\n"
       "  line 4: cannot unmarshal !!seq into string"},
      {"scalar for top record", "hello\n", "", "", "",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `hello` "
       "into main.API"},
      {"sequence for top record", "- a\n", "", "", "",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into "
       "main.API"},
      {"scalar for nested record", "spec: 1234567890\n", "", "", "",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!int "
       "`1234567890` into " +
           std::string(kSpecType)},
      {"long value shortened", "spec: 12345678901\n", "", "", "",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!int "
       "`1234567...` into " +
           std::string(kSpecType)},
      {"quoted empty text is no null", "spec: ''\n", "", "", "",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `` into " +
           std::string(kSpecType)},
      {"custom tag on a collection", "spec:\n  name: !foo {a: 1}\n", "", "", "",
       "yaml: unmarshal errors:\n  line 2: cannot unmarshal !foo `` into "
       "string"},
      {"error through an alias reports the anchored node",
       "base: &b [1]\nspec:\n  name: *b\n", "", "", "",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into "
       "string"},
      {"record key twice", "spec:\n  name: a\n  name: b\n", "", "", "",
       "yaml: unmarshal errors:\n  line 3: mapping key \"name\" already "
       "defined at line 2"},
      {"record key three times, pairwise, mapping not decoded",
       "spec:\n  name: a\n  name: b\n  name: c\n  namespace: [1]\n", "", "", "",
       "yaml: unmarshal errors:\n"
       "  line 3: mapping key \"name\" already defined at line 2\n"
       "  line 4: mapping key \"name\" already defined at line 2\n"
       "  line 4: mapping key \"name\" already defined at line 3"},
      {"top key twice", "spec:\n  name: [a]\nspec:\n  name: [b]\n", "", "", "",
       "yaml: unmarshal errors:\n  line 3: mapping key \"spec\" already "
       "defined at line 1"},
      {"quoted and plain key are the same key",
       "spec:\n  name: a\n  \"name\": b\n", "", "", "",
       "yaml: unmarshal errors:\n  line 3: mapping key \"name\" already "
       "defined at line 2"},
      {"syntax error", "spec:\n  name: [a\n", "", "", "", "*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New for each case, so no text carries over from the one before.
    Settings settings;
    errors::Error err = Unmarshal(c.input, settings.Spec());
    if (c.error == "*") {
      ASSERT_TRUE(err);
      // Searching backwards from position 0 can match only at the start, so this is a prefix
      // check.
      EXPECT_EQ(err.Message().rfind("yaml: ", 0), 0u) << err.Message();
      continue;
    }
    // On success the expected text is empty, so this one comparison covers both outcomes. The
    // fields are compared after an error too.
    EXPECT_EQ(err.Message(), c.error);
    EXPECT_EQ(settings.managed_by, c.managed_by);
    EXPECT_EQ(settings.name, c.spec_name);
    EXPECT_EQ(settings.namespace_, c.namespace_);
  }
}

// The lone bracket in the second document is a syntax error, so success shows that reading stopped
// before it.
TEST(UnmarshalTest, OnlyTheFirstDocumentIsRead) {
  Settings settings;
  EXPECT_FALSE(Unmarshal("spec: {name: a}\n---\n]\n", settings.Spec()));
  EXPECT_EQ(settings.name, "a");
}

TEST(UnmarshalTest, HostileAliasingStaysCheap) {
  // Nine levels of ten-fold aliases expand to 10^9 nodes if followed
  // blindly; the decoder looks only at the record's own places.
  std::string text = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i < 10; ++i) {
    std::string prev = "*a" + std::to_string(i - 1);
    text += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
    for (int j = 0; j < 10; ++j) text += (j ? ", " : "") + prev;
    text += "]\n";
  }
  text += "spec:\n  name: *a9\n  namespace: ok\n";
  Settings settings;
  errors::Error err = Unmarshal(text, settings.Spec());
  EXPECT_EQ(err.Message(),
            "yaml: unmarshal errors:\n  line 10: cannot unmarshal !!seq into "
            "string");
  // The field after the failed one is still filled in.
  EXPECT_EQ(settings.namespace_, "ok");
}

// Reporting each pair of 2000 equal keys would take 2000 * 1999 / 2 = 1,999,000 lines.
TEST(UnmarshalTest, RepeatedKeyReportsAreBounded) {
  std::string text = "spec:\n";
  for (int i = 0; i < 2000; ++i) text += "  name: x\n";
  Settings settings;
  errors::Error err = Unmarshal(text, settings.Spec());
  ASSERT_TRUE(err);
  // A line break comes before each entry and none after the last, so the count is that of the
  // entries below the heading.
  size_t lines = std::count(err.Message().begin(), err.Message().end(), '\n');
  EXPECT_EQ(lines, 100u);
}

// A node read as part of a larger input, given the value node only:
// messages name the lines of that input, and aliases into the rest of the
// tree are followed.
TEST(UnmarshalTest, ANodeNamesTheLinesItWasReadFrom) {
  StorageRef storage = Storage::Make(
      "x: &n shop\nconfig:\n  spec:\n    name: *n\n    namespace: [a]\n");
  auto [document, err] = Reader(storage, storage->text(), 31).Next();
  ASSERT_FALSE(err) << err.Message();
  // Index 3 is the value of the second key, config. The anchor n lies outside this node, under x.
  // The reference needs the document to stay alive.
  const Node& config = *document->content()[0]->content()[3];
  Settings settings;
  EXPECT_EQ(Unmarshal(config, settings.Spec()).Message(),
            "yaml: unmarshal errors:\n  line 35: cannot unmarshal !!seq into "
            "string");
  EXPECT_EQ(settings.name, "shop");
}

TEST(DecodeRecordTest, HandBuiltTreesWithoutTags) {
  // Nodes made in code carry no tags; plain texts resolve as the reader
  // would resolve them.
  NodeRef root = Node::New(kMappingNode);
  NodeRef spec = Node::New(kMappingNode);
  // Keys and values alternate in the list, as in a mapping that was read.
  root->content() = {Node::NewScalar("spec"), spec};
  spec->content() = {Node::NewScalar("name"), Node::NewScalar("web"),
                     Node::NewScalar("namespace"), Node::NewScalar("~")};
  Settings settings;
  // Set beforehand to show that a null, here the plain "~", leaves the target as it was instead of
  // emptying it.
  settings.namespace_ = "kept";
  EXPECT_FALSE(DecodeRecord(*root, settings.Spec()));
  EXPECT_EQ(settings.name, "web");
  EXPECT_EQ(settings.namespace_, "kept");

  NodeRef scalar_root = Node::NewScalar("42");
  // The message takes its line from the node's position, so a node made in code needs one for the
  // 7 to appear.
  scalar_root->set_position(7, 1);
  EXPECT_EQ(DecodeRecord(*scalar_root, settings.Spec()).Message(),
            "yaml: unmarshal errors:\n  line 7: cannot unmarshal !!int `42` "
            "into main.API");
}

}  // namespace
}  // namespace appfn::yamlengine

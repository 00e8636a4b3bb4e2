// The tree readers used on hot paths against the handle-based operations
// they stand in for: on the same trees they must answer the same.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "appfn/yaml/yaml.h"
#include "tree_util.h"

namespace appfn::yaml {
namespace {

using testing::Describe;
using yamlengine::Node;
using yamlengine::NodeRef;

// Gives the document node of the first document in the text, or null when parsing fails. Empty
// text fails too, because the reader finds no document in it, so the "" entry below carries a null
// tree just as "<null>" does.
NodeRef Read(std::string_view text) {
  errors::Result<RNodePtr> parsed = Parse(text);
  if (parsed.err) return nullptr;
  return parsed.value->Document();
}

// Trees the reader cannot make are built by hand: an empty document, a
// document of an empty node, an odd mapping, a key that is a collection.
std::vector<std::pair<std::string, NodeRef>> Trees() {
  // Each tree is paired with a name that goes into the test trace, so a failure tells which input
  // it came from. For parsed trees the name is the text itself.
  std::vector<std::pair<std::string, NodeRef>> trees;
  const char* texts[] = {
      "",
      "~",
      "null",
      "''",
      "x",
      "[]",
      "{}",
      "[a]",
      "apiVersion: v1\nkind: K\n",
      "apiVersion: v1\n",
      "kind: K\n",
      "apiVersion: ~\nkind: ''\n",
      "apiVersion: []\nkind: {}\n",
      "apiVersion: [a]\nkind: {a: b}\n",
      "kind: first\nkind: second\n",
      "apiVersion: &a v1\nkind: *a\n",
      "apiVersion: !!str 1\nkind: \"K\"\n",
      "metadata:\n  name: n\n",
      "metadata: ~\n",
      "metadata:\n  labels: {a: b}\n  annotations: ~\n",
      "metadata:\n  name: ~\n  namespace: ''\n",
      "? [k]\n: v\nkind: K\n",
      "- apiVersion: v1\n",
  };
  for (const char* text : texts) trees.emplace_back(text, Read(text));
  trees.emplace_back("<null>", nullptr);
  trees.emplace_back("<document without content>",
                     Node::New(yamlengine::kDocumentNode));
  trees.emplace_back("<node of no kind>", Node::New(yamlengine::kNoKind));
  // Ends up with three children, kind, K and a last key apiVersion with nothing after it, where a
  // well-formed mapping has an even number. Both kinds of reader have to cope with the key that
  // has no value and agree on what looking it up gives.
  NodeRef odd = testing::Map({{"kind", testing::Str("K")}});
  odd->content().push_back(testing::Str("apiVersion"));
  trees.emplace_back("<odd mapping>", odd);
  trees.emplace_back("<document of a mapping>",
                     testing::Doc(testing::Map({{"kind", testing::Str("K")}})));
  return trees;
}

TEST(TreeFastPathsTest, AnswerAsTheHandlesDo) {
  const char* fields[] = {"apiVersion", "kind", "metadata", "missing"};
  for (const auto& [name, node] : Trees()) {
    SCOPED_TRACE(name);
    // The handle wraps the very node the fast readers get, not a second parse, which is why the
    // checks below can compare node pointers and not just text.
    RNodePtr handle = NewRNode(node);
    NodeRef root = handle->YNode();
    EXPECT_EQ(tree::LookThrough(node.get()), root.get());
    EXPECT_EQ(tree::IsEmptyNode(node.get()), IsEmpty(handle));
    EXPECT_EQ(tree::ValueText(node.get()), GetValue(handle));
    for (const char* field : fields) {
      SCOPED_TRACE(field);
      std::optional<MapNode> slow = handle->Field(field);
      const NodeRef& fast = tree::FieldValue(node.get(), field);
      // Document() gives the node as the handle holds it, so this checks that both lookups land on
      // the same node and not merely on equal text. A missing field has to come out as a null
      // pointer on the fast side.
      EXPECT_EQ(fast.get(),
                slow && slow->Value ? slow->Value->Document().get() : nullptr);
    }
    // GetMeta reads the tree too; its fields as the handles give them.
    errors::Result<ResourceMeta> meta = handle->GetMeta();
    // Rebuilds the expected text of a field from handle operations alone: "" when the holder is
    // null or the field is missing or empty, otherwise the value's text. The null holder is needed
    // for metadata, which is passed as null below when that field is empty.
    auto text_of = [](const RNodePtr& holder, const char* field) {
      std::optional<MapNode> entry =
          holder ? holder->Field(field) : std::nullopt;
      return IsFieldEmpty(entry) ? std::string() : GetValue(entry->Value);
    };
    if (!meta.err) {
      EXPECT_EQ(meta.value.APIVersion, text_of(handle, "apiVersion"));
      EXPECT_EQ(meta.value.Kind, text_of(handle, "kind"));
      std::optional<MapNode> md = handle->Field("metadata");
      RNodePtr metadata = IsFieldEmpty(md) ? nullptr : md->Value;
      EXPECT_EQ(meta.value.Name, text_of(metadata, "name"));
      EXPECT_EQ(meta.value.Namespace, text_of(metadata, "namespace"));
    }
    // An engaged result promises two things: the texts match GetMeta's, and GetMeta has no error
    // to report, so the short way hides no failure. An empty resource must be answered here, since
    // the other branch insists that the tree is not empty.
    std::optional<tree::TypeFields> type = tree::ReadTypeFields(node.get());
    if (type) {
      EXPECT_EQ(type->APIVersion, meta.value.APIVersion);
      EXPECT_EQ(type->Kind, meta.value.Kind);
      EXPECT_FALSE(meta.err) << meta.err.Message();
    } else {
      // Left to GetMeta: both fields missing from a non-empty resource.
      EXPECT_EQ(meta.value.APIVersion, "");
      EXPECT_EQ(meta.value.Kind, "");
      EXPECT_FALSE(IsEmpty(handle)) << Describe(node);
    }
  }
}

TEST(TreeFastPathsTest, ClearsNothingAnswersAsTheClearerDoes) {
  const char* texts[] = {
      "a: 1\n",
      "metadata: {}\n",
      "metadata: ~\n",
      "metadata:\n",
      "metadata: []\n",
      "metadata: text\n",
      "metadata: {a: b}\n",
      "metadata: [a]\n",
      "metadata: {a: b}\nmetadata: {}\n",
      "metadata: {}\nmetadata: {a: b}\n",
      "metadata: &m {a: b}\nother: *m\n",
      "other: *m\nmetadata: *m\n",
      "{}\n",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    // Two separate parses of the same text, because the clearer may change the tree it runs on.
    NodeRef fast_tree = Read(text);
    NodeRef slow_tree = Read(text);
    if (!fast_tree) continue;  // an alias before its anchor
    bool fast = tree::ClearsNothing(fast_tree.get(), "metadata");
    errors::Result<RNodePtr> removed = NewRNode(slow_tree)->Pipe(
        FieldClearer{.Name = "metadata", .IfEmpty = true});
    ASSERT_FALSE(removed.err) << removed.err.Message();
    // A null value from the clearer stands for nothing removed, so ClearsNothing must be true in
    // exactly those cases.
    EXPECT_EQ(fast, removed.value == nullptr);
  }
}

// Written whole, comments, anchors, tags and styles included.
std::string Text(const NodeRef& tree) { return String(tree).value; }

// Makes a fresh node on each call, so no two trees share one. Tag and single quotes have to match
// what SetMetadataEntry and LabelSetter put in, because the tests compare written text, where
// 'web' and web differ.
NodeRef NewLabelValue() {
  return Node::NewScalar("web", yamlengine::kStrTag,
                         yamlengine::kSingleQuotedStyle);
}

TEST(TreeFastPathsTest, SetsMetadataEntriesAsThePathFiltersDo) {
  struct Case {
    const char* text;
    // False means that SetMetadataEntry gives no result and must leave the tree as it was.
    bool direct;  // whether the tree walk takes the tree
  };
  // Each text runs once for labels and once for annotations with the same expected answer, so a
  // declined shape has to stand under both names: a sequence under labels alone would not stop
  // annotations from being created. An anchor on the metadata or field mapping does not stop the
  // walk, but an alias standing in its place does.
  const Case cases[] = {
      {"a: 1\n", true},
      {"{}\n", true},
      {"metadata:\n  name: n\n", true},
      {"metadata: {}\n", true},
      {"metadata: ~\n", true},
      {"metadata:\nkind: K\n", true},
      {"metadata: ~ # none\nkind: K\n", true},
      {"metadata: # none\n  name: n\n", true},
      {"metadata: &m ~ # none\n", true},
      {"metadata: ~ # none\n# below\nkind: K\n", true},
      {"metadata:\n  labels: ~ # none\n", true},
      {"metadata:\n  labels: # none\n  name: n\n", true},
      {"metadata:\n  labels:\n  annotations:\n", true},
      {"metadata:\n  labels: {a: b}\n  annotations: {a: b}\n", true},
      {"metadata:\n  labels:\n    app: old # kept\n", true},
      {"metadata:\n  labels:\n    app: \"old\"\n  annotations:\n    app: |\n"
       "      old\n",
       true},
      {"metadata:\n  labels: {app: &x old}\n  annotations: {app: *x}\n"
       "other: *x\n",
       true},
      {"metadata:\n  labels: {app: ~}\n  annotations: {app: [a]}\n", true},
      {"metadata:\n  labels: {app: a, app: b}\n  annotations: {app: a, app: "
       "b}\n",
       true},
      {"metadata:\n  labels: {a: b}\n  annotations: {a: b}\nmetadata:\n  "
       "labels: {c: d}\n",
       true},
      {"metadata:\n  x: &k labels\n  *k : {a: b}\n  y: &n annotations\n"
       "  *n : {a: b}\n",
       true},
      {"x: &k metadata\n*k : {name: n}\n", true},
      {"metadata: &m\n  labels: &l {a: b}\n  annotations: &a {}\n"
       "other: [*m, *l, *a]\n",
       true},
      {"x: &l {a: b}\nmetadata:\n  labels: *l\n  annotations: *l\n", false},
      {"metadata: !!null {labels: {a: b}, annotations: {a: b}}\n", true},
      {"metadata: !!null {labels: !!null {app: a}, annotations: !!null "
       "{app: a}}\n",
       true},
      {"metadata: !!null [a]\n", true},
      {"metadata: !!null {labels: [a], annotations: [a]}\n", false},
      {"metadata: &m\n  name: n\nother: *m\n", true},
      {"? [k]\n: v\nmetadata:\n  ? {a: b}\n  : c\n", true},
      {"1: 2\nmetadata:\n  3: 4\n", true},
      {"metadata: []\n", false},
      {"metadata: [a]\n", false},
      {"metadata: text\n", false},
      {"metadata: ''\n", false},
      {"metadata:\n  labels: [a]\n  annotations: [a]\n", false},
      {"metadata:\n  labels: text\n  annotations: text\n", false},
      {"x: &m {labels: {}, annotations: {}}\nmetadata: *m\n", false},
      {"metadata:\n  labels: &l {}\n  annotations: &a {}\n  x: *l\n  y: *a\n",
       true},
      {"~\n", false},
      {"[a]\n", false},
      {"x\n", false},
  };
  // Nodes made on their own or in a storage, with their texts kept there or
  // viewed in the storage's text, as the function makes them.
  const yamlengine::StorageRef storages[] = {
      nullptr, yamlengine::Storage::Make(std::string()),
      yamlengine::Storage::Make("labelsannotationsappweb")};
  for (const yamlengine::StorageRef& storage : storages) {
    SCOPED_TRACE(storage ? storage->text() : "no storage");
    // Gives the same characters as a view into the storage's text when they occur there. In the
    // third storage labels starts at 0, annotations at 6, app at 17 and web at 20. Without a
    // storage, or with the empty one, the view passed in comes back.
    auto in_storage = [&](std::string_view text) {
      if (!storage) return text;
      size_t at = storage->text().find(text);
      if (at == std::string::npos) return text;
      // substr is called on a view, not on the string: on the string it would make a temporary
      // copy, and the returned view would dangle.
      return std::string_view(storage->text()).substr(at, text.size());
    };
    for (const char* field_text : {"labels", "annotations"}) {
      SCOPED_TRACE(field_text);
      std::string_view field = in_storage(field_text);
      for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Three parses of one text: this one stays as read, while the walk and the filters each
        // get a tree they may change.
        NodeRef original = Read(c.text);
        ASSERT_TRUE(original);
        NodeRef fast_tree = Read(c.text);
        NodeRef slow_tree = Read(c.text);
        std::optional<tree::SetEntry> set =
            tree::SetMetadataEntry(fast_tree.get(), field, in_storage("app"),
                                   in_storage("web"), storage);
        RNodePtr slow_value = NewRNode(NewLabelValue());
        errors::Result<RNodePtr> slow = NewRNode(slow_tree)->Pipe(
            PathGetter{.Path = {"metadata", std::string(field)},
                       .Create = MappingNode},
            FieldSetter{.Name = "app", .Value = slow_value});
        EXPECT_EQ(set.has_value(), c.direct);
        // For a declined tree only the absence of changes is checked; whether the filters succeed
        // on it is not looked at here.
        if (!set) {
          EXPECT_EQ(Text(fast_tree), Text(original));
          continue;
        }
        ASSERT_FALSE(slow.err) << slow.err.Message();
        ASSERT_TRUE(slow.value);
        EXPECT_EQ(Text(fast_tree), Text(slow_tree));
        EXPECT_EQ(Describe(fast_tree), Describe(slow_tree));
        // FieldSetter hands back the given handle when it adds the entry, and another one, on the
        // entry's own value, when the key was already there. Comparing handles tells the two cases
        // apart without searching the tree.
        bool existed = slow.value != slow_value;
        EXPECT_EQ(set->Existed, existed);
        const NodeRef& slow_node = slow.value->YNode();
        // The two values live in separate trees, so they are compared attribute by attribute.
        // Anchor and line comment matter when an entry such as app: &x old is overwritten: both
        // routes have to keep or drop the same things.
        EXPECT_EQ(set->Value->value(), slow_node->value());
        EXPECT_EQ(set->Value->tag(), slow_node->tag());
        EXPECT_EQ(set->Value->style(), slow_node->style());
        EXPECT_EQ(set->Value->anchor(), slow_node->anchor());
        EXPECT_EQ(set->Value->line_comment(), slow_node->line_comment());
        EXPECT_EQ(KeyText(*set->Key), "app");
        if (existed) {
          // The same entry of the tree: its key, untouched, where it was
          // read.
          ASSERT_TRUE(slow.value->ParentKey());
          EXPECT_EQ(set->Key->line(), slow.value->ParentKey()->line());
          EXPECT_EQ(set->Key->column(), slow.value->ParentKey()->column());
        }
      }
    }
  }
  // Trees the reader cannot make: the walk leaves them to the filters.
  NodeRef odd_metadata = testing::Map({{"name", testing::Str("n")}});
  odd_metadata->content().push_back(testing::Str("labels"));
  NodeRef odd_root = testing::Map({{"kind", testing::Str("K")}});
  odd_root->content().push_back(testing::Str("metadata"));
  // Each tree breaks the expected shape at a different place: no tree at all, a document without a
  // root, a metadata key without a value, a metadata or labels mapping of three children, and a
  // document node where the metadata mapping should be.
  const NodeRef declined[] = {
      nullptr,
      Node::New(yamlengine::kDocumentNode),
      odd_root,
      testing::Map({{"metadata", odd_metadata}}),
      testing::Map({{"metadata", testing::Map({{"labels", odd_metadata}})}}),
      testing::Map({{"metadata", testing::Doc(testing::Map())}}),
  };
  for (const NodeRef& tree : declined) {
    SCOPED_TRACE(Describe(tree));
    // Describe is used here and not Text, because the writer fails on a mapping with a key left
    // over and Text drops that error. Describe just walks the children, and it accepts a null tree
    // as well.
    std::string before = Describe(tree);
    EXPECT_FALSE(tree::SetMetadataEntry(tree.get(), "labels", "app", "web"));
    EXPECT_EQ(Describe(tree), before);
  }
  // Nor a key the setter would not set.
  NodeRef tree = Read("metadata: {}\n");
  // The key has to be turned down before anything is created. The same metadata: {} is taken with
  // the key app above, yet here it must not even gain an empty labels mapping.
  EXPECT_FALSE(tree::SetMetadataEntry(tree.get(), "labels", "", "web"));
  EXPECT_EQ(Text(tree), "metadata: {}\n");
}

// The public setters take the walk where it applies and the path filters
// elsewhere: on every tree they leave what the filters leave, and fail
// with the filters' message.
TEST(TreeFastPathsTest, SettersAnswerAsThePathFiltersDo) {
  const char* texts[] = {
      "a: 1\n",
      "metadata: ~ # none\n",
      "metadata:\n  labels:\n    app: \"old\" # kept\n",
      "metadata: &m\n  labels: {a: b}\nother: *m\n",
      "metadata: []\n",
      "metadata: text\n",
      "metadata:\n  labels: [a]\n",
      "x: &m {labels: {}}\nmetadata: *m\n",
      "~ # none\n",
      "[a]\n",
      "x\n",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    NodeRef setter_tree = Read(text);
    NodeRef slow_tree = Read(text);
    ASSERT_TRUE(setter_tree);
    errors::Result<RNodePtr> set =
        NewRNode(setter_tree)->Pipe(LabelSetter{.Key = "app", .Value = "web"});
    errors::Result<RNodePtr> slow = NewRNode(slow_tree)->Pipe(
        PathGetter{.Path = {"metadata", "labels"}, .Create = MappingNode},
        FieldSetter{.Name = "app", .Value = NewRNode(NewLabelValue())});
    // Compared whether or not the calls failed, so a failing setter has to leave its tree in the
    // same state as the failing filters do.
    EXPECT_EQ(Text(setter_tree), Text(slow_tree));
    EXPECT_EQ(set.err.Message(), slow.err.Message());
    EXPECT_EQ(set.value == nullptr, slow.value == nullptr);
    // The two values come from separate trees and cannot be the same node, so their pictures are
    // compared, and for the parent key only whether there is one.
    if (set.value && slow.value) {
      EXPECT_EQ(Describe(set.value->YNode()), Describe(slow.value->YNode()));
      EXPECT_EQ(set.value->ParentKey() == nullptr,
                slow.value->ParentKey() == nullptr);
    }
  }
}

}  // namespace
}  // namespace appfn::yaml

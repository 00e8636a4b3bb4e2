// The tree readers used on hot paths against the handle-based operations
// they stand in for: on the same trees they must answer the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appfn/yaml/yaml.h"
#include "tree_util.h"

namespace appfn::yaml {
namespace {

using testing::Describe;
using yamlengine::Node;
using yamlengine::NodeRef;

NodeRef Read(std::string_view text) {
  errors::Result<RNodePtr> parsed = Parse(text);
  if (parsed.err) return nullptr;
  return parsed.value->Document();
}

// Trees the reader cannot make are built by hand: an empty document, a
// document of an empty node, an odd mapping, a key that is a collection.
std::vector<std::pair<std::string, NodeRef>> Trees() {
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
    RNodePtr handle = NewRNode(node);
    NodeRef root = handle->YNode();
    EXPECT_EQ(tree::LookThrough(node.get()), root.get());
    EXPECT_EQ(tree::IsEmptyNode(node.get()), IsEmpty(handle));
    EXPECT_EQ(tree::ValueText(node.get()), GetValue(handle));
    for (const char* field : fields) {
      SCOPED_TRACE(field);
      std::optional<MapNode> slow = handle->Field(field);
      const NodeRef& fast = tree::FieldValue(node.get(), field);
      EXPECT_EQ(fast.get(),
                slow && slow->Value ? slow->Value->Document().get() : nullptr);
    }
    // GetMeta reads the tree too; its fields as the handles give them.
    errors::Result<ResourceMeta> meta = handle->GetMeta();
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
    NodeRef fast_tree = Read(text);
    NodeRef slow_tree = Read(text);
    if (!fast_tree) continue;  // an alias before its anchor
    bool fast = tree::ClearsNothing(fast_tree.get(), "metadata");
    errors::Result<RNodePtr> removed = NewRNode(slow_tree)->Pipe(
        FieldClearer{.Name = "metadata", .IfEmpty = true});
    ASSERT_FALSE(removed.err) << removed.err.Message();
    EXPECT_EQ(fast, removed.value == nullptr);
  }
}

}  // namespace
}  // namespace appfn::yaml

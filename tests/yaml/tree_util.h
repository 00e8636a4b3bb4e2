// Small builders for YAML trees in tests, and a compact one-line picture of a
// tree for comparisons that must not depend on the writer's layout.
#ifndef APPFN_TESTS_YAML_TREE_UTIL_H_
#define APPFN_TESTS_YAML_TREE_UTIL_H_

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "appfn/yaml/yaml.h"

namespace appfn::yaml::testing {

using yamlengine::Node;
using yamlengine::NodeRef;

// A plain scalar, tagged as the reader would tag a plain string.
inline NodeRef Str(std::string_view text, yamlengine::Style style = 0) {
  return Node::NewScalar(text, yamlengine::kStrTag, style);
}

// The null a reader makes of `key:` with nothing after the colon.
inline NodeRef Null() { return Node::NewScalar("", yamlengine::kNullTag); }

inline NodeRef Map(
    std::initializer_list<std::pair<std::string_view, NodeRef>> entries = {}) {
  NodeRef map = Node::New(yamlengine::kMappingNode);
  map->set_tag(yamlengine::kMapTag);
  for (const auto& [key, value] : entries) {
    map->content().push_back(Str(key));
    map->content().push_back(value);
  }
  return map;
}

inline NodeRef Seq(std::initializer_list<NodeRef> elements = {}) {
  NodeRef seq = Node::New(yamlengine::kSequenceNode);
  seq->set_tag(yamlengine::kSeqTag);
  for (const NodeRef& element : elements) seq->content().push_back(element);
  return seq;
}

inline NodeRef Doc(NodeRef root) {
  NodeRef doc = Node::New(yamlengine::kDocumentNode);
  doc->content().push_back(std::move(root));
  return doc;
}

// {k: v, ...}, [a, b], scalars as their text, null as ~, kind 0 as <none>,
// a document as doc(root).
inline std::string Describe(const NodeRef& node) {
  if (!node) return "<absent>";
  if (node->IsNull()) return "~";
  std::string out;
  switch (node->kind()) {
    case yamlengine::kDocumentNode:
      out = "doc(";
      for (const NodeRef& child : node->content()) out += Describe(child);
      return out + ")";
    case yamlengine::kMappingNode:
      out = "{";
      for (size_t i = 0; i < node->content().size(); ++i) {
        if (i > 0) out += i % 2 == 0 ? ", " : ": ";
        out += Describe(node->content()[i]);
      }
      return out + "}";
    case yamlengine::kSequenceNode:
      out = "[";
      for (size_t i = 0; i < node->content().size(); ++i) {
        if (i > 0) out += ", ";
        out += Describe(node->content()[i]);
      }
      return out + "]";
    case yamlengine::kScalarNode:
      return std::string(node->value());
    case yamlengine::kAliasNode:
      return "*" + std::string(node->value());
    default:
      return "<none>";
  }
}

inline std::string Describe(const RNodePtr& rn) {
  return rn ? Describe(rn->Document()) : "<absent>";
}

}  // namespace appfn::yaml::testing

#endif  // APPFN_TESTS_YAML_TREE_UTIL_H_

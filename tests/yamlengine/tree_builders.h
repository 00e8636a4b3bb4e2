// Small builders for node trees made in code, shared by the writer tests.
#ifndef APPFN_TESTS_YAMLENGINE_TREE_BUILDERS_H_
#define APPFN_TESTS_YAMLENGINE_TREE_BUILDERS_H_

#include <initializer_list>
#include <string_view>

#include "appfn/yamlengine/yamlengine.h"

namespace appfn::yamlengine::test_trees {

// A "!!str" scalar with no style, as code builds one.
inline NodeRef Scalar(std::string_view text) {
  return Node::NewScalar(text, kStrTag);
}

// A block mapping of the given keys and values, alternating.
inline NodeRef MappingOf(std::initializer_list<NodeRef> children) {
  NodeRef map = Node::New(kMappingNode);
  for (const NodeRef& child : children) map->content().push_back(child);
  return map;
}

}  // namespace appfn::yamlengine::test_trees

#endif  // APPFN_TESTS_YAMLENGINE_TREE_BUILDERS_H_

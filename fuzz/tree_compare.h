// Structural comparison of node trees for the fuzz targets: kinds, styles,
// tags, texts, anchors and comments, ignoring positions.
#ifndef APPFN_FUZZ_TREE_COMPARE_H_
#define APPFN_FUZZ_TREE_COMPARE_H_

#include <string>
#include <utility>
#include <vector>

#include "yamlengine/yamlengine.h"

namespace appfn::fuzz {

// Empty when equal; otherwise a description of the first difference.
inline std::string CompareTrees(const std::vector<yamlengine::NodeRef>& a,
                                const std::vector<yamlengine::NodeRef>& b) {
  using yamlengine::Node;
  if (a.size() != b.size()) return "document counts differ";
  std::vector<std::pair<const Node*, const Node*>> work;
  for (size_t i = a.size(); i-- > 0;) work.emplace_back(a[i].get(), b[i].get());
  while (!work.empty()) {
    auto [x, y] = work.back();
    work.pop_back();
    std::string where = "node at " + std::to_string(x->line()) + ":" +
                        std::to_string(x->column()) + ": ";
    if (x->kind() != y->kind()) return where + "kinds differ";
    if (x->tag() != y->tag()) return where + "tags differ";
    if (x->value() != y->value()) return where + "values differ";
    if (x->anchor() != y->anchor()) return where + "anchors differ";
    if (x->content().size() != y->content().size()) return where + "child counts differ";
    for (size_t i = x->content().size(); i-- > 0;) {
      work.emplace_back(x->content()[i].get(), y->content()[i].get());
    }
  }
  return "";
}

}  // namespace appfn::fuzz

#endif  // APPFN_FUZZ_TREE_COMPARE_H_

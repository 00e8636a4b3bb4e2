// Structural comparison of node trees for the fuzz targets: kinds,
// tags, texts and anchors, ignoring positions, and the comment lines they
// hold wherever they stand.
#ifndef APPFN_FUZZ_TREE_COMPARE_H_
#define APPFN_FUZZ_TREE_COMPARE_H_

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "appfn/yamlengine/yamlengine.h"

namespace appfn::fuzz {

// Every comment line of the documents, sorted: a writer may move a comment
// to another node, but never lose or change one.
inline std::vector<std::string_view> CommentLines(
    const std::vector<yamlengine::NodeRef>& docs) {
  std::vector<std::string_view> lines;
  std::vector<const yamlengine::Node*> work;
  for (const yamlengine::NodeRef& doc : docs) work.push_back(doc.get());
  while (!work.empty()) {
    const yamlengine::Node* node = work.back();
    work.pop_back();
    for (std::string_view text :
         {node->head_comment(), node->line_comment(), node->foot_comment()}) {
      while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty()) lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
      }
    }
    for (const yamlengine::NodeRef& child : node->content()) {
      work.push_back(child.get());
    }
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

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
    if (x->content().size() != y->content().size())
      return where + "child counts differ";
    for (size_t i = x->content().size(); i-- > 0;) {
      work.emplace_back(x->content()[i].get(), y->content()[i].get());
    }
  }
  if (CommentLines(a) != CommentLines(b)) return "comment lines differ";
  return "";
}

}  // namespace appfn::fuzz

#endif  // APPFN_FUZZ_TREE_COMPARE_H_

// Small builders for node trees made in code, and the one-document read and
// write, shared by the writer tests.
#ifndef APPFN_TESTS_YAMLENGINE_TREE_BUILDERS_H_
#define APPFN_TESTS_YAMLENGINE_TREE_BUILDERS_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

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

// node with the comments that are not empty set on it.
inline NodeRef WithComments(NodeRef node, const char* head, const char* line,
                            const char* foot) {
  if (*head) node->set_head_comment(head);
  if (*line) node->set_line_comment(line);
  if (*foot) node->set_foot_comment(foot);
  return node;
}

// The text one document is written as, or the error it fails with.
inline std::string Write(const Node& node) {
  std::string out;
  Writer writer(&out);
  errors::Error err = writer.Write(node);
  writer.Close();
  return err ? "write error: " + err.Message() : out;
}

// The first document of text, which must read.
inline NodeRef ReadFirst(std::string_view text) {
  Reader reader(text);
  auto [doc, err] = reader.Next();
  EXPECT_FALSE(err) << err.Message() << " reading " << text;
  return doc;
}

// The documents of text, which must read to its end.
inline std::vector<NodeRef> ReadAll(const std::string& text) {
  std::vector<NodeRef> docs;
  Reader reader(text);
  for (;;) {
    auto [doc, err] = reader.Next();
    if (err) {
      EXPECT_EQ(err, ErrEOF()) << err.Message() << " reading " << text;
      return docs;
    }
    docs.push_back(doc);
  }
}

// Every comment line of the trees, sorted: where one stands may change,
// but none may be lost. (An empty line between two comments is no comment
// line: reading back may join two comments into one slot, set apart by
// one.) Walked without recursion, as trees may be deep.
inline std::vector<std::string> SortedCommentLines(
    const std::vector<NodeRef>& docs) {
  std::vector<std::string> lines;
  std::vector<const Node*> work;
  for (const NodeRef& doc : docs) work.push_back(doc.get());
  while (!work.empty()) {
    const Node* node = work.back();
    work.pop_back();
    for (std::string_view comment :
         {node->head_comment(), node->line_comment(), node->foot_comment()}) {
      while (!comment.empty()) {
        const size_t end = std::min(comment.find('\n'), comment.size());
        if (end > 0) lines.emplace_back(comment.substr(0, end));
        comment.remove_prefix(std::min(end + 1, comment.size()));
      }
    }
    for (const NodeRef& child : node->content()) work.push_back(child.get());
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace appfn::yamlengine::test_trees

#endif  // APPFN_TESTS_YAMLENGINE_TREE_BUILDERS_H_

// yamltool tree: every document's node tree as one JSON array, in the
// layout of the reference tool (two-space indentation, fixed key order).
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "appfn/yamlengine/yamlengine.h"
#include "json_text.h"
#include "modes.h"

namespace appfn::yamltool {

namespace {

using yamlengine::Node;

// Counted as TreeDepth counts: a tree of depth 4999 is printed, one of 5000 makes RunTree return
// 4.
constexpr int kMaxPrintDepth = 4999;

std::string_view KindName(yamlengine::Kind kind) {
  switch (kind) {
    case yamlengine::kDocumentNode:
      return "Document";
    case yamlengine::kSequenceNode:
      return "Sequence";
    case yamlengine::kMappingNode:
      return "Mapping";
    case yamlengine::kScalarNode:
      return "Scalar";
    case yamlengine::kAliasNode:
      return "Alias";
    default:
      return "";
  }
}

// Depth of the deepest node below (and including) node, counted from 1.
int TreeDepth(const Node& root) {
  int deepest = 0;
  // An explicit work list instead of recursion, so measuring a very deep tree cannot exhaust the
  // call stack. A document holding a sequence of scalars gives 3.
  std::vector<std::pair<const Node*, int>> work{{&root, 1}};
  while (!work.empty()) {
    auto [node, depth] = work.back();
    work.pop_back();
    if (depth > deepest) deepest = depth;
    for (const auto& child : node->content())
      work.push_back({child.get(), depth + 1});
  }
  return deepest;
}

// Recurses once per level of content, so RunTree checks the depth before calling it. An alias
// yields only its target's anchor name; the target's own content is not followed, so an alias to
// an enclosing node cannot cause endless recursion.
Json NodeJson(const Node& node) {
  yamlengine::NodeRef target = node.alias();
  Json content = Json::array();
  for (const auto& child : node.content()) content.push_back(NodeJson(*child));
  return Json{
      {"kind", KindName(node.kind())},
      {"style", node.style()},
      {"tag", node.tag()},
      {"value", node.value()},
      {"anchor", node.anchor()},
      {"alias", node.kind() == yamlengine::kAliasNode && target
                    ? target->anchor()
                    : std::string_view()},
      {"head", node.head_comment()},
      {"line_comment", node.line_comment()},
      {"foot", node.foot_comment()},
      {"line", node.line()},
      {"column", node.column()},
      {"content", std::move(content)},
  };
}

}  // namespace

int RunTree(const std::string& input) {
  yamlengine::Reader reader(input);
  std::vector<yamlengine::NodeRef> documents;
  errors::Error failure;
  for (;;) {
    auto [document, err] = reader.Next();
    if (err) {
      // The end of the stream also arrives as an error, but it is not a failure. After a real one,
      // the documents already read are still printed.
      if (!(err == yamlengine::ErrEOF())) failure = err;
      break;
    }
    documents.push_back(document);
  }
  // All documents are measured before anything is printed, so status 4 leaves standard output
  // empty. It also wins over a read error, whose message is then not shown.
  for (const auto& document : documents) {
    int depth = TreeDepth(*document);
    if (depth > kMaxPrintDepth) {
      std::fprintf(stderr,
                   "yamltool: node tree of depth %d is deeper than %d, too "
                   "deep to print as JSON\n",
                   depth, kMaxPrintDepth);
      return 4;
    }
  }
  // Starting from an explicit array makes a stream without documents print as an empty array
  // rather than null.
  Json trees = Json::array();
  for (const auto& document : documents) trees.push_back(NodeJson(*document));
  std::string out = JsonText(trees);
  std::fwrite(out.data(), 1, out.size(), stdout);
  if (failure) {
    std::fprintf(stderr, "%s\n", failure.Message().c_str());
    return 1;
  }
  return 0;
}

}  // namespace appfn::yamltool

// The path matcher: every node at a path whose list parts select elements by
// regular expression.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "appfn/platform/platform.h"
#include "appfn/yaml/filters.h"
#include "appfn/yaml/internal.h"
#include "appfn/yaml/yaml.h"

namespace appfn::yaml {

using yamlengine::Node;
using yamlengine::NodeRef;

namespace {

// Each part of the path is one level of recursion; a path this deep into a
// tree that deep is refused rather than allowed to exhaust the stack.
constexpr size_t kMaxPathDepth = 500;

// The state of one matcher during one run. The rest of a path is run by a
// new MatchRun of its own, as a new matcher would be.
struct MatchRun {
  NodeMatches matches;
  RNodePtr result;  // the sequence being filled
  std::string field;
  std::string pattern;
  std::optional<platform::Regex> regex;  // compiled at the first element
};

using PathParts = std::span<const std::string>;

errors::Result<RNodePtr> Run(MatchRun& run, PathParts path, const RNodePtr& rn,
                             size_t depth);

void Add(MatchRun& run, const NodeRef& node, const std::string& text) {
  if (!run.result) run.result = NewRNode(Node::New(yamlengine::kSequenceNode));
  run.result->YNode()->content().push_back(node);
  if (!text.empty()) run.matches[node].push_back(text);
}

// The node's YAML text as a pattern sees it.
errors::Result<std::string> MatchText(const RNodePtr& rn) {
  auto [text, err] = rn->String();
  if (err) return {{}, err};
  return {std::string(internal::TrimSpace(text)), {}};
}

errors::Result<RNodePtr> StepField(MatchRun& run, PathParts path,
                                   const RNodePtr& rn, size_t depth) {
  auto [found, err] = yaml::Pipe(rn, FieldMatcher{.Name = path.front()});
  if (err || !found) return {nullptr, err};
  MatchRun rest;
  auto [result, rest_err] = Run(rest, path.subspan(1), found, depth + 1);
  run.result = result;
  run.matches = std::move(rest.matches);
  return {std::move(result), rest_err};
}

errors::Error VisitElement(MatchRun& run, PathParts path,
                           const RNodePtr& element, size_t depth) {
  if (!run.regex) run.regex.emplace(run.pattern);
  if (!run.regex->ok()) return errors::New(run.regex->error());

  if (run.field.empty()) {
    auto [text, err] = MatchText(element);
    if (err) return err;
    if (run.regex->Search(text)) Add(run, element->YNode(), "");
    return {};
  }

  std::optional<MapNode> field = element->Field(run.field);
  if (!field) return {};
  auto [text, err] = MatchText(field->Value);
  if (err) return err;
  if (!run.regex->Search(text)) return {};

  MatchRun rest;
  auto [result, rest_err] = Run(rest, path.subspan(1), element, depth + 1);
  for (auto& [node, texts] : rest.matches) run.matches[node] = std::move(texts);
  if (rest_err || !result) return rest_err;
  for (const NodeRef& node : result->Content()) Add(run, node, text);
  return {};
}

errors::Result<RNodePtr> StepElements(MatchRun& run, PathParts path,
                                      const RNodePtr& rn, size_t depth) {
  auto [part, err] = SplitIndexNameValue(path.front());
  if (err) return {nullptr, err};
  run.field = std::move(part.Name);
  run.pattern = std::move(part.Value);
  run.regex.reset();
  errors::Error walk_err = rn->VisitElements([&](const RNodePtr& element) {
    return VisitElement(run, path, element, depth);
  });
  if (walk_err) return {nullptr, walk_err};
  if (!run.result || run.result->Content().empty()) return {};
  return {run.result, {}};
}

errors::Result<RNodePtr> Run(MatchRun& run, PathParts path, const RNodePtr& rn,
                             size_t depth) {
  run.matches.clear();
  if (depth >= kMaxPathDepth) {
    return {nullptr,
            errors::New(platform::Format(
                "PathMatcher path is deeper than %d parts", kMaxPathDepth))};
  }
  if (path.empty()) {
    Add(run, rn->YNode(), "");
    return {run.result, {}};
  }
  if (IsListIndex(path.front())) return StepElements(run, path, rn, depth);
  return StepField(run, path, rn, depth);
}

// Removes the comments of node and of everything below it. Walked without
// recursion, and each node once, so neither a deep tree nor a node shared
// in several places costs more than its size.
void RemoveComments(const NodeRef& root) {
  std::vector<Node*> pending = {root.get()};
  std::unordered_set<Node*> seen = {root.get()};
  while (!pending.empty()) {
    Node* node = pending.back();
    pending.pop_back();
    node->set_head_comment("");
    node->set_line_comment("");
    node->set_foot_comment("");
    for (const NodeRef& child : node->content()) {
      if (child && seen.insert(child.get()).second) {
        pending.push_back(child.get());
      }
    }
  }
}

}  // namespace

errors::Result<RNodePtr> PathMatcher::Filter(const RNodePtr& rn) const {
  Matches.clear();
  if (!rn || !rn->YNode()) return {};
  MatchRun run;
  run.result = Working.result;
  auto [result, err] = Run(run, Path, rn, 0);
  Working.result = std::move(run.result);
  Matches = std::move(run.matches);
  if (err) return {nullptr, err};
  if (StripComments && result) RemoveComments(result->YNode());
  return {std::move(result), {}};
}

}  // namespace appfn::yaml

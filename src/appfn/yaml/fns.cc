// Lookup and mutation filters.
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "appfn/platform/platform.h"
#include "appfn/yaml/internal.h"
#include "appfn/yaml/yaml.h"

namespace appfn::yaml {

using yamlengine::Node;
using yamlengine::NodeList;
using yamlengine::NodeRef;

// ---------------------------------------------------------------------------
// Shared helpers

namespace internal {

namespace {

// White space as Unicode defines it, in UTF-8: the ASCII ones, NEL, NBSP,
// and the space separators and line/paragraph separators above U+1000.
constexpr std::array<std::string_view, 19> kWideSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80",
    "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84",
    "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9",
    "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};

bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

// Every wide space begins and ends with a byte above ASCII: a text that
// starts or ends in ASCII needs no look at the table there.
bool IsAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

size_t SpaceAtFront(std::string_view text) {
  if (text.empty()) return 0;
  if (IsAscii(text.front())) return IsAsciiSpace(text.front()) ? 1 : 0;
  for (std::string_view space : kWideSpaces) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

size_t SpaceAtBack(std::string_view text) {
  if (text.empty()) return 0;
  if (IsAscii(text.back())) return IsAsciiSpace(text.back()) ? 1 : 0;
  for (std::string_view space : kWideSpaces) {
    if (text.ends_with(space)) return space.size();
  }
  return 0;
}

// Puts a comment in front of a foot comment, on a line of its own.
std::string PrependComment(std::string_view comment, std::string_view foot) {
  std::string joined(comment);
  if (!foot.empty()) joined.append("\n").append(foot);
  return joined;
}

}  // namespace

std::string_view TrimSpace(std::string_view text) {
  while (size_t n = SpaceAtFront(text)) text.remove_prefix(n);
  while (size_t n = SpaceAtBack(text)) text.remove_suffix(n);
  return text;
}

void MakeCollectionOfNull(const RNodePtr& rn, yamlengine::Kind kind) {
  NodeRef node = rn ? rn->YNode() : nullptr;
  if (node) MakeCollectionOfNull(*node, rn->ParentKey().get(), kind);
}

void MakeCollectionOfNull(Node& node, Node* key, yamlengine::Kind kind) {
  if (!node.IsNull()) return;
  std::string line_comment(node.line_comment());
  node.set_kind(kind);
  node.set_tag(kind == yamlengine::kMappingNode ? yamlengine::kMapTag
                                                : yamlengine::kSeqTag);
  node.set_value("");
  node.set_style(0);
  if (line_comment.empty()) return;
  // A line comment left on a block collection would be printed after some
  // later node; keep it on the line where the user wrote it.
  node.set_line_comment("");
  if (key && key->line_comment().empty() && node.anchor().empty()) {
    key->set_line_comment(line_comment);
  } else if (key) {
    key->set_foot_comment(PrependComment(line_comment, key->foot_comment()));
  } else {
    node.set_foot_comment(PrependComment(line_comment, node.foot_comment()));
  }
}

void ReplaceContent(const RNodePtr& target, const NodeRef& node) {
  NodeRef old = target->YNode();
  if (!old) {
    target->SetYNode(node);
    return;
  }
  ReplaceContent(*old, *node);
}

void ReplaceContent(Node& old, const Node& node) {
  std::string head(old.head_comment());
  std::string line(old.line_comment());
  std::string foot(old.foot_comment());
  std::string anchor(old.anchor());
  bool brings_comments = !node.head_comment().empty() ||
                         !node.line_comment().empty() ||
                         !node.foot_comment().empty();
  bool brings_anchor = !node.anchor().empty();
  old.CopyFrom(node);
  // The user's comments and the anchor that aliases elsewhere refer to must
  // survive a change of value.
  if (!brings_comments) {
    old.set_head_comment(head);
    old.set_line_comment(line);
    old.set_foot_comment(foot);
  }
  if (!brings_anchor) old.set_anchor(anchor);
}

}  // namespace internal

// ---------------------------------------------------------------------------
// Lookup filters

FieldMatcher MatchField(std::string_view name, std::string_view value) {
  return FieldMatcher{.Name = std::string(name),
                      .Value = NewScalarRNode(value)};
}

errors::Result<RNodePtr> FieldMatcher::Filter(const RNodePtr& rn) const {
  RNodePtr value = Value;
  if (!StringValue.empty() && !value) value = NewScalarRNode(StringValue);
  NodeRef value_node = value ? value->YNode() : nullptr;

  bool creating = Create && !Name.empty();
  if (IsMissingOrNull(rn) && !(creating && IsNull(rn))) return {};

  if (Name.empty()) {
    if (errors::Error err = ErrorIfInvalid(rn, ScalarNode))
      return {nullptr, err};
    NodeRef node = rn->YNode();
    if (!StringRegexValue.empty()) {
      platform::Regex pattern(StringRegexValue);
      if (!pattern.ok()) return {nullptr, errors::New(pattern.error())};
      if (pattern.Search(node->value())) return {rn, errors::Error()};
      return {};
    }
    if (value_node && node->value() == value_node->value()) {
      return {rn, errors::Error()};
    }
    return {};
  }

  if (errors::Error err = ErrorIfInvalid(rn, MappingNode))
    return {nullptr, err};
  const NodeList& content = rn->Content();
  for (size_t i = 0; i + 1 < content.size(); i += 2) {
    if (KeyText(*content[i]) != Name) continue;
    if (value_node && content[i + 1]->value() != value_node->value()) continue;
    RNodePtr found = NewRNode(content[i + 1]);
    found->SetParentKey(content[i]);
    return {std::move(found), errors::Error()};
  }
  if (!Create) return {};
  return yaml::Pipe(rn, FieldSetter{.Name = Name, .Value = Create});
}

errors::Result<RNodePtr> ElementMatcher::Filter(const RNodePtr& rn) const {
  if (errors::Error err = ErrorIfInvalid(rn, SequenceNode)) {
    return {nullptr, err};
  }
  if (rn) {
    // Copied: a filter below may edit the tree.
    const NodeList elements = rn->Content();
    if (!FieldName.empty()) {
      const FieldMatcher match = MatchField(FieldName, FieldValue);
      for (const NodeRef& element : elements) {
        RNodePtr candidate = NewRNode(element);
        auto [field, err] = candidate->Pipe(match);
        if (IsFoundOrError(field, err)) return {std::move(candidate), err};
      }
    } else {
      for (const NodeRef& element : elements) {
        if (element->value() == FieldValue) return {NewRNode(element), {}};
      }
    }
  }
  if (!Create || !Create->YNode()) return {};
  return yaml::Pipe(rn, ElementAppender{.Elements = {Create->YNode()}});
}

bool IsListIndex(std::string_view part) {
  return part.starts_with('[') && part.ends_with(']');
}

errors::Result<IndexNameValue> SplitIndexNameValue(std::string_view part) {
  if (part.ends_with(']')) part.remove_suffix(1);
  if (part.starts_with('[')) part.remove_prefix(1);
  size_t eq = part.find('=');
  if (eq == std::string_view::npos) {
    return {{},
            errors::New("list path element must contain fieldName=fieldValue "
                        "for element to match")};
  }
  return {{.Name = std::string(part.substr(0, eq)),
           .Value = std::string(part.substr(eq + 1))},
          errors::Error()};
}

namespace {

// Views into the path, which outlives the walk.
std::vector<std::string_view> cleanPath(const std::vector<std::string>& path) {
  std::vector<std::string_view> parts;
  parts.reserve(path.size());
  for (const std::string& part : path) {
    std::string_view trimmed = internal::TrimSpace(part);
    if (!trimmed.empty()) parts.push_back(trimmed);
  }
  return parts;
}

// The walk of one PathGetter run.
class PathWalk {
 public:
  explicit PathWalk(const PathGetter& getter) : getter_(getter) {}

  yamlengine::Kind getKind(std::string_view next_part) const {
    if (IsListIndex(next_part)) return SequenceNode;
    if (!next_part.empty()) return MappingNode;
    return getter_.Create;
  }

  // What a FieldMatcher{.Name = key} run through a pipe on current gives;
  // when it finds nothing and the getter creates, what it gives with a
  // Create of an empty node of `kind`. The records and pipes are spelled
  // out: a step runs for every part of every path walked.
  errors::Result<RNodePtr> doField(const RNodePtr& current,
                                   std::string_view key,
                                   yamlengine::Kind kind) const {
    if (!current) return {};
    // A pipe starts at a document's root, on a handle of its own.
    const NodeRef& held = current->Document();
    RNodePtr handle = held && held->kind() == yamlengine::kDocumentNode
                          ? NewRNode(current->YNode())
                          : current;
    NodeRef node = handle->YNode();
    if (!node) return {};
    bool null = node->IsNull();
    bool creating = getter_.Create != yamlengine::kNoKind;
    if (!null) {
      if (errors::Error err = ErrorIfInvalid(handle, MappingNode)) {
        return {nullptr, errors::Wrap(err)};
      }
    }
    // The matcher passes a null node over, unless it may create there:
    // then it looks at what the node holds, as at any mapping.
    if (!null || creating) {
      const NodeList& content = node->content();
      for (size_t i = 0; i + 1 < content.size(); i += 2) {
        if (KeyText(*content[i]) != key) continue;
        RNodePtr found = NewRNode(content[i + 1]);
        found->SetParentKey(content[i]);
        return {std::move(found), errors::Error()};
      }
    }
    if (!creating) return {};
    // Most lookups find their part; only make the node to create when one
    // is missing (a null part is "missing" here too, and becomes a mapping).
    NodeRef created = Node::New(kind);
    created->set_style(getter_.Style);
    internal::MakeCollectionOfNull(handle, MappingNode);
    node->content().push_back(Node::NewScalar(key));
    node->content().push_back(created);
    return {NewRNode(std::move(created)), errors::Error()};
  }

  errors::Result<RNodePtr> doElem(const RNodePtr& current,
                                  std::string_view part) const {
    auto [name_value, err] = SplitIndexNameValue(part);
    if (err) return {nullptr, errors::Wrap(err)};
    ElementMatcher match{.FieldName = name_value.Name,
                         .FieldValue = name_value.Value};
    if (getter_.Create != yamlengine::kNoKind) {
      NodeRef value = Node::NewScalar(name_value.Value, {}, getter_.Style);
      if (name_value.Name.empty()) {
        match.Create = NewRNode(std::move(value));
      } else {
        NodeRef element = Node::New(yamlengine::kMappingNode);
        element->set_style(getter_.Style);
        element->content().push_back(Node::NewScalar(name_value.Name));
        element->content().push_back(std::move(value));
        match.Create = NewRNode(std::move(element));
      }
    }
    return yaml::Pipe(current, match);
  }

 private:
  const PathGetter& getter_;
};

}  // namespace

errors::Result<RNodePtr> PathGetter::Filter(const RNodePtr& rn) const {
  std::vector<std::string> field_path;
  if (rn) field_path = rn->FieldPath();
  const std::vector<std::string_view> parts = cleanPath(Path);
  const PathWalk walk(*this);
  RNodePtr current = rn;
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string_view next;
    if (i + 1 < parts.size()) next = parts[i + 1];
    errors::Result<RNodePtr> step;
    if (IsListIndex(parts[i])) {
      step = walk.doElem(current, parts[i]);
    } else {
      field_path.emplace_back(parts[i]);
      step = walk.doField(current, parts[i], walk.getKind(next));
    }
    if (IsMissingOrError(step.value, step.err)) return {nullptr, step.err};
    current = std::move(step.value);
    current->AppendToFieldPath(field_path);
  }
  return {std::move(current), errors::Error()};
}

// ---------------------------------------------------------------------------
// Mutation filters

namespace {

// What a pipe of FieldMatcher{.Name = name} on rn gives, without the record
// and the pipe: every setting of a field looks for it first.
errors::Result<RNodePtr> MatchEntry(const RNodePtr& rn, std::string_view name) {
  if (!rn) return {};
  NodeRef node = rn->YNode();
  if (!node || node->IsNull()) return {};
  const NodeList& content = node->content();
  if (node->kind() != MappingNode || content.size() % 2 != 0) {
    // Worded on the handle the pipe would have started from.
    const NodeRef& held = rn->Document();
    RNodePtr start =
        held->kind() == yamlengine::kDocumentNode ? NewRNode(node) : rn;
    return {nullptr, errors::Wrap(ErrorIfInvalid(start, MappingNode))};
  }
  for (size_t i = 0; i + 1 < content.size(); i += 2) {
    if (KeyText(*content[i]) != name) continue;
    RNodePtr found = NewRNode(content[i + 1]);
    found->SetParentKey(content[i]);
    return {std::move(found), errors::Error()};
  }
  return {};
}

}  // namespace

errors::Result<RNodePtr> FieldSetter::Filter(const RNodePtr& rn) const {
  RNodePtr value = Value;
  if (!StringValue.empty() && !value) value = NewScalarRNode(StringValue);
  NodeRef value_node = value ? value->YNode() : nullptr;

  if (Name.empty()) {
    if (errors::Error err = ErrorIfInvalid(rn, ScalarNode)) return {rn, err};
    if (!rn || !value_node) return {rn, errors::Error()};
    NodeRef node = rn->YNode();
    if (!(OverrideStyle && value_node->style() != 0)) {
      value_node->set_style(node ? node->style() : 0);
    }
    internal::ReplaceContent(rn, value_node);
    return {rn, errors::Error()};
  }

  if (!value_node || value_node->IsNull()) {
    return yaml::Pipe(rn, FieldClearer{.Name = Name});
  }
  auto [found, err] = MatchEntry(rn, Name);
  if (err) return {nullptr, err};
  if (found) {
    NodeRef existing = found->YNode();
    if (!(OverrideStyle && existing->style() != 0)) {
      value_node->set_style(existing->style());
    }
    internal::ReplaceContent(found, value_node);
    return {std::move(found), errors::Error()};
  }
  NodeRef node = rn ? rn->YNode() : nullptr;
  if (!node) return {};
  internal::MakeCollectionOfNull(rn, MappingNode);
  node->content().push_back(Node::NewScalar(Name));
  node->content().push_back(value_node);
  return {value, errors::Error()};
}

errors::Result<RNodePtr> FieldClearer::Filter(const RNodePtr& rn) const {
  if (errors::Error err = ErrorIfInvalid(rn, MappingNode))
    return {nullptr, err};
  NodeRef node = rn ? rn->YNode() : nullptr;
  if (!node) return {};
  NodeList& content = node->content();
  for (size_t i = 0; i + 1 < content.size(); i += 2) {
    if (KeyText(*content[i]) != Name) continue;
    if (IfEmpty && !content[i + 1]->content().empty()) continue;
    NodeRef removed = content[i + 1];
    content.erase(content.begin() + static_cast<std::ptrdiff_t>(i),
                  content.begin() + static_cast<std::ptrdiff_t>(i + 2));
    return {NewRNode(std::move(removed)), errors::Error()};
  }
  return {};
}

errors::Result<RNodePtr> ElementAppender::Filter(const RNodePtr& rn) const {
  if (errors::Error err = ErrorIfInvalid(rn, SequenceNode)) {
    return {nullptr, err};
  }
  NodeRef node = rn ? rn->YNode() : nullptr;
  if (!node) return {};
  if (!Elements.empty()) internal::MakeCollectionOfNull(rn, SequenceNode);
  for (const NodeRef& element : Elements) {
    if (element) node->content().push_back(element);
  }
  if (Elements.size() == 1 && Elements.front()) {
    return {NewRNode(Elements.front()), errors::Error()};
  }
  return {};
}

errors::Result<RNodePtr> TeePiper::Filter(const RNodePtr& rn) const {
  return {rn, yaml::Pipe(rn, Filters).err};
}

}  // namespace appfn::yaml

// Field codecs and the read context for filters as YAML.
#include "appfn/yaml/filter_codec.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "appfn/platform/platform.h"
#include "appfn/yaml/internal.h"

namespace appfn::yaml::internal {

using yamlengine::Node;
using yamlengine::NodeList;
using yamlengine::NodeRef;

namespace {

// Codecs that use this test it before the node's kind, so a null is skipped rather than reported
// as a type error.
bool IsNullNode(const NodeRef& node) {
  return EffectiveTag(*node) == yamlengine::kNullTag;
}

}  // namespace

// ---------------------------------------------------------------------------
// Read context

NodeRef DecodeContext::Resolve(const NodeRef& node) {
  // A null reference or an ordinary node passes straight through, so callers can resolve a node
  // without checking its kind first.
  if (!node || node->kind() != yamlengine::kAliasNode) return node;
  NodeRef target = aliases_.Target(*node);
  // The alias budget belongs to the whole read, not to one field, so it is tested after each alias
  // followed.
  if (aliases_.spent()) Fail(yamlengine::AliasFollower::ExcessiveAliasing());
  return target;
}

void DecodeContext::TypeError(const Node& node, std::string_view type_name) {
  problems_.TypeError(node, type_name);
}

void DecodeContext::RepeatedKey(const Node& key, const Node& first) {
  problems_.RepeatedKey(key, first);
}

void DecodeContext::Fail(errors::Error err) {
  // The first failure is kept, so an error that follows from it while the calls unwind cannot
  // replace the cause.
  if (!failure_) failure_ = std::move(err);
}

errors::Error DecodeContext::Outcome() const {
  // A hard failure takes precedence: the collected problems are then not reported.
  if (failure_) return failure_;
  return problems_.Error();
}

bool DecodeContext::Enter() {
  // The count starts at 0, so the 200th nested Enter passes and the 201st fails. The count is
  // raised in both cases.
  if (++depth_ > kMaxFilterDepth) {
    Fail(errors::New(platform::Format("filters nested deeper than %d levels",
                                      kMaxFilterDepth)));
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Node helpers

NodeRef TextNode(std::string_view text) {
  return Node::NewScalar(text, yamlengine::kStrTag);
}

NodeRef NewMapping() { return Node::New(yamlengine::kMappingNode); }
NodeRef NewSequence() { return Node::New(yamlengine::kSequenceNode); }

// Key and value become neighbours in one flat child list: key, value, key, value. The mapping
// readers rely on this when they step by two.
void AddPair(const NodeRef& mapping, std::string_view key, NodeRef value) {
  mapping->content().push_back(Node::NewScalar(key));
  mapping->content().push_back(std::move(value));
}

// Works in 128 bits so that the range check comes before any narrowing: with a uint32 maximum of
// 4294967295, the text 4294967296 is refused instead of wrapping to 0. The output is written only
// on success.
bool ReadInteger(const Node& node, __int128 min, __int128 max, __int128* out) {
  if (node.kind() != yamlengine::kScalarNode ||
      EffectiveTag(node) != yamlengine::kIntTag) {
    return false;
  }
  __int128 n = 0;
  if (!yamlengine::ParseCoreInt(node.value(), &n) || n < min || n > max) {
    return false;
  }
  *out = n;
  return true;
}

// ---------------------------------------------------------------------------
// Codecs

void ValueCodec<std::string>::Read(DecodeContext& ctx, const NodeRef& node,
                                   std::string* out) {
  if (IsNullNode(node)) return;
  // The kind is checked but not the tag, so an unquoted 8080 or true is taken as its literal text.
  if (node->kind() != yamlengine::kScalarNode) {
    ctx.TypeError(*node, "string");
    return;
  }
  out->assign(node->value());
}

errors::Result<NodeRef> ValueCodec<bool>::Write(bool v, int) {
  return {Node::NewScalar(v ? "true" : "false", yamlengine::kBoolTag), {}};
}

void ValueCodec<bool>::Read(DecodeContext& ctx, const NodeRef& node,
                            bool* out) {
  if (IsNullNode(node)) return;
  // The tag must be bool, so a quoted "true" is a type error. Below, setting bit 0x20 turns an
  // ASCII capital into lower case: T (0x54) becomes t (0x74), while F becomes f and gives false.
  if (node->kind() != yamlengine::kScalarNode ||
      EffectiveTag(*node) != yamlengine::kBoolTag) {
    ctx.TypeError(*node, "bool");
    return;
  }
  // The core schema spells true as true, True or TRUE.
  *out = (node->value().front() | 0x20) == 't';
}

errors::Result<NodeRef> ValueCodec<std::vector<std::string>>::Write(
    const std::vector<std::string>& v, int) {
  NodeRef sequence = NewSequence();
  for (const std::string& text : v)
    sequence->content().push_back(TextNode(text));
  return {std::move(sequence), {}};
}

void ValueCodec<std::vector<std::string>>::Read(DecodeContext& ctx,
                                                const NodeRef& node,
                                                std::vector<std::string>* out) {
  if (IsNullNode(node)) return;
  if (node->kind() != yamlengine::kSequenceNode) {
    ctx.TypeError(*node, "[]string");
    return;
  }
  // Gathered apart from the output, so that returning early on an unresolved element keeps the
  // caller's list as it was.
  std::vector<std::string> texts;
  for (const NodeRef& child : node->content()) {
    NodeRef element = ctx.Resolve(child);
    if (!element) return;
    // The slot is added before reading, so a null element keeps its place as an empty text: [a, ~,
    // b] gives "a", "", "b". An element of the wrong kind also leaves an empty slot, and the loop
    // goes on to find further problems.
    texts.emplace_back();
    ValueCodec<std::string>::Read(ctx, element, &texts.back());
  }
  *out = std::move(texts);
}

errors::Result<NodeRef> ValueCodec<std::map<std::string, std::string>>::Write(
    const std::map<std::string, std::string>& v, int) {
  NodeRef mapping = NewMapping();
  // std::map iterates in key order, so equal maps are written alike whatever order their entries
  // were added in.
  for (const auto& [key, value] : v) {
    mapping->content().push_back(TextNode(key));
    mapping->content().push_back(TextNode(value));
  }
  return {std::move(mapping), {}};
}

void ValueCodec<std::map<std::string, std::string>>::Read(
    DecodeContext& ctx, const NodeRef& node,
    std::map<std::string, std::string>* out) {
  if (IsNullNode(node)) return;
  if (node->kind() != yamlengine::kMappingNode) {
    ctx.TypeError(*node, "map[string]string");
    return;
  }
  const NodeList& content = node->content();
  for (size_t i = 0; i + 1 < content.size(); i += 2) {
    NodeRef key = ctx.Resolve(content[i]);
    NodeRef value = ctx.Resolve(content[i + 1]);
    if (!key || !value) return;
    std::string key_text;
    ValueCodec<std::string>::Read(ctx, key, &key_text);
    // Indexing creates the entry before the value is read, so a key with a null value is present
    // with an empty text. Entries go directly into the output and join what it already holds,
    // whereas the list codecs replace theirs.
    ValueCodec<std::string>::Read(ctx, value, &(*out)[key_text]);
  }
}

// There is no null check: a YAML null is wrapped like other nodes, while an absent key leaves the
// field untouched.
void ValueCodec<RNodePtr>::Read(DecodeContext&, const NodeRef& node,
                                RNodePtr* out) {
  *out = NewRNode(node);
}

errors::Result<NodeRef> ValueCodec<std::vector<NodeRef>>::Write(
    const std::vector<NodeRef>& v, int) {
  NodeRef sequence = NewSequence();
  for (const NodeRef& element : v) {
    // Null references are left out, so the sequence can be shorter than the list.
    if (!element) continue;
    sequence->content().push_back(NewRNode(element)->YNode());
  }
  return {std::move(sequence), {}};
}

void ValueCodec<std::vector<NodeRef>>::Read(DecodeContext& ctx,
                                            const NodeRef& node,
                                            std::vector<NodeRef>* out) {
  if (IsNullNode(node)) return;
  if (node->kind() != yamlengine::kSequenceNode) {
    ctx.TypeError(*node, "[]yaml.Node");
    return;
  }
  std::vector<NodeRef> elements;
  for (const NodeRef& child : node->content()) {
    // An alias is replaced by the node it stands for, which the list then shares with the tree. A
    // YAML null is still a node here and is kept as an element.
    NodeRef element = ctx.Resolve(child);
    if (!element) return;
    elements.push_back(std::move(element));
  }
  *out = std::move(elements);
}

errors::Result<NodeRef> ValueCodec<std::vector<AnyFilter>>::Write(
    const std::vector<AnyFilter>& v, int depth) {
  NodeRef sequence = NewSequence();
  for (const AnyFilter& filter : v) {
    // Passing depth + 1 makes each level of nesting count towards the limit. The first filter that
    // cannot be written discards the whole sequence.
    auto [mapping, err] = WriteFilter(filter, depth + 1);
    if (err) return {nullptr, err};
    sequence->content().push_back(std::move(mapping));
  }
  return {std::move(sequence), {}};
}

void ValueCodec<std::vector<AnyFilter>>::Read(DecodeContext& ctx,
                                              const NodeRef& node,
                                              std::vector<AnyFilter>* out) {
  if (IsNullNode(node)) return;
  if (node->kind() != yamlengine::kSequenceNode) {
    ctx.TypeError(*node, "[]yaml.Filter");
    return;
  }
  std::vector<AnyFilter> filters;
  for (const NodeRef& child : node->content()) {
    // The child is passed unresolved, unlike the elements of text and node lists. No result
    // without a hard failure means a recorded problem: that filter is left out and the loop
    // continues, so one read can report several.
    std::optional<AnyFilter> filter = ReadFilter(ctx, child);
    if (ctx.failed()) return;
    if (filter) filters.push_back(std::move(*filter));
  }
  *out = std::move(filters);
}

errors::Result<NodeRef> ValueCodec<YFilters>::Write(const YFilters& v,
                                                    int depth) {
  NodeRef sequence = NewSequence();
  for (const YFilter& entry : v) {
    // An entry that holds no filter is an error, not skipped as a null reference in a node list
    // is.
    if (!entry.Held()) {
      return {nullptr,
              errors::New("cannot write filter as YAML: none is held")};
    }
    auto [mapping, err] = WriteFilter(*entry.Held(), depth + 1);
    if (err) return {nullptr, err};
    sequence->content().push_back(std::move(mapping));
  }
  return {std::move(sequence), {}};
}

void ValueCodec<YFilters>::Read(DecodeContext& ctx, const NodeRef& node,
                                YFilters* out) {
  // Reads through the plain filter list codec, then moves each filter into its wrapper. Recorded
  // problems do not stop this; they surface later through Outcome.
  std::vector<AnyFilter> filters;
  ValueCodec<std::vector<AnyFilter>>::Read(ctx, node, &filters);
  if (ctx.failed()) return;
  YFilters entries;
  entries.reserve(filters.size());
  for (AnyFilter& filter : filters) entries.emplace_back(std::move(filter));
  *out = std::move(entries);
}

errors::Result<NodeRef> ValueCodec<NodeMatches>::Write(const NodeMatches& v,
                                                       int) {
  // One table row with its sort key. The pointers refer into v, which does not change during the
  // call, so neither nodes nor lists are copied.
  struct Entry {
    std::string text;
    const NodeRef* node;
    const std::vector<std::string>* texts;
  };
  std::vector<Entry> entries;
  entries.reserve(v.size());
  for (const auto& [node, texts] : v) {
    // Rendered once per node, before sorting, because the comparison has no way to return an
    // error.
    auto [text, err] = String(node, {"Trim"});
    if (err) return {nullptr, err};
    entries.push_back({std::move(text), &node, &texts});
  }
  // The table has no order of its own; sorting makes the text repeatable.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    // Of two nodes that both render as a, with lists [x] and [y], the one with [x] comes first;
    // source position decides only when text and list both agree.
    if (a.text != b.text) return a.text < b.text;
    if (*a.texts != *b.texts) return *a.texts < *b.texts;
    return std::pair((*a.node)->line(), (*a.node)->column()) <
           std::pair((*b.node)->line(), (*b.node)->column());
  });
  NodeRef mapping = NewMapping();
  for (const Entry& entry : entries) {
    // The matched node itself becomes the key, so the new mapping shares it with the tree it came
    // from.
    mapping->content().push_back(*entry.node);
    // The value is taken without an error check because writing a list of texts has no failing
    // path.
    mapping->content().push_back(
        ValueCodec<std::vector<std::string>>::Write(*entry.texts, 0).value);
  }
  return {std::move(mapping), {}};
}

void ValueCodec<NodeMatches>::Read(DecodeContext& ctx, const NodeRef& node,
                                   NodeMatches* out) {
  if (IsNullNode(node)) return;
  if (node->kind() != yamlengine::kMappingNode) {
    ctx.TypeError(*node, "yaml.NodeMatches");
    return;
  }
  NodeMatches matches;
  const NodeList& content = node->content();
  for (size_t i = 0; i + 1 < content.size(); i += 2) {
    NodeRef key = ctx.Resolve(content[i]);
    NodeRef value = ctx.Resolve(content[i + 1]);
    if (!key || !value) return;
    // Indexing adds the key before its list is read, so a null value leaves the node present with
    // an empty list.
    ValueCodec<std::vector<std::string>>::Read(ctx, value, &matches[key]);
  }
  *out = std::move(matches);
}

}  // namespace appfn::yaml::internal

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
using yamlengine::NodeRef;

namespace {

// Every alias followed counts; a filter pipeline needs a handful, and a
// document that reuses anchors exponentially must not take forever.
constexpr int kMaxAliasFollows = 10000;
// A hostile document repeating one key thousands of times must not produce
// a message of thousands of lines.
constexpr size_t kMaxProblems = 100;
// Values longer than this are shortened in messages.
constexpr size_t kMaxShownValue = 10;
constexpr size_t kShortenedValue = 7;

bool IsNullNode(const NodeRef& node) {
  return EffectiveTag(*node) == yamlengine::kNullTag;
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// Digits in base, at most 2^64 in magnitude so the sum cannot overflow.
bool ReadDigits(std::string_view digits, int base, __int128* out) {
  if (digits.empty()) return false;
  constexpr __int128 kLimit = static_cast<__int128>(1) << 64;
  __int128 value = 0;
  for (char c : digits) {
    int d = DigitValue(c);
    if (d >= base) return false;
    value = value * base + d;
    if (value > kLimit) return false;
  }
  *out = value;
  return true;
}

bool ReadSign(std::string_view* text) {
  bool negative = false;
  if (!text->empty() && (text->front() == '+' || text->front() == '-')) {
    negative = text->front() == '-';
    text->remove_prefix(1);
  }
  return negative;
}

// The integer spellings the core schema resolves: an optional sign, then
// decimal, 0x hexadecimal, 0o or a leading 0 octal, 0b binary (the prefixed
// forms also with the sign after the prefix), underscores ignored.
bool ParseInteger(std::string_view written, __int128* out) {
  std::string plain;
  plain.reserve(written.size());
  for (char c : written) {
    if (c != '_') plain.push_back(c);
  }
  std::string_view text = plain;
  bool negative = ReadSign(&text);
  int base = 10;
  if (text.size() >= 2 && text[0] == '0') {
    char prefix = static_cast<char>(text[1] | 0x20);
    if (prefix == 'x' || prefix == 'o' || prefix == 'b') {
      base = prefix == 'x' ? 16 : prefix == 'o' ? 8 : 2;
      text.remove_prefix(2);
      if (base != 16 && !negative) negative = ReadSign(&text);
    } else {
      base = 8;
      text.remove_prefix(1);
    }
  }
  __int128 magnitude = 0;
  if (!ReadDigits(text, base, &magnitude)) return false;
  *out = negative ? -magnitude : magnitude;
  return true;
}

std::string ShownValue(const Node& node) {
  std::string_view tag = EffectiveTag(node);
  if (tag == yamlengine::kSeqTag || tag == yamlengine::kMapTag) return "";
  std::string_view value = node.value();
  if (value.size() > kMaxShownValue) {
    return platform::Format(" `%s...`", value.substr(0, kShortenedValue));
  }
  return platform::Format(" `%s`", value);
}

}  // namespace

// ---------------------------------------------------------------------------
// Read context

NodeRef DecodeContext::Resolve(const NodeRef& node) {
  NodeRef current = node;
  while (current && current->kind() == yamlengine::kAliasNode) {
    if (++alias_follows_ > kMaxAliasFollows) {
      Fail(errors::New("yaml: document contains excessive aliasing"));
      return nullptr;
    }
    current = current->alias();
  }
  return current;
}

void DecodeContext::TypeError(const Node& node, std::string_view type_name) {
  if (problems_.size() >= kMaxProblems) return;
  problems_.push_back(platform::Format("line %d: cannot unmarshal %s%s into %s",
                                       node.line(), EffectiveTag(node),
                                       ShownValue(node), type_name));
}

void DecodeContext::RepeatedKey(const Node& key, const Node& first) {
  if (problems_.size() >= kMaxProblems) return;
  problems_.push_back(
      platform::Format("line %d: mapping key %s already defined at line %d",
                       key.line(), platform::Quote(key.value()), first.line()));
}

void DecodeContext::Fail(errors::Error err) {
  if (!failure_) failure_ = std::move(err);
}

errors::Error DecodeContext::Outcome() const {
  if (failure_) return failure_;
  if (problems_.empty()) return {};
  std::string message = "yaml: unmarshal errors:";
  for (const std::string& line : problems_) message.append("\n  ").append(line);
  return errors::New(std::move(message));
}

bool DecodeContext::Enter() {
  if (++depth_ > kMaxFilterDepth) {
    Fail(errors::New(platform::Format("filters nested deeper than %d levels",
                                      kMaxFilterDepth)));
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Node helpers

std::string_view EffectiveTag(const Node& node) {
  if (!node.tag().empty()) return node.tag();
  switch (node.kind()) {
    case yamlengine::kMappingNode:
      return yamlengine::kMapTag;
    case yamlengine::kSequenceNode:
      return yamlengine::kSeqTag;
    case yamlengine::kScalarNode:
      if (node.style() &
          (yamlengine::kDoubleQuotedStyle | yamlengine::kSingleQuotedStyle |
           yamlengine::kLiteralStyle | yamlengine::kFoldedStyle)) {
        return yamlengine::kStrTag;
      }
      return yamlengine::ResolvePlainTag(node.value());
    default:
      return {};
  }
}

NodeRef TextNode(std::string_view text) {
  return Node::NewScalar(text, yamlengine::kStrTag);
}

NodeRef NewMapping() { return Node::New(yamlengine::kMappingNode); }
NodeRef NewSequence() { return Node::New(yamlengine::kSequenceNode); }

void AddPair(const NodeRef& mapping, std::string_view key, NodeRef value) {
  mapping->content().push_back(Node::NewScalar(key));
  mapping->content().push_back(std::move(value));
}

bool ReadInteger(const Node& node, __int128 min, __int128 max, __int128* out) {
  if (node.kind() != yamlengine::kScalarNode ||
      EffectiveTag(node) != yamlengine::kIntTag) {
    return false;
  }
  __int128 n = 0;
  if (!ParseInteger(node.value(), &n) || n < min || n > max) return false;
  *out = n;
  return true;
}

// ---------------------------------------------------------------------------
// Codecs

void ValueCodec<std::string>::Read(DecodeContext& ctx, const NodeRef& node,
                                   std::string* out) {
  if (IsNullNode(node)) return;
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
  std::vector<std::string> texts;
  for (const NodeRef& child : node->content()) {
    NodeRef element = ctx.Resolve(child);
    if (!element) return;
    texts.emplace_back();
    ValueCodec<std::string>::Read(ctx, element, &texts.back());
  }
  *out = std::move(texts);
}

errors::Result<NodeRef> ValueCodec<std::map<std::string, std::string>>::Write(
    const std::map<std::string, std::string>& v, int) {
  NodeRef mapping = NewMapping();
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
  const std::vector<NodeRef>& content = node->content();
  for (size_t i = 0; i + 1 < content.size(); i += 2) {
    NodeRef key = ctx.Resolve(content[i]);
    NodeRef value = ctx.Resolve(content[i + 1]);
    if (!key || !value) return;
    std::string key_text;
    ValueCodec<std::string>::Read(ctx, key, &key_text);
    ValueCodec<std::string>::Read(ctx, value, &(*out)[key_text]);
  }
}

void ValueCodec<RNodePtr>::Read(DecodeContext&, const NodeRef& node,
                                RNodePtr* out) {
  *out = NewRNode(node);
}

errors::Result<NodeRef> ValueCodec<std::vector<NodeRef>>::Write(
    const std::vector<NodeRef>& v, int) {
  NodeRef sequence = NewSequence();
  for (const NodeRef& element : v) {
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
  struct Entry {
    std::string text;
    const NodeRef* node;
    const std::vector<std::string>* texts;
  };
  std::vector<Entry> entries;
  entries.reserve(v.size());
  for (const auto& [node, texts] : v) {
    auto [text, err] = String(node, {"Trim"});
    if (err) return {nullptr, err};
    entries.push_back({std::move(text), &node, &texts});
  }
  // The table has no order of its own; sorting makes the text repeatable.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.text != b.text) return a.text < b.text;
    if (*a.texts != *b.texts) return *a.texts < *b.texts;
    return std::pair((*a.node)->line(), (*a.node)->column()) <
           std::pair((*b.node)->line(), (*b.node)->column());
  });
  NodeRef mapping = NewMapping();
  for (const Entry& entry : entries) {
    mapping->content().push_back(*entry.node);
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
  const std::vector<NodeRef>& content = node->content();
  for (size_t i = 0; i + 1 < content.size(); i += 2) {
    NodeRef key = ctx.Resolve(content[i]);
    NodeRef value = ctx.Resolve(content[i + 1]);
    if (!key || !value) return;
    ValueCodec<std::vector<std::string>>::Read(ctx, value, &matches[key]);
  }
  *out = std::move(matches);
}

}  // namespace appfn::yaml::internal

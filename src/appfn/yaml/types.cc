// Handles, node tests, node text, parsing, metadata and the kind check.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "appfn/sets/sets.h"
#include "appfn/yaml/internal.h"
#include "appfn/yaml/yaml.h"

namespace appfn::yaml {

using yamlengine::Node;
using yamlengine::NodeList;
using yamlengine::NodeRef;

namespace {

const NodeList& NoChildren() {
  static const NodeList kNone;
  return kNone;
}

std::string JoinPath(const std::vector<std::string>& parts) {
  std::string joined;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += '.';
    joined += parts[i];
  }
  return joined;
}

// Deep trees are cut off in the dump rather than recursed into without end.
constexpr int kMaxDumpDepth = 64;

void DumpNode(const Node& node, int depth, std::string* out) {
  out->append(static_cast<size_t>(2 * depth + 4), ' ');
  if (depth > kMaxDumpDepth) {
    out->append("...\n");
    return;
  }
  std::string_view kind = KindName(node.kind());
  out->append(kind.empty() ? platform::Format("kind %d", uint32_t{node.kind()})
                           : std::string(kind));
  if (!node.tag().empty()) out->append(" tag=").append(node.tag());
  out->append(platform::Format(" style=%d", uint32_t{node.style()}));
  if (!node.anchor().empty()) out->append(" anchor=").append(node.anchor());
  if (node.kind() == yamlengine::kScalarNode ||
      node.kind() == yamlengine::kAliasNode || !node.value().empty()) {
    out->append(" value=").append(platform::Quote(node.value()));
  }
  out->append(platform::Format(" at %d:%d", node.line(), node.column()));
  if (!node.content().empty()) {
    out->append(platform::Format(", %d children", node.content().size()));
  }
  out->push_back('\n');
  for (const NodeRef& child : node.content()) {
    if (child) {
      DumpNode(*child, depth + 1, out);
    } else {
      out->append(static_cast<size_t>(2 * depth + 6), ' ').append("null\n");
    }
  }
}

// A readable picture of a handle for the odd-mapping message.
std::string DumpHandle(const RNode& rn) {
  std::string out = "RNode{\n  fieldPath: [";
  for (size_t i = 0; i < rn.FieldPath().size(); ++i) {
    if (i > 0) out += ' ';
    out += rn.FieldPath()[i];
  }
  out += "]\n  value:\n";
  if (rn.Document()) {
    DumpNode(*rn.Document(), 0, &out);
  } else {
    out += "    null\n";
  }
  out += "}";
  return out;
}

}  // namespace

std::string_view KindName(yamlengine::Kind kind) {
  switch (kind) {
    case yamlengine::kDocumentNode:
      return "DocumentNode";
    case yamlengine::kSequenceNode:
      return "SequenceNode";
    case yamlengine::kMappingNode:
      return "MappingNode";
    case yamlengine::kScalarNode:
      return "ScalarNode";
    case yamlengine::kAliasNode:
      return "AliasNode";
    default:
      return "";
  }
}

const errors::Error& ErrMissingMetadata() {
  static const errors::Error kErr = errors::New("missing Resource metadata");
  return kErr;
}

// ---------------------------------------------------------------------------
// Handles

RNodePtr NewRNode(NodeRef node) {
  return std::make_shared<RNode>(RNode::Private{}, std::move(node));
}

RNodePtr NewScalarRNode(std::string_view value) {
  return NewRNode(Node::NewScalar(value));
}

NodeRef RNode::YNode() const {
  if (!value_) return nullptr;
  if (value_->kind() == yamlengine::kDocumentNode) {
    if (value_->content().empty()) return nullptr;
    return value_->content().front();
  }
  return value_;
}

void RNode::SetYNode(const NodeRef& node) {
  if (!value_ || !node) {
    value_ = node;
    return;
  }
  value_->CopyFrom(*node);
}

const NodeList& RNode::Content() const {
  NodeRef node = YNode();
  // The children live in a node of the tree, which outlives this call.
  return node ? node->content() : NoChildren();
}

void RNode::AppendToFieldPath(std::span<const std::string> parts) {
  field_path_.insert(field_path_.end(), parts.begin(), parts.end());
}

void RNode::AppendToFieldPath(std::initializer_list<std::string_view> parts) {
  for (std::string_view part : parts) field_path_.emplace_back(part);
}

namespace {

// The entry whose key stands at position i of a mapping's children. The
// value remembers its key, so that a null value that becomes a collection
// can move its line comment there.
MapNode EntryAt(const NodeList& content, size_t i) {
  MapNode entry{.Key = NewRNode(content[i]), .Value = NewRNode(content[i + 1])};
  entry.Value->SetParentKey(content[i]);
  return entry;
}

}  // namespace

std::string_view KeyText(const Node& key) {
  if (key.kind() != yamlengine::kAliasNode) return key.value();
  // The anchored node lives in the same tree as the alias, so its text
  // outlives this reference.
  NodeRef target = key.alias();
  if (!target || target->kind() == yamlengine::kAliasNode) return {};
  return target->value();
}

std::optional<MapNode> RNode::Field(std::string_view field) const {
  NodeRef node = YNode();
  if (!node || node->kind() != yamlengine::kMappingNode) return std::nullopt;
  const NodeList& content = node->content();
  for (size_t i = 0; i + 1 < content.size(); i += 2) {
    if (KeyText(*content[i]) == field) return EntryAt(content, i);
  }
  return std::nullopt;
}

RNodePtr RNode::Element(std::string_view key, std::string_view value) {
  NodeRef node = YNode();
  if (!node || node->kind() != yamlengine::kSequenceNode) return nullptr;
  auto [found, err] = Pipe(ElementMatcher{.FieldName = std::string(key),
                                          .FieldValue = std::string(value)});
  if (err) return nullptr;
  return found;
}

namespace {

bool CheckKey(std::string_view key, const NodeList& elems) {
  size_t count = 0;
  for (const NodeRef& elem : elems) {
    if (NewRNode(elem)->Field(key)) ++count;
  }
  return count == elems.size();
}

}  // namespace

std::string RNode::GetAssociativeKey() const {
  for (std::string_view name : AssociativeSequenceKeys) {
    if (CheckKey(name, Content())) return std::string(name);
  }
  return "";
}

// ---------------------------------------------------------------------------
// Pipes

namespace internal {

errors::Result<RNodePtr> RunPipe(const RNodePtr& rn,
                                 std::span<const FilterCall> filters) {
  if (!rn) return {};
  RNodePtr current = rn;
  const NodeRef& held = rn->Document();
  if (held && held->kind() == yamlengine::kDocumentNode) {
    current = NewRNode(rn->YNode());
  }
  for (const FilterCall& filter : filters) {
    errors::Result<RNodePtr> result = filter(current);
    if (result.err) return {std::move(result.value), errors::Wrap(result.err)};
    if (!result.value) return {};
    current = std::move(result.value);
  }
  return {std::move(current), errors::Error()};
}

}  // namespace internal

errors::Result<RNodePtr> Pipe(const RNodePtr& rn,
                              const std::vector<AnyFilter>& filters) {
  std::vector<internal::FilterCall> calls;
  calls.reserve(filters.size());
  for (const AnyFilter& filter : filters) calls.emplace_back(filter);
  return internal::RunPipe(rn, calls);
}

// ---------------------------------------------------------------------------
// Node tests

bool IsNull(const RNodePtr& node) {
  if (!node) return false;
  NodeRef y = node->YNode();
  return y && y->IsNull();
}

bool IsMissingOrNull(const RNodePtr& node) {
  if (!node) return true;
  NodeRef y = node->YNode();
  return !y || y->IsNull();
}

bool IsEmpty(const RNodePtr& node) {
  if (IsMissingOrNull(node)) return true;
  NodeRef y = node->YNode();
  bool collection = y->kind() == yamlengine::kMappingNode ||
                    y->kind() == yamlengine::kSequenceNode;
  return collection && y->content().empty();
}

bool IsFieldEmpty(const std::optional<MapNode>& node) {
  return !node || !node->Value || IsEmpty(node->Value);
}

std::string GetValue(const RNodePtr& node) {
  if (IsEmpty(node)) return "";
  return std::string(node->YNode()->value());
}

// ---------------------------------------------------------------------------
// The kind check

errors::Error ErrorIfInvalid(const RNodePtr& node, yamlengine::Kind kind) {
  if (IsMissingOrNull(node)) return {};
  NodeRef y = node->YNode();
  if (y->kind() != kind) {
    // The text only illustrates the message; a writer failure must not hide
    // the kind error, so whatever was written is used.
    std::string text = node->String().value;
    return errors::Errorf(
        "wrong Node Kind for %s expected: %v was %v: value: {%s}",
        JoinPath(node->FieldPath()), KindName(kind), KindName(y->kind()),
        internal::TrimSpace(text));
  }
  if (kind == yamlengine::kMappingNode && y->content().size() % 2 != 0) {
    return errors::Errorf(
        "yaml MappingNodes must have even length contents: %v",
        DumpHandle(*node));
  }
  return {};
}

// ---------------------------------------------------------------------------
// Kind-checked navigation

errors::Result<std::vector<std::string>> RNode::Fields() {
  if (errors::Error err = ErrorIfInvalid(shared_from_this(), MappingNode)) {
    return {{}, errors::Wrap(err)};
  }
  std::vector<std::string> keys;
  const NodeList& content = Content();
  keys.reserve(content.size() / 2);
  for (size_t i = 0; i < content.size(); i += 2) {
    keys.emplace_back(KeyText(*content[i]));
  }
  return {std::move(keys), errors::Error()};
}

namespace {

// Where each key first occurs among a mapping's children, so that visiting
// every key with its first entry stays linear in large mappings.
class FirstEntries {
 public:
  explicit FirstEntries(const NodeRef& mapping) : mapping_(mapping) {
    const NodeList& content = mapping->content();
    size_ = content.size();
    if (size_ < 2 * kIndexFrom) return;
    first_.reserve(size_ / 2);
    for (size_t i = 0; i + 1 < size_; i += 2) {
      first_.emplace(std::string(KeyText(*content[i])),
                     std::pair<size_t, NodeRef>(i, content[i]));
    }
  }

  // The first entry with this key as rn->Field would find it. A visitor may
  // edit the mapping: the index is trusted only while the mapping has its
  // old size and the very key node it recorded still stands at its place
  // with its text (removing an entry and appending another shifts a later
  // entry with the same key into that place). Only a visitor that renames
  // an earlier key to this one goes unnoticed.
  std::optional<MapNode> Find(const RNode& rn, const std::string& key) const {
    const NodeList& content = mapping_->content();
    if (first_.empty() || content.size() != size_) return rn.Field(key);
    auto it = first_.find(key);
    if (it == first_.end()) return rn.Field(key);
    const auto& [i, key_node] = it->second;
    if (content[i] != key_node || KeyText(*key_node) != key) {
      return rn.Field(key);
    }
    return EntryAt(content, i);
  }

 private:
  static constexpr size_t kIndexFrom = 16;  // entries; smaller ones are scanned
  NodeRef mapping_;
  size_t size_ = 0;
  // Owns its key texts: a visitor may change the key nodes' texts.
  std::unordered_map<std::string, std::pair<size_t, NodeRef>> first_;
};

}  // namespace

errors::Error RNode::VisitFields(
    const std::function<errors::Error(const MapNode&)>& fn) {
  auto [keys, err] = Fields();
  if (err) return errors::Wrap(err);
  if (keys.empty()) return {};
  const FirstEntries entries(YNode());
  for (const std::string& key : keys) {
    std::optional<MapNode> entry = entries.Find(*this, key);
    if (!entry) continue;
    if (errors::Error visit_err = fn(*entry)) return errors::Wrap(visit_err);
  }
  return {};
}

errors::Result<std::vector<RNodePtr>> RNode::Elements() {
  if (errors::Error err = ErrorIfInvalid(shared_from_this(), SequenceNode)) {
    return {{}, errors::Wrap(err)};
  }
  std::vector<RNodePtr> elements;
  elements.reserve(Content().size());
  for (const NodeRef& child : Content()) elements.push_back(NewRNode(child));
  return {std::move(elements), errors::Error()};
}

errors::Result<std::vector<std::string>> RNode::ElementValues(
    std::string_view key) {
  if (errors::Error err = ErrorIfInvalid(shared_from_this(), SequenceNode)) {
    return {{}, errors::Wrap(err)};
  }
  std::vector<std::string> values;
  for (const NodeRef& child : Content()) {
    std::optional<MapNode> entry = NewRNode(child)->Field(key);
    if (IsFieldEmpty(entry)) continue;
    values.emplace_back(entry->Value->YNode()->value());
  }
  return {std::move(values), errors::Error()};
}

errors::Error RNode::VisitElements(
    const std::function<errors::Error(const RNodePtr&)>& fn) {
  auto [elements, err] = Elements();
  if (err) return errors::Wrap(err);
  for (const RNodePtr& element : elements) {
    if (errors::Error visit_err = fn(element)) return errors::Wrap(visit_err);
  }
  return {};
}

// ---------------------------------------------------------------------------
// Node text

namespace {

// Gives a node its style back however the writing ends.
class StyleRestorer {
 public:
  explicit StyleRestorer(Node* node) : node_(node), style_(node->style()) {}
  ~StyleRestorer() { node_->set_style(style_); }
  StyleRestorer(const StyleRestorer&) = delete;
  StyleRestorer& operator=(const StyleRestorer&) = delete;

 private:
  Node* node_;
  yamlengine::Style style_;
};

}  // namespace

errors::Result<std::string> String(
    const NodeRef& node, std::initializer_list<std::string_view> opts) {
  if (!node) return {};
  sets::String options;
  for (std::string_view opt : opts) options.Insert(opt);
  std::optional<StyleRestorer> restore_style;
  if (options.Has("Flow")) {
    restore_style.emplace(node.get());
    node->set_style(yamlengine::kFlowStyle);
  }
  std::string text;
  errors::Error err;
  {
    std::unique_ptr<yamlengine::Writer> writer = NewEncoder(&text);
    err = writer->Write(*node);
    (void)writer->Close();
  }
  if (options.Has("Trim")) text = std::string(internal::TrimSpace(text));
  return {std::move(text), errors::Wrap(err)};
}

errors::Result<std::string> String(const NodeRef& node) {
  return String(node, {});
}

errors::Result<std::string> RNode::String() const {
  return yaml::String(value_);
}

std::string RNode::MustString() const {
  auto [text, err] = String();
  if (err) throw errors::Exception(err);
  return text;
}

// ---------------------------------------------------------------------------
// Parsing

errors::Result<RNodePtr> Parser::Filter(const RNodePtr&) const {
  std::unique_ptr<yamlengine::Reader> reader = NewDecoder(Value);
  auto [document, err] = reader->Next();
  if (!document) document = Node::New(yamlengine::kNoKind);
  return {NewRNode(std::move(document)), err};
}

errors::Result<RNodePtr> Parse(std::string_view value) {
  return Parser{.Value = std::string(value)}.Filter(nullptr);
}

// ---------------------------------------------------------------------------
// Metadata

// ---------------------------------------------------------------------------
// Reading a tree without handles

namespace tree {

const Node* LookThrough(const Node* node) {
  if (node == nullptr || node->kind() != yamlengine::kDocumentNode) return node;
  return node->content().empty() ? nullptr : node->content().front().get();
}

bool IsEmptyNode(const Node* node) {
  node = LookThrough(node);
  if (node == nullptr || node->IsNull()) return true;
  bool collection = node->kind() == yamlengine::kMappingNode ||
                    node->kind() == yamlengine::kSequenceNode;
  return collection && node->content().empty();
}

std::string_view ValueText(const Node* node) {
  if (IsEmptyNode(node)) return {};
  return LookThrough(node)->value();
}

const NodeRef& FieldValue(const Node* node, std::string_view field) {
  static const NodeRef kNone;
  node = LookThrough(node);
  if (node == nullptr || node->kind() != yamlengine::kMappingNode) {
    return kNone;
  }
  const NodeList& content = node->content();
  for (size_t i = 0; i + 1 < content.size(); i += 2) {
    if (KeyText(*content[i]) == field) return content[i + 1];
  }
  return kNone;
}

bool ClearsNothing(const Node* node, std::string_view field) {
  node = LookThrough(node);
  if (node == nullptr) return true;
  const NodeList& content = node->content();
  for (size_t i = 0; i + 1 < content.size(); i += 2) {
    if (content[i]->value() == field && content[i + 1]->content().empty()) {
      return false;
    }
  }
  return true;
}

std::optional<TypeFields> ReadTypeFields(const Node* node) {
  if (IsEmptyNode(node)) return TypeFields{};
  // Both fields in one pass: this runs for every resource of a stream.
  const Node* api_version = nullptr;
  const Node* kind = nullptr;
  node = LookThrough(node);
  if (node->kind() == yamlengine::kMappingNode) {
    const NodeList& content = node->content();
    bool found_api_version = false;
    bool found_kind = false;
    for (size_t i = 0; i + 1 < content.size(); i += 2) {
      std::string_view key = KeyText(*content[i]);
      if (!found_api_version && key == "apiVersion") {
        api_version = content[i + 1].get();
        found_api_version = true;
      } else if (!found_kind && key == "kind") {
        kind = content[i + 1].get();
        found_kind = true;
      } else {
        continue;
      }
      if (found_api_version && found_kind) break;
    }
  }
  bool missing_api_version = IsEmptyNode(api_version);
  bool missing_kind = IsEmptyNode(kind);
  if (missing_api_version && missing_kind) return std::nullopt;
  // ValueText, with the emptiness already known.
  return TypeFields{
      .APIVersion = missing_api_version ? std::string_view()
                                        : LookThrough(api_version)->value(),
      .Kind = missing_kind ? std::string_view() : LookThrough(kind)->value()};
}

}  // namespace tree

namespace {

// GetMeta runs on every resource of a stream, several times; it reads the
// tree directly instead of through handles.
using tree::FieldValue;
using tree::IsEmptyNode;
using tree::LookThrough;

std::string ValueText(const Node* node) {
  return std::string(tree::ValueText(node));
}

// Whether some key text stands twice among a small mapping's entries.
bool HasRepeatedKey(const NodeList& content) {
  for (size_t i = 2; i + 1 < content.size(); i += 2) {
    for (size_t j = 0; j < i; j += 2) {
      if (KeyText(*content[i]) == KeyText(*content[j])) return true;
    }
  }
  return false;
}

// A key's text as GetValue reads it, through an alias (see KeyText).
std::string KeyValueText(const Node* key) {
  if (key == nullptr || key->kind() != yamlengine::kAliasNode) {
    return ValueText(key);
  }
  NodeRef target = key->alias();
  return ValueText(target.get());
}

// Reads a labels or annotations mapping; a value of another kind leaves the
// map as it is. Each key is read with its first entry, as VisitFields
// visits it.
void ReadStringMap(const NodeRef& value,
                   std::map<std::string, std::string>* out) {
  const Node* mapping = LookThrough(value.get());
  if (mapping == nullptr || mapping->kind() != yamlengine::kMappingNode) return;
  const NodeList& content = mapping->content();
  if (content.size() % 2 != 0) return;
  constexpr size_t kScannedEntries = 16;
  if (content.size() > 2 * kScannedEntries || HasRepeatedKey(content)) {
    // Rare: let VisitFields pair each key with its first entry.
    (void)NewRNode(value)->VisitFields([out](const MapNode& field) {
      (*out)[KeyValueText(field.Key->YNode().get())] = GetValue(field.Value);
      return errors::Error();
    });
    return;
  }
  for (size_t i = 0; i < content.size(); i += 2) {
    (*out)[KeyValueText(content[i].get())] = ValueText(content[i + 1].get());
  }
}

}  // namespace

errors::Result<ResourceMeta> RNode::GetMeta() const {
  const Node* self = value_.get();
  if (IsEmptyNode(self)) return {};
  ResourceMeta meta;
  const Node* api_version = FieldValue(self, "apiVersion").get();
  bool missing_api_version = IsEmptyNode(api_version);
  if (!missing_api_version) meta.APIVersion = ValueText(api_version);
  const Node* kind = FieldValue(self, "kind").get();
  bool missing_kind = IsEmptyNode(kind);
  if (!missing_kind) meta.Kind = ValueText(kind);

  const Node* md = FieldValue(self, "metadata").get();
  if (IsEmptyNode(md)) {
    if (missing_api_version && missing_kind) {
      return {ResourceMeta(), ErrMissingMetadata()};
    }
    return {std::move(meta), errors::Error()};
  }
  bool any = !missing_api_version || !missing_kind;
  if (const Node* name = FieldValue(md, "name").get(); !IsEmptyNode(name)) {
    meta.Name = ValueText(name);
    any = true;
  }
  if (const Node* ns = FieldValue(md, "namespace").get(); !IsEmptyNode(ns)) {
    meta.Namespace = ValueText(ns);
    any = true;
  }
  if (const NodeRef& labels = FieldValue(md, "labels");
      !IsEmptyNode(labels.get())) {
    ReadStringMap(labels, &meta.Labels);
    any = true;
  }
  if (const NodeRef& annotations = FieldValue(md, "annotations");
      !IsEmptyNode(annotations.get())) {
    ReadStringMap(annotations, &meta.Annotations);
    any = true;
  }
  if (!any) return {ResourceMeta(), ErrMissingMetadata()};
  return {std::move(meta), errors::Error()};
}

}  // namespace appfn::yaml

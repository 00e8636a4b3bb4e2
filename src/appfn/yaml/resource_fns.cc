// Filters that read and set one annotation or label of a resource.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "appfn/yaml/internal.h"
#include "appfn/yaml/yaml.h"

namespace appfn::yaml {

namespace {

// Tagged as a string so that a text such as "true" or "42" stays a string
// whatever the writer does with its quotes.
RNodePtr NewStringValue(const std::string& text) {
  return NewRNode(yamlengine::Node::NewScalar(text, yamlengine::kStrTag,
                                              yamlengine::kSingleQuotedStyle));
}

bool IsWellFormedMapping(const yamlengine::Node& node) {
  return node.kind() == MappingNode && !node.IsNull() &&
         node.content().size() % 2 == 0;
}

errors::Result<RNodePtr> SetMetadataField(const RNodePtr& rn, const char* field,
                                          const std::string& key,
                                          const std::string& value) {
  // Most resources take the direct walk; a shape it leaves alone is one the
  // path walk answers with an error (or a null resource to make a mapping
  // of), which only the walk can word.
  if (rn) {
    if (std::optional<tree::SetEntry> set =
            tree::SetMetadataEntry(rn->Document().get(), field, key, value)) {
      RNodePtr found = NewRNode(std::move(set->Value));
      if (set->Existed) found->SetParentKey(std::move(set->Key));
      return {std::move(found), errors::Error()};
    }
  }
  return yaml::Pipe(
      rn, PathGetter{.Path = {"metadata", field}, .Create = MappingNode},
      FieldSetter{.Name = key, .Value = NewStringValue(value)});
}

}  // namespace

namespace tree {

namespace {

// Makes the nodes of SetMetadataEntry, in a storage when given one.
class NodeMaker {
 public:
  explicit NodeMaker(const yamlengine::StorageRef& storage)
      : storage_(storage) {}

  yamlengine::NodeRef Scalar(std::string_view text, std::string_view tag = {},
                             yamlengine::Style style = 0) const {
    if (!storage_) return yamlengine::Node::NewScalar(text, tag, style);
    yamlengine::NodeRef node =
        yamlengine::Node::NewIn(storage_, yamlengine::kScalarNode);
    node->set_value_view(storage_, InStorage(text));
    // A new node has neither.
    if (!tag.empty()) node->set_tag(tag);
    if (style != 0) node->set_style(style);
    return node;
  }

  // The text as a view into the storage: where it lies already, or kept.
  std::string_view InStorage(std::string_view text) const {
    const auto address = [](const char* at) {
      return reinterpret_cast<std::uintptr_t>(at);
    };
    const std::string_view held = storage_->text();
    if (!text.empty() && address(text.data()) >= address(held.data()) &&
        address(text.data()) + text.size() <=
            address(held.data()) + held.size()) {
      return text;
    }
    return storage_->Keep(text);
  }

  yamlengine::NodeRef Mapping() const {
    if (!storage_) return yamlengine::Node::New(MappingNode);
    return yamlengine::Node::NewIn(storage_, MappingNode);
  }

 private:
  const yamlengine::StorageRef& storage_;
};

// KeyText, with the common key (no alias) read in line.
std::string_view KeyOf(const yamlengine::Node& key) {
  if (key.kind() != yamlengine::kAliasNode) return key.value();
  return KeyText(key);
}

// MakeCollectionOfNull, looked at only when there is a null to turn.
void MakeMappingOfNull(yamlengine::Node& node, yamlengine::Node* key) {
  if (node.IsNull()) internal::MakeCollectionOfNull(node, key, MappingNode);
}

// A node of the path with the key it stands under (null for the resource).
struct PathNode {
  yamlengine::Node* node;
  yamlengine::Node* key;
};

// Whether the path filters go on from this node of the path rather than
// fail: a null node (whatever it holds) or a well-formed mapping.
bool CanHoldPath(const yamlengine::Node& node) {
  if (node.kind() == DocumentNode) return false;
  return node.IsNull() || IsWellFormedMapping(node);
}

// Room for the entry about to be appended: a mapping made here holds one.
void AddEntryRoom(yamlengine::NodeList& content) {
  if (content.empty()) content.reserve(2);
}

// One part of the walk as PathGetter with Create takes it: the first entry
// `name` of the node (searched even when the node is null, as the creating
// FieldMatcher does), or else a new empty mapping appended under `name`,
// the node made a mapping first when null. A found value the filters would
// reject gives a null node, with nothing changed.
PathNode Descend(const PathNode& parent, std::string_view name,
                 const NodeMaker& make) {
  yamlengine::NodeList& content = parent.node->content();
  for (size_t i = 0; i + 1 < content.size(); i += 2) {
    if (KeyOf(*content[i]) != name) continue;
    yamlengine::Node* child = content[i + 1].get();
    if (!CanHoldPath(*child)) return {nullptr, nullptr};
    return {child, content[i].get()};
  }
  MakeMappingOfNull(*parent.node, parent.key);
  yamlengine::NodeRef made = make.Mapping();
  PathNode mapping{made.get(), nullptr};
  AddEntryRoom(content);
  content.push_back(make.Scalar(name));
  mapping.key = content.back().get();
  content.push_back(std::move(made));
  return mapping;
}

}  // namespace

std::optional<SetEntry> SetMetadataEntry(
    yamlengine::Node* node, std::string_view field, std::string_view key,
    std::string_view value, const yamlengine::StorageRef& storage) {
  if (node != nullptr && node->kind() == DocumentNode) {
    if (node->content().empty()) return std::nullopt;
    node = node->content().front().get();
  }
  if (node == nullptr || !IsWellFormedMapping(*node) || key.empty()) {
    return std::nullopt;
  }
  const NodeMaker make(storage);
  // Nothing is changed before the last check that can fail: a part is made
  // only where nothing follows but new parts.
  PathNode metadata = Descend({node, nullptr}, "metadata", make);
  if (metadata.node == nullptr) return std::nullopt;
  PathNode map = Descend(metadata, field, make);
  if (map.node == nullptr) return std::nullopt;
  yamlengine::NodeList& content = map.node->content();
  // FieldSetter looks for the entry only in a node that is not null.
  if (!map.node->IsNull()) {
    for (size_t i = 0; i + 1 < content.size(); i += 2) {
      if (KeyOf(*content[i]) != key) continue;
      const yamlengine::NodeRef& existing = content[i + 1];
      if (existing->kind() == DocumentNode) return std::nullopt;
      internal::ReplaceContent(
          *existing,
          *make.Scalar(value, yamlengine::kStrTag, existing->style()));
      return SetEntry{.Key = content[i], .Value = existing, .Existed = true};
    }
  }
  MakeMappingOfNull(*map.node, map.key);
  AddEntryRoom(content);
  content.push_back(make.Scalar(key));
  content.push_back(
      make.Scalar(value, yamlengine::kStrTag, yamlengine::kSingleQuotedStyle));
  return SetEntry{.Key = content[content.size() - 2], .Value = content.back()};
}

}  // namespace tree

errors::Result<RNodePtr> AnnotationSetter::Filter(const RNodePtr& rn) const {
  return SetMetadataField(rn, "annotations", Key, Value);
}

errors::Result<RNodePtr> LabelSetter::Filter(const RNodePtr& rn) const {
  return SetMetadataField(rn, "labels", Key, Value);
}

errors::Result<RNodePtr> AnnotationGetter::Filter(const RNodePtr& rn) const {
  errors::Result<RNodePtr> found =
      yaml::Pipe(rn, PathGetter{.Path = {"metadata", "annotations", Key}});
  if (!found.value || found.err) return found;
  if (!Value.empty() && found.value->YNode()->value() != Value) return {};
  return found;
}

errors::Result<RNodePtr> AnnotationClearer::Filter(const RNodePtr& rn) const {
  return yaml::Pipe(rn, PathGetter{.Path = {"metadata", "annotations"}},
                    FieldClearer{.Name = Key});
}

}  // namespace appfn::yaml

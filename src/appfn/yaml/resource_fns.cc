// Filters that read and set one annotation or label of a resource.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "appfn/yaml/yaml.h"

namespace appfn::yaml {

namespace {

// Tagged as a string so that a text such as "true" or "42" stays a string
// whatever the writer does with its quotes.
RNodePtr NewStringValue(const std::string& text) {
  return NewRNode(yamlengine::Node::NewScalar(text, yamlengine::kStrTag,
                                              yamlengine::kSingleQuotedStyle));
}

bool IsWellFormedMapping(const yamlengine::NodeRef& node) {
  return node && node->kind() == MappingNode && !node->IsNull() &&
         node->content().size() % 2 == 0;
}

// The value of the first entry named `field` of a well-formed mapping, when
// that value is a well-formed mapping itself; null otherwise.
yamlengine::NodeRef MappingField(const yamlengine::NodeRef& mapping,
                                 std::string_view field) {
  const std::vector<yamlengine::NodeRef>& content = mapping->content();
  for (size_t i = 0; i + 1 < content.size(); i += 2) {
    if (KeyText(*content[i]) != field) continue;
    if (IsWellFormedMapping(content[i + 1])) return content[i + 1];
    return nullptr;
  }
  return nullptr;
}

// `metadata.<field>` of the resource when the path exists as well-formed
// mappings all the way, so that the PathGetter would only find it: nothing
// to create, no error to raise. Null otherwise.
yamlengine::NodeRef ExistingMetadataMap(const RNodePtr& rn,
                                        std::string_view field) {
  yamlengine::NodeRef root = rn ? rn->YNode() : nullptr;
  if (!IsWellFormedMapping(root)) return nullptr;
  yamlengine::NodeRef metadata = MappingField(root, "metadata");
  if (!metadata) return nullptr;
  return MappingField(metadata, field);
}

errors::Result<RNodePtr> SetMetadataField(const RNodePtr& rn, const char* field,
                                          const std::string& key,
                                          const std::string& value) {
  FieldSetter setter{.Name = key, .Value = NewStringValue(value)};
  // Most resources already have the mapping: the setter goes straight to it,
  // sparing the path walk its handles and field paths (which the setter
  // does not read when it finds a well-formed mapping).
  if (yamlengine::NodeRef existing = ExistingMetadataMap(rn, field)) {
    return yaml::Pipe(NewRNode(std::move(existing)), setter);
  }
  return yaml::Pipe(
      rn, PathGetter{.Path = {"metadata", field}, .Create = MappingNode},
      setter);
}

}  // namespace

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

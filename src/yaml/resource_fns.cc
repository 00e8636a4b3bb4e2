// Filters that read and set one annotation or label of a resource.
#include <string>
#include <utility>

#include "yaml/yaml.h"

namespace appfn::yaml {

namespace {

// Tagged as a string so that a text such as "true" or "42" stays a string
// whatever the writer does with its quotes.
RNodePtr NewStringValue(const std::string& text) {
  return NewRNode(yamlengine::Node::NewScalar(text, yamlengine::kStrTag,
                                              yamlengine::kSingleQuotedStyle));
}

errors::Result<RNodePtr> SetMetadataField(const RNodePtr& rn, const char* field,
                                          const std::string& key,
                                          const std::string& value) {
  return yaml::Pipe(
      rn, PathGetter{.Path = {"metadata", field}, .Create = MappingNode},
      FieldSetter{.Name = key, .Value = NewStringValue(value)});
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

// The generated Application resource, built as a node tree. The layout and
// the bytes written for ordinary values are those of the block document
//
//   apiVersion: <group>/v1beta1
//   kind: Application
//   metadata:
//     name: N
//   ...
//
// read back by the YAML reader, so keys and fixed texts carry the tags the
// reader would give them.
#include "image/main/application.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace appfn::image {
namespace {

using yamlengine::Node;
using yamlengine::NodeRef;

NodeRef Text(std::string_view text) {
  return Node::NewScalar(text, yamlengine::kStrTag);
}

// A setting's value: text that always reads back as itself, or, when
// empty, the plain null that an empty template slot gave.
NodeRef Value(std::string_view text) {
  if (text.empty()) return Node::NewScalar("", yamlengine::kNullTag);
  return Text(text);
}

NodeRef Mapping(
    std::initializer_list<std::pair<std::string_view, NodeRef>> entries) {
  NodeRef mapping = Node::New(yamlengine::kMappingNode);
  mapping->set_tag(yamlengine::kMapTag);
  for (const auto& [key, value] : entries) {
    mapping->content().push_back(Text(key));
    mapping->content().push_back(value);
  }
  return mapping;
}

// A value the type's schema requires to be a string: a cluster drops a null
// there (a group or kind is then missing, a selector's label selects
// nothing), so the core group, or an empty name in the selector, is written
// as the empty string. The selector then selects what the function labelled
// with the empty name.
NodeRef RequiredText(std::string_view text) {
  if (text.empty()) {
    return Node::NewScalar("", yamlengine::kStrTag,
                           yamlengine::kDoubleQuotedStyle);
  }
  return Text(text);
}

NodeRef ComponentKinds(const std::vector<schema::GroupKind>& kinds) {
  NodeRef sequence = Node::New(yamlengine::kSequenceNode);
  sequence->set_tag(yamlengine::kSeqTag);
  for (const schema::GroupKind& kind : kinds) {
    sequence->content().push_back(Mapping({{"group", RequiredText(kind.Group)},
                                           {"kind", RequiredText(kind.Kind)}}));
  }
  return sequence;
}

}  // namespace

errors::Result<yaml::RNodePtr> addApplicationCR(
    const API& api, const std::vector<schema::GroupKind>& kinds) {
  const API::SpecFields& spec = api.Spec;
  NodeRef metadata = Mapping({
      {"name", Value(spec.Name)},
      {"namespace", Value(spec.Namespace)},
      {"labels", Mapping({{NameLabelKey, Value(spec.Name)}})},
      {"annotations",
       Mapping({{ManagedByAnnotationKey, Value(spec.ManagedBy)}})},
  });
  // A label selector: keys directly under `selector` would be unknown
  // fields, pruned by a cluster, and the empty selector left selects all.
  NodeRef selector = Mapping(
      {{"matchLabels", Mapping({{NameLabelKey, RequiredText(spec.Name)}})}});
  NodeRef application_spec = Mapping({{"selector", selector}});
  if (!kinds.empty()) {
    application_spec->content().push_back(Text("componentKinds"));
    application_spec->content().push_back(ComponentKinds(kinds));
  }
  NodeRef root = Mapping({
      {"apiVersion", Text(std::string(ApplicationAPIGroup) + "/v1beta1")},
      {"kind", Text("Application")},
      {"metadata", metadata},
      {"spec", application_spec},
  });
  NodeRef document = Node::New(yamlengine::kDocumentNode);
  document->content().push_back(root);
  return {yaml::NewRNode(document), {}};
}

}  // namespace appfn::image

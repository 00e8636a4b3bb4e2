#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "image/main/application.h"

namespace appfn::image {

errors::Result<API> DecodeAPI(std::string_view text) {
  API api;
  yamlengine::RecordSpec record{
      kAPITypeName,
      {yamlengine::RecordField{
          .key = "spec",
          .type_name = kSpecTypeName,
          .fields = {{"managedBy", &api.Spec.ManagedBy},
                     {"name", &api.Spec.Name},
                     {"namespace", &api.Spec.Namespace}}}}};
  errors::Error err = yaml::Unmarshal(text, record);
  if (err) return {API{}, err};
  return {std::move(api), {}};
}

API appCRFilter::parseAPI() const {
  std::string text;
  if (rw != nullptr && rw->FunctionConfig) {
    text = rw->FunctionConfig->MustString();
  }
  errors::Result<API> decoded = DecodeAPI(text);
  // Undecodable settings end the run before anything is written; the entry
  // point reports the exception like any other failure.
  if (decoded.err) throw errors::Exception(decoded.err);
  return std::move(decoded.value);
}

errors::Result<std::vector<schema::GroupKind>> getGroupKinds(
    const resourceio::ResourceNodeSlice& nodes) {
  std::vector<schema::GroupKind> kinds;
  std::set<std::pair<std::string, std::string>> seen;
  for (const yaml::RNodePtr& node : nodes) {
    if (!node) continue;
    // Only the API version and kind are wanted here, while GetMeta also
    // copies every label and annotation into maps: on a large list that was
    // most of its cost.
    std::optional<yaml::tree::TypeFields> fields =
        yaml::tree::ReadTypeFields(node->Document().get());
    schema::GroupVersionKind gvk;
    if (fields) {
      gvk = schema::FromAPIVersionAndKind(fields->APIVersion, fields->Kind);
    } else {
      errors::Result<yaml::ResourceMeta> meta = node->GetMeta();
      if (meta.err) return {{}, meta.err};
      gvk =
          schema::FromAPIVersionAndKind(meta.value.APIVersion, meta.value.Kind);
    }
    if (seen.emplace(gvk.Group, gvk.Kind).second) {
      kinds.push_back({.Group = gvk.Group, .Kind = gvk.Kind});
    }
  }
  return {std::move(kinds), {}};
}

errors::Error addApplicationLabel(std::string_view name,
                                  const resourceio::ResourceNodeSlice& nodes) {
  yaml::LabelSetter label{.Key = std::string(NameLabelKey),
                          .Value = std::string(name)};
  for (const yaml::RNodePtr& node : nodes) {
    if (errors::Error err = yaml::PipeE(node, label)) return err;
  }
  return {};
}

errors::Result<resourceio::ResourceNodeSlice> appCRFilter::Filter(
    resourceio::ResourceNodeSlice nodes) const {
  API api = parseAPI();
  errors::Result<std::vector<schema::GroupKind>> kinds = getGroupKinds(nodes);
  if (kinds.err) return {{}, kinds.err};
  errors::Result<yaml::RNodePtr> application =
      addApplicationCR(api, kinds.value);
  if (application.err) return {{}, application.err};
  if (errors::Error err = addApplicationLabel(api.Spec.Name, nodes)) {
    return {{}, err};
  }
  nodes.push_back(std::move(application.value));
  return {std::move(nodes), {}};
}

}  // namespace appfn::image

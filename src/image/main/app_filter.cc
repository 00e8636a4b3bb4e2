#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "image/main/application.h"

namespace appfn::image {

namespace {

// Whether the settings' root mapping has an entry with this key, as the
// record decoder matches keys: a scalar key of exactly this text.
bool HasEntry(const yamlengine::Node& settings, std::string_view key) {
  const yamlengine::Node* root = &settings;
  if (root->kind() == yamlengine::kDocumentNode) {
    if (root->content().empty()) return false;
    root = root->content().front().get();
  }
  if (root->kind() == yamlengine::kAliasNode) {
    yamlengine::NodeRef target = root->alias();
    if (!target) return false;
    return HasEntry(*target, key);
  }
  if (root->kind() != yamlengine::kMappingNode) return false;
  const yamlengine::NodeList& content = root->content();
  for (size_t i = 0; i + 1 < content.size(); i += 2) {
    if (content[i]->kind() == yamlengine::kScalarNode &&
        content[i]->value() == key) {
      return true;
    }
  }
  return false;
}

}  // namespace

errors::Result<API> DecodeAPI(const yamlengine::Node& settings) {
  API api;
  // Settings given as key=value pairs on a command line arrive as a
  // ConfigMap whose `data` holds them; a `spec` entry always wins.
  std::string_view key =
      HasEntry(settings, "spec") || !HasEntry(settings, "data") ? "spec"
                                                                : "data";
  yamlengine::RecordSpec record{
      kAPITypeName,
      {yamlengine::RecordField{
          .key = key,
          .type_name = kSpecTypeName,
          .fields = {{"managedBy", &api.Spec.ManagedBy},
                     {"name", &api.Spec.Name},
                     {"namespace", &api.Spec.Namespace}}}}};
  errors::Error err = yamlengine::Unmarshal(settings, record);
  if (err) return {API{}, err};
  return {std::move(api), {}};
}

errors::Result<API> DecodeAPI(std::string_view text) {
  std::unique_ptr<yamlengine::Reader> reader = yaml::NewDecoder(text);
  errors::Result<yamlengine::NodeRef> document = reader->Next();
  if (document.err == yamlengine::ErrEOF()) return {API{}, {}};
  if (document.err) return {API{}, document.err};
  return DecodeAPI(*document.value);
}

API appCRFilter::parseAPI() const {
  errors::Result<API> decoded;
  // The settings node itself is decoded, not a text written from it, so
  // that messages name the lines of the input where the settings stand.
  if (rw != nullptr && rw->FunctionConfig && rw->FunctionConfig->Document()) {
    decoded = DecodeAPI(*rw->FunctionConfig->Document());
  }
  // Undecodable settings end the run before anything is written; the entry
  // point reports the exception like any other failure.
  if (decoded.err) throw errors::Exception(decoded.err);
  return std::move(decoded.value);
}

errors::Result<std::vector<schema::GroupKind>> getGroupKinds(
    const resourceio::ResourceNodeSlice& nodes) {
  std::vector<schema::GroupKind> kinds;
  std::set<std::pair<std::string, std::string>> seen;
  // Streams come in runs of one type: a resource of the type just seen
  // adds nothing. The texts are views into trees nothing here changes.
  std::optional<yaml::tree::TypeFields> last;
  for (const yaml::RNodePtr& node : nodes) {
    // A null item of a list is no resource: it names no group or kind.
    const yamlengine::Node* root =
        node ? yaml::tree::LookThrough(node->Document().get()) : nullptr;
    if (root == nullptr || root->IsNull()) continue;
    // Only the API version and kind are wanted here, while GetMeta also
    // copies every label and annotation into maps: on a large list that was
    // most of its cost.
    std::optional<yaml::tree::TypeFields> fields =
        yaml::tree::ReadTypeFields(node->Document().get());
    schema::GroupVersionKind gvk;
    if (fields) {
      if (last && fields->APIVersion == last->APIVersion &&
          fields->Kind == last->Kind) {
        continue;
      }
      last = fields;
      gvk = schema::FromAPIVersionAndKind(fields->APIVersion, fields->Kind);
    } else {
      errors::Result<yaml::ResourceMeta> meta = node->GetMeta();
      if (meta.err)
        return {{}, resourceio::AtLineOf(*node->Document(), meta.err)};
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
  // Every resource gets the same few nodes: made in one storage that holds
  // their texts, they cost a fraction of nodes allocated one by one.
  constexpr std::string_view kLabels = "labels";
  const yamlengine::StorageRef storage = yamlengine::Storage::Make(
      std::string(kLabels).append(NameLabelKey).append(name));
  const std::string_view texts = storage->text();
  const std::string_view field = texts.substr(0, kLabels.size());
  const std::string_view key =
      texts.substr(kLabels.size(), NameLabelKey.size());
  const std::string_view value = texts.substr(field.size() + key.size());
  for (const yaml::RNodePtr& node : nodes) {
    if (!node) continue;
    // A null item stays as written rather than becoming a mapping that
    // holds only a label, which no consumer would take for a resource.
    const yamlengine::Node* root =
        yaml::tree::LookThrough(node->Document().get());
    if (root != nullptr && root->IsNull()) continue;
    if (yaml::tree::SetMetadataEntry(node->Document().get(), field, key, value,
                                     storage)) {
      continue;
    }
    // The setter words what is wrong with the resource.
    if (errors::Error err = yaml::PipeE(node, label)) {
      return resourceio::AtLineOf(*node->Document(), err);
    }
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

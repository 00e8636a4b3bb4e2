// The add-application configuration function.
//
// Run over a function's input, it labels every resource with the
// application's name and appends one generated `Application` resource that
// names the application, selects the resources by that label and lists the
// distinct API group/kind pairs found among them. The settings come from
// the input's `functionConfig` (keys spec.name, spec.namespace,
// spec.managedBy, or, when there is no `spec` entry, data.name,
// data.namespace, data.managedBy; everything else ignored); a plain stream
// of documents has no settings, and every value is then empty.
//
// appCRFilter is the function's one stream filter (a resourceio::Filter).
// Its Filter:
//   1. reads the settings from rw->FunctionConfig (parseAPI), decoding the
//      settings node itself so that messages name lines of the input;
//      settings that cannot be decoded throw errors::Exception carrying the
//      decoder's message ("yaml: unmarshal errors:\n  line 12: ..."), which
//      the entry point prints before it exits with status 1, so nothing is
//      written;
//   2. collects the group/kind pairs of the resources in order of first
//      appearance (getGroupKinds); a resource without any metadata fails
//      the run with "yaml: line N: missing Resource metadata", N the line
//      where that resource starts in the input;
//   3. builds the Application resource (addApplicationCR);
//   4. sets the label NameLabelKey = spec.name on every input resource
//      (addApplicationLabel), creating metadata.labels when missing; a null
//      item of a list is no resource and stays as written (`- ~`), with no
//      label and no group/kind pair; a failure names the resource's line in
//      the same way;
//   5. returns the input resources followed by the generated one.
//
// The generated resource is built as a node tree, never as text, so no
// setting can change its structure: every non-empty value is a scalar
// tagged "!!str" that the writer prints plain where it can and quoted where
// it must, and that always reads back as the same string; an empty setting
// is a plain null, except where the type's schema requires a string: there
// (the selector's label value, a group or kind; the core group is empty) it
// is the empty string "". Keys, in order:
//
//   apiVersion: <ApplicationAPIGroup>/v1beta1
//   kind: Application
//   metadata: {name, namespace, labels: {NameLabelKey: name},
//              annotations: {ManagedByAnnotationKey: managedBy}}
//   spec: {selector: {matchLabels: {NameLabelKey: name}},
//          componentKinds: [{group, kind}, ...]}   (only when there are pairs)
#ifndef APPFN_IMAGE_MAIN_APPLICATION_H_
#define APPFN_IMAGE_MAIN_APPLICATION_H_

#include <string>
#include <string_view>
#include <vector>

#include "appfn/errors/errors.h"
#include "appfn/resourceio/resourceio.h"
#include "appfn/schema/schema.h"
#include "appfn/yaml/yaml.h"

namespace appfn::image {

// Build-time domains of the label, the annotation and the generated type.
inline constexpr std::string_view ApplicationLabelDomain =
    APPFN_APPLICATION_LABEL_DOMAIN;
inline constexpr std::string_view NameLabelKey =
    APPFN_APPLICATION_LABEL_DOMAIN "/name";
inline constexpr std::string_view ManagedByAnnotationKey =
    APPFN_APPLICATION_LABEL_DOMAIN "/managed-by";
inline constexpr std::string_view ApplicationAPIGroup =
    APPFN_APPLICATION_API_GROUP;

// The function's settings, as decoded from functionConfig.
struct API {
  struct SpecFields {
    std::string ManagedBy;  // key managedBy
    std::string Name;       // key name
    std::string Namespace;  // key namespace
  };
  SpecFields Spec;  // key spec
};

// The settings decoder's type names, used in its messages.
inline constexpr std::string_view kAPITypeName = "main.API";
inline constexpr std::string_view kSpecTypeName =
    "struct { ManagedBy string \"yaml:\\\"managedBy\\\"\"; Name string "
    "\"yaml:\\\"name\\\"\"; Namespace string \"yaml:\\\"namespace\\\"\" }";

// The function's stream filter; rw is the reader-writer that read the input
// (not owned).
struct appCRFilter {
  resourceio::ByteReadWriter* rw = nullptr;

  errors::Result<resourceio::ResourceNodeSlice> Filter(
      resourceio::ResourceNodeSlice nodes) const;

  // The settings; an absent FunctionConfig gives all-empty settings.
  // Throws errors::Exception when they cannot be decoded.
  API parseAPI() const;
};

// Decodes the settings: the record under `spec`, or, when the settings
// have no `spec` entry, the same record under `data` (a ConfigMap, as
// command-line runners pass key=value settings). The node is a document or
// the settings' root; the text form reads its first document (the empty
// text gives all-empty settings).
errors::Result<API> DecodeAPI(const yamlengine::Node& settings);
errors::Result<API> DecodeAPI(std::string_view text);

// The distinct (group, kind) pairs of the resources, in order of first
// appearance; the version plays no part, and an apiVersion with two slashes
// gives the empty group. A null item (`- ~` of a list) gives no pair.
// GetMeta's error comes back with the line where the resource starts
// (resourceio::AtLineOf).
errors::Result<std::vector<schema::GroupKind>> getGroupKinds(
    const resourceio::ResourceNodeSlice& nodes);

// The generated resource, as a handle over a document node.
errors::Result<yaml::RNodePtr> addApplicationCR(
    const API& api, const std::vector<schema::GroupKind>& kinds);

// Sets the label NameLabelKey = name on each resource in order, stopping at
// the first failure (earlier resources keep their label), whose error comes
// back with the line where that resource starts. A null item is left null.
errors::Error addApplicationLabel(std::string_view name,
                                  const resourceio::ResourceNodeSlice& nodes);

// The function as a resourceio::ResourceFunction: appCRFilter with the
// settings node given.
errors::Result<resourceio::ResourceNodeSlice> AddApplication(
    const yaml::RNodePtr& function_config, resourceio::ResourceNodeSlice items);

// Runs the function once over `input` and `output`, wired as the process
// entry point wires it: resourceio::RunFunction with AddApplication. Returns
// the error that ended the run, or no error. Settings that cannot be decoded
// end the run before anything is written and come back as the decoder's
// error. Other exceptions are not caught. When `keep` is given it receives,
// just before the output is written, the final list (and the settings node),
// so that the caller decides when the nodes are freed; a process about to
// exit need not free them at all.
errors::Error RunFunction(resourceio::ByteSource& input,
                          resourceio::ByteSink& output,
                          resourceio::ResourceNodeSlice* keep = nullptr);

}  // namespace appfn::image

#endif  // APPFN_IMAGE_MAIN_APPLICATION_H_

// set-annotation: a configuration function that sets one annotation on
// every resource. Its settings name the annotation:
//
//   functionConfig:
//     data:
//       key: example.com/owner
//       value: team-a
//
// Everything else of the resources stays as it was, comments included.
#include <string>
#include <utility>

#include "appfn/resourceio/resourceio.h"

namespace {

using appfn::errors::Error;
using appfn::errors::Result;
using appfn::resourceio::ResourceNodeSlice;

struct Settings {
  std::string key;
  std::string value;
};

Result<Settings> ReadSettings(const appfn::yaml::RNodePtr& function_config) {
  Settings settings;
  appfn::yamlengine::RecordSpec record{
      "Settings",
      {{.key = "data",
        .type_name = "Data",
        .fields = {{.key = "key", .text = &settings.key},
                   {.key = "value", .text = &settings.value}}}}};
  if (Error err =
          appfn::resourceio::DecodeFunctionConfig(function_config, record)) {
    return {{}, err};
  }
  if (settings.key.empty()) {
    return {{}, appfn::errors::New("set-annotation: settings need data.key")};
  }
  return {std::move(settings), {}};
}

Result<ResourceNodeSlice> SetAnnotation(
    const appfn::yaml::RNodePtr& function_config, ResourceNodeSlice items) {
  auto [settings, err] = ReadSettings(function_config);
  if (err) return {{}, err};
  appfn::yaml::AnnotationSetter set{.Key = settings.key,
                                    .Value = settings.value};
  for (const appfn::yaml::RNodePtr& item : items) {
    if (Error err = item->PipeE(set)) return {{}, err};
  }
  return {std::move(items), {}};
}

}  // namespace

int main() { return appfn::resourceio::FunctionMain(SetAnnotation); }

// The examples of docs/filters.md, as one program; CI builds it against the
// installed package and compares its output with filters_example.out.
#include <iostream>
#include <string>

#include "appfn/yaml/yaml.h"

namespace yaml = appfn::yaml;

constexpr const char* kDeployment = R"(apiVersion: apps/v1
kind: Deployment
metadata:
  name: web # the front end
spec:
  template:
    spec:
      containers:
      - name: app
        image: app:1.0 # pinned by the release
      - name: sidecar
        image: proxy:2
)";

int main() {
  // Lookup: a path of field names and list parts.
  yaml::RNodePtr deployment = yaml::Parse(kDeployment).value;
  auto [image, err] = deployment->Pipe(
      yaml::PathGetter{.Path = {"spec", "template", "spec", "containers",
                                "[name=sidecar]", "image"}});
  if (err) return 1;
  std::cout << "sidecar image: " << yaml::GetValue(image) << "\n";

  // Mutation: find a container, then set its image; the comment stays.
  if (yaml::PipeE(
          deployment,
          yaml::PathGetter{
              .Path = {"spec", "template", "spec", "containers", "[name=app]"}},
          yaml::FieldSetter{.Name = "image", .StringValue = "app:1.1"})) {
    return 1;
  }
  if (deployment->PipeE(yaml::LabelSetter{.Key = "tier", .Value = "front"})) {
    return 1;
  }
  std::cout << deployment->MustString();

  // Matching: every image of a container whose name matches a pattern, and
  // a yes-or-no test of a resource.
  yaml::PathMatcher images{.Path = {"spec", "template", "spec", "containers",
                                    "[name=^(app|side)]", "image"}};
  auto [found, match_err] = deployment->Pipe(images);
  if (match_err || !found) return 1;
  for (const auto& node : found->Content()) {
    std::cout << "matched image: " << node->value() << "\n";
  }
  yaml::FilterMatcher named_web{
      .Filters = {yaml::PathGetter{.Path = {"metadata", "name"}},
                  yaml::FieldMatcher{.StringRegexValue = "^web$"}}};
  auto [web, test_err] = deployment->Pipe(named_web);
  std::cout << "named web: " << (web && !test_err ? "yes" : "no") << "\n";
}

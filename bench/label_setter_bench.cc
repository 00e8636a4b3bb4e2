// LabelSetter over many resources: the time per resource must stay flat as
// the number of resources grows (each resource is edited on its own, and no
// step scans more than the mappings on its path).
#include <chrono>
#include <string>
#include <vector>

#include "appfn/yaml/yaml.h"
#include "benchmark/benchmark.h"

namespace {

using appfn::yaml::LabelSetter;
using appfn::yaml::NewRNode;
using appfn::yaml::RNodePtr;
using appfn::yamlengine::Node;
using appfn::yamlengine::NodeRef;

NodeRef Scalar(std::string_view text) {
  return Node::NewScalar(text, appfn::yamlengine::kStrTag);
}

NodeRef Mapping(std::vector<std::pair<std::string, NodeRef>> entries) {
  NodeRef map = Node::New(appfn::yamlengine::kMappingNode);
  map->set_tag(appfn::yamlengine::kMapTag);
  for (auto& [key, value] : entries) {
    map->content().push_back(Scalar(key));
    map->content().push_back(std::move(value));
  }
  return map;
}

// A deployment-like resource; every fourth one has no labels yet and every
// eighth no metadata, so both the creating and the replacing paths run.
RNodePtr MakeResource(int i) {
  std::vector<std::pair<std::string, NodeRef>> metadata = {
      {"name", Scalar("app-" + std::to_string(i))},
      {"namespace", Scalar("prod")}};
  if (i % 4 != 0) {
    metadata.emplace_back(
        "labels", Mapping({{"tier", Scalar("web")}, {"team", Scalar("a")}}));
  }
  std::vector<std::pair<std::string, NodeRef>> root = {
      {"apiVersion", Scalar("apps/v1")}, {"kind", Scalar("Deployment")}};
  if (i % 8 != 0) root.emplace_back("metadata", Mapping(std::move(metadata)));
  root.emplace_back("spec", Mapping({{"replicas", Scalar("3")}}));
  return NewRNode(Mapping(std::move(root)));
}

std::vector<RNodePtr> MakeResources(int count) {
  std::vector<RNodePtr> resources;
  resources.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) resources.push_back(MakeResource(i));
  return resources;
}

void SetLabels(benchmark::State& state, const std::vector<RNodePtr>& resources,
               const std::string& value) {
  for (const RNodePtr& rn : resources) {
    auto result =
        rn->Pipe(LabelSetter{.Key = "app.kubernetes.io/name", .Value = value});
    if (result.err) state.SkipWithError(result.err.Message().c_str());
    benchmark::DoNotOptimize(result);
  }
}

// Fresh resources every iteration: the label is new everywhere, and a
// quarter of the resources also get labels (or metadata) created. Only the
// setting is timed; building and freeing the trees is not.
void BM_LabelSetterNewLabel(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<RNodePtr> resources = MakeResources(count);
    auto start = std::chrono::steady_clock::now();
    SetLabels(state, resources, "web");
    std::chrono::duration<double> elapsed =
        std::chrono::steady_clock::now() - start;
    state.SetIterationTime(elapsed.count());
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.SetComplexityN(count);
}
BENCHMARK(BM_LabelSetterNewLabel)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The same resources every iteration: after the first, every label exists
// and its value is replaced in place.
void BM_LabelSetterReplace(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::vector<RNodePtr> resources = MakeResources(count);
  int round = 0;
  for (auto _ : state) {
    SetLabels(state, resources, round++ % 2 == 0 ? "web" : "api");
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.SetComplexityN(count);
}
BENCHMARK(BM_LabelSetterReplace)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The generic filters that other functions run, the walk creating the
// annotations mapping where it is missing and the setter adding a field:
// their cost per step shows here (the label setter walks the tree
// directly).
void BM_PathGetterAndFieldSetter(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::vector<RNodePtr> resources = MakeResources(count);
  const appfn::yaml::PathGetter getter{
      .Path = {"metadata", "annotations"},
      .Create = appfn::yamlengine::kMappingNode};
  const appfn::yaml::FieldSetter setter{.Name = "team", .StringValue = "a"};
  for (auto _ : state) {
    for (const RNodePtr& rn : resources) {
      auto result = rn->Pipe(getter, setter);
      if (result.err) state.SkipWithError(result.err.Message().c_str());
      benchmark::DoNotOptimize(result);
    }
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.SetComplexityN(count);
}
BENCHMARK(BM_PathGetterAndFieldSetter)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();

// The function end to end, from input bytes to output bytes, on a large
// ResourceList. Input: the file named by APPFN_FUNCTION_BENCH_INPUT, or
// /tmp/rl20.yaml, generated with the shared manifest generator when missing:
//
//   gen-manifests --seed 7 --size-mb 20 --resourcelist --out /tmp/rl20.yaml
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "image/main/application.h"
#include "appfn/resourceio/resourceio.h"

namespace {

using namespace appfn;

std::string InputPath() {
  const char* path = std::getenv("APPFN_FUNCTION_BENCH_INPUT");
  return path ? path : "/tmp/rl20.yaml";
}

const std::string& Input() {
  static const std::string input = [] {
    std::string path = InputPath();
    if (!std::ifstream(path)) {
      std::string command = std::string(APPFN_SHARED_DIR) +
                            "/tools/gen-manifests --seed 7 --size-mb 20 "
                            "--resourcelist --out " +
                            path;
      if (std::system(command.c_str()) != 0) return std::string();
    }
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }();
  return input;
}

// The input, or null after marking the benchmark skipped.
const std::string* InputOrSkip(benchmark::State& state) {
  const std::string& input = Input();
  if (input.empty()) {
    state.SkipWithError("no input; see the file comment");
    return nullptr;
  }
  return &input;
}

void BM_FunctionEndToEnd(benchmark::State& state) {
  const std::string* found = InputOrSkip(state);
  if (found == nullptr) return;
  const std::string& input = *found;
  size_t output_size = 0;
  for (auto _ : state) {
    resourceio::StringSource source(input);
    std::string out;
    resourceio::StringSink sink(&out);
    if (errors::Error err = image::RunFunction(source, sink)) {
      state.SkipWithError(err.Message().c_str());
      return;
    }
    output_size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(input.size()));
  state.counters["output_bytes"] = static_cast<double>(output_size);
}
BENCHMARK(BM_FunctionEndToEnd)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// As the process runs it: the entry point keeps the tree until exit, so
// taking it apart is left out of the timing here.
void BM_FunctionKeepingTheTree(benchmark::State& state) {
  const std::string* found = InputOrSkip(state);
  if (found == nullptr) return;
  const std::string& input = *found;
  for (auto _ : state) {
    resourceio::StringSource source(input);
    std::string out;
    resourceio::StringSink sink(&out);
    resourceio::ResourceNodeSlice kept;
    if (errors::Error err = image::RunFunction(source, sink, &kept)) {
      state.SkipWithError(err.Message().c_str());
      return;
    }
    benchmark::DoNotOptimize(out.data());
    state.PauseTiming();
    kept.clear();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(input.size()));
}
BENCHMARK(BM_FunctionKeepingTheTree)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// The read half alone, to tell reading from writing costs.
void BM_ReadOnly(benchmark::State& state) {
  const std::string* found = InputOrSkip(state);
  if (found == nullptr) return;
  const std::string& input = *found;
  for (auto _ : state) {
    resourceio::StringSource source(input);
    resourceio::ByteReader reader{.Reader = &source,
                                  .OmitReaderAnnotations = true};
    auto read = reader.Read();
    if (read.err) {
      state.SkipWithError(read.err.Message().c_str());
      return;
    }
    benchmark::DoNotOptimize(read.value.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(input.size()));
}
BENCHMARK(BM_ReadOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The write half alone: one tree, written again and again.
void BM_WriteOnly(benchmark::State& state) {
  const std::string* found = InputOrSkip(state);
  if (found == nullptr) return;
  const std::string& input = *found;
  resourceio::StringSource source(input);
  resourceio::ByteReadWriter rw{.Reader = &source,
                                .OmitReaderAnnotations = true,
                                .KeepReaderAnnotations = true};
  auto read = rw.Read();
  if (read.err) {
    state.SkipWithError(read.err.Message().c_str());
    return;
  }
  for (auto _ : state) {
    std::string out;
    resourceio::StringSink sink(&out);
    rw.Writer = &sink;
    if (errors::Error err = rw.Write(read.value)) {
      state.SkipWithError(err.Message().c_str());
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(input.size()));
}
BENCHMARK(BM_WriteOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();

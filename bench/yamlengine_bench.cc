// Throughput of the YAML engine on a realistic manifest stream.
//
// Input: the file named by APPFN_BENCH_INPUT, or else /tmp/appfn-m20.yaml,
// generated with ../shared/tools/gen-manifests --seed 7 --size-mb 20 when
// missing. Figures are bytes of input per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "appfn/yamlengine/yamlengine.h"

namespace {

using appfn::yamlengine::NodeRef;
using appfn::yamlengine::Reader;
using appfn::yamlengine::Storage;
using appfn::yamlengine::Writer;

const std::string& Input() {
  // The static runs this once, on the first call, and later calls share the text. A failed attempt
  // is kept too, as an empty string that makes the benchmarks skip.
  static const std::string input = [] {
    const char* env = std::getenv("APPFN_BENCH_INPUT");
    std::string path = env ? env : "/tmp/appfn-m20.yaml";
    std::ifstream probe(path);
    // Only the default path is generated; a missing file named by the variable leaves the text
    // empty.
    if (!probe && !env) {
      std::string cmd = std::string(APPFN_SHARED_DIR) +
                        "/tools/gen-manifests --seed 7 --size-mb 20 --out " +
                        path + " >/dev/null";
      if (std::system(cmd.c_str()) != 0) return std::string();
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
  }();
  return input;
}

std::vector<NodeRef> ReadAll(const std::string& text) {
  Reader reader(Storage::Make(text), {});
  std::vector<NodeRef> docs;
  for (;;) {
    // The end of the input also arrives as an error, so any error ends the loop and the documents
    // read before it are kept.
    auto [doc, err] = reader.Next();
    if (err) break;
    docs.push_back(doc);
  }
  return docs;
}

void BM_Read(benchmark::State& state) {
  const std::string& input = Input();
  if (input.empty()) return state.SkipWithError("no input");
  // Made before the loop, so its cost is not timed; each iteration starts a new Reader on the same
  // text.
  auto storage = Storage::Make(input);
  for (auto _ : state) {
    Reader reader(storage, storage->text());
    size_t docs = 0;
    for (;;) {
      auto [doc, err] = reader.Next();
      if (err) break;
      ++docs;
    }
    benchmark::DoNotOptimize(docs);
  }
  state.SetBytesProcessed(state.iterations() * input.size());
}
BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond);

void BM_Write(benchmark::State& state) {
  const std::string& input = Input();
  if (input.empty()) return state.SkipWithError("no input");
  // The trees are read once, outside the timing, and each iteration writes them again.
  std::vector<NodeRef> docs = ReadAll(input);
  for (auto _ : state) {
    std::string out;
    // Room for the input plus an eighth, such as 18 MB for 16 MB, keeps regrowth of the buffer out
    // of the figures while the output fits.
    out.reserve(input.size() + input.size() / 8);
    Writer writer(&out);
    for (const NodeRef& doc : docs) writer.Write(*doc);
    writer.Close();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * input.size());
}
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond);

void BM_Roundtrip(benchmark::State& state) {
  const std::string& input = Input();
  if (input.empty()) return state.SkipWithError("no input");
  for (auto _ : state) {
    // Declared inside the loop, so freeing the trees is timed along with reading and writing; the
    // output string also grows without a reserve here.
    std::vector<NodeRef> docs = ReadAll(input);
    std::string out;
    Writer writer(&out);
    for (const NodeRef& doc : docs) writer.Write(*doc);
    writer.Close();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * input.size());
}
BENCHMARK(BM_Roundtrip)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// The YAML reader on arbitrary bytes: every document until the end or the
// first error, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "appfn/yamlengine/yamlengine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace appfn::yamlengine;
  Reader reader(std::string_view(reinterpret_cast<const char*>(data), size));
  for (int docs = 0; docs < 1000; ++docs) {
    auto [doc, err] = reader.Next();
    if (err) break;
  }
  return 0;
}

// The whole function on arbitrary input, checking its contract: success
// with output that reads back as YAML (or no output when there were no
// resources), or failure with a non-empty message. Never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "image/main/application.h"
#include "appfn/resourceio/resourceio.h"
#include "appfn/yamlengine/yamlengine.h"

namespace {

[[noreturn]] void Fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s\n%.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace appfn;
  std::string input(reinterpret_cast<const char*>(data), size);
  resourceio::StringSource source(input);
  std::string output;
  resourceio::StringSink sink(&output);
  errors::Error err;
  try {
    err = image::RunFunction(source, sink);
  } catch (const std::exception& e) {
    Fail("unexpected exception", e.what());
  }
  if (err) {
    if (err.Message().empty()) Fail("failure without a message", input);
    return 0;
  }
  yamlengine::Reader reader(output);
  for (;;) {
    auto [doc, read_err] = reader.Next();
    if (read_err == yamlengine::ErrEOF()) break;
    if (read_err) Fail("output does not read back", read_err.Message());
  }
  return 0;
}

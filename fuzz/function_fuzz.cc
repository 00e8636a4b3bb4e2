// The whole function on arbitrary input, checking its contract: success
// with output that reads back as YAML (or no output when there were no
// resources), or failure with a non-empty message and no output at all.
// Never a crash. The output goes out a document at a time, so that a
// failure after the first byte shows, and must be the bytes of one
// unbroken write.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "image/main/application.h"
#include "appfn/resourceio/byteio_internal.h"
#include "appfn/resourceio/resourceio.h"
#include "appfn/yamlengine/yamlengine.h"

namespace {

[[noreturn]] void Fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s\n%.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

}  // namespace

appfn::errors::Error Run(const std::string& input, size_t batch_bytes,
                         std::string* output) {
  using namespace appfn;
  resourceio::internal::SetBatchBytesForTesting(batch_bytes);
  resourceio::StringSource source(input);
  resourceio::StringSink sink(output);
  errors::Error err;
  try {
    err = image::RunFunction(source, sink);
  } catch (const std::exception& e) {
    Fail("unexpected exception", e.what());
  }
  resourceio::internal::SetBatchBytesForTesting(0);
  return err;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace appfn;
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string output;
  errors::Error err = Run(input, 1, &output);
  if (err) {
    if (err.Message().empty()) Fail("failure without a message", input);
    if (!output.empty()) Fail("failure after output", input);
    return 0;
  }
  std::string whole;
  if (Run(input, 0, &whole) || whole != output) {
    Fail("the bytes depend on the batches", input);
  }
  yamlengine::Reader reader(output);
  for (;;) {
    auto [doc, read_err] = reader.Next();
    if (read_err == yamlengine::ErrEOF()) break;
    if (read_err) Fail("output does not read back", read_err.Message());
  }
  return 0;
}

// first: the first document, read and written again.
// roundtrip: every document of the stream, read and written with one writer.
#include <cstdio>
#include <string>
#include <utility>

#include "modes.h"
#include "appfn/yamlengine/yamlengine.h"

namespace appfn::yamltool {
namespace {

namespace ye = appfn::yamlengine;

void PrintError(const errors::Error& err) {
  std::fprintf(stderr, "%s\n", err.Message().c_str());
}

void PrintOutput(const std::string& out) {
  std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace

int RunFirst(const std::string& input) {
  ye::Reader reader(input);
  auto [doc, err] = reader.Next();
  if (errors::Is(err, ye::ErrEOF())) {
    PrintError(err);
    return 3;
  }
  if (err) {
    PrintError(err);
    return 1;
  }
  std::string out;
  ye::Writer writer(&out);
  errors::Error write_err = writer.Write(*doc);
  writer.Close();
  PrintOutput(out);
  std::fflush(stdout);
  if (write_err) {
    PrintError(write_err);
    return 1;
  }
  return 0;
}

int RunRoundtrip(std::string input) {
  // The reader shares the input's storage instead of taking a copy of it.
  size_t size = input.size();
  ye::StorageRef storage = ye::Storage::Make(std::move(input));
  ye::Reader reader(storage, storage->text());
  std::string out;
  out.reserve(size + size / 8);
  ye::Writer writer(&out);
  errors::Error failure;
  while (true) {
    auto [doc, err] = reader.Next();
    if (errors::Is(err, ye::ErrEOF())) break;
    if (!err) err = writer.Write(*doc);
    if (err) {
      failure = err;
      break;
    }
  }
  writer.Close();
  // What was written before the failure comes out first.
  PrintOutput(out);
  std::fflush(stdout);
  if (failure) {
    PrintError(failure);
    return 1;
  }
  return 0;
}

}  // namespace appfn::yamltool

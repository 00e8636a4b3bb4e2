// Reader, writer, reader again: what we write must read back as the same
// tree, and writing that tree again must give the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tree_compare.h"
#include "appfn/yamlengine/yamlengine.h"

namespace {

using namespace appfn::yamlengine;

// Reads every document; false on a read error.
bool ReadAll(std::string_view text, std::vector<NodeRef>* docs) {
  Reader reader(text);
  for (;;) {
    auto [doc, err] = reader.Next();
    if (err == ErrEOF()) return true;
    if (err) return false;
    docs->push_back(doc);
  }
}

bool WriteAll(const std::vector<NodeRef>& docs, std::string* out) {
  Writer writer(out);
  for (const NodeRef& doc : docs) {
    if (writer.Write(*doc)) return false;
  }
  return !writer.Close();
}

[[noreturn]] void Fail(const char* what, const std::string& a,
                       const std::string& b) {
  std::fprintf(stderr, "%s\n--- first\n%s\n--- second\n%s\n", what, a.c_str(),
               b.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<NodeRef> first;
  if (!ReadAll(input, &first)) return 0;
  std::string written;
  if (!WriteAll(first, &written)) return 0;
  std::vector<NodeRef> second;
  if (!ReadAll(written, &second)) Fail("output does not read back", std::string(input), written);
  std::string difference = appfn::fuzz::CompareTrees(first, second);
  if (!difference.empty()) Fail(difference.c_str(), std::string(input), written);
  std::string rewritten;
  if (!WriteAll(second, &rewritten) || rewritten != written) {
    Fail("writing again changes the bytes", written, rewritten);
  }
  return 0;
}

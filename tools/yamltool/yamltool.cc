// yamltool MODE < input: shows what the YAML engine makes of its input.
// See modes.h for the modes and exit statuses.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "modes.h"

namespace {

// Reads all of standard input in large chunks: a character-wise stream read
// costs more than parsing the text.
bool ReadStandardInput(std::string* out) {
  constexpr size_t kChunk = 1 << 20;
  for (;;) {
    size_t old_size = out->size();
    out->resize(old_size + kChunk);
    ssize_t n = ::read(0, out->data() + old_size, kChunk);
    if (n < 0 && errno == EINTR) {
      out->resize(old_size);
      continue;
    }
    out->resize(old_size + (n > 0 ? n : 0));
    if (n <= 0) return n == 0;
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace appfn::yamltool;
  if (argc != 2) {
    std::fprintf(stderr,
                 "yamltool: usage: yamltool "
                 "events|tree|first|roundtrip|build|unmarshal < input\n");
    return 2;
  }
  std::string input;
  if (!ReadStandardInput(&input)) {
    std::perror("yamltool: reading standard input");
    return 2;
  }
  std::string_view mode = argv[1];
  if (mode == "events") return RunEvents(input);
  if (mode == "tree") return RunTree(input);
  if (mode == "first") return RunFirst(input);
  if (mode == "roundtrip") return RunRoundtrip(std::move(input));
  if (mode == "build") return RunBuild(input);
  if (mode == "unmarshal") return RunUnmarshal(input);
  std::fprintf(stderr, "yamltool: unknown mode %s\n", argv[1]);
  return 2;
}

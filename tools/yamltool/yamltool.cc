// yamltool MODE < input: shows what the YAML engine makes of its input.
// See modes.h for the modes and exit statuses.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "modes.h"

int main(int argc, char** argv) {
  using namespace appfn::yamltool;
  if (argc != 2) {
    std::fprintf(stderr,
                 "yamltool: usage: yamltool "
                 "events|tree|first|roundtrip|build|unmarshal < input\n");
    return 2;
  }
  std::string input((std::istreambuf_iterator<char>(std::cin)),
                    std::istreambuf_iterator<char>());
  std::string_view mode = argv[1];
  if (mode == "events") return RunEvents(input);
  if (mode == "tree") return RunTree(input);
  if (mode == "first") return RunFirst(input);
  if (mode == "roundtrip") return RunRoundtrip(input);
  if (mode == "build") return RunBuild(input);
  if (mode == "unmarshal") return RunUnmarshal(input);
  std::fprintf(stderr, "yamltool: unknown mode %s\n", argv[1]);
  return 2;
}

// Placeholder until this mode lands.
#include <cstdio>

#include "modes.h"

namespace appfn::yamltool {
int RunFirst(const std::string&) { std::fprintf(stderr, "yamltool: mode not built yet\n"); return 2; }
int RunRoundtrip(const std::string&) { std::fprintf(stderr, "yamltool: mode not built yet\n"); return 2; }
}  // namespace appfn::yamltool

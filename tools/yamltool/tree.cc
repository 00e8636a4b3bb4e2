// Placeholder until this mode lands.
#include <cstdio>

#include "modes.h"

namespace appfn::yamltool {
int RunTree(const std::string&) { std::fprintf(stderr, "yamltool: mode not built yet\n"); return 2; }

}  // namespace appfn::yamltool

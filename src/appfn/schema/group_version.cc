/*
 * Counts the slashes in an apiVersion to choose how to split it, then builds a type identity on
 * that split, dropping any parse error.
 */
#include <algorithm>

#include "appfn/schema/schema.h"

namespace appfn::schema {

errors::Result<GroupVersion> ParseGroupVersion(std::string_view gv) {
  if (gv.empty() || gv == "/") return {};
  switch (std::count(gv.begin(), gv.end(), '/')) {
    case 0:
      return {{"", std::string(gv)}, {}};
    case 1: {
      // For "apps/v1" the slash is at 4, giving "apps" and "v1"; the + 1 leaves out the slash
      // itself.
      size_t slash = gv.find('/');
      return {{std::string(gv.substr(0, slash)),
               std::string(gv.substr(slash + 1))},
              {}};
    }
    default:
      return {{}, errors::New(platform::Format(
                      "unexpected GroupVersion string: %v", gv))};
  }
}

GroupVersionKind FromAPIVersionAndKind(std::string_view api_version,
                                       std::string_view kind) {
  auto [gv, err] = ParseGroupVersion(api_version);
  if (err) return {"", "", std::string(kind)};
  return {gv.Group, gv.Version, std::string(kind)};
}

}  // namespace appfn::schema

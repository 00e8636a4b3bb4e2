// The resolver's first look at a plain text, inline for the reader: most
// texts are words that no special word or number starts like, and need no
// call to be known as strings.
//
// Internal to the YAML engine.
#ifndef APPFN_YAMLENGINE_RESOLVE_H_
#define APPFN_YAMLENGINE_RESOLVE_H_

#include <string_view>

#include "appfn/yamlengine/yamlengine.h"

namespace appfn::yamlengine::internal {

// The first bytes of the special words and of numbers: any other first
// byte makes a string.
struct SpecialStartTable {
  bool at[256] = {};
  constexpr SpecialStartTable() {
    for (unsigned char c :
         {'t', 'T', 'f', 'F', 'n', 'N', '~', '.', '+', '-', '<',
          '0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}) {
      at[c] = true;
    }
  }
};
inline constexpr SpecialStartTable kSpecialStart;

// ResolvePlainTag, with its commonest answer given here.
inline std::string_view ResolvePlainTagInline(std::string_view text) {
  if (!text.empty() && !kSpecialStart.at[static_cast<unsigned char>(text[0])]) {
    return kStrTag;
  }
  return ResolvePlainTag(text);
}

}  // namespace appfn::yamlengine::internal

#endif  // APPFN_YAMLENGINE_RESOLVE_H_

// The resolver's first look at a plain text, inline for the reader and the
// writer: most texts are words or short numbers whose tag is known without
// a call.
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

// What the resolver answers for most plain texts, told here without its
// long way: a string when no special word or number starts like the text,
// or when a word starting with n, t or f is not null, true or false by its
// second letter (keys like "name", "namespace" or "targetPort"); an int for
// a decimal of fewer than 19 digits with no leading zero (counts, ports,
// sizes); else kUnknown, for ResolvePlainTag.
enum class QuickTag { kUnknown, kStr, kInt };
inline QuickTag QuickPlainTag(std::string_view text) {
  if (text.empty()) return QuickTag::kUnknown;
  if (!kSpecialStart.at[static_cast<unsigned char>(text[0])]) {
    return QuickTag::kStr;
  }
  const char second = text.size() > 1 ? static_cast<char>(text[1] | 0x20) : 0;
  switch (text[0]) {
    case 'n':
    case 'N':
      return second != 'u' ? QuickTag::kStr : QuickTag::kUnknown;
    case 't':
    case 'T':
      return second != 'r' ? QuickTag::kStr : QuickTag::kUnknown;
    case 'f':
    case 'F':
      return second != 'a' ? QuickTag::kStr : QuickTag::kUnknown;
    default:
      break;
  }
  if (text.size() > 18 || text[0] < '1' || text[0] > '9') {
    return QuickTag::kUnknown;
  }
  for (char c : text) {
    if (c < '0' || c > '9') return QuickTag::kUnknown;
  }
  return QuickTag::kInt;
}

// ResolvePlainTag, with its commonest answers given here.
inline std::string_view ResolvePlainTagInline(std::string_view text) {
  switch (QuickPlainTag(text)) {
    case QuickTag::kStr:
      return kStrTag;
    case QuickTag::kInt:
      return kIntTag;
    default:
      return ResolvePlainTag(text);
  }
}

}  // namespace appfn::yamlengine::internal

#endif  // APPFN_YAMLENGINE_RESOLVE_H_

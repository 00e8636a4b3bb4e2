/*
 * Dumps the value through the library, then copies the dump in one pass, rewriting the few escapes
 * and characters that must differ.
 */
#include "json_text.h"

#include <string_view>

namespace appfn::yamltool {

std::string JsonText(const Json& value) {
  std::string dumped =
      value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(dumped.size() + 1);
  std::string_view text = dumped;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Every backslash in the library's output starts an escape.
    if (c == '\\' && i + 1 < text.size()) {
      // Taking the escaped character together with its backslash keeps an escaped backslash
      // followed by a plain b from being read as a backspace escape.
      char e = text[++i];
      if (e == 'b') {
        out += "\\u0008";
      } else if (e == 'f') {
        out += "\\u000c";
      } else {
        out += c;
        out += e;
      }
      continue;
    }
    // U+2028 and U+2029 are the bytes E2 80 A8 and E2 80 A9.
    if (c == '\xE2' && text.substr(i + 1, 1) == "\x80" && i + 2 < text.size() &&
        (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
      continue;
    }
    out += c;
  }
  out += '\n';
  return out;
}

}  // namespace appfn::yamltool

// JSON text in the layout of the reference tool's output: two-space
// indentation, members in insertion order, strings escaped as Go's encoder
// escapes them (without HTML escaping).
#ifndef APPFN_TOOLS_YAMLTOOL_JSON_TEXT_H_
#define APPFN_TOOLS_YAMLTOOL_JSON_TEXT_H_

#include <nlohmann/json.hpp>
#include <string>

namespace appfn::yamltool {

using Json = nlohmann::ordered_json;

// The value as JSON text, ending in a line feed. Go writes the control
// characters backspace and form feed as \u0008 and \u000c and escapes U+2028
// and U+2029, where the library writes \b and \f and the two characters as
// they are; those are put right here. Texts hold valid UTF-8 (the reader
// refuses anything else); a stray invalid byte would come out as U+FFFD.
std::string JsonText(const Json& value);

}  // namespace appfn::yamltool

#endif  // APPFN_TOOLS_YAMLTOOL_JSON_TEXT_H_

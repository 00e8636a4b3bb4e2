// Input checks and decoding for the YAML reader (internal).
#ifndef APPFN_YAMLENGINE_INPUT_H_
#define APPFN_YAMLENGINE_INPUT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace appfn::yamlengine::internal {

// The text converted to UTF-8 when it starts with a UTF-16 byte order mark;
// nullopt when it needs no conversion (UTF-8, with or without its mark).
std::optional<std::string> ConvertUtf16(std::string_view text);

// Checks that text is well-formed UTF-8 made of characters YAML allows.
// Returns the empty text when it is, otherwise the problem, for example
// "invalid leading UTF-8 octet" or "control characters are not allowed",
// and sets *at (when given) to the offset of the byte at fault.
std::string_view CheckInput(std::string_view text, size_t* at = nullptr);

// The number of line breaks in text ("\r\n" counts once, as the scanner
// counts them).
int CountLineBreaks(std::string_view text);

// Appends the UTF-8 encoding of a code point (at most U+10FFFF) to out.
void AppendUtf8(std::string& out, uint32_t code);

}  // namespace appfn::yamlengine::internal

#endif  // APPFN_YAMLENGINE_INPUT_H_

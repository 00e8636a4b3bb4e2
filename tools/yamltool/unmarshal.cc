// unmarshal: decodes the function's settings record and prints it as JSON,
// two-space indented, fields in record order, so that decoder behaviour can
// be compared with other tools byte for byte.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "modes.h"
#include "appfn/yamlengine/yamlengine.h"

namespace appfn::yamltool {
namespace {

constexpr std::string_view kSpecTypeName =
    "struct { ManagedBy string \"yaml:\\\"managedBy\\\"\"; Name string "
    "\"yaml:\\\"name\\\"\"; Namespace string \"yaml:\\\"namespace\\\"\" }";

// Length of the UTF-8 sequence starting at text[i], or 0 when invalid.
size_t Utf8SequenceLength(std::string_view text, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  size_t length;
  uint32_t min;
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, min = 0x10000;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  uint32_t code = lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return 0;
  }
  return length;
}

// A JSON string literal; invalid UTF-8 becomes U+FFFD, and U+2028/U+2029
// are escaped so the output is also safe to embed in scripts.
std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length = Utf8SequenceLength(text, i);
    if (length == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    std::string_view sequence = text.substr(i, length);
    i += length;
    if (sequence == "\u2028" || sequence == "\u2029") {
      out += sequence == "\u2028" ? "\\u2028" : "\\u2029";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += sequence;
    }
  }
  out += '"';
  return out;
}

}  // namespace

int RunUnmarshal(const std::string& input) {
  std::string managed_by, name, namespace_;
  yamlengine::RecordSpec api{
      "main.API",
      {yamlengine::RecordField{.key = "spec",
                               .type_name = kSpecTypeName,
                               .fields = {{"managedBy", &managed_by},
                                          {"name", &name},
                                          {"namespace", &namespace_}}}}};
  errors::Error err = yamlengine::Unmarshal(input, api);
  if (err) {
    std::fprintf(stderr, "%s\n", err.Message().c_str());
    return 1;
  }
  std::string out = "{\n  \"spec\": {\n";
  out += "    \"managedBy\": " + JsonString(managed_by) + ",\n";
  out += "    \"name\": " + JsonString(name) + ",\n";
  out += "    \"namespace\": " + JsonString(namespace_) + "\n";
  out += "  }\n}\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace appfn::yamltool

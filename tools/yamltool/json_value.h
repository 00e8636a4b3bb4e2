// A small JSON reader for yamltool's build mode: node trees arrive as JSON in
// the format that `tree` prints. Numbers are kept as their text; nothing in
// the tree format needs their value beyond small integers.
#ifndef APPFN_TOOLS_YAMLTOOL_JSON_VALUE_H_
#define APPFN_TOOLS_YAMLTOOL_JSON_VALUE_H_

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace appfn::yamltool {

struct JsonValue {
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };
  Type type = Type::kNull;
  bool boolean = false;
  std::string text;  // a string's decoded text, or a number as written
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;

  // The member with this key, or null when there is none (or not an object).
  const JsonValue* Find(std::string_view key) const;
};

// Parses one JSON value filling the whole input (white space aside). On
// failure returns false and sets *error to a short description.
bool ParseJson(std::string_view input, JsonValue* out, std::string* error);

}  // namespace appfn::yamltool

#endif  // APPFN_TOOLS_YAMLTOOL_JSON_VALUE_H_

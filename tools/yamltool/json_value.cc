/*
 * Turns JSON text into a tree of JsonValue by recursive descent. ParseJson clears the result and
 * runs a JsonParser, whose methods share one cursor, pos_, into the input. ParseValue looks at the
 * first character and hands over to the method for that kind of value; arrays and objects call
 * back into it one level deeper. A method that fails leaves its message in error_ and returns
 * false, which its callers pass straight up, so ParseDocument can add the offset where the cursor
 * stopped.
 */
#include "json_value.h"

#include <cstdint>

namespace appfn::yamltool {
namespace {

// Nesting beyond this is refused rather than risking the stack.
constexpr int kMaxJsonDepth = 10000;

// Holds only a view of the input, so the text must outlive the parser. The cursor is not rewound,
// so one instance serves one parse.
class JsonParser {
 public:
  explicit JsonParser(std::string_view input) : in_(input) {}

  bool ParseDocument(JsonValue* out, std::string* error) {
    SkipSpace();
    if (!ParseValue(out, 0)) {
      *error = error_ + " at offset " + std::to_string(pos_);
      return false;
    }
    SkipSpace();
    if (pos_ != in_.size()) {
      *error =
          "unexpected text after the value at offset " + std::to_string(pos_);
      return false;
    }
    return true;
  }

 private:
  bool Fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  void SkipSpace() {
    while (pos_ < in_.size() && (in_[pos_] == ' ' || in_[pos_] == '\t' ||
                                 in_[pos_] == '\n' || in_[pos_] == '\r')) {
      ++pos_;
    }
  }

  // Near the end of the input substr returns a shorter piece, which simply compares unequal. Only
  // the word itself is matched: for truex the x is left for the caller, which refuses it.
  bool Literal(std::string_view word) {
    if (in_.substr(pos_, word.size()) != word) return Fail("invalid literal");
    pos_ += word.size();
    return true;
  }

  bool ParseValue(JsonValue* out, int depth) {
    if (depth > kMaxJsonDepth) return Fail("nesting too deep");
    if (pos_ >= in_.size()) return Fail("unexpected end of input");
    char c = in_[pos_];
    switch (c) {
      case '{':
        return ParseObject(out, depth);
      case '[':
        return ParseArray(out, depth);
      case '"':
        out->type = JsonValue::Type::kString;
        return ParseString(&out->text);
      case 't':
        out->type = JsonValue::Type::kBool;
        out->boolean = true;
        return Literal("true");
      case 'f':
        out->type = JsonValue::Type::kBool;
        // The boolean is not set here: out must be a fresh value, whose default is false.
        return Literal("false");
      case 'n':
        out->type = JsonValue::Type::kNull;
        return Literal("null");
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return ParseNumber(out);
        return Fail("unexpected character");
    }
  }

  // Checks the shape and keeps the characters as written, so -12.5e+3 stays that text and no
  // precision is lost. Each digit run that is begun needs at least one digit, so 1. and 2e fail.
  bool ParseNumber(JsonValue* out) {
    size_t start = pos_;
    if (in_[pos_] == '-') ++pos_;
    auto digits = [&] {
      size_t from = pos_;
      while (pos_ < in_.size() && in_[pos_] >= '0' && in_[pos_] <= '9') ++pos_;
      return pos_ > from;
    };
    if (!digits()) return Fail("invalid number");
    if (pos_ < in_.size() && in_[pos_] == '.') {
      ++pos_;
      if (!digits()) return Fail("invalid number");
    }
    if (pos_ < in_.size() && (in_[pos_] == 'e' || in_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < in_.size() && (in_[pos_] == '+' || in_[pos_] == '-')) ++pos_;
      if (!digits()) return Fail("invalid number");
    }
    out->type = JsonValue::Type::kNumber;
    out->text.assign(in_.substr(start, pos_ - start));
    return true;
  }

  bool ParseHex4(uint32_t* value) {
    // This one check covers all four reads in the loop below.
    if (pos_ + 4 > in_.size()) return Fail("invalid \\u escape");
    *value = 0;
    for (int k = 0; k < 4; ++k) {
      char c = in_[pos_++];
      int d = (c >= '0' && c <= '9')   ? c - '0'
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                       : -1;
      if (d < 0) return Fail("invalid \\u escape");
      *value = *value * 16 + d;
    }
    return true;
  }

  // Spreads the code point over one to four bytes, with six bits in each byte after the first:
  // 0xE9 becomes C3 A9.
  static void AppendUtf8(uint32_t cp, std::string* out) {
    if (cp < 0x80) {
      out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  bool ParseString(std::string* out) {
    ++pos_;  // opening quote
    out->clear();
    while (true) {
      size_t run = pos_;
      // Plain characters are copied a run at a time. The cast matters where char is signed: bytes
      // from 0x80 up would be negative there and end the run as if they were control characters.
      while (pos_ < in_.size() && in_[pos_] != '"' && in_[pos_] != '\\' &&
             static_cast<unsigned char>(in_[pos_]) >= 0x20) {
        ++pos_;
      }
      out->append(in_.substr(run, pos_ - run));
      if (pos_ >= in_.size()) return Fail("unterminated string");
      char c = in_[pos_++];
      if (c == '"') return true;
      if (c != '\\') return Fail("control character in string");
      if (pos_ >= in_.size()) return Fail("unterminated string");
      char e = in_[pos_++];
      switch (e) {
        case '"':
          out->push_back('"');
          break;
        case '\\':
          out->push_back('\\');
          break;
        case '/':
          out->push_back('/');
          break;
        case 'b':
          out->push_back('\b');
          break;
        case 'f':
          out->push_back('\f');
          break;
        case 'n':
          out->push_back('\n');
          break;
        case 'r':
          out->push_back('\r');
          break;
        case 't':
          out->push_back('\t');
          break;
        case 'u': {
          uint32_t cp = 0;
          if (!ParseHex4(&cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF && pos_ + 1 < in_.size() &&
              in_[pos_] == '\\' && in_[pos_ + 1] == 'u') {
            size_t save = pos_;
            pos_ += 2;
            uint32_t low = 0;
            if (!ParseHex4(&low)) return false;
            if (low >= 0xDC00 && low <= 0xDFFF) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else {
              // The second escape is not a low surrogate, so the cursor goes back to its backslash
              // and the next round reads it by itself.
              pos_ = save;
            }
          }
          AppendUtf8(cp, out);
          break;
        }
        default:
          return Fail("invalid escape in string");
      }
    }
  }

  bool ParseArray(JsonValue* out, int depth) {
    ++pos_;
    out->type = JsonValue::Type::kArray;
    SkipSpace();
    // The empty array is settled here because the loop requires a value after the bracket and
    // after each comma; [1,] therefore fails in ParseValue.
    if (pos_ < in_.size() && in_[pos_] == ']') {
      ++pos_;
      return true;
    }
    while (true) {
      SkipSpace();
      out->items.emplace_back();
      // The pointer to the new item stays valid during the call, as the nested parse adds only to
      // that item's own vectors.
      if (!ParseValue(&out->items.back(), depth + 1)) return false;
      SkipSpace();
      if (pos_ >= in_.size()) return Fail("unterminated array");
      char c = in_[pos_++];
      if (c == ']') return true;
      if (c != ',') return Fail("expected , or ] in array");
    }
  }

  bool ParseObject(JsonValue* out, int depth) {
    ++pos_;
    out->type = JsonValue::Type::kObject;
    SkipSpace();
    if (pos_ < in_.size() && in_[pos_] == '}') {
      ++pos_;
      return true;
    }
    while (true) {
      SkipSpace();
      if (pos_ >= in_.size() || in_[pos_] != '"') {
        return Fail("expected a string key in object");
      }
      // Members keep their order in the text, and a repeated key is stored again rather than
      // replacing the first.
      out->members.emplace_back();
      if (!ParseString(&out->members.back().first)) return false;
      SkipSpace();
      if (pos_ >= in_.size() || in_[pos_] != ':') {
        return Fail("expected : in object");
      }
      ++pos_;
      SkipSpace();
      if (!ParseValue(&out->members.back().second, depth + 1)) return false;
      SkipSpace();
      if (pos_ >= in_.size()) return Fail("unterminated object");
      char c = in_[pos_++];
      if (c == '}') return true;
      if (c != ',') return Fail("expected , or } in object");
    }
  }

  std::string_view in_;
  size_t pos_ = 0;
  std::string error_;
};

}  // namespace

const JsonValue* JsonValue::Find(std::string_view key) const {
  // A linear search that stops at the first match, so for a repeated key the earliest member wins.
  for (const auto& [name, value] : members) {
    if (name == key) return &value;
  }
  return nullptr;
}

bool ParseJson(std::string_view input, JsonValue* out, std::string* error) {
  *out = JsonValue();
  return JsonParser(input).ParseDocument(out, error);
}

}  // namespace appfn::yamltool

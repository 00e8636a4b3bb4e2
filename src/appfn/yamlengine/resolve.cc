// Core-schema resolution of plain scalars.
//
// The rules follow the reader that produced most of the YAML our users keep:
// a small table of exact words, then numbers (with '_' as a digit separator,
// 0x/0o/0b prefixes and 1.1-style leading-zero octals), then timestamps in
// four layouts. Numbers that do not fit 64 bits fall back to floats, and
// floats that overflow a double stay strings.
#include "appfn/yamlengine/resolve.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "appfn/yamlengine/yamlengine.h"

namespace appfn::yamlengine {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsWord(std::string_view text,
            std::initializer_list<std::string_view> words) {
  for (std::string_view word : words) {
    if (text == word) return true;
  }
  return false;
}

// The special words have one to five characters; anything longer is none.
std::string_view ResolveWord(std::string_view text) {
  switch (text.size()) {
    case 1:
      return text == "~" ? kNullTag : std::string_view();
    case 2:
      return text == "<<" ? kMergeTag : std::string_view();
    case 4:
      switch (text[0]) {
        case 'n':
        case 'N':
          return IsWord(text, {"null", "Null", "NULL"}) ? kNullTag
                                                        : std::string_view();
        case 't':
        case 'T':
          return IsWord(text, {"true", "True", "TRUE"}) ? kBoolTag
                                                        : std::string_view();
        case '.':
          return IsWord(text, {".nan", ".NaN", ".NAN", ".inf", ".Inf", ".INF"})
                     ? kFloatTag
                     : std::string_view();
        default:
          return {};
      }
    case 5:
      switch (text[0]) {
        case 'f':
        case 'F':
          return IsWord(text, {"false", "False", "FALSE"}) ? kBoolTag
                                                           : std::string_view();
        case '+':
        case '-':
          return IsWord(text,
                        {"+.inf", "+.Inf", "+.INF", "-.inf", "-.Inf", "-.INF"})
                     ? kFloatTag
                     : std::string_view();
        default:
          return {};
      }
    default:
      return {};
  }
}

int DigitValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// Reads digits (non-empty, no sign) as a number in base whose magnitude is
// at most limit.
bool DigitsFit(std::string_view digits, int base, unsigned __int128 limit,
               unsigned __int128* value) {
  if (digits.empty()) return false;
  *value = 0;
  for (char c : digits) {
    int d = DigitValue(c);
    if (d >= base) return false;
    *value = *value * base + d;
    if (*value > limit) return false;
  }
  return true;
}

constexpr unsigned __int128 kInt64Max = 0x7fffffffffffffffULL;
constexpr unsigned __int128 kUint64Max = 0xffffffffffffffffULL;

// Digits after an optional base prefix (a leading "0" alone means octal).
bool PrefixedDigitsFit(std::string_view text, unsigned __int128 limit,
                       unsigned __int128* magnitude) {
  if (text.size() >= 2 && text[0] == '0') {
    char p = text[1] | 0x20;
    if (p == 'x') return DigitsFit(text.substr(2), 16, limit, magnitude);
    if (p == 'o') return DigitsFit(text.substr(2), 8, limit, magnitude);
    if (p == 'b') return DigitsFit(text.substr(2), 2, limit, magnitude);
    return DigitsFit(text.substr(1), 8, limit, magnitude);
  }
  return DigitsFit(text, 10, limit, magnitude);
}

__int128 Signed(bool negative, unsigned __int128 magnitude) {
  return negative ? -static_cast<__int128>(magnitude)
                  : static_cast<__int128>(magnitude);
}

// An integer with an optional sign, within the signed 64-bit range.
bool ReadSignedInt(std::string_view text, __int128* value) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  unsigned __int128 magnitude = 0;
  if (!PrefixedDigitsFit(text, negative ? kInt64Max + 1 : kInt64Max,
                         &magnitude)) {
    return false;
  }
  *value = Signed(negative, magnitude);
  return true;
}

// An unsigned integer (no sign allowed) within 64 bits.
bool ReadUnsignedInt(std::string_view text, __int128* value) {
  unsigned __int128 magnitude = 0;
  if (!PrefixedDigitsFit(text, kUint64Max, &magnitude)) return false;
  *value = static_cast<__int128>(magnitude);
  return true;
}

size_t SkipDigits(std::string_view text, size_t i) {
  while (i < text.size() && IsDigit(text[i])) ++i;
  return i;
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool MatchesFloatSyntax(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (i < text.size() && text[i] == '.') {
    size_t end = SkipDigits(text, i + 1);
    if (end == i + 1) return false;
    i = end;
  } else {
    size_t end = SkipDigits(text, i);
    if (end == i) return false;
    i = end;
    if (i < text.size() && text[i] == '.') i = SkipDigits(text, i + 1);
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t end = SkipDigits(text, i);
    if (end == i) return false;
    i = end;
  }
  return i == text.size();
}

// A float that fits a double (too small rounds to zero, too large fails).
bool FloatInRange(const std::string& text) {
  errno = 0;
  double value = std::strtod(text.c_str(), nullptr);
  return !std::isinf(value);
}

std::string WithoutUnderscores(std::string_view text) {
  std::string plain;
  plain.reserve(text.size());
  for (char c : text) {
    if (c != '_') plain.push_back(c);
  }
  return plain;
}

// Underscores may stand only between digits (or after a base prefix).
bool UnderscoresBetweenDigits(std::string_view text) {
  char saw = '^';
  for (char c : text) {
    if (IsDigit(c)) {
      saw = '0';
    } else if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
    } else {
      if (saw == '_') return false;
      saw = '!';
    }
  }
  return saw != '_';
}

// A text starting with '.' that is not one of the words: a decimal float.
bool IsDotFloat(std::string_view text) {
  if (!UnderscoresBetweenDigits(text)) return false;
  std::string plain = WithoutUnderscores(text);
  return MatchesFloatSyntax(plain) && FloatInRange(plain);
}

// Reads up to two digits (at least one) at text[*i].
bool ReadNumber(std::string_view text, size_t* i, int* value) {
  if (*i >= text.size() || !IsDigit(text[*i])) return false;
  *value = text[(*i)++] - '0';
  if (*i < text.size() && IsDigit(text[*i])) {
    *value = *value * 10 + (text[(*i)++] - '0');
  }
  return true;
}

bool Expect(std::string_view text, size_t* i, char c) {
  if (*i >= text.size() || text[*i] != c) return false;
  ++*i;
  return true;
}

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int month, int year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30,
                                  31, 31, 30, 31, 30, 31};
  if (month == 2 && IsLeapYear(year)) return 29;
  return kDays[month - 1];
}

// YYYY-M-D with a valid calendar date; *i is left after the day.
bool ReadDate(std::string_view text, size_t* i) {
  int year = 0;
  for (int k = 0; k < 4; ++k) year = year * 10 + (text[k] - '0');
  *i = 5;
  int month = 0;
  int day = 0;
  if (!ReadNumber(text, i, &month) || month < 1 || month > 12) return false;
  if (!Expect(text, i, '-') || !ReadNumber(text, i, &day)) return false;
  return day >= 1 && day <= DaysInMonth(month, year);
}

// H:M:S with an optional fraction of up to nine digits after '.' or ','.
bool ReadTime(std::string_view text, size_t* i) {
  int hour = 0;
  int minute = 0;
  int second = 0;
  if (!ReadNumber(text, i, &hour) || hour > 23) return false;
  if (!Expect(text, i, ':') || !ReadNumber(text, i, &minute) || minute > 59) {
    return false;
  }
  if (!Expect(text, i, ':') || !ReadNumber(text, i, &second) || second > 59) {
    return false;
  }
  if (*i + 1 < text.size() && (text[*i] == '.' || text[*i] == ',') &&
      IsDigit(text[*i + 1])) {
    size_t start = ++*i;
    while (*i < text.size() && *i - start < 9 && IsDigit(text[*i])) ++*i;
  }
  return true;
}

// "Z" or ±HH:MM.
bool ReadZone(std::string_view text, size_t* i) {
  if (*i < text.size() && text[*i] == 'Z') {
    ++*i;
    return true;
  }
  std::string_view rest = text.substr(*i);
  if (rest.size() < 6 || (rest[0] != '+' && rest[0] != '-') || rest[3] != ':') {
    return false;
  }
  if (!IsDigit(rest[1]) || !IsDigit(rest[2]) || !IsDigit(rest[4]) ||
      !IsDigit(rest[5])) {
    return false;
  }
  *i += 6;
  return true;
}

bool IsTimestamp(std::string_view text) {
  if (text.size() < 5) return false;
  for (int k = 0; k < 4; ++k) {
    if (!IsDigit(text[k])) return false;
  }
  if (text[4] != '-') return false;
  size_t i = 0;
  if (!ReadDate(text, &i)) return false;
  if (i == text.size()) return true;
  if (text[i] == 'T' || text[i] == 't') {
    ++i;
    return ReadTime(text, &i) && ReadZone(text, &i) && i == text.size();
  }
  if (text[i] != ' ') return false;
  while (i < text.size() && text[i] == ' ') ++i;
  return ReadTime(text, &i) && i == text.size();
}

// The 1.2 spellings of prefixed integers also accept a sign after the
// prefix ("0b-1"), as the reader we follow does.
bool ReadPrefixedIntWithInnerSign(std::string_view plain, __int128* value) {
  if (plain.size() < 3 || plain[0] != '0') return false;
  int base = plain[1] == 'b' ? 2 : plain[1] == 'o' ? 8 : 0;
  if (base == 0) return false;
  std::string_view rest = plain.substr(2);
  bool negative = false;
  if (rest[0] == '+' || rest[0] == '-') {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  unsigned __int128 magnitude = 0;
  if (!DigitsFit(rest, base, negative ? kInt64Max + 1 : kInt64Max,
                 &magnitude)) {
    return false;
  }
  *value = Signed(negative, magnitude);
  return true;
}

// The integer spellings, on a text with its underscores taken out. A
// spelling with the sign after the prefix is never one of a float, so the
// order of the tests does not matter to the resolver.
bool ReadInt(std::string_view plain, __int128* value) {
  return ReadSignedInt(plain, value) || ReadUnsignedInt(plain, value) ||
         ReadPrefixedIntWithInnerSign(plain, value);
}

std::string_view ResolveNumberOrTimestamp(std::string_view text) {
  if (IsTimestamp(text)) return kTimestampTag;
  // Versions, checksums and sizes with units start with a digit too: no
  // copy of them unless there is an underscore to take out.
  std::string copy;
  std::string_view plain = text;
  if (text.find('_') != std::string_view::npos) {
    copy = WithoutUnderscores(text);
    plain = copy;
  }
  __int128 value = 0;
  if (ReadInt(plain, &value)) return kIntTag;
  if (MatchesFloatSyntax(plain) && FloatInRange(std::string(plain))) {
    return kFloatTag;
  }
  return kStrTag;
}

}  // namespace

namespace {

// What a text that starts like a special word or a number is; out of line,
// so that the common answer costs no saving of registers.
[[gnu::noinline]] std::string_view ResolveSpecialStart(std::string_view text) {
  // Counts, ports and sizes: a decimal with no leading zero and fewer than
  // 19 digits is always an int, and far too common to take the long way.
  if (text[0] >= '1' && text[0] <= '9' && text.size() <= 18 &&
      std::all_of(text.begin(), text.end(), IsDigit)) {
    return kIntTag;
  }
  std::string_view word = ResolveWord(text);
  if (!word.empty()) return word;
  char first = text[0];
  if (IsDigit(first) || first == '+' || first == '-') {
    return ResolveNumberOrTimestamp(text);
  }
  if (first == '.') return IsDotFloat(text) ? kFloatTag : kStrTag;
  return kStrTag;
}

}  // namespace

std::string_view ResolvePlainTag(std::string_view text) {
  if (text.empty()) return kNullTag;
  // Most texts are words that start with a letter no special word or
  // number starts with; they are strings without further looking.
  if (!internal::kSpecialStart.at[static_cast<unsigned char>(text[0])]) {
    return kStrTag;
  }
  return ResolveSpecialStart(text);
}

bool ParseCoreInt(std::string_view text, __int128* value) {
  if (ResolvePlainTag(text) != kIntTag) return false;
  return ReadInt(WithoutUnderscores(text), value);
}

}  // namespace appfn::yamlengine

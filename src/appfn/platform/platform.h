// Platform facilities shared by every component: printf-style formatting,
// UTF-8 decoding, regular expressions in the RE2 syntax, and advice to the
// kernel on large buffers.
//
// These are thin helpers over {fmt} and RE2. Nothing here fails on bad input:
// formatting copies unknown directives through unchanged, and a regular
// expression that does not compile reports the compiler's own message.
#ifndef APPFN_PLATFORM_PLATFORM_H_
#define APPFN_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace appfn::platform {

// ---------------------------------------------------------------------------
// Formatting
//
// Format(format, args...) fills a printf-style format with arguments: texts,
// characters, bools, integers, and any type with a FormatArg overload that
// gives its text. The directives %s, %d and %v all print the argument in its
// default form (a text unchanged, a number in decimal, a bool as
// true/false); %q prints that form in double quotes with Go-style escapes;
// %% prints a percent sign. A directive with no argument left is copied
// through; arguments left over are ignored. The filling is done by {fmt}.

// One argument of Format, converted for the formatting code. A text is
// viewed, not copied (Format's arguments outlive the call), unless it was
// made for the call by a FormatArg overload.
class FormatArgument {
 public:
  enum class Type : uint8_t { kText, kChar, kBool, kSigned, kUnsigned };

  FormatArgument(std::string_view text) : text_(text) {}
  FormatArgument(const std::string& text) : text_(text) {}
  FormatArgument(const char* text) : text_(text ? text : "") {}
  // Exactly char and bool: an enum must not pass for either.
  template <typename T>
  requires std::is_same_v<T, char> FormatArgument(T c)
      : type_(Type::kChar), char_(c) {}
  template <typename T>
  requires std::is_same_v<T, bool> FormatArgument(T b)
      : type_(Type::kBool), bool_(b) {}
  template <typename T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> &&
           !std::is_same_v<T, char>) FormatArgument(T n) {
    if constexpr (std::is_signed_v<T>) {
      type_ = Type::kSigned;
      signed_ = n;
    } else {
      type_ = Type::kUnsigned;
      unsigned_ = n;
    }
  }
  static FormatArgument Owned(std::string text) {
    FormatArgument arg{std::string_view()};
    arg.owned_ = std::move(text);
    arg.is_owned_ = true;
    return arg;
  }

  Type type() const { return type_; }
  std::string_view text() const { return is_owned_ ? owned_ : text_; }
  char character() const { return char_; }
  bool boolean() const { return bool_; }
  long long signed_value() const { return signed_; }
  unsigned long long unsigned_value() const { return unsigned_; }

 private:
  Type type_ = Type::kText;
  bool is_owned_ = false;
  char char_ = 0;
  bool bool_ = false;
  std::string_view text_;
  std::string owned_;
  long long signed_ = 0;
  unsigned long long unsigned_ = 0;
};

// Fills format with already converted arguments.
std::string FormatArguments(std::string_view format,
                            std::initializer_list<FormatArgument> args);

// Quotes a text as Go's %q does: double quotes, with \", \\, \n, \t and
// \xNN / \uNNNN escapes for control characters and invalid UTF-8.
std::string Quote(std::string_view text);

namespace format_internal {
template <typename T>
requires std::is_convertible_v<const T&, FormatArgument>
const T& Convert(const T& arg) { return arg; }
template <typename T>
requires(!std::is_convertible_v<const T&, FormatArgument>) FormatArgument
    Convert(const T& arg) {
  return FormatArgument::Owned(FormatArg(arg));
}
}  // namespace format_internal

template <typename... Args>
std::string Format(std::string_view format, const Args&... args) {
  return FormatArguments(format, {format_internal::Convert(args)...});
}

// ---------------------------------------------------------------------------
// UTF-8
//
// The one decoder of UTF-8 byte sequences for every component. Callers add
// their own rules on top (which characters YAML allows, which ones must be
// escaped in a message).

// How many bytes the sequence that this byte starts takes: 1 for ASCII, 2 to
// 4 for a leading byte, and 1 for a byte that starts no sequence (a
// continuation byte, 0xF8 and above), so that a walk over any bytes moves on.
constexpr int Utf8Width(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

// What is wrong with a sequence. The first three are faults of the byte
// structure; the last two are sequences of the right shape that encode no
// character: a value spelled with more bytes than it needs, and a surrogate
// or a value above U+10FFFF.
enum class Utf8Fault : uint8_t {
  kNone,
  kLeading,     // the first byte starts no sequence
  kTrailing,    // a byte inside the sequence is no continuation byte
  kIncomplete,  // the text ends inside the sequence
  kOverlong,
  kNotUnicode,
};

struct Utf8Char {
  uint32_t code = 0;  // the value the bytes spell (no structural fault)
  int width = 1;      // bytes taken; 1 after a structural fault
  Utf8Fault fault = Utf8Fault::kNone;
};

// Decodes the sequence at text[i]; i must lie inside text.
inline Utf8Char DecodeUtf8(std::string_view text, size_t i) {
  unsigned char lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) return {lead, 1, Utf8Fault::kNone};
  int width = Utf8Width(lead);
  if (width == 1) return {0, 1, Utf8Fault::kLeading};
  auto continuation = [&](size_t k) {
    return (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80;
  };
  if (i + width > text.size()) {
    for (size_t k = i + 1; k < text.size(); ++k) {
      if (!continuation(k)) return {0, 1, Utf8Fault::kTrailing};
    }
    return {0, 1, Utf8Fault::kIncomplete};
  }
  uint32_t code = lead & (0x7F >> width);
  for (int k = 1; k < width; ++k) {
    if (!continuation(i + k)) return {0, 1, Utf8Fault::kTrailing};
    code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  }
  if ((width == 2 && code < 0x80) || (width == 3 && code < 0x800) ||
      (width == 4 && code < 0x10000)) {
    return {code, width, Utf8Fault::kOverlong};
  }
  if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
    return {code, width, Utf8Fault::kNotUnicode};
  }
  return {code, width, Utf8Fault::kNone};
}

// Whether the whole text is well-formed UTF-8 of Unicode characters.
bool ValidUtf8(std::string_view text);

// ---------------------------------------------------------------------------
// Regular expressions (RE2 syntax)

// A compiled regular expression. Matching is an unanchored search: the
// pattern may match anywhere in the text, and ^ and $ match only at the ends
// of the whole text (not at line breaks) unless the pattern sets (?m).
// Copies share the compiled program.
class Regex {
 public:
  // Compiles pattern. On failure ok() is false and error() holds RE2's own
  // message for the offending part of the pattern.
  explicit Regex(std::string_view pattern);

  bool ok() const;
  const std::string& error() const { return error_; }
  const std::string& pattern() const { return pattern_; }

  // Whether the pattern matches anywhere in text. False when !ok().
  bool Search(std::string_view text) const;

  // Replaces every non-overlapping match in text by `rewrite`, in which \0 to
  // \9 name the whole match and the capture groups (RE2's rewrite syntax).
  // Returns the new text and the number of replacements.
  std::string ReplaceAll(std::string_view text, std::string_view rewrite,
                         int* count = nullptr) const;

  // The number of capture groups, and the names of the named groups by
  // group number (empty for unnamed groups; entry 0 is the whole match).
  int NumberOfGroups() const;
  std::vector<std::string> GroupNames() const;

  // Finds the first match at or after `start`; on success fills `groups`
  // with the whole match and every capture group (a group that did not take
  // part is a null view) and returns true.
  bool Find(std::string_view text, size_t start,
            std::vector<std::string_view>* groups) const;

 private:
  struct Compiled;
  std::string pattern_;
  std::string error_;
  std::shared_ptr<const Compiled> compiled_;
};

// ---------------------------------------------------------------------------
// Memory
//
// A large input's buffers are touched page by page, once each, and held to
// the end: taken in huge pages where the kernel has them, they cost a
// fault per 2 MiB instead of per 4 KiB. Only the huge pages that lie wholly
// inside the buffer are asked for, so memory next to it is not affected;
// a buffer under a few huge pages is left alone (a huge page counts whole
// in the resident size). Advice only: nothing fails.
inline constexpr size_t kHugePageBytes = size_t{2} << 20;
void AdviseHugePages(void* data, size_t size);

// Memory of `size` bytes (a multiple of kHugePageBytes) straight from the
// kernel, aligned to a huge page and asked for in huge pages, zero-filled;
// null when the kernel refuses it. Given back with UnmapHugePages(data,
// size) only.
void* MapHugePages(size_t size);
void UnmapHugePages(void* data, size_t size);
// Gives the whole pages inside [data, data + size) back to the kernel
// (memory mapped with MapHugePages, past what is in use): a huge page only
// partly used no longer counts whole. They read as zeros when touched
// again, in small pages.
void ReleasePages(void* data, size_t size);

}  // namespace appfn::platform

#endif  // APPFN_PLATFORM_PLATFORM_H_

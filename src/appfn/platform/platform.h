// Platform facilities shared by every component: printf-style formatting,
// call stack capture, and regular expressions in the RE2 syntax.
//
// These are thin, dependency-free helpers. Nothing here fails on bad input:
// formatting copies unknown directives through unchanged, and a regular
// expression that does not compile reports the compiler's own message.
#ifndef APPFN_PLATFORM_PLATFORM_H_
#define APPFN_PLATFORM_PLATFORM_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace appfn::platform {

// ---------------------------------------------------------------------------
// Formatting
//
// Format(format, args...) fills a printf-style format with arguments of any
// type that has a FormatArg overload. The directives %s, %d and %v all print
// the argument in its default form (a text unchanged, a number in decimal, a
// bool as true/false); %q prints a text in double quotes with Go-style
// escapes; %% prints a percent sign. A directive with no argument left is
// copied through; arguments left over are ignored.

// Converts one argument to its default text.
inline std::string FormatArg(std::string_view s) { return std::string(s); }
inline std::string FormatArg(const std::string& s) { return s; }
inline std::string FormatArg(const char* s) { return s ? s : ""; }
inline std::string FormatArg(char c) { return std::string(1, c); }
inline std::string FormatArg(bool b) { return b ? "true" : "false"; }
template <typename T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> &&
           !std::is_same_v<T, char>)
std::string FormatArg(T n) {
  return std::to_string(n);
}

// Fills format with already converted arguments.
std::string FormatTexts(std::string_view format,
                        const std::vector<std::string>& args);

// Quotes a text as Go's %q does: double quotes, with \", \\, \n, \t and
// \xNN / \uNNNN escapes for control characters and invalid UTF-8.
std::string Quote(std::string_view text);

template <typename... Args>
std::string Format(std::string_view format, const Args&... args) {
  return FormatTexts(format, std::vector<std::string>{FormatArg(args)...});
}

// ---------------------------------------------------------------------------
// Call stacks

// The return addresses of the current call stack, innermost first, starting
// at the caller of CaptureStack after skipping `skip` further frames. At most
// `max_frames` addresses are kept.
std::vector<void*> CaptureStack(int skip = 0, int max_frames = 32);

// One line per address, with the function name where the symbol table has it.
std::string DescribeStack(const std::vector<void*>& stack);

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

}  // namespace appfn::platform

#endif  // APPFN_PLATFORM_PLATFORM_H_

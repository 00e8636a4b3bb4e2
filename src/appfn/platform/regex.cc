/*
 * Wraps RE2 behind Regex. The constructor compiles the pattern once, and copies of a Regex share
 * that immutable program. A pattern that fails to compile leaves a usable object: the other
 * methods test ok() first and then answer as if nothing matched.
 */
#include <re2/re2.h>

#include "appfn/platform/platform.h"

namespace appfn::platform {

struct Regex::Compiled {
  explicit Compiled(std::string_view pattern)
      : re(re2::StringPiece(pattern.data(), pattern.size()), Options()) {}
  static RE2::Options Options() {
    RE2::Options options;
    // RE2 would otherwise log a bad pattern itself; the caller gets the message from error()
    // instead.
    options.set_log_errors(false);
    return options;
  }
  RE2 re;
};

Regex::Regex(std::string_view pattern)
    : pattern_(pattern), compiled_(std::make_shared<Compiled>(pattern)) {
  if (!compiled_->re.ok()) error_ = compiled_->re.error();
}

bool Regex::ok() const { return compiled_->re.ok(); }

bool Regex::Search(std::string_view text) const {
  if (!ok()) return false;
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()),
                           compiled_->re);
}

std::string Regex::ReplaceAll(std::string_view text, std::string_view rewrite,
                              int* count) const {
  // GlobalReplace edits in place, so it works on a copy; with a bad pattern that copy is returned
  // unchanged and the count is 0.
  std::string out(text);
  int n = 0;
  if (ok()) {
    n = RE2::GlobalReplace(&out, compiled_->re,
                           re2::StringPiece(rewrite.data(), rewrite.size()));
  }
  if (count) *count = n;
  return out;
}

int Regex::NumberOfGroups() const {
  return ok() ? compiled_->re.NumberOfCapturingGroups() : 0;
}

std::vector<std::string> Regex::GroupNames() const {
  // One entry more than there are groups, for the whole match: (a)(?P<x>b) gives "", "", "x".
  std::vector<std::string> names(static_cast<size_t>(NumberOfGroups()) + 1);
  if (!ok()) return names;
  for (const auto& [index, name] : compiled_->re.CapturingGroupNames()) {
    if (index >= 0 && static_cast<size_t>(index) < names.size()) {
      names[static_cast<size_t>(index)] = name;
    }
  }
  return names;
}

bool Regex::Find(std::string_view text, size_t start,
                 std::vector<std::string_view>* groups) const {
  // A start equal to the size is allowed, since an empty match can lie at the very end.
  if (!ok() || start > text.size()) return false;
  int n = NumberOfGroups() + 1;
  std::vector<re2::StringPiece> pieces(static_cast<size_t>(n));
  // The whole text is passed with an offset, not cut at start, so ^ still means the beginning of
  // text.
  if (!compiled_->re.Match(re2::StringPiece(text.data(), text.size()), start,
                           text.size(), RE2::UNANCHORED, pieces.data(), n)) {
    return false;
  }
  groups->clear();
  for (const auto& p : pieces) {
    // A null pointer marks a group that took no part, as opposed to one that matched an empty
    // text. The views point into text.
    groups->push_back(p.data() ? std::string_view(p.data(), p.size())
                               : std::string_view());
  }
  return true;
}

}  // namespace appfn::platform

// Internal to the YAML engine: whether two tag texts name the same tag, for
// the writer and its comment classes (comment_classes.h), which both leave
// out a tag that the node's text implies.
#ifndef APPFN_YAMLENGINE_SAME_TAG_H_
#define APPFN_YAMLENGINE_SAME_TAG_H_

#include <string_view>

#include "appfn/yamlengine/yamlengine.h"

namespace appfn::yamlengine::internal {

// Whether two different texts name the same tag, one in long form.
inline bool SameTagSlow(std::string_view a, std::string_view b) {
  if (a == b) return true;
  auto is_long_core = [](std::string_view t) {
    return t.size() > kCoreTagPrefix.size() &&
           t.substr(0, kCoreTagPrefix.size()) == kCoreTagPrefix;
  };
  auto matches = [](std::string_view long_tag, std::string_view short_tag) {
    return short_tag.size() > 2 && short_tag.substr(0, 2) == "!!" &&
           long_tag.substr(kCoreTagPrefix.size()) == short_tag.substr(2);
  };
  if (is_long_core(a)) return matches(a, b);
  if (is_long_core(b)) return matches(b, a);
  return false;
}

// Whether two tags name the same thing, one possibly in long form.
inline bool SameTag(std::string_view a, std::string_view b) {
  // Standard tags are usually the very same constant.
  if (a.data() == b.data() && a.size() == b.size()) return true;
  return SameTagSlow(a, b);
}

}  // namespace appfn::yamlengine::internal

#endif  // APPFN_YAMLENGINE_SAME_TAG_H_

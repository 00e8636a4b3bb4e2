/*
 * Builds each result by walking one operand's members and probing the other's hash table.
 */
#include "appfn/sets/sets.h"

namespace appfn::sets {

String String::Difference(const String& s2) const {
  String result;
  for (const std::string& m : members_) {
    if (!s2.members_.count(m)) result.members_.insert(m);
  }
  return result;
}

String String::Intersection(const String& s2) const {
  String result;
  for (const std::string& m : members_) {
    if (s2.members_.count(m)) result.members_.insert(m);
  }
  return result;
}

String String::SymmetricDifference(const String& s2) const {
  // This is the first half: {a, b} against {b, c} starts as {a}, and the loop adds c.
  String result = Difference(s2);
  for (const std::string& m : s2.members_) {
    if (!members_.count(m)) result.members_.insert(m);
  }
  return result;
}

}  // namespace appfn::sets

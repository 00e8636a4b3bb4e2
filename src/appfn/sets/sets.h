// A set of texts.
//
// String holds each member once, in no defined order. Sets are plain values:
// Difference, Intersection and SymmetricDifference return new sets and leave
// both operands unchanged. Not safe for concurrent change.
#ifndef APPFN_SETS_SETS_H_
#define APPFN_SETS_SETS_H_

#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace appfn::sets {

class String {
 public:
  String() = default;
  String(std::initializer_list<std::string_view> members) {
    for (std::string_view m : members) Insert(m);
  }

  // Adds every given text; one already present stays present once.
  template <typename... Texts>
  void Insert(const Texts&... vals) {
    (members_.emplace(vals), ...);
  }
  void InsertAll(const std::vector<std::string>& vals) {
    members_.insert(vals.begin(), vals.end());
  }

  bool Has(std::string_view val) const {
    return members_.find(std::string(val)) != members_.end();
  }
  int Len() const { return static_cast<int>(members_.size()); }

  // Every member once, in no defined order (not sorted).
  std::vector<std::string> List() const {
    return {members_.begin(), members_.end()};
  }

  // The members of this set that are not in s2.
  String Difference(const String& s2) const;
  // The members of this set that are also in s2.
  String Intersection(const String& s2) const;
  // The texts that are in exactly one of the two sets.
  String SymmetricDifference(const String& s2) const;

  friend bool operator==(const String& a, const String& b) {
    return a.members_ == b.members_;
  }

 private:
  std::unordered_set<std::string> members_;
};

}  // namespace appfn::sets

#endif  // APPFN_SETS_SETS_H_

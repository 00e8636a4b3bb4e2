// The sort reads every resource's metadata once up front: GetMeta walks the
// resource, and doing it inside the comparison would cost that walk
// O(n log n) times.
#include "appfn/resourceio/annotations/annotations.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <numeric>
#include <string>
#include <system_error>

namespace appfn::resourceio::annotations {
namespace {

// What the sort needs from one resource. An empty index means none; number counts only when parsed
// is true, and parse_error is set when a non-empty index fails to parse.
struct SortKey {
  std::string path;
  std::string index;
  bool parsed = false;
  int64_t number = 0;
  std::string parse_error;
};

std::string AnnotationOf(const yaml::ResourceMeta& meta, std::string_view key) {
  auto it = meta.Annotations.find(std::string(key));
  return it == meta.Annotations.end() ? std::string() : it->second;
}

// A decimal 64-bit integer: optional sign, then digits only.
void ParseIndex(SortKey& key) {
  std::string_view text = key.index;
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  // Checked beforehand because from_chars would accept the leading digits of "12x" and stop there.
  bool all_digits = !digits.empty() &&
                    std::all_of(digits.begin(), digits.end(),
                                [](char c) { return c >= '0' && c <= '9'; });
  std::string reason = "invalid syntax";
  if (all_digits) {
    // Parse with the sign attached so that INT64_MIN fits.
    std::string signed_text(negative ? "-" : "");
    // A plus sign is left out, as from_chars does not accept one.
    signed_text.append(digits);
    auto [end, ec] =
        std::from_chars(signed_text.data(),
                        signed_text.data() + signed_text.size(), key.number);
    if (ec == std::errc() && end == signed_text.data() + signed_text.size()) {
      key.parsed = true;
      return;
    }
    // With digits only, overflow is the one failure left: 9223372036854775808 fails, but fits with
    // a minus sign.
    reason = "value out of range";
  }
  // Go's integer parser words its failures so; users of configuration
  // functions know and match that text.
  key.parse_error = platform::Format("strconv.ParseInt: parsing %s: %s",
                                     platform::Quote(text), reason);
}

SortKey KeyOf(const yaml::RNodePtr& node) {
  SortKey key;
  if (!node) return key;
  errors::Result<yaml::ResourceMeta> meta = node->GetMeta();
  key.path = AnnotationOf(meta.value, PathAnnotationKey);
  key.index = AnnotationOf(meta.value, IndexAnnotationKey);
  // A failure is only recorded here; it becomes an error if the sort has to compare this index by
  // value.
  if (!key.index.empty()) ParseIndex(key);
  return key;
}

// Orders positions in keys and remembers the first failure, since a comparison can only answer
// true or false.
class Comparison {
 public:
  explicit Comparison(const std::vector<SortKey>& keys) : keys_(keys) {}

  bool operator()(size_t ia, size_t ib) {
    if (err_) return false;
    const SortKey& a = keys_[ia];
    const SortKey& b = keys_[ib];
    if (a.path != b.path) return a.path < b.path;
    // Texts are compared before numbers, so two equal unparsable indexes cause no error. "1" and
    // "01" differ here but tie by number, and keep their input order.
    if (a.index == b.index) return false;
    if (a.index.empty()) return true;
    if (b.index.empty()) return false;
    if (!a.parsed) return Fail(a);
    if (!b.parsed) return Fail(b);
    return a.number < b.number;
  }

  const errors::Error& err() const { return err_; }

 private:
  // Runs at most once per sort, because the call operator returns early once err_ is set.
  bool Fail(const SortKey& key) {
    err_ = errors::Errorf("unable to parse %s %s :%v", IndexAnnotationKey,
                          key.index, key.parse_error);
    return false;
  }

  const std::vector<SortKey>& keys_;
  errors::Error err_;
};

}  // namespace

errors::Error SortNodes(std::vector<yaml::RNodePtr>& nodes) {
  std::vector<SortKey> keys;
  keys.reserve(nodes.size());
  for (const yaml::RNodePtr& node : nodes) keys.push_back(KeyOf(node));
  std::vector<size_t> order(nodes.size());
  std::iota(order.begin(), order.end(), size_t{0});
  Comparison less(keys);
  // Passed by reference because the algorithm copies its comparator: an error set in a copy would
  // not reach less.err() below.
  std::stable_sort(order.begin(), order.end(), std::ref(less));
  std::vector<yaml::RNodePtr> sorted;
  sorted.reserve(nodes.size());
  // Each position occurs once in order, so each node is moved out once.
  for (size_t i : order) sorted.push_back(std::move(nodes[i]));
  nodes = std::move(sorted);
  // The new order is already stored in nodes at this point, also when an error is returned.
  return errors::Wrap(less.err());
}

}  // namespace appfn::resourceio::annotations

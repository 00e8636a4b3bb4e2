// The machinery that writes filter records as YAML node trees and reads them
// back: one small table of fields per record, and one codec per field type.
// Internal to the node library; filters.h states the contract.
#ifndef APPFN_YAML_FILTER_CODEC_H_
#define APPFN_YAML_FILTER_CODEC_H_

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "appfn/errors/errors.h"
#include "appfn/yaml/filters.h"
#include "appfn/yaml/yaml.h"
#include "appfn/yamlengine/yamlengine.h"

namespace appfn::yaml::internal {

// Nested filters deeper than this are refused, reading or writing: the
// recursion must stay far from the stack's end whatever the input is.
inline constexpr int kMaxFilterDepth = 200;

// The state of one read, shared by every filter nested in it. Shape problems
// are collected and reported together; a hard failure (unknown kind, too
// much aliasing, too deep) ends the read.
class DecodeContext {
 public:
  // The node itself, or for an alias the node it stands for; null for a
  // dangling alias or when the alias budget is spent.
  yamlengine::NodeRef Resolve(const yamlengine::NodeRef& node);

  // Records "line N: cannot unmarshal <tag> <value> into <type_name>".
  void TypeError(const yamlengine::Node& node, std::string_view type_name);
  // Records "line N: mapping key "k" already defined at line M".
  void RepeatedKey(const yamlengine::Node& key, const yamlengine::Node& first);
  // Ends the read with err unless it has already ended.
  void Fail(errors::Error err);

  bool failed() const { return static_cast<bool>(failure_); }
  size_t problem_count() const { return problems_.size(); }

  // The hard failure, or the collected problems as one plain error, or none.
  errors::Error Outcome() const;

  // Depth of nested filters; Enter fails the read past kMaxFilterDepth.
  bool Enter();
  void Leave() { --depth_; }

 private:
  yamlengine::UnmarshalErrors problems_;
  yamlengine::AliasFollower aliases_;
  errors::Error failure_;
  int depth_ = 0;
};

using yamlengine::EffectiveTag;

// New nodes for written values. Texts carry "!!str" so that the writer
// quotes any text that would read back as something else.
yamlengine::NodeRef TextNode(std::string_view text);
yamlengine::NodeRef NewMapping();
yamlengine::NodeRef NewSequence();
void AddPair(const yamlengine::NodeRef& mapping, std::string_view key,
             yamlengine::NodeRef value);

// Reads an integer scalar into [min, max]; false when the node is no
// integer or out of range.
bool ReadInteger(const yamlengine::Node& node, __int128 min, __int128 max,
                 __int128* out);

// Writing and reading of whole filters, through the registry (filters.cc).
errors::Result<yamlengine::NodeRef> WriteFilter(const AnyFilter& filter,
                                                int depth);
// Reads one filter; on a problem records it in ctx and returns nothing.
std::optional<AnyFilter> ReadFilter(DecodeContext& ctx,
                                    const yamlengine::NodeRef& node);

// ---------------------------------------------------------------------------
// Field codecs: how one value type is written, read and judged empty.
//
// Write(value, depth) gives the value's node (or an error); Read(ctx, node,
// value) sets the value from a resolved node or records a problem, and
// leaves it as it is for a null node unless a null node is a value of the
// type (resource nodes); Empty(value) says whether an omit-when-empty key is
// left out.

template <typename T>
struct ValueCodec;

template <>
struct ValueCodec<std::string> {
  static bool Empty(const std::string& v) { return v.empty(); }
  static errors::Result<yamlengine::NodeRef> Write(const std::string& v, int) {
    return {TextNode(v), {}};
  }
  static void Read(DecodeContext& ctx, const yamlengine::NodeRef& node,
                   std::string* out);
};

template <>
struct ValueCodec<bool> {
  static bool Empty(bool v) { return !v; }
  static errors::Result<yamlengine::NodeRef> Write(bool v, int);
  static void Read(DecodeContext& ctx, const yamlengine::NodeRef& node,
                   bool* out);
};

// Integers of any width, written in decimal and read within their range.
template <typename T>
requires std::is_integral_v<T> || std::is_enum_v<T>
struct ValueCodec<T> {
  using Number =
      typename std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>,
                                  std::type_identity<T>>::type;
  static bool Empty(T v) { return static_cast<Number>(v) == 0; }
  static errors::Result<yamlengine::NodeRef> Write(T v, int) {
    return {yamlengine::Node::NewScalar(std::to_string(static_cast<Number>(v)),
                                        yamlengine::kIntTag),
            {}};
  }
  static void Read(DecodeContext& ctx, const yamlengine::NodeRef& node,
                   T* out) {
    if (EffectiveTag(*node) == yamlengine::kNullTag) return;
    __int128 n = 0;
    if (ReadInteger(*node, std::numeric_limits<Number>::min(),
                    std::numeric_limits<Number>::max(), &n)) {
      *out = static_cast<T>(static_cast<Number>(n));
    } else {
      ctx.TypeError(*node, TypeName());
    }
  }
  static std::string_view TypeName() {
    if constexpr (std::is_same_v<Number, int64_t>) return "int64";
    if constexpr (std::is_same_v<Number, uint32_t>) return "uint32";
    return "int";
  }
};

template <>
struct ValueCodec<std::vector<std::string>> {
  static bool Empty(const std::vector<std::string>& v) { return v.empty(); }
  static errors::Result<yamlengine::NodeRef> Write(
      const std::vector<std::string>& v, int);
  static void Read(DecodeContext& ctx, const yamlengine::NodeRef& node,
                   std::vector<std::string>* out);
};

template <>
struct ValueCodec<std::map<std::string, std::string>> {
  static bool Empty(const std::map<std::string, std::string>& v) {
    return v.empty();
  }
  static errors::Result<yamlengine::NodeRef> Write(
      const std::map<std::string, std::string>& v, int);
  static void Read(DecodeContext& ctx, const yamlengine::NodeRef& node,
                   std::map<std::string, std::string>* out);
};

// A resource node: the YAML node itself, shared with the tree it is in.
template <>
struct ValueCodec<RNodePtr> {
  static bool Empty(const RNodePtr& v) { return !v || !v->YNode(); }
  static errors::Result<yamlengine::NodeRef> Write(const RNodePtr& v, int) {
    return {v->YNode(), {}};
  }
  static void Read(DecodeContext& ctx, const yamlengine::NodeRef& node,
                   RNodePtr* out);
};

// A list of YAML nodes, each shared.
template <>
struct ValueCodec<std::vector<yamlengine::NodeRef>> {
  static bool Empty(const std::vector<yamlengine::NodeRef>& v) {
    return v.empty();
  }
  static errors::Result<yamlengine::NodeRef> Write(
      const std::vector<yamlengine::NodeRef>& v, int);
  static void Read(DecodeContext& ctx, const yamlengine::NodeRef& node,
                   std::vector<yamlengine::NodeRef>* out);
};

// Lists of filters, as sequences of kind-named filter mappings.
template <>
struct ValueCodec<std::vector<AnyFilter>> {
  static bool Empty(const std::vector<AnyFilter>& v) { return v.empty(); }
  static errors::Result<yamlengine::NodeRef> Write(
      const std::vector<AnyFilter>& v, int depth);
  static void Read(DecodeContext& ctx, const yamlengine::NodeRef& node,
                   std::vector<AnyFilter>* out);
};

template <>
struct ValueCodec<YFilters> {
  static bool Empty(const YFilters& v) { return v.empty(); }
  static errors::Result<yamlengine::NodeRef> Write(const YFilters& v,
                                                   int depth);
  static void Read(DecodeContext& ctx, const yamlengine::NodeRef& node,
                   YFilters* out);
};

// A path matcher's result table: the matched nodes as keys.
template <>
struct ValueCodec<NodeMatches> {
  static bool Empty(const NodeMatches& v) { return v.empty(); }
  static errors::Result<yamlengine::NodeRef> Write(const NodeMatches& v, int);
  static void Read(DecodeContext& ctx, const yamlengine::NodeRef& node,
                   NodeMatches* out);
};

// ---------------------------------------------------------------------------
// Record tables

enum class Presence { kOmitEmpty, kAlways };

template <typename R>
struct FieldCodec {
  std::string_view key;
  Presence presence;
  std::function<bool(const R&)> empty;
  std::function<errors::Result<yamlengine::NodeRef>(const R&, int)> write;
  std::function<void(DecodeContext&, const yamlengine::NodeRef&, R*)> read;
};

// A field of record R at `access`: a member pointer, or a function giving a
// reference to the value from a record (const or not).
template <typename R, typename Access>
FieldCodec<R> Field(std::string_view key, Access access,
                    Presence presence = Presence::kOmitEmpty) {
  using T = std::remove_cvref_t<std::invoke_result_t<Access, R&>>;
  return {
      .key = key,
      .presence = presence,
      .empty =
          [access](const R& r) {
            return ValueCodec<T>::Empty(std::invoke(access, r));
          },
      .write =
          [access](const R& r, int depth) {
            return ValueCodec<T>::Write(std::invoke(access, r), depth);
          },
      .read =
          [access](DecodeContext& ctx, const yamlengine::NodeRef& node, R* r) {
            ValueCodec<T>::Read(ctx, node, &std::invoke(access, *r));
          },
  };
}

// The YAML form of one record type: its name in messages and its fields, in
// the order they are written.
template <typename R>
struct RecordCodec {
  std::string_view type_name;
  std::vector<FieldCodec<R>> fields;

  // A new mapping of the record's keys.
  errors::Result<yamlengine::NodeRef> Write(const R& record, int depth) const {
    yamlengine::NodeRef mapping = NewMapping();
    for (const FieldCodec<R>& field : fields) {
      if (field.presence == Presence::kOmitEmpty && field.empty(record)) {
        continue;
      }
      auto [value, err] = field.write(record, depth);
      if (err) return {nullptr, err};
      AddPair(mapping, field.key, std::move(value));
    }
    return {std::move(mapping), {}};
  }

  // Sets the record's fields from a mapping, by key. A repeated record key
  // leaves the whole mapping unread: which value was meant is unknowable.
  void Read(DecodeContext& ctx, const yamlengine::NodeRef& node,
            R* record) const {
    yamlengine::NodeRef mapping = ctx.Resolve(node);
    if (!mapping || ctx.failed()) return;
    if (EffectiveTag(*mapping) == yamlengine::kNullTag) return;
    if (mapping->kind() != yamlengine::kMappingNode) {
      ctx.TypeError(*mapping, type_name);
      return;
    }
    std::vector<std::pair<size_t, size_t>> entries;  // field, child index
    std::vector<const yamlengine::Node*> first_key(fields.size(), nullptr);
    bool repeated = false;
    const yamlengine::NodeList& content = mapping->content();
    for (size_t i = 0; i + 1 < content.size(); i += 2) {
      const yamlengine::Node& key = *content[i];
      if (key.kind() != yamlengine::kScalarNode) continue;
      for (size_t f = 0; f < fields.size(); ++f) {
        if (key.value() != fields[f].key) continue;
        if (first_key[f] != nullptr) {
          ctx.RepeatedKey(key, *first_key[f]);
          repeated = true;
        } else {
          first_key[f] = &key;
          entries.emplace_back(f, i + 1);
        }
        break;
      }
    }
    if (repeated) return;
    for (const auto& [f, index] : entries) {
      if (ctx.failed()) return;
      yamlengine::NodeRef value = ctx.Resolve(content[index]);
      if (value) fields[f].read(ctx, value, record);
    }
  }
};

}  // namespace appfn::yaml::internal

#endif  // APPFN_YAML_FILTER_CODEC_H_

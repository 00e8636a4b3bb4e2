// The filter registry, filters as YAML, and the value filters.
#include "appfn/yaml/filters.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "appfn/platform/platform.h"
#include "appfn/yaml/filter_codec.h"
#include "appfn/yaml/yaml.h"

namespace appfn::yaml {

using yamlengine::Node;
using yamlengine::NodeRef;

namespace internal {

// The embedded metadata of a ResourceMeta, read as a nested record.
template <>
struct ValueCodec<ObjectMeta> {
  // Built on the first call and shared by Write and Read below, so both directions use the same
  // four keys in the same order.
  static const RecordCodec<ObjectMeta>& Codec() {
    static const RecordCodec<ObjectMeta> codec = {
        .type_name = "yaml.ObjectMeta",
        .fields = {
            Field<ObjectMeta>("name", &ObjectMeta::Name),
            Field<ObjectMeta>("namespace", &ObjectMeta::Namespace),
            Field<ObjectMeta>("labels", &ObjectMeta::Labels),
            Field<ObjectMeta>("annotations", &ObjectMeta::Annotations),
        }};
    return codec;
  }
  // One non-empty part is enough to make the whole record count as non-empty.
  static bool Empty(const ObjectMeta& m) {
    return m.Name.empty() && m.Namespace.empty() && m.Labels.empty() &&
           m.Annotations.empty();
  }
  static errors::Result<NodeRef> Write(const ObjectMeta& m, int depth) {
    return Codec().Write(m, depth);
  }
  static void Read(DecodeContext& ctx, const NodeRef& node, ObjectMeta* out) {
    Codec().Read(ctx, node, out);
  }
};

namespace {

// The metadata part of a ResourceMeta, const or not.
struct MetadataOf {
  // The return converts the ResourceMeta to its ObjectMeta part by reference, so what is read
  // under "metadata" lands directly in m and not in a copy.
  ObjectMeta& operator()(ResourceMeta& m) const { return m; }
  const ObjectMeta& operator()(const ResourceMeta& m) const { return m; }
};

// How a filter's kind is told from its mapping: as resource metadata.
const RecordCodec<ResourceMeta>& ResourceMetaCodec() {
  static const RecordCodec<ResourceMeta> codec = {
      .type_name = "yaml.ResourceMeta",
      .fields = {
          Field<ResourceMeta>("apiVersion", &ResourceMeta::APIVersion),
          Field<ResourceMeta>("kind", &ResourceMeta::Kind),
          Field<ResourceMeta>("metadata", MetadataOf()),
      }};
  return codec;
}

// One registered kind: how to make its empty record, and how to write and
// read its record.
struct KindCodec {
  std::string name;
  // Filters() copies this factory out under the kind's name; reading does not use it, since read
  // makes its own record.
  FilterFactory make;
  // The filter's mapping, or nullopt when it holds another kind's record.
  std::function<std::optional<errors::Result<NodeRef>>(const AnyFilter&, int)>
      write;
  // Hands back a record even when the mapping had bad values; those are noted in the context, so
  // the caller must check its Outcome before keeping the filter.
  std::function<AnyFilter(DecodeContext&, const NodeRef&)> read;
};

// Hides the record type R behind std::function members, so that kinds with different records fit
// in one table. The fields must be listed in the order their keys are to be written.
template <typename R>
KindCodec KindOf(std::string name, std::vector<FieldCodec<R>> fields) {
  // The write and read closures outlive this call and are copied along with the KindCodec, so they
  // hold the codec by shared pointer instead of each carrying its own field table.
  auto codec = std::make_shared<const RecordCodec<R>>(
      RecordCodec<R>{.type_name = "yaml." + name, .fields = std::move(fields)});
  return {
      .name = name,
      .make = [] { return AnyFilter(R{}); },
      .write = [codec](const AnyFilter& filter,
                       int depth) -> std::optional<errors::Result<NodeRef>> {
        const R* record = filter.As<R>();
        // An empty optional means "not my type, try the next kind". A failed write of the right
        // type is instead an engaged optional that holds an error, and WriteFilter stops there.
        if (record == nullptr) return std::nullopt;
        return codec->Write(*record, depth);
      },
      .read =
          [codec](DecodeContext& ctx, const NodeRef& node) {
            R record;
            codec->Read(ctx, node, &record);
            return AnyFilter(std::move(record));
          },
  };
}

// Shorthands for the tables below.
template <typename R, typename T>
FieldCodec<R> Omit(std::string_view key, T R::*member) {
  // R and T are deduced from the member pointer, so a table line needs only the key and the
  // member.
  return Field<R>(key, member, Presence::kOmitEmpty);
}
template <typename R, typename T>
FieldCodec<R> Always(std::string_view key, T R::*member) {
  return Field<R>(key, member, Presence::kAlways);
}

using Kinds = std::map<std::string, KindCodec, std::less<>>;

// Builds the table that reading, writing, the public registry and the list in the error message
// all draw on. A new filter kind is added here, with its record type, its name and its fields.
Kinds MakeKinds() {
  std::vector<KindCodec> kinds = {
      KindOf<AnnotationClearer>("AnnotationClearer",
                                {Omit("kind", &AnnotationClearer::Kind),
                                 Omit("key", &AnnotationClearer::Key)}),
      KindOf<AnnotationGetter>("AnnotationGetter",
                               {Omit("kind", &AnnotationGetter::Kind),
                                Omit("key", &AnnotationGetter::Key),
                                Omit("value", &AnnotationGetter::Value)}),
      KindOf<AnnotationSetter>("AnnotationSetter",
                               {Omit("kind", &AnnotationSetter::Kind),
                                Omit("key", &AnnotationSetter::Key),
                                Omit("value", &AnnotationSetter::Value)}),
      KindOf<LabelSetter>("LabelSetter", {Omit("kind", &LabelSetter::Kind),
                                          Omit("key", &LabelSetter::Key),
                                          Omit("value", &LabelSetter::Value)}),
      KindOf<ElementAppender>("ElementAppender",
                              {Omit("kind", &ElementAppender::Kind),
                               Omit("elements", &ElementAppender::Elements)}),
      KindOf<ElementMatcher>("ElementMatcher",
                             {Omit("kind", &ElementMatcher::Kind),
                              Omit("name", &ElementMatcher::FieldName),
                              Omit("value", &ElementMatcher::FieldValue),
                              Omit("create", &ElementMatcher::Create)}),
      KindOf<FieldClearer>(
          "FieldClearer",
          {Omit("kind", &FieldClearer::Kind), Omit("name", &FieldClearer::Name),
           Omit("ifEmpty", &FieldClearer::IfEmpty)}),
      KindOf<FilterMatcher>("FilterMatcher",
                            {Always("kind", &FilterMatcher::Kind),
                             Omit("pipeline", &FilterMatcher::Filters)}),
      KindOf<FieldMatcher>(
          "FieldMatcher",
          {Omit("kind", &FieldMatcher::Kind), Omit("name", &FieldMatcher::Name),
           Omit("value", &FieldMatcher::Value),
           Omit("stringValue", &FieldMatcher::StringValue),
           Omit("stringRegexValue", &FieldMatcher::StringRegexValue),
           Omit("create", &FieldMatcher::Create)}),
      KindOf<FieldSetter>(
          "FieldSetter",
          {Omit("kind", &FieldSetter::Kind), Omit("name", &FieldSetter::Name),
           Omit("value", &FieldSetter::Value),
           Omit("stringValue", &FieldSetter::StringValue),
           Omit("overrideStyle", &FieldSetter::OverrideStyle)}),
      KindOf<PathGetter>("PathGetter", {Omit("kind", &PathGetter::Kind),
                                        Omit("path", &PathGetter::Path),
                                        Omit("create", &PathGetter::Create),
                                        Omit("style", &PathGetter::Style)}),
      KindOf<PathMatcher>(
          "PathMatcher",
          {Omit("kind", &PathMatcher::Kind), Omit("path", &PathMatcher::Path),
           Always("matches", &PathMatcher::Matches),
           Always("stripcomments", &PathMatcher::StripComments)}),
      KindOf<Parser>("Parser", {Omit("kind", &Parser::Kind),
                                Omit("value", &Parser::Value)}),
      KindOf<PrefixSetter>("PrefixSetter",
                           {Always("kind", &PrefixSetter::Kind),
                            Always("value", &PrefixSetter::Value)}),
      KindOf<ValueReplacer>("ValueReplacer",
                            {Always("kind", &ValueReplacer::Kind),
                             Always("stringMatch", &ValueReplacer::StringMatch),
                             Always("regexMatch", &ValueReplacer::RegexMatch),
                             Always("replace", &ValueReplacer::Replace),
                             Always("count", &ValueReplacer::Count)}),
      KindOf<SuffixSetter>("SuffixSetter",
                           {Always("kind", &SuffixSetter::Kind),
                            Always("value", &SuffixSetter::Value)}),
      KindOf<TeePiper>("TeePiper", {Omit("kind", &TeePiper::Kind),
                                    Omit("filters", &TeePiper::Filters)}),
  };
  Kinds by_name;
  for (KindCodec& kind : kinds) {
    // The key is copied out before the codec is moved into the map, so the map's key and the
    // codec's own name are separate strings.
    std::string name = kind.name;
    // emplace keeps the first entry when a name occurs twice, so a second kind of the same name
    // would be dropped silently.
    by_name.emplace(std::move(name), std::move(kind));
  }
  return by_name;
}

// The table is made once and lives until the program ends, so references and iterators into it
// stay valid between calls.
const Kinds& RegisteredKinds() {
  static const Kinds kinds = MakeKinds();
  return kinds;
}

// The order comes from the map, which sorts names by bytes; the separator is a bare comma, as in
// "AnnotationClearer,AnnotationGetter".
std::string KindList() {
  std::string list;
  for (const auto& [name, kind] : RegisteredKinds()) {
    if (!list.empty()) list += ",";
    list += name;
  }
  return list;
}

// Keeps the read's nesting depth balanced on every way out.
class NestingGuard {
 public:
  explicit NestingGuard(DecodeContext& ctx) : ctx_(ctx), ok_(ctx.Enter()) {}
  // Runs even when Enter returned false, so that each Enter is paired with exactly one Leave.
  ~NestingGuard() { ctx_.Leave(); }
  // A copy would call Leave a second time for a single Enter and upset the depth count.
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
  bool ok() const { return ok_; }

 private:
  DecodeContext& ctx_;
  bool ok_;
};

// Unwraps a document node to its first child. An empty document gives a null handle, and a null
// handle or any other node comes back as it is.
NodeRef RootOf(const NodeRef& node) {
  if (node && node->kind() == yamlengine::kDocumentNode) {
    return node->content().empty() ? NodeRef() : node->content().front();
  }
  return node;
}

}  // namespace

// Picks the codec by the C++ type of the held record, not by the text in its Kind field, so a
// record with an empty Kind can still be written.
errors::Result<NodeRef> WriteFilter(const AnyFilter& filter, int depth) {
  // Depth counts from 0 at the outermost filter, so the last level accepted is kMaxFilterDepth -
  // 1.
  if (depth >= kMaxFilterDepth) {
    return {nullptr,
            errors::New(platform::Format("filters nested deeper than %d levels",
                                         kMaxFilterDepth))};
  }
  for (const auto& [name, kind] : RegisteredKinds()) {
    // The first kind that recognizes the record settles the result, whether that is a node or an
    // error.
    if (auto written = kind.write(filter, depth)) return std::move(*written);
  }
  return {nullptr,
          errors::New("cannot write filter as YAML: it is not a registered "
                      "filter kind")};
}

// Reads the mapping twice: first as resource metadata to learn its kind, then as the record of
// that kind. An empty result means that no record was made; the reason is left in ctx for the
// caller to fetch with Outcome.
std::optional<AnyFilter> ReadFilter(DecodeContext& ctx, const NodeRef& node) {
  NestingGuard nesting(ctx);
  if (!nesting.ok()) return std::nullopt;
  NodeRef mapping = ctx.Resolve(node);
  if (ctx.failed()) return std::nullopt;
  ResourceMeta meta;
  // The context is shared by the whole read and may already hold problems from elsewhere.
  // Comparing with this count makes only problems found in this mapping's metadata stop this
  // filter.
  size_t problems = ctx.problem_count();
  if (mapping) ResourceMetaCodec().Read(ctx, mapping, &meta);
  if (ctx.failed() || ctx.problem_count() > problems) return std::nullopt;
  // When mapping is null, meta.Kind stays empty. No kind is registered under the empty name, so
  // the lookup fails and the read call below only gets a non-null mapping.
  auto kind = RegisteredKinds().find(meta.Kind);
  if (kind == RegisteredKinds().end()) {
    ctx.Fail(errors::New(
        platform::Format("unsupported GrepFilter Kind %s:  may be one of: [%s]",
                         meta.Kind, KindList())));
    return std::nullopt;
  }
  return kind->second.read(ctx, mapping);
}

}  // namespace internal

// ---------------------------------------------------------------------------
// Registry and holders

const std::map<std::string, FilterFactory, std::less<>>& Filters() {
  // Copies only the names and factories out of the internal table, which keeps the codecs out of
  // the public registry.
  static const std::map<std::string, FilterFactory, std::less<>> factories =
      [] {
        std::map<std::string, FilterFactory, std::less<>> table;
        for (const auto& [name, kind] : internal::RegisteredKinds()) {
          table.emplace(name, kind.make);
        }
        return table;
      }();
  return factories;
}

errors::Result<NodeRef> YFilter::ToYAML() const {
  if (!held_) {
    return {nullptr, errors::New("cannot write filter as YAML: none is held")};
  }
  return internal::WriteFilter(*held_, 0);
}

errors::Error YFilter::FromYAML(const NodeRef& node) {
  internal::DecodeContext ctx;
  std::optional<AnyFilter> filter =
      internal::ReadFilter(ctx, internal::RootOf(node));
  // The context decides whether the read succeeded, since ReadFilter can return a filter despite
  // noted problems. held_ is assigned only after this check, which is what leaves it untouched on
  // failure.
  if (errors::Error err = ctx.Outcome()) return err;
  held_ = std::move(filter);
  return {};
}

std::vector<AnyFilter> YFilters::Filters() const {
  std::vector<AnyFilter> filters;
  filters.reserve(size());
  for (const YFilter& entry : *this) {
    if (entry.Held()) {
      filters.push_back(*entry.Held());
    } else {
      // A placeholder is added instead of skipping the entry, so the result has as many filters as
      // this list and an entry that holds nothing ends the pipe without a node.
      filters.emplace_back(FilterFunc{});
    }
  }
  return filters;
}

errors::Result<NodeRef> YFilters::ToYAML() const {
  return internal::ValueCodec<YFilters>::Write(*this, 0);
}

errors::Error YFilters::FromYAML(const NodeRef& node) {
  NodeRef root = internal::RootOf(node);
  // Covers both a null handle and a document without content.
  if (!root) {
    clear();
    return {};
  }
  internal::DecodeContext ctx;
  // Decoded into a separate list, so that an error halfway through does not leave this one partly
  // filled.
  YFilters read;
  internal::ValueCodec<YFilters>::Read(ctx, root, &read);
  if (errors::Error err = ctx.Outcome()) return err;
  *this = std::move(read);
  return {};
}

// ---------------------------------------------------------------------------
// Value and test filters

errors::Result<RNodePtr> FilterMatcher::Filter(const RNodePtr& rn) const {
  // The pipe serves only as a test: found may be a node deep below rn, for example a single field,
  // yet the caller gets rn itself back.
  auto [found, err] = yaml::Pipe(rn, Filters.Filters());
  if (err) return {nullptr, err};
  if (!found) return {};
  return {rn, {}};
}

namespace {

// match must not be empty: from would then never advance, and with count 0 the loop would not end.
// ValueReplacer::Filter calls this only when StringMatch is non-empty. For example, "aaa" with
// match "aa" and replace "b" gives "ba".
std::string ReplaceLiteral(std::string_view text, std::string_view match,
                           std::string_view replace, int64_t count) {
  std::string out;
  size_t from = 0;
  for (int64_t done = 0; count <= 0 || done < count; ++done) {
    size_t at = text.find(match, from);
    if (at == std::string_view::npos) break;
    out.append(text.substr(from, at - from)).append(replace);
    // The search resumes after the match in the original text, so inserted replacements are not
    // searched again.
    from = at + match.size();
  }
  out.append(text.substr(from));
  return out;
}

// Every byte of a multi-byte UTF-8 character is 0x80 or above, so non-ASCII names are accepted
// byte by byte without decoding. The parameter is unsigned because plain char may be negative for
// those bytes.
bool IsNameByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

// A group reference after "$": the name, and the template left after it.
struct GroupReference {
  std::string_view name;
  std::string_view rest;
};

// Expects the text just after the dollar sign. "1x-y" gives the name "1x" and the rest "-y";
// "{1}x" gives "1" and "x". An empty name or a missing closing brace, as in "{}" or "{a", gives
// nothing. Both views point into the template.
std::optional<GroupReference> ReadGroupReference(std::string_view text) {
  bool braced = !text.empty() && text.front() == '{';
  if (braced) text.remove_prefix(1);
  size_t length = 0;
  while (length < text.size() &&
         IsNameByte(static_cast<unsigned char>(text[length]))) {
    ++length;
  }
  if (length == 0) return std::nullopt;
  std::string_view name = text.substr(0, length);
  text.remove_prefix(length);
  if (braced) {
    if (text.empty() || text.front() != '}') return std::nullopt;
    text.remove_prefix(1);
  }
  return GroupReference{name, text};
}

// The group number a name spells, or -1 when it is no plain number (leading
// zeros included, which name a group called so).
int GroupNumber(std::string_view name) {
  // A lone "0" passes and stands for the whole match, while "01" is treated as a name.
  if (name.size() > 1 && name.front() == '0') return -1;
  int number = 0;
  for (char c : name) {
    // The bound is tested before multiplying, so the largest result is 99999999 * 10 + 9 =
    // 999999999, which fits an int. A tenth digit gives -1.
    if (c < '0' || c > '9' || number >= 100000000) return -1;
    number = number * 10 + (c - '0');
  }
  return number;
}

std::string_view GroupText(std::string_view name,
                           const std::vector<std::string_view>& groups,
                           const std::vector<std::string>& names) {
  int number = GroupNumber(name);
  if (number < 0) {
    // Indexes in names and groups correspond. The search starts at 1 because group 0 is the whole
    // match, and the first group with the name wins.
    for (size_t i = 1; i < names.size(); ++i) {
      if (names[i] == name) {
        number = static_cast<int>(i);
        break;
      }
    }
  }
  if (number < 0 || static_cast<size_t>(number) >= groups.size()) return {};
  return groups[static_cast<size_t>(number)];
}

// Appends tmpl to out with its references filled in. With the groups "ab" (the whole match) and
// "b", the template "<${1}>$$" gives "<b>$".
void Expand(std::string_view tmpl, const std::vector<std::string_view>& groups,
            const std::vector<std::string>& names, std::string* out) {
  while (!tmpl.empty()) {
    size_t dollar = tmpl.find('$');
    if (dollar == std::string_view::npos) break;
    out->append(tmpl.substr(0, dollar));
    tmpl.remove_prefix(dollar + 1);
    if (!tmpl.empty() && tmpl.front() == '$') {
      out->push_back('$');
      // The second dollar is consumed as well, so "$$1" yields the text "$1" and not group 1.
      tmpl.remove_prefix(1);
      continue;
    }
    std::optional<GroupReference> ref = ReadGroupReference(tmpl);
    if (!ref) {
      // Only the dollar is emitted here. tmpl still begins right after it, so the characters of
      // the failed reference, such as "{a", are copied as ordinary text.
      out->push_back('$');
      continue;
    }
    out->append(GroupText(ref->name, groups, names));
    tmpl = ref->rest;
  }
  out->append(tmpl);
}

// Byte length of the character at at, which must lie inside the text. The cap keeps a sequence cut
// off at the end from reaching past the text.
size_t Utf8Width(std::string_view text, size_t at) {
  size_t width = static_cast<size_t>(
      platform::Utf8Width(static_cast<unsigned char>(text[at])));
  return std::min(width, text.size() - at);
}

// search is where the next match may begin, and last_end is how far text has been copied. With the
// pattern "a*" and the template "x", "baac" becomes "xbxcx": the empty match at 3, right after
// "aa", is passed over, while those at 0 and at the end are replaced.
std::string ReplaceMatches(const platform::Regex& regex, std::string_view text,
                           std::string_view tmpl) {
  const std::vector<std::string> names = regex.GroupNames();
  std::vector<std::string_view> groups;
  std::string out;
  size_t search = 0;
  size_t last_end = 0;
  // The test is <= so that an empty match at the very end of the text is still found.
  while (search <= text.size() && regex.Find(text, search, &groups)) {
    // This relies on groups[0] being a view into text, also when the match is empty.
    size_t start = static_cast<size_t>(groups[0].data() - text.data());
    size_t end = start + groups[0].size();
    out.append(text.substr(last_end, start - last_end));
    // An empty match right after a match would replace the same spot twice.
    if (end > last_end || start == 0) Expand(tmpl, groups, names, &out);
    last_end = end;
    // If the match ends before the character at search does, as an empty match there would, step
    // over that whole character. This guarantees progress and keeps the search from resuming
    // inside a multi-byte character.
    if (search < text.size() && search + Utf8Width(text, search) > end) {
      search += Utf8Width(text, search);
    } else if (search + 1 > end) {
      // Reached only when search is at the end of the text; stepping one past it ends the loop.
      ++search;
    } else {
      search = end;
    }
  }
  // Copies what follows the last match, or the whole text when nothing matched.
  out.append(text.substr(last_end));
  return out;
}

}  // namespace

errors::Result<RNodePtr> ValueReplacer::Filter(const RNodePtr& rn) const {
  std::optional<platform::Regex> regex;
  // StringMatch takes precedence: when both are set, RegexMatch is not even compiled, so a bad
  // pattern goes unreported.
  if (StringMatch.empty()) {
    if (RegexMatch.empty()) {
      return {nullptr,
              errors::New("ValueReplacer missing StringMatch and RegexMatch")};
    }
    regex.emplace(RegexMatch);
    if (!regex->ok()) {
      return {nullptr, errors::New(platform::Format(
                           "ValueReplacer RegexMatch does not compile: %v",
                           regex->error()))};
    }
  }
  NodeRef node = rn ? rn->YNode() : nullptr;
  if (!node) return {};
  if (regex) {
    // The new text is built completely as a separate string before the node is changed, so the
    // views into the old text are no longer needed by then.
    node->set_value(ReplaceMatches(*regex, node->value(), Replace));
  } else {
    node->set_value(ReplaceLiteral(node->value(), StringMatch, Replace, Count));
  }
  return {rn, {}};
}

errors::Result<RNodePtr> PrefixSetter::Filter(const RNodePtr& rn) const {
  NodeRef node = rn ? rn->YNode() : nullptr;
  if (!node) return {};
  // The check makes repeated runs harmless: "80" with the prefix "p" becomes "p80" and then stays
  // so. It also leaves a text alone that merely happens to begin with Value, such as "app" with
  // the prefix "a".
  if (!node->value().starts_with(Value)) {
    node->set_value(Value + std::string(node->value()));
  }
  return {rn, {}};
}

errors::Result<RNodePtr> SuffixSetter::Filter(const RNodePtr& rn) const {
  NodeRef node = rn ? rn->YNode() : nullptr;
  if (!node) return {};
  // Every text ends with the empty string, so an empty Value skips the edit.
  if (!node->value().ends_with(Value)) {
    node->set_value(std::string(node->value()) + Value);
  }
  return {rn, {}};
}

}  // namespace appfn::yaml

// Filters as YAML, the value filters and the path matcher.
//
// Filters as YAML
// ---------------
// Every filter record of the library can be written as a YAML mapping whose
// `kind` key names the record and whose other keys are the record's fields,
// and read back from such a mapping by its kind. The registry Filters()
// knows the 17 kinds:
//
//   AnnotationClearer AnnotationGetter AnnotationSetter ElementAppender
//   ElementMatcher    FieldClearer     FieldMatcher     FieldSetter
//   FilterMatcher     LabelSetter      Parser           PathGetter
//   PathMatcher       PrefixSetter     SuffixSetter     TeePiper
//   ValueReplacer
//
// A YFilter holds one filter; YFilters is a list of them and is how filters
// nest: a FilterMatcher's `pipeline` (and a TeePiper's `filters`) is a
// sequence of kind-named filter mappings, to any depth.
//
//   FilterMatcher   kind (always written), pipeline
//   ValueReplacer   kind, stringMatch, regexMatch, replace, count (always)
//   PrefixSetter,
//   SuffixSetter    kind, value (always)
//   PathMatcher     kind, path; matches, stripcomments (always)
//   Parser          kind, value
//   FieldMatcher    kind, name, value, stringValue, stringRegexValue, create
//   ElementMatcher  kind, name (FieldName), value (FieldValue), create
//   PathGetter      kind, path, create, style (numeric codes)
//   FieldSetter     kind, name, value, stringValue, overrideStyle
//   FieldClearer    kind, name, ifEmpty
//   ElementAppender kind, elements
//   TeePiper        kind, filters
//   AnnotationSetter, LabelSetter, AnnotationGetter   kind, key, value
//   AnnotationClearer                                  kind, key
//
// Keys are written in that order. Unless marked "always", a key is left out
// when its field is empty, zero, false or absent. `kind` is written from the
// record's Kind field as it stands: a record built in code must have its
// Kind set to be readable again.
//
// Reading a filter from a mapping:
//   1. The mapping is decoded as resource metadata (ResourceMeta: apiVersion,
//      kind, metadata with name, namespace, labels, annotations) and its
//      kind taken; a decoding error is returned unchanged.
//   2. An unknown kind (or none) fails with the plain error
//        unsupported GrepFilter Kind <kind>:  may be one of: [<kinds>]
//      with the registry's names in ascending byte order, joined by ",".
//   3. Otherwise an empty record of that kind is made and the mapping is
//      decoded into it: `kind` fills Kind, keys that name no field are
//      ignored, a null or missing value leaves a field empty.
//
// Values are read as the keys' types: texts from any scalar (as written),
// flags from true/false, numbers from integers (in range of the field),
// lists of text from sequences of scalars. A value of another shape is
// reported, and a key given twice in one mapping too, in one error for the
// whole read:
//
//   yaml: unmarshal errors:
//     line 3: cannot unmarshal !!map into string
//     line 5: mapping key "name" already defined at line 2
//
// Node-valued keys: `value` and `create` of FieldMatcher, FieldSetter and
// ElementMatcher, and each entry of ElementAppender's `elements`, read their
// YAML value as the node itself: the handle refers into the tree that was
// read (shared, not copied), with aliases followed to their target. A null
// value is kept as a null node, so FieldSetter `value: ~` removes its field
// as FieldSetter does for any null value. Written, such a key holds the node
// itself (a document written as its root). Because the node is shared, a
// FieldSetter read once and run on several resources puts that one node
// into each of them; read the filter again per resource when they must not
// share it.
//
// TeePiper `filters` reads and writes as a sequence of kind-named filters,
// like `pipeline`; writing a filter whose type is not one of the 17 kinds
// fails with "cannot write filter as YAML: it is not a registered filter
// kind".
//
// PathMatcher `matches` is written as a mapping from each matched node (the
// node itself as the key) to its texts, keys in ascending byte order of their
// YAML text; it reads back the same way. `matches` is a run's result: every
// run replaces it, so what was read never affects a run.
//
// Aliases are followed with a limit on expansion ("yaml: document contains
// excessive aliasing"), and filters nested deeper than 200 levels are
// refused ("filters nested deeper than 200 levels") when read or written.
//
// Value filters
// -------------
// ValueReplacer, PrefixSetter and SuffixSetter edit the text of the node
// they are given (of any kind) and return that node. An absent handle, or one
// that holds no YAML node, gives no node and no error: there is no text to
// edit. ValueReplacer reports a bad configuration (below) before looking at
// the node. Only the text changes, never the tag: a plain 80 read as !!int
// and given the prefix p is written "!!int p80".
//
// Not safe for concurrent use. The registry is built on first use and only
// read afterwards.
#ifndef APPFN_YAML_FILTERS_H_
#define APPFN_YAML_FILTERS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "appfn/errors/errors.h"
#include "appfn/yaml/yaml.h"
#include "appfn/yamlengine/yamlengine.h"

namespace appfn::yaml {

// ---------------------------------------------------------------------------
// Holding filters

// Holds one filter of any type, by shared reference (copies share the
// record). A default YFilter holds nothing.
class YFilter {
 public:
  YFilter() = default;
  // Implicit on purpose, so a list can be written {FieldMatcher{...}, ...}.
  template <yaml::Filter F>
  YFilter(F record)  // NOLINT
      : held_(AnyFilter(std::move(record))) {}

  // The held filter; null when nothing is held.
  const AnyFilter* Held() const { return held_ ? &*held_ : nullptr; }

  // A mapping node holding the filter's record with the keys of its kind
  // (see the file comment). Fails when nothing is held, when the held filter
  // (or one nested in it) is not of a registered kind, or when the nesting is
  // too deep.
  errors::Result<yamlengine::NodeRef> ToYAML() const;

  // Reads a filter from a mapping node (a document node stands for its
  // root), by its `kind`, as the file comment describes. On success this
  // holds the new filter; on failure it is left as it was.
  errors::Error FromYAML(const yamlengine::NodeRef& node);

 private:
  std::optional<AnyFilter> held_;
};

// A list of filters, in order.
class YFilters : public std::vector<YFilter> {
 public:
  using std::vector<YFilter>::vector;

  // The held filters as a list for Pipe, in the same order. An entry that
  // holds nothing becomes a filter that hands on nothing.
  std::vector<AnyFilter> Filters() const;

  // A sequence node of the filters' mappings; fails as YFilter::ToYAML.
  errors::Result<yamlengine::NodeRef> ToYAML() const;
  // Reads a sequence of filter mappings (null reads as an empty list). On
  // failure the list is left as it was.
  errors::Error FromYAML(const yamlengine::NodeRef& node);
};

// Makes a new, empty record of one filter kind, held as a filter.
using FilterFactory = std::function<AnyFilter()>;

// The registry: the 17 kind names, in ascending byte order, each with the
// factory of its empty record (Kind included, every field empty).
const std::map<std::string, FilterFactory, std::less<>>& Filters();

// ---------------------------------------------------------------------------
// Value and test filters

// Runs Filters on the node as one Pipe and answers whether it found
// something: the input node itself when the pipe ends with a node (so an
// empty pipeline hands on its input), no node when it ends without one, and
// no node with the pipe's (wrapped) error when it fails. The filters may
// still have edited the node.
struct FilterMatcher {
  std::string Kind = {};
  YFilters Filters = {};
  errors::Result<RNodePtr> Filter(const RNodePtr& rn) const;
};

// Replaces parts of the node's text and returns the node.
//
// With StringMatch: its first Count occurrences, non-overlapping from the
// left, are replaced by Replace taken literally (Count 0 or negative: all).
// Otherwise with RegexMatch (RE2 syntax; Count is not used): every
// non-overlapping match, from the left, is replaced by Replace used as a
// template, in which $1 or ${1} stands for a group by number, $name or
// ${name} for a group by name, and $$ for one dollar sign. A bare name is as
// long as possible ($1x is the group named "1x"); names are made of letters,
// digits, underscores and any non-ASCII character. A group that does not
// exist or did not take part gives the empty text, and a dollar sign that
// starts none of these forms stands for itself. An empty match right after a
// match is not replaced.
//
// Errors (plain, the text left unchanged):
//   "ValueReplacer RegexMatch does not compile: %v" (the compiler's message)
//   "ValueReplacer missing StringMatch and RegexMatch"
struct ValueReplacer {
  std::string Kind = {};
  std::string StringMatch = {};
  std::string RegexMatch = {};
  std::string Replace = {};
  int64_t Count = 0;
  errors::Result<RNodePtr> Filter(const RNodePtr& rn) const;
};

// Puts Value in front of the node's text unless the text already begins with
// it, and returns the node. Never fails; an empty Value changes nothing.
struct PrefixSetter {
  std::string Kind = {};
  std::string Value = {};
  errors::Result<RNodePtr> Filter(const RNodePtr& rn) const;
};

// Puts Value at the end of the node's text unless the text already ends with
// it, and returns the node. Never fails; an empty Value changes nothing.
struct SuffixSetter {
  std::string Kind = {};
  std::string Value = {};
  errors::Result<RNodePtr> Filter(const RNodePtr& rn) const;
};

// ---------------------------------------------------------------------------
// Path matcher

struct NodeRefHash {
  size_t operator()(const yamlengine::NodeRef& node) const {
    return std::hash<const void*>()(node.get());
  }
};

// For each node a path matcher found, the texts that the keyed list parts
// matched on its way down, innermost first. Keyed by node identity.
using NodeMatches = std::unordered_map<yamlengine::NodeRef,
                                       std::vector<std::string>, NodeRefHash>;

namespace internal {
// What a path matcher keeps between runs.
struct PathMatcherState {
  RNodePtr result = nullptr;  // the sequence being filled
};
}  // namespace internal

// Collects every node at Path, where list parts select all matching elements
// by regular expression, into a new sequence node (the tree's own nodes, in
// document order), and records in Matches what the list parts matched.
//
// The path is used as given: parts are neither trimmed nor dropped.
//   - A field part is a key, found as FieldMatcher{Name = part} finds it (the
//     node must be a mapping; an empty part tests a scalar's own text and
//     finds nothing).
//   - A list part "[k=pattern]" selects every element that is a mapping
//     whose field k has a value whose YAML text matches pattern; "[=pattern]"
//     every element whose own YAML text matches. The node must be a sequence
//     (or null, which has no elements). A list part without "=" fails with
//     "list path element must contain fieldName=fieldValue for element to
//     match".
// Patterns are RE2 expressions searched anywhere in the text (unless
// anchored) that the writer produces for the node, trimmed of white space at
// both ends: a quoted scalar is seen with its quotes ('app' does not match
// ^app$), a collection as its YAML lines. A pattern is compiled when the
// first element is visited; a bad one fails with the compiler's message, and
// goes unreported when the sequence is empty. An empty Path collects the
// node itself.
//
// Filter returns the sequence, or no node when nothing was found; nothing
// found is not an error. Wrong kinds give the kind check's error; errors of
// the element walk come back wrapped. Afterwards Matches maps every node
// found to the texts matched by the "[k=...]" parts on its path, innermost
// first ("[=...]" parts record nothing). With StripComments, the head, line
// and foot comments of the result and of every node below it are removed:
// the nodes are the tree's own, so the input tree loses them too. An absent
// handle, or one holding no YAML node, gives no node and an empty Matches.
//
// Between runs a matcher keeps its result sequence: a run whose Path is
// empty or starts with a list part appends to the sequence of the earlier
// run, one whose Path starts with a field part replaces it (when the field
// is there). Matches is replaced on every run. Copies of a matcher share that
// sequence. Paths deeper than 500 parts are refused ("PathMatcher path is
// deeper than 500 parts").
struct PathMatcher {
  std::string Kind = {};
  std::vector<std::string> Path = {};
  mutable NodeMatches Matches = {};
  bool StripComments = false;
  // Working state; not part of the record's YAML form.
  mutable internal::PathMatcherState Working = {};

  errors::Result<RNodePtr> Filter(const RNodePtr& rn) const;
};

}  // namespace appfn::yaml

#endif  // APPFN_YAML_FILTERS_H_

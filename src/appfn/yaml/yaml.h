// The resource node library: handles on YAML node trees, node text and
// resource metadata, and small composable filters that find and edit nodes
// in place.
//
// Handles
// -------
// An RNode is a handle on one node of a YAML tree (appfn::yamlengine), held
// by shared reference: RNodePtr is a std::shared_ptr<RNode>, and a null
// RNodePtr is an absent handle. A handle never owns a copy of the tree; every
// operation that yields a node yields a new handle over a node of the same
// tree, so an edit made through any handle is seen through every other one and
// through the tree itself. A handle also remembers the field path by which
// PathGetter reached it (printed by the kind check) and carries a public
// `Match` list that nothing in the library reads.
//
// Handles are made only by NewRNode and NewScalarRNode (and by the library's
// operations); they always live in a shared_ptr. Member operations need a
// present handle; for an absent handle use the free functions that accept
// one (Pipe, PipeE, the node tests, ErrorIfInvalid). A handle may also be
// present but hold no YAML node; the node tests treat that like an absent
// handle.
//
// Documents: YNode() looks through a document node to its root, so lookups,
// node tests and Field see the root; Document() gives the node as held. Pipe
// starts every pipeline at the root (see Pipe).
//
// Filters
// -------
// A filter is any type with an operation
//
//   errors::Result<RNodePtr> Filter(const RNodePtr& node) const;
//
// (the concept yaml::Filter). It returns the node it found, made or edited,
// or no node when there is nothing to hand on; a node and an error may both
// be present. No node with no error means "nothing found" and is never an
// error. The library's filter records (FieldMatcher, PathGetter, FieldSetter,
// LabelSetter, ...) are plain aggregates with public fields, each with a
// `Kind` text field that no operation reads; build them with designated
// initializers and run them with Pipe:
//
//   auto [label, err] =
//       rn->Pipe(yaml::LabelSetter{.Key = "app", .Value = "web"});
//
// A filter never changes the record it runs on and never copies YAML nodes:
// a node given to a filter as a value or an element is inserted itself, and a
// replacement overwrites the existing node object in place. AnyFilter holds
// any filter by shared reference, for lists of filters (TeePiper).
//
// Null nodes and creation
// -----------------------
// A node is null when its tag is exactly "!!null". Lookups treat a null node
// as "nothing here". When a creating lookup (FieldMatcher or ElementMatcher
// with Create, and so PathGetter with Create at any part) or a mutation
// (FieldSetter with a Name, ElementAppender) must put something into a null
// node, the null node becomes, in place, an empty mapping ("!!map") or
// sequence ("!!seq") first, so nothing set into it is lost. Its head and foot
// comments stay; its line comment moves to the key that holds the node
// (`labels: ~ # none` becomes `labels: # none` with the entries beneath), or,
// when that key has a line comment of its own or the null node has an anchor,
// to the front of the key's foot comment. The key is known when the handle
// came from Field or from a lookup filter that found the node as a mapping
// value; otherwise (a sequence element, a handle made with NewRNode) the line
// comment goes to the front of the node's own foot comment.
//
// When FieldSetter replaces the content of an existing node, the node keeps
// its head, line and foot comments unless the new value brings at least one
// comment of its own (then all three come from the new value), and keeps its
// anchor unless the new value has one.
//
// Errors
// ------
// Errors travel as values (errors::Error); nothing here prints, exits or
// aborts. Pipe, PipeE, String and the kind-checked navigation wrap the errors
// they pass on with errors::Wrap, which never changes a message. The kind
// check ErrorIfInvalid makes the library's two structural messages:
//
//   wrong Node Kind for <path> expected: <kind> was <kind>: value: {<yaml>}
//   yaml MappingNodes must have even length contents: <dump>
//
// where <path> is the handle's field path joined with ".", <yaml> the node's
// YAML text without surrounding white space, and <dump> a multi-line picture
// of the handle (field path and node tree).
//
// The one operation that throws is RNode::MustString (errors::Exception).
//
// The serialisable filters (written and read as YAML by kind name), the
// value filters and the path matcher build on these declarations; they are
// declared in yaml/filters.h, which this header includes at its end, so
// yaml.h is the one header users include.
//
// Not safe for concurrent use; trees and handles belong to one thread.
#ifndef APPFN_YAML_YAML_H_
#define APPFN_YAML_YAML_H_

#include <array>
#include <concepts>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "appfn/errors/errors.h"
#include "appfn/yamlengine/yamlengine.h"

namespace appfn::yaml {

class RNode;
using RNodePtr = std::shared_ptr<RNode>;

// The node kinds, as the library exports them. The alias kind (16) has no
// constant here; messages call it "AliasNode".
inline constexpr yamlengine::Kind DocumentNode = yamlengine::kDocumentNode;
inline constexpr yamlengine::Kind SequenceNode = yamlengine::kSequenceNode;
inline constexpr yamlengine::Kind MappingNode = yamlengine::kMappingNode;
inline constexpr yamlengine::Kind ScalarNode = yamlengine::kScalarNode;

// The name that messages print for a kind code: "DocumentNode",
// "SequenceNode", "MappingNode", "ScalarNode", "AliasNode"; the empty text
// for any other code.
std::string_view KindName(yamlengine::Kind kind);

// Field names that make a sequence of mappings associative, in the order in
// which GetAssociativeKey tries them.
inline constexpr std::array<std::string_view, 7> AssociativeSequenceKeys = {
    "mountPath",   "devicePath", "ip",           "type",
    "topologyKey", "name",       "containerPort"};

// ---------------------------------------------------------------------------
// Filters

// A node-library filter: anything with a const Filter operation from a handle
// (possibly absent) to a handle (possibly absent) and an error.
template <typename F>
concept Filter = requires(const F& f, const RNodePtr& rn) {
  { f.Filter(rn) } -> std::convertible_to<errors::Result<RNodePtr>>;
};

// Holds any filter by shared reference; copies share the record. Converts
// implicitly from every filter record, so a list of filters can be written
// as {FieldMatcher{...}, FieldSetter{...}}.
class AnyFilter {
 public:
  template <typename F>
  requires yaml::Filter<F> &&(!std::same_as<std::remove_cvref_t<F>, AnyFilter>)
      AnyFilter(F record)  // NOLINT: implicit on purpose
      : impl_(std::make_shared<Model<F>>(std::move(record))) {}

  // Runs the held filter. An empty AnyFilter (moved from) hands on nothing.
  errors::Result<RNodePtr> Filter(const RNodePtr& rn) const {
    if (!impl_) return {};
    return impl_->Run(rn);
  }

  // The held record when it is of type F; null otherwise.
  template <typename F>
  const F* As() const {
    auto* model = dynamic_cast<const Model<F>*>(impl_.get());
    return model ? &model->record : nullptr;
  }

 private:
  struct Concept {
    virtual ~Concept() = default;
    virtual errors::Result<RNodePtr> Run(const RNodePtr& rn) const = 0;
  };
  template <typename F>
  struct Model final : Concept {
    explicit Model(F r) : record(std::move(r)) {}
    errors::Result<RNodePtr> Run(const RNodePtr& rn) const override {
      return record.Filter(rn);
    }
    F record;
  };
  std::shared_ptr<const Concept> impl_;
};

// A filter made from a function, for callers that need a one-off step.
struct FilterFunc {
  std::string Kind = {};
  std::function<errors::Result<RNodePtr>(const RNodePtr&)> Fn = {};
  errors::Result<RNodePtr> Filter(const RNodePtr& rn) const {
    if (!Fn) return {};
    return Fn(rn);
  }
};

namespace internal {
// A non-owning reference to one filter of a pipe.
class FilterCall {
 public:
  template <yaml::Filter F>
  explicit FilterCall(const F& f)
      : object_(&f), run_([](const void* obj, const RNodePtr& rn) {
          return errors::Result<RNodePtr>(
              static_cast<const F*>(obj)->Filter(rn));
        }) {}
  errors::Result<RNodePtr> operator()(const RNodePtr& rn) const {
    return run_(object_, rn);
  }

 private:
  const void* object_;
  errors::Result<RNodePtr> (*run_)(const void*, const RNodePtr&);
};
errors::Result<RNodePtr> RunPipe(const RNodePtr& rn,
                                 std::span<const FilterCall> filters);
}  // namespace internal

// Runs filters in order on rn:
//   1. An absent handle gives no node and no error; no filter runs.
//   2. A handle over a document node is replaced by a new handle over the
//      document's root (empty field path and Match); the caller's handle is
//      unchanged. A handle without a YAML node is passed on as it is.
//   3. Each filter gets the previous one's result. The first error stops the
//      pipe: the failing filter's node (usually none) comes back with the
//      error wrapped. The first filter that gives no node stops the pipe with
//      no node and no error. Edits made before a stop stay.
//   4. Otherwise the last result comes back (with no filters: the handle of
//      step 2, which for a non-document handle is rn itself).
template <Filter... Fs>
errors::Result<RNodePtr> Pipe(const RNodePtr& rn, const Fs&... filters) {
  const std::array<internal::FilterCall, sizeof...(Fs)> calls = {
      internal::FilterCall(filters)...};
  return internal::RunPipe(rn, calls);
}
errors::Result<RNodePtr> Pipe(const RNodePtr& rn,
                              const std::vector<AnyFilter>& filters);

// Pipe, keeping only the error (wrapped; no error stays no error).
template <Filter... Fs>
errors::Error PipeE(const RNodePtr& rn, const Fs&... filters) {
  return errors::Wrap(Pipe(rn, filters...).err);
}

// ---------------------------------------------------------------------------
// Handles

// One entry of a mapping: new handles (empty field paths) over the key node
// and the value node.
struct MapNode {
  RNodePtr Key = nullptr;
  RNodePtr Value = nullptr;
};

// Resource metadata read by RNode::GetMeta. Maps are ordered by key.
struct ObjectMeta {
  std::string Name = {};
  std::string Namespace = {};
  std::map<std::string, std::string> Labels = {};
  std::map<std::string, std::string> Annotations = {};
};

// The identity of a resource.
struct ResourceIdentifier {
  std::string Name = {};
  std::string Namespace = {};
  std::string APIVersion = {};
  std::string Kind = {};

  const std::string& GetName() const { return Name; }
  const std::string& GetNamespace() const { return Namespace; }
  const std::string& GetAPIVersion() const { return APIVersion; }
  const std::string& GetKind() const { return Kind; }
};

// The API version, kind and metadata of a resource. The metadata is embedded:
// m.Name is the Name of its ObjectMeta. (Being derived, it is best filled by
// assigning fields; designated initializers cannot name the base.)
struct ResourceMeta : ObjectMeta {
  std::string APIVersion = {};
  std::string Kind = {};

  ResourceIdentifier GetIdentifier() const {
    return {.Name = Name,
            .Namespace = Namespace,
            .APIVersion = APIVersion,
            .Kind = Kind};
  }
};

// The shared error "missing Resource metadata" (plain, no stack) that
// GetMeta returns for a resource without identity; recognise it with
// errors::Is or ==.
const errors::Error& ErrMissingMetadata();

// A handle on one YAML node; see the file comment.
class RNode : public std::enable_shared_from_this<RNode> {
  struct Private {};

 public:
  // Use NewRNode; the constructor is public only for std::make_shared.
  RNode(Private, yamlengine::NodeRef node) : value_(std::move(node)) {}
  RNode(const RNode&) = delete;
  RNode& operator=(const RNode&) = delete;

  // Carried with the handle; nothing in the library reads or sets it.
  std::vector<std::string> Match;

  // The node, looking through a document to its root; null when the handle
  // holds no node.
  yamlengine::NodeRef YNode() const;

  // The node exactly as held (a document stays a document).
  const yamlengine::NodeRef& Document() const { return value_; }

  // Replaces what the handle stands for. With no node held yet, or a null
  // `node`, the handle is pointed at `node`. Otherwise every attribute of
  // `node` is copied into the held node in place (Node::CopyFrom: children as
  // shared references), so every holder of the held node sees the change.
  void SetYNode(const yamlengine::NodeRef& node);

  // The children of YNode(); empty when there is none. The list belongs to
  // the node, so it is valid as long as the node lives (keep a handle or the
  // tree, not just a temporary handle, while using it).
  const yamlengine::NodeList& Content() const;

  // The field names by which PathGetter reached the node, outermost first.
  const std::vector<std::string>& FieldPath() const { return field_path_; }
  void AppendToFieldPath(std::span<const std::string> parts);
  void AppendToFieldPath(std::initializer_list<std::string_view> parts);

  // Pipe and PipeE (above) starting at this handle.
  template <Filter... Fs>
  errors::Result<RNodePtr> Pipe(const Fs&... filters) {
    return yaml::Pipe(shared_from_this(), filters...);
  }
  errors::Result<RNodePtr> Pipe(const std::vector<AnyFilter>& filters) {
    return yaml::Pipe(shared_from_this(), filters);
  }
  template <Filter... Fs>
  errors::Error PipeE(const Fs&... filters) {
    return yaml::PipeE(shared_from_this(), filters...);
  }

  // The first entry of the mapping YNode() whose key text (KeyText) is
  // `field` (byte for byte); nullopt when there is none or YNode() is no
  // mapping.
  std::optional<MapNode> Field(std::string_view field) const;

  // The first element of the sequence YNode() that is a mapping whose field
  // `key` has the text `value`; null when there is none, when YNode() is no
  // sequence, or when the search meets an error (it is dropped).
  RNodePtr Element(std::string_view key, std::string_view value);

  // The first name of AssociativeSequenceKeys that every child of YNode() has
  // as a field (so "mountPath" for a node without children); empty when none.
  std::string GetAssociativeKey() const;
  bool IsAssociative() const { return !GetAssociativeKey().empty(); }

  // Kind-checked navigation. Each first checks the node with ErrorIfInvalid
  // (MappingNode for the field operations, SequenceNode for the element
  // ones) and fails with that error, wrapped. A null node has no entries.
  //
  // Fields: the key texts (KeyText), in order. VisitFields: calls fn with
  // Field(key) for every key text in order (so a repeated key gives its first
  // entry each time), stopping at fn's first error (returned wrapped).
  errors::Result<std::vector<std::string>> Fields();
  errors::Error VisitFields(
      const std::function<errors::Error(const MapNode&)>& fn);
  // Elements: a new handle per element. ElementValues: the text of field
  // `key` of every element whose field is not empty (IsFieldEmpty); a
  // non-empty collection there gives the empty text. VisitElements: calls fn
  // for every element, stopping at its first error (returned wrapped).
  errors::Result<std::vector<RNodePtr>> Elements();
  errors::Result<std::vector<std::string>> ElementValues(std::string_view key);
  errors::Error VisitElements(
      const std::function<errors::Error(const RNodePtr&)>& fn);

  // The YAML text of Document() (yaml::String with no options).
  errors::Result<std::string> String() const;
  // String(), throwing errors::Exception when writing fails.
  std::string MustString() const;

  // The resource's API version, kind and metadata. An empty node gives an
  // all-empty record and no error. A non-empty node with none of apiVersion,
  // kind, metadata.name, metadata.namespace, metadata.labels and
  // metadata.annotations (empty ones count as missing) gives an all-empty
  // record and ErrMissingMetadata(). Values are read as scalar text; labels or
  // annotations that are not a mapping leave their map empty.
  errors::Result<ResourceMeta> GetMeta() const;

  // The key node this handle's node was found under, when a lookup found it
  // as a mapping value; null otherwise. Used to move a null node's line
  // comment when the node becomes a collection.
  const yamlengine::NodeRef& ParentKey() const { return parent_key_; }
  void SetParentKey(yamlengine::NodeRef key) { parent_key_ = std::move(key); }

 private:
  friend RNodePtr NewRNode(yamlengine::NodeRef node);
  std::vector<std::string> field_path_;
  yamlengine::NodeRef value_;
  yamlengine::NodeRef parent_key_;
};

// The text a mapping key names, by which every lookup of this library finds
// an entry: the key's own text, or for a key written as an alias (`*k : v`)
// the text of the node it refers to, so that `*k` names what `&k` holds (an
// alias of a collection names the empty text, as a collection key does).
// The view lives as long as the tree that holds the key.
std::string_view KeyText(const yamlengine::Node& key);

// A new handle over node (which may be null), with an empty field path.
RNodePtr NewRNode(yamlengine::NodeRef node);
// A new handle over a new scalar node with text `value`, no tag, style 0.
RNodePtr NewScalarRNode(std::string_view value);

// ---------------------------------------------------------------------------
// Node tests. `node` may be absent.

// Present, holds a node, and YNode() is tagged "!!null".
bool IsNull(const RNodePtr& node);
// Absent, holds no node, or YNode() is tagged "!!null".
bool IsMissingOrNull(const RNodePtr& node);
// IsMissingOrNull, or YNode() is a mapping or sequence without children. A
// scalar with empty text but another tag (a quoted "") is not empty.
bool IsEmpty(const RNodePtr& node);
// The entry is absent, has no Value, or its Value IsEmpty.
bool IsFieldEmpty(const std::optional<MapNode>& node);
// The empty text when IsEmpty(node); otherwise the text of YNode() (empty
// for a non-empty collection).
std::string GetValue(const RNodePtr& node);

// The kind check used by every structural operation. No error when node is
// absent, holds no node or is null (whatever `kind` is). Otherwise, when the
// kind of YNode() differs from `kind`, the traced error
// "wrong Node Kind for %s expected: %v was %v: value: {%s}" with the field
// path joined by ".", the two kind names and the node's YAML text trimmed;
// when `kind` is MappingNode and the mapping has an odd number of children,
// the traced error "yaml MappingNodes must have even length contents: %v"
// with a multi-line dump of the handle (field path and node tree).
errors::Error ErrorIfInvalid(const RNodePtr& node, yamlengine::Kind kind);

// ---------------------------------------------------------------------------
// Node text, parsing, and the engine entry points

// The YAML text of node as one document, without a "---" line, ending with a
// line feed; the empty text for an absent node (a node tagged "!!null" is
// written like any other). Option words: "Flow" writes the node in flow
// style (its style is put back before returning), "Trim" removes white space
// (Unicode) at both ends; other words are ignored. When writing fails: the
// text written so far (trimmed as asked) and the writer's error, wrapped.
errors::Result<std::string> String(
    const yamlengine::NodeRef& node,
    std::initializer_list<std::string_view> opts);
errors::Result<std::string> String(const yamlengine::NodeRef& node);

// A YAML writer appending to *out with an indentation of 2 and the writer's
// other defaults. All YAML text of the system comes from writers made here.
std::unique_ptr<yamlengine::Writer> NewEncoder(std::string* out);
// A YAML reader over a private copy of text, or over `piece` which must lie
// inside storage->text() (nodes then refer into storage; lines count from
// first_line at the piece's first line; checked as for yamlengine::Reader).
std::unique_ptr<yamlengine::Reader> NewDecoder(std::string_view text);
std::unique_ptr<yamlengine::Reader> NewDecoder(yamlengine::StorageRef storage,
                                               std::string_view piece,
                                               int first_line = 1,
                                               bool checked = false);
// Decodes YAML text into a record by keys (yamlengine::Unmarshal).
errors::Error Unmarshal(std::string_view text,
                        const yamlengine::RecordSpec& record);

// Parses the first document of Value; the node passed in is ignored. Returns
// a handle over a document node (YNode() gives the root) and no error, or,
// for a text without any document, a handle over an empty node of kind 0 and
// the reader's end-of-input error "EOF", or for a syntax error the same kind
// of handle and the reader's error. Reader errors are not wrapped.
struct Parser {
  std::string Kind = {};
  std::string Value = {};
  errors::Result<RNodePtr> Filter(const RNodePtr& rn) const;
};
errors::Result<RNodePtr> Parse(std::string_view value);

// ---------------------------------------------------------------------------
// Lookup filters. A result has an empty field path, except PathGetter's.

// Finds a mapping field by key, or tests a scalar's own text.
//
// An absent or null node gives no node unless Create is set and Name is not
// empty (then the null node becomes a mapping and the field is created).
// With Name empty: the node must be a scalar (kind check); with
// StringRegexValue it is returned when the pattern matches anywhere in its
// text (a bad pattern gives the compiler's message as a plain error),
// otherwise when its text equals the working value's text (no value: no
// node). With Name set: the node must be a mapping; the value of the first
// key Name whose value has the working value's text (any value when there is
// none) is returned; when none matches and Create is set, a FieldSetter
// {Name, Create} runs on the node (replacing the value of an existing key
// Name, or appending the key) and its result is returned. The working value
// is Value, or a new scalar holding StringValue when Value is absent.
struct FieldMatcher {
  std::string Kind = {};
  std::string Name = {};
  RNodePtr Value = nullptr;
  std::string StringValue = {};
  std::string StringRegexValue = {};
  RNodePtr Create = nullptr;
  errors::Result<RNodePtr> Filter(const RNodePtr& rn) const;
};

// A FieldMatcher for field `name` whose value must have the text `value`.
FieldMatcher MatchField(std::string_view name, std::string_view value);

// Finds a sequence element: with FieldName, the first element whose field
// FieldName has the text FieldValue (the element is returned; null elements
// are passed over, an element of another kind ends the search with the kind
// error); without, the first element whose own text is FieldValue. When none
// matches and Create is set, Create's node is appended and returned (a null
// node becomes a sequence first). The node must be a sequence or null (kind
// check); an absent node gives no node.
struct ElementMatcher {
  std::string Kind = {};
  std::string FieldName = {};
  std::string FieldValue = {};
  RNodePtr Create = nullptr;
  errors::Result<RNodePtr> Filter(const RNodePtr& rn) const;
};

// Follows a path of parts: a field key, or a list part "[name=value]"
// selecting the first element whose field name has the text value ("[=v]":
// whose own text is v). Parts are trimmed of white space and blank parts
// dropped; no parts gives the input handle itself. A missing part gives no
// node and no error, unless Create is not 0: then a missing field is appended
// to its mapping as an empty mapping (a field part follows), an empty
// sequence (a list part follows) or an empty node of kind Create (last part),
// and a missing element is appended as a mapping {name: value} (or the scalar
// value), every created node with style Style. The result's field path is
// the input's followed by the field parts. A list part without "=" fails
// with "list path element must contain fieldName=fieldValue for element to
// match".
struct PathGetter {
  std::string Kind = {};
  std::vector<std::string> Path = {};
  yamlengine::Kind Create = yamlengine::kNoKind;
  yamlengine::Style Style = 0;
  errors::Result<RNodePtr> Filter(const RNodePtr& rn) const;
};

// True when part begins with "[" and ends with "]".
bool IsListIndex(std::string_view part);

// The name and value of a list part: one trailing "]" and one leading "["
// removed, split at the first "=". Without "=": the plain error
// "list path element must contain fieldName=fieldValue for element to match".
struct IndexNameValue {
  std::string Name = {};
  std::string Value = {};
};
errors::Result<IndexNameValue> SplitIndexNameValue(std::string_view part);

// Pipe outcome tests: nothing found or failed / something found or failed.
inline bool IsMissingOrError(const RNodePtr& node, const errors::Error& err) {
  return !node || static_cast<bool>(err);
}
inline bool IsFoundOrError(const RNodePtr& node, const errors::Error& err) {
  return node || static_cast<bool>(err);
}
// The step from one key to the next among a mapping's children.
inline constexpr int IncrementFieldIndex(int i) { return i + 2; }

// ---------------------------------------------------------------------------
// Mutation filters

// Sets field Name of a mapping, or (Name empty) a scalar's own content.
//
// The new value V is Value, or a new scalar holding StringValue when Value is
// absent. With Name empty the node must be a scalar (else it comes back with
// the kind error); V takes the node's style unless OverrideStyle is set and
// V has a style of its own; then the node takes V's content in place and is
// returned. With Name set and no V (or V null) the field is removed
// (FieldClearer). Otherwise the node must be a mapping or null: an existing
// field's value node takes V's content in place and a handle over it is
// returned (V takes that node's style unless OverrideStyle is set and the
// existing node has a style); a missing field is appended as a new key and V's
// node itself (a null node becomes a mapping first), and V is returned.
// Comments and anchors of a replaced node: see the file comment.
struct FieldSetter {
  std::string Kind = {};
  std::string Name = {};
  RNodePtr Value = nullptr;
  std::string StringValue = {};
  bool OverrideStyle = false;
  errors::Result<RNodePtr> Filter(const RNodePtr& rn) const;
};

// Removes the first field Name of a mapping (with IfEmpty, the first whose
// value node has no children; every scalar counts as empty) and returns a
// handle over the removed value; no node when nothing was removed.
struct FieldClearer {
  std::string Kind = {};
  std::string Name = {};
  bool IfEmpty = false;
  errors::Result<RNodePtr> Filter(const RNodePtr& rn) const;
};

// Appends the nodes themselves to a sequence (or to a null node, which
// becomes a sequence). Returns a handle over the element when exactly one
// was given; otherwise no node.
struct ElementAppender {
  std::string Kind = {};
  std::vector<yamlengine::NodeRef> Elements = {};
  errors::Result<RNodePtr> Filter(const RNodePtr& rn) const;
};

// Runs Filters on the node as one Pipe for their effect and returns the node
// itself, with the inner pipe's error if any.
struct TeePiper {
  std::string Kind = {};
  std::vector<AnyFilter> Filters = {};
  errors::Result<RNodePtr> Filter(const RNodePtr& rn) const;
};

// ---------------------------------------------------------------------------
// Metadata filters

// Sets metadata.annotations[Key] to Value (a new scalar tagged "!!str" in
// single-quoted style), creating metadata and annotations when missing or
// null. Returns the value node now in the tree.
struct AnnotationSetter {
  std::string Kind = {};
  std::string Key = {};
  std::string Value = {};
  errors::Result<RNodePtr> Filter(const RNodePtr& rn) const;
};

// Sets metadata.labels[Key] to Value, as AnnotationSetter does.
struct LabelSetter {
  std::string Kind = {};
  std::string Key = {};
  std::string Value = {};
  errors::Result<RNodePtr> Filter(const RNodePtr& rn) const;
};

// Reads metadata.annotations[Key] (Key is a path part: trimmed, and a blank
// Key gives the annotations mapping). With a non-empty Value, an annotation
// holding other text gives no node.
struct AnnotationGetter {
  std::string Kind = {};
  std::string Key = {};
  std::string Value = {};
  errors::Result<RNodePtr> Filter(const RNodePtr& rn) const;
};

// Removes metadata.annotations[Key]; returns the removed value node, or no
// node when there was none. An emptied annotations mapping stays.
struct AnnotationClearer {
  std::string Kind = {};
  std::string Key = {};
  errors::Result<RNodePtr> Filter(const RNodePtr& rn) const;
};

// ---------------------------------------------------------------------------
// Reading and labelling a tree without handles
//
// For the paths that run on every resource of a stream (GetMeta, the
// function's survey of kinds and its label, the byte writer's check for
// tidy metadata): a handle costs two allocations per field looked at. Each
// function answers, or edits, exactly as the handle-based operation named
// with it does, on any tree; the tests run both on the same inputs.
namespace tree {

// The node a handle on node stands for (RNode::YNode): a document's root,
// or node itself; null for null or a document without content.
const yamlengine::Node* LookThrough(const yamlengine::Node* node);
// IsEmpty of a handle on node.
bool IsEmptyNode(const yamlengine::Node* node);
// GetValue of a handle on node, as a view into the tree.
std::string_view ValueText(const yamlengine::Node* node);
// The Value of RNode::Field(field) of a handle on node; null when there is
// no such entry or node stands for no mapping.
const yamlengine::NodeRef& FieldValue(const yamlengine::Node* node,
                                      std::string_view field);

// Whether FieldClearer{.Name = field, .IfEmpty = true} run on a handle on
// node would remove nothing, for a node standing for a mapping with an even
// number of children: every entry with this key text has children.
bool ClearsNothing(const yamlengine::Node* node, std::string_view field);

// The API version and kind that GetMeta gives for a handle on node, as
// views into the tree. Empty where missing; nullopt when node is not empty
// and both are missing: then only GetMeta can tell from the metadata
// whether the resource has an identity at all.
struct TypeFields {
  std::string_view APIVersion;
  std::string_view Kind;
};
std::optional<TypeFields> ReadTypeFields(const yamlengine::Node* node);

// What LabelSetter (field "labels") or AnnotationSetter ("annotations") does
// to a handle on node: sets metadata.<field>[key] to a scalar of text
// `value` (tagged "!!str", single-quoted), making metadata and the map when
// missing or null, as PathGetter with Create and FieldSetter do (an existing
// entry's node takes the new content and keeps its style, comments and
// anchor; a new entry gets a key of key's text). Gives the entry's key node
// and the node that holds the value now. The nodes it makes are made in
// `storage` when one is given, far cheaper when every resource of a stream
// gets the same entry: their texts view the storage's text where they lie
// in it and are kept in the storage otherwise. Nothing is changed and
// nullopt comes back when node does not stand for a well-formed mapping that
// is not null, when a part of the path is neither a well-formed mapping nor
// null, or when key is empty: the filters answer those with an error, or
// make the resource itself a mapping (nor on a document node standing
// inside a tree, which only a tree built by hand holds). Existed tells an
// entry that was there from one made.
struct SetEntry {
  yamlengine::NodeRef Key;
  yamlengine::NodeRef Value;
  bool Existed = false;
};
std::optional<SetEntry> SetMetadataEntry(
    yamlengine::Node* node, std::string_view field, std::string_view key,
    std::string_view value, const yamlengine::StorageRef& storage = nullptr);

}  // namespace tree

}  // namespace appfn::yaml

// The serialisable filters, value filters and path matcher build on the
// declarations above.
#include "appfn/yaml/filters.h"  // IWYU pragma: export

#endif  // APPFN_YAML_YAML_H_

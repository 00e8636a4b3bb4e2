// The YAML engine: a YAML 1.2 reader and writer over one node tree that keeps
// comments, styles, tags, anchors and aliases, key order and positions.
//
//   Reader   text  -> document nodes, one at a time (end of input: ErrEOF)
//   Writer   nodes -> text, in the project's output layout (indentation 2,
//            sequences under a key in the key's column, line width 80)
//   Unmarshal text -> a plain record described by a table of fields
//
// Node tree
// ---------
// A Node is shared by reference (NodeRef): several parents and handles may
// refer to one node, and it lives as long as any NodeRef does. Every edit is
// an edit in place, seen through every reference. Nodes are created only
// through the Node::New* factories.
//
// An alias node refers to its anchored node weakly (alias()); the anchored
// node is kept alive by the tree that holds it, not by the alias, so a
// recursive structure (`&a [*a]`) is no ownership cycle.
//
// Texts (value, tag, anchor, comments) are handed out as string_views. A view
// stays valid until that attribute of the node is changed or the node is
// destroyed. Nodes made by the Reader refer into the reader's input buffer
// instead of copying their texts, and their memory is carved from the
// reader's Storage (Node::NewIn).
//
// Errors
// ------
// Reader errors have the form "yaml: line N: description". Lines count from
// 1 at the first line of the text given to the reader, or from the number
// the reader was given for it. N is the line where the problem is (for the
// parser, the token it did not expect, not the start of the collection
// around it), or, when the text ends before a quoted text, a flow
// collection or a block scalar is finished, the line where that starts; the
// end of the text counts on its last line. End of input is the distinct
// error ErrEOF() with the message "EOF". Nothing in this component prints,
// exits or aborts on bad input.
//
// Not supported: UTF-16 and UTF-32 input without a byte order mark.
#ifndef APPFN_YAMLENGINE_YAMLENGINE_H_
#define APPFN_YAMLENGINE_YAMLENGINE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "appfn/errors/errors.h"

namespace appfn::yamlengine {

// Node kinds; the codes are part of the node model.
enum Kind : uint32_t {
  kNoKind = 0,
  kDocumentNode = 1,
  kSequenceNode = 2,
  kMappingNode = 4,
  kScalarNode = 8,
  kAliasNode = 16,
};

// Style flags, a bit set; 0 means none (the writer chooses).
using Style = uint32_t;
inline constexpr Style kTaggedStyle = 1;
inline constexpr Style kDoubleQuotedStyle = 2;
inline constexpr Style kSingleQuotedStyle = 4;
inline constexpr Style kLiteralStyle = 8;
inline constexpr Style kFoldedStyle = 16;
inline constexpr Style kFlowStyle = 32;

// Tags in short form.
inline constexpr std::string_view kNullTag = "!!null";
inline constexpr std::string_view kBoolTag = "!!bool";
inline constexpr std::string_view kStrTag = "!!str";
inline constexpr std::string_view kIntTag = "!!int";
inline constexpr std::string_view kFloatTag = "!!float";
inline constexpr std::string_view kTimestampTag = "!!timestamp";
inline constexpr std::string_view kSeqTag = "!!seq";
inline constexpr std::string_view kMapTag = "!!map";
inline constexpr std::string_view kBinaryTag = "!!binary";
inline constexpr std::string_view kMergeTag = "!!merge";
// What "!!" stands for: "!!str" is short for "tag:yaml.org,2002:str".
inline constexpr std::string_view kCoreTagPrefix = "tag:yaml.org,2002:";

class Node;
class Storage;

// Bytes read into memory that is not filled first: a std::string cannot
// grow without writing every byte it grows by, which for an input read
// whole costs as much as reading it. A storage can own one (Storage::Make).
class TextBuffer {
 public:
  TextBuffer() = default;
  // A buffer moved from is empty.
  TextBuffer(TextBuffer&& other) noexcept
      : data_(std::move(other.data_)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  TextBuffer& operator=(TextBuffer&& other) noexcept {
    data_ = std::move(other.data_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    return *this;
  }

  // Makes room for at least `more` bytes past size(), keeping the bytes.
  void Reserve(size_t more);
  // The room past size(), which a read writes into before Grow.
  char* room() { return data_.get() + size_; }
  size_t room_size() const { return capacity_ - size_; }
  // Takes `n` bytes written into room() as part of the text.
  void Grow(size_t n) { size_ += n; }
  void Append(std::string_view bytes);

  size_t size() const { return size_; }
  // Never null, also while empty.
  std::string_view view() const { return {data_ ? data_.get() : "", size_}; }

 private:
  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// A shared, reference-counted block of text that node texts may point into.
// The Reader keeps its input here; decoded scalar texts are appended to it.
//
// A storage also holds the memory of the nodes made in it (Node::NewIn). It
// stays alive, even after the last StorageRef is gone, as long as any node
// made in it is referenced (strongly or weakly, as by an alias) or any node
// views its text. The memory of the nodes made in it is given back all at
// once, when the last of them is gone: keeping one node of a large read
// tree keeps the memory of the whole tree. The nodes of one storage must not
// be used or released from several threads at once.
class Storage {
 public:
  Storage() = default;
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;
  // A storage holding a copy of text.
  static std::shared_ptr<Storage> Make(std::string text);
  // A storage holding the bytes of a buffer.
  static std::shared_ptr<Storage> Make(TextBuffer text);
  std::string_view text() const { return text_; }
  // Copies bytes into the storage's arena and returns a stable view of them.
  std::string_view Keep(std::string_view bytes);

 private:
  friend class Node;
  friend class Reader;
  // Gives back what the node slabs and the arena mapped in huge pages hold
  // past their use so far, once the input is read: the huge page each ends
  // in counts whole otherwise. What is made later takes small pages there.
  void ReleaseSpare();
  // Nodes count themselves here instead of each holding a shared pointer:
  // a plain counter is far cheaper per node than an atomic one. While any
  // pin is held the storage keeps itself alive through self_.
  void Pin(const std::shared_ptr<Storage>& self) {
    if (pins_++ == 0) self_ = self;
  }
  void AddPin() { ++pins_; }  // only while already pinned
  void Unpin();
  // Inline, in node_internal.h: made for every node read.
  inline void* AllocateNode();
  void AddNodeBlock();
  // Arena memory for small objects that live as long as the storage.
  void* Allocate(size_t size, size_t align);

  // The memory of the arena and of the node blocks: from the heap, or,
  // once a storage holds a large tree, mapped in huge pages.
  struct Release {
    size_t mapped = 0;  // the mapping's size; 0 for heap memory
    void operator()(char* data) const;
  };
  using Memory = std::unique_ptr<char[], Release>;

  // The text is one of the two.
  std::string text_string_;
  TextBuffer text_buffer_;
  std::string_view text_;
  std::vector<Memory> chunks_;
  size_t chunk_used_ = 0;
  size_t chunk_size_ = 0;
  size_t pins_ = 0;
  std::shared_ptr<Storage> self_;
  // Node blocks are aligned to their size, so that a node finds its
  // storage in the header of the block it lies in. They are cut from slabs
  // of growing size (an aligned allocation each would waste a block).
  std::vector<Memory> node_slabs_;
  char* node_block_ = nullptr;  // the block nodes are carved from
  char* next_node_block_ = nullptr;
  char* node_slab_end_ = nullptr;
  size_t node_slab_blocks_ = 0;  // blocks of the last slab
  size_t node_block_used_ = 0;   // nodes carved from node_block_
};
using StorageRef = std::shared_ptr<Storage>;

// A strong, intrusive reference to a Node; null when empty.
class NodeRef {
 public:
  NodeRef() = default;
  NodeRef(std::nullptr_t) {}
  explicit NodeRef(Node* node);  // takes a new reference
  NodeRef(const NodeRef& other);
  NodeRef(NodeRef&& other) noexcept
      : node_(std::exchange(other.node_, nullptr)) {}
  NodeRef& operator=(NodeRef other) noexcept {
    std::swap(node_, other.node_);
    return *this;
  }
  ~NodeRef();
  void swap_with(NodeRef& other) noexcept { std::swap(node_, other.node_); }

  Node* get() const { return node_; }
  void reset() { NodeRef().swap_with(*this); }
  Node* operator->() const { return node_; }
  Node& operator*() const { return *node_; }
  explicit operator bool() const { return node_ != nullptr; }
  friend bool operator==(const NodeRef& a, const NodeRef& b) {
    return a.node_ == b.node_;
  }

 private:
  friend class Node;
  struct Adopt {};
  // Takes over a reference already counted.
  NodeRef(Node* node, Adopt) : node_(node) {}
  Node* node_ = nullptr;
};

// A weak reference: does not keep the node's contents alive. lock() gives a
// strong reference, or null once the node has been released.
class WeakNodeRef {
 public:
  WeakNodeRef() = default;
  explicit WeakNodeRef(Node* node);
  WeakNodeRef(const WeakNodeRef& other);
  WeakNodeRef& operator=(WeakNodeRef other) noexcept {
    std::swap(node_, other.node_);
    return *this;
  }
  ~WeakNodeRef();
  NodeRef lock() const;

 private:
  Node* node_ = nullptr;
};

// The children of a node (Node::content()): a vector of references with
// the interface of std::vector<NodeRef> the layers above use (iterators are
// pointers; push_back, insert, erase, assign, reserve, resize, clear, and
// the rest), and the same rules: growing may move the elements, so an
// insertion invalidates iterators and references into the list.
//
// Its own type so that a read tree can keep a collection's elements in its
// storage's arena at their exact size, beside the nodes, with no heap block
// and header each: such a list's first growth moves its elements to the
// heap, and its arena memory stays with the storage. Those elements never
// leave the list object that holds them: moving from such a list moves its
// references into a new block (a list moved from is empty either way).
class NodeList {
 public:
  using value_type = NodeRef;
  using size_type = size_t;
  using difference_type = std::ptrdiff_t;
  using reference = NodeRef&;
  using const_reference = const NodeRef&;
  using pointer = NodeRef*;
  using const_pointer = const NodeRef*;
  using iterator = NodeRef*;
  using const_iterator = const NodeRef*;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  NodeList() = default;
  NodeList(std::initializer_list<NodeRef> items) {
    assign(items.begin(), items.end());
  }
  template <typename It>
  NodeList(It first, It last) {
    assign(first, last);
  }
  NodeList(const NodeList& other) { assign(other.begin(), other.end()); }
  NodeList(NodeList&& other) noexcept { TakeFrom(other); }
  NodeList& operator=(const NodeList& other) {
    if (&other != this) assign(other.begin(), other.end());
    return *this;
  }
  NodeList& operator=(NodeList&& other) noexcept {
    if (&other == this) return *this;
    // The new elements are taken before the old ones are released, as a
    // release may reach the list moved from.
    NodeList fresh;
    fresh.TakeFrom(other);
    Release(data(), size_, capacity_);
    size_ = capacity_ = 0;
    block_ = nullptr;
    TakeFrom(fresh);
    return *this;
  }
  NodeList& operator=(std::initializer_list<NodeRef> items) {
    assign(items.begin(), items.end());
    return *this;
  }
  ~NodeList() { Release(data(), size_, capacity_); }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t capacity() const { return capacity_ & kCapacityBits; }
  static constexpr size_t max_size() { return kCapacityBits; }
  NodeRef* data() {
    return (capacity_ & kInline) != 0 ? InlineSlots() : block_;
  }
  const NodeRef* data() const { return const_cast<NodeList*>(this)->data(); }
  iterator begin() { return data(); }
  iterator end() { return data() + size_; }
  const_iterator begin() const { return data(); }
  const_iterator end() const { return data() + size_; }
  const_iterator cbegin() const { return data(); }
  const_iterator cend() const { return data() + size_; }
  reverse_iterator rbegin() { return reverse_iterator(end()); }
  reverse_iterator rend() { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const {
    return const_reverse_iterator(end());
  }
  const_reverse_iterator rend() const {
    return const_reverse_iterator(begin());
  }
  NodeRef& operator[](size_t i) { return data()[i]; }
  const NodeRef& operator[](size_t i) const { return data()[i]; }
  NodeRef& at(size_t i);
  const NodeRef& at(size_t i) const;
  NodeRef& front() { return data()[0]; }
  const NodeRef& front() const { return data()[0]; }
  NodeRef& back() { return data()[size_ - 1]; }
  const NodeRef& back() const { return data()[size_ - 1]; }

  void reserve(size_t n) {
    if (n > capacity()) Reallocate(n);
  }
  void push_back(const NodeRef& node) { emplace_back(node); }
  void push_back(NodeRef&& node) { emplace_back(std::move(node)); }
  template <typename... Args>
  NodeRef& emplace_back(Args&&... args) {
    // Made first: the argument may be an element of this list.
    NodeRef node(std::forward<Args>(args)...);
    if (size_ == capacity()) Reallocate(Grown(size_ + 1));
    NodeRef* slot =
        ::new (static_cast<void*>(data() + size_)) NodeRef(std::move(node));
    ++size_;
    return *slot;
  }
  void pop_back() { data()[--size_].~NodeRef(); }
  void clear() {
    // Released from the back, as a vector's elements are not promised in
    // any order: a release cannot see a half-cleared list from here.
    while (size_ != 0) pop_back();
  }
  void resize(size_t n);
  iterator insert(const_iterator at, NodeRef node);
  iterator insert(const_iterator at, std::initializer_list<NodeRef> items) {
    return insert(at, items.begin(), items.end());
  }
  template <typename It>
  iterator insert(const_iterator at, It first, It last) {
    // Gathered first: the range may lie in this list or be read once.
    NodeList items(first, last);
    return InsertMoved(at, items);
  }
  iterator erase(const_iterator at) { return erase(at, at + 1); }
  iterator erase(const_iterator first, const_iterator last);
  template <typename It>
  void assign(It first, It last) {
    // Gathered apart, then taken: the range may lie in this list.
    NodeList fresh;
    if constexpr (std::is_base_of_v<
                      std::forward_iterator_tag,
                      typename std::iterator_traits<It>::iterator_category>) {
      fresh.reserve(static_cast<size_t>(std::distance(first, last)));
    }
    for (; first != last; ++first) fresh.emplace_back(*first);
    *this = std::move(fresh);
  }
  void assign(std::initializer_list<NodeRef> items) {
    assign(items.begin(), items.end());
  }
  void swap(NodeList& other) noexcept {
    NodeList held(std::move(other));
    other = std::move(*this);
    *this = std::move(held);
  }

  friend bool operator==(const NodeList& a, const NodeList& b) {
    if (a.size_ != b.size_) return false;
    for (size_t i = 0; i < a.size_; ++i) {
      if (!(a.data()[i] == b.data()[i])) return false;
    }
    return true;
  }

 private:
  friend class Node;
  // Set in capacity_ when the elements are in a storage's arena, not ours
  // to free; and when they are in place of block_ and after it: a read
  // list, carved with its elements, pays for no pointer to them.
  static constexpr uint32_t kInArena = 1u << 31;
  static constexpr uint32_t kInline = 1u << 30;
  static constexpr uint32_t kCapacityBits = kInline - 1;
  NodeRef* InlineSlots() {
    return reinterpret_cast<NodeRef*>(reinterpret_cast<char*>(this) +
                                      kInlineOffset);
  }
  static constexpr size_t kInlineOffset = 2 * sizeof(uint32_t);
  size_t Grown(size_t at_least) const;
  void Reallocate(size_t capacity);
  // Into an empty list with no block.
  void TakeFrom(NodeList& other) noexcept;
  iterator InsertMoved(const_iterator at, NodeList& items);
  static void Release(NodeRef* data, size_t size, uint32_t capacity) noexcept;

  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
  NodeRef* block_ = nullptr;  // unless kInline
};

// One node of a YAML tree.
//
// Document: content() holds exactly one child, the root. Mapping: keys and
// values alternating. Sequence: the elements. Scalar: value() is the text.
// Alias: value() is the anchor name and alias() the anchored node.
class Node {
 public:
  static NodeRef New(Kind kind);
  // Like New, with the node's memory carved from storage (see Storage): much
  // cheaper to make and to free than New for the many nodes of a read tree.
  static NodeRef NewIn(const StorageRef& storage, Kind kind);
  // A scalar with the given text and tag (empty: none) and style.
  static NodeRef NewScalar(std::string_view value, std::string_view tag = {},
                           Style style = 0);

  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  Kind kind() const { return static_cast<Kind>(bits_ & kKindBits); }
  void set_kind(Kind kind) {
    bits_ = (bits_ & ~kKindBits) | (kind & kKindBits);
    ClearAsRead();
  }

  Style style() const { return bits_ >> kStyleShift & kStyleBits; }
  void set_style(Style style) {
    const uint32_t field = (style & kStyleBits) << kStyleShift;
    bits_ = (bits_ & ~(kStyleBits << kStyleShift)) | field;
    ClearAsRead();
  }

  // The tag in short form ("!!str", "!local"); empty when none.
  // (Inline: a writer asks it of every node, and a node made in code with
  // no tag has neither an id nor extras to look in.)
  [[gnu::always_inline]] std::string_view tag() const {
    if (const uint32_t id = bits_ >> kTagShift & kTagBits) return kTagTexts[id];
    if (holds() != kHoldsExtras) return {};
    return ExtraTag();
  }
  void set_tag(std::string_view tag);

  std::string_view value() const {
    const uint32_t size = bits_ >> kSizeShift;
    return {value_data_, size != kLongValue ? size_t{size} : LongValueSize()};
  }
  void set_value(std::string_view value);
  // Points the value at text inside `storage` without copying (for readers).
  void set_value_view(const StorageRef& storage, std::string_view value);

  std::string_view anchor() const;
  void set_anchor(std::string_view anchor);

  // For an alias node: the anchored node, or null.
  NodeRef alias() const;
  void set_alias(const NodeRef& target);

  std::string_view head_comment() const;
  std::string_view line_comment() const;
  std::string_view foot_comment() const;
  void set_head_comment(std::string_view text);
  void set_line_comment(std::string_view text);
  void set_foot_comment(std::string_view text);

  // Position where the reader found the node, counted from 1; 0 when unknown.
  int line() const { return static_cast<int>(line_); }
  int column() const { return static_cast<int>(column_ & ~kAsRead); }
  void set_position(int line, int column) {
    line_ = static_cast<uint32_t>(line);
    column_ = (column_ & kAsRead) | (static_cast<uint32_t>(column) & ~kAsRead);
  }

  // Whether a scalar's value, style and tag are still the ones the reader
  // gave it: then its tag is the one its text was read with, or else the
  // one that text resolves to. Any change of the three clears it (the
  // writer then looks at the text again).
  bool as_read() const { return (column_ & kAsRead) != 0; }

  // A leaf has no list of its own until one is asked for: most nodes of a
  // read tree are leaves.
  NodeList& content() {
    if (holds() == kHoldsList) return *list_;
    return MakeContent();
  }
  const NodeList& content() const {
    if (holds() == kHoldsList) return *list_;
    if (holds() == kHoldsNothing) return NoContent();
    return ListOrNone();
  }

  // True when the tag is exactly "!!null".
  bool IsNull() const { return tag() == kNullTag; }

  // False when the node has no anchor, alias target, comment or tag outside
  // the standard ones ("!!str", "!!map", ...): then those accessors all give
  // empty results. Lets tree walkers skip them for the common plain node.
  bool has_extras() const { return holds() >= kHoldsAlias; }

  // Copies every attribute of other (kind, style, tag, value, anchor, alias,
  // content as a list of references, comments, position) into this node.
  void CopyFrom(const Node& other);

 private:
  friend class NodeRef;
  friend class WeakNodeRef;
  friend class Reader;
  struct Extras;
  Node() = default;
  // A node made in storage with the attributes the reader gives every node
  // at once; value must lie in storage.
  static inline NodeRef NewRead(const StorageRef& storage, Kind kind,
                                std::string_view tag, Style style, int line,
                                int column, std::string_view value);
  // NewRead with a standard tag given by its id (0: none).
  static inline NodeRef NewReadWithTagId(const StorageRef& storage, Kind kind,
                                         uint32_t tag_id, Style style, int line,
                                         int column, std::string_view value);
  ~Node();
  void AddStrong() { ++strong_; }
  void ReleaseStrong();
  void ReleaseWeak();
  void ReleaseContents();
  static void Destroy(Node* node);
  static void ReleaseAndFree(Node* node);
  static void FreeMemory(Node* node);
  Extras& extras();
  Extras* extras_or_null() const {
    return holds() == kHoldsExtras ? extras_ : nullptr;
  }
  void FreeExtras();
  void ClearExtras();
  std::string_view ExtraTag() const;
  void TrimExtras();
  size_t LongValueSize() const;
  void SetValueSpan(const char* data, size_t size);
  uint32_t weak_count() const;
  void AddWeak();
  void FreeOwnedValue();
  void ReleaseTextStorage();
  void SetTextStorage(Storage* storage);
  Storage* home() const;
  Storage* text_storage() const;
  void set_text_storage(Storage* storage);
  NodeList* list() const;
  Node* alias_target() const;
  const NodeList& ListOrNone() const;
  NodeList* NewList();
  NodeList& MakeContent();
  // A read collection's children, moved into its storage's arena at their
  // exact size (inline, in node_internal.h).
  inline void SetReadContent(NodeRef* children, size_t count);
  void DropContent();
  void DropAlias();
  static const NodeList& NoContent() {
    // Never destroyed: leaves may be read while the process exits.
    static const NodeList* const none = new NodeList();
    return *none;
  }

  // What the one pointer after the value holds. Most nodes of a read tree
  // are leaves or plain collections: the rare node with extras keeps its
  // list or alias target there, so that no node pays for both pointers.
  static constexpr uint32_t kHoldsNothing = 0;
  static constexpr uint32_t kHoldsList = 1;
  static constexpr uint32_t kHoldsAlias = 2;
  static constexpr uint32_t kHoldsExtras = 3;

  // The texts of the standard tag ids.
  static constexpr std::string_view kTagTexts[] = {
      "",      kNullTag,   kBoolTag,      kStrTag,
      kIntTag, kFloatTag,  kTimestampTag, kSeqTag,
      kMapTag, kBinaryTag, kMergeTag,
  };

  // The fields of bits_, the most read ones cheapest to take out: the kind
  // code (5 bits), the standard tag id (4; 0: see the extras), the style
  // (6), whether the value is owned (a copy to free), whether the node was
  // carved from a storage (its home, found from the node's address; views
  // into another storage are recorded in the extras), what the pointer
  // holds (2), and the value's size (13), which for kLongValue or more is
  // in the extras.
  static constexpr uint32_t kKindBits = 0x1f;
  static constexpr int kTagShift = 5;
  static constexpr uint32_t kTagBits = 0xf;
  static constexpr int kStyleShift = 9;
  static constexpr uint32_t kStyleBits = 0x3f;
  static constexpr uint32_t kOwnsValue = 1u << 15;
  static constexpr uint32_t kInHome = 1u << 16;
  static constexpr int kHoldsShift = 17;
  static constexpr int kSizeShift = 19;
  static constexpr uint32_t kLongValue = (1u << 13) - 1;
  static constexpr uint32_t kKindTagStyle =
      kKindBits | kTagBits << kTagShift | kStyleBits << kStyleShift;

  // Kept in the top bit of the column, which no text reaches: every bit
  // of bits_ is taken.
  static constexpr uint32_t kAsRead = 1u << 31;
  void ClearAsRead() { column_ &= ~kAsRead; }

  uint32_t holds() const { return bits_ >> kHoldsShift & 3; }
  void set_holds(uint32_t holds) {
    bits_ = (bits_ & ~(3u << kHoldsShift)) | holds << kHoldsShift;
  }
  uint32_t tag_id() const { return bits_ >> kTagShift & kTagBits; }
  void set_tag_id(uint32_t id) {
    bits_ = (bits_ & ~(kTagBits << kTagShift)) | id << kTagShift;
  }
  bool owns_value() const { return (bits_ & kOwnsValue) != 0; }
  void set_owns_value(bool owns) {
    bits_ = owns ? bits_ | kOwnsValue : bits_ & ~kOwnsValue;
  }
  bool in_home() const { return (bits_ & kInHome) != 0; }

  // Read trees have millions of nodes, most of them small leaves: every
  // byte here counts many times over (32 bytes in all). Weak references
  // are counted in the extras: only an anchored node, an alias's target,
  // has them.
  uint32_t strong_ = 0;
  uint32_t line_ = 0;
  uint32_t column_ = 0;
  uint32_t bits_ = 0;
  const char* value_data_ = "";
  union {
    // The children (kHoldsList). In the home's arena for a node made in a
    // storage.
    NodeList* list_ = nullptr;
    // An alias node's target, weakly referenced (kHoldsAlias).
    Node* alias_target_;
    // Everything else, and the list or the target (kHoldsExtras).
    Extras* extras_;
  };
};

// ---------------------------------------------------------------------------
// Reader

// The end-of-input result of Reader::Next: message "EOF". Compare with
// errors::Is or ==.
const errors::Error& ErrEOF();

// The tag that the YAML 1.2 core schema (as our writer and reader agree on)
// gives a plain scalar with this text: "!!null", "!!bool", "!!int",
// "!!float", "!!timestamp" or "!!str". Also "!!merge" for "<<".
std::string_view ResolvePlainTag(std::string_view text);

// Reads YAML documents one at a time from a text.
class Reader {
 public:
  // Reads a private copy of text.
  explicit Reader(std::string_view text);
  // Reads `piece`, which must lie inside storage->text(); nodes share storage.
  // Lines (in node positions and messages) count from first_line at the
  // piece's first line, so that a piece of a larger input names the lines
  // of that input. With checked, every byte of storage->text() has passed an
  // InputCheck already (InputCheck::Complete) and is not checked again.
  Reader(StorageRef storage, std::string_view piece, int first_line = 1,
         bool checked = false);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // The next document as a document node whose single child is the root.
  // At the end of the stream: null and ErrEOF(). On a syntax error: null and
  // the error; later calls return the same error.
  errors::Result<NodeRef> Next();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Checks an input while it is still arriving, for the bytes no YAML text
// may hold (control characters such as NUL, invalid UTF-8), so that the
// reader of an endless or binary stream stops at the first one instead of
// holding it all in memory. Its error is the one the Reader gives for that
// byte ("yaml: line N: control characters are not allowed"), the line
// counted from 1 at the input's first byte. An input that starts with a
// UTF-16 byte order mark is left to the Reader, which converts it first.
class InputCheck {
 public:
  // `text` is everything read so far; the bytes added since the previous
  // call are checked. A character cut by the end of the text is checked
  // when the rest has come (or by the Reader, at the end of the input).
  errors::Error Check(std::string_view text);
  // Whether every byte of text, the whole input, has been checked: none was
  // left to the Reader.
  bool Complete(std::string_view text) const {
    return !utf16_ && checked_ == text.size();
  }

 private:
  size_t checked_ = 0;
  bool utf16_ = false;
};

// Reads text as one of the integer spellings that ResolvePlainTag gives
// "!!int" (underscores ignored; a sign; decimal, 0x, 0o, 0b or a leading 0
// for octal; within 64 bits) and sets *value. False for any other text.
bool ParseCoreInt(std::string_view text, __int128* value);

// The tag a node stands for, also for nodes built without one: its own tag,
// else "!!map" or "!!seq" for a collection, "!!str" for a quoted or block
// scalar, what ResolvePlainTag gives for a plain one; empty for other kinds.
std::string_view EffectiveTag(const Node& node);

// ---------------------------------------------------------------------------
// Writer

struct WriterOptions {
  int indent = 2;
  int width = 80;
};

// Writes nodes as a stream of documents, appending the bytes to *out.
class Writer {
 public:
  explicit Writer(std::string* out, WriterOptions options = {});
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Writes one document. A document node is written with its document-level
  // comments; any other node is written as the root of a new document. Every
  // document after the first is preceded by a line "---". Returns an error
  // (never crashes) for a tree that cannot be written, for example a node of
  // kind 0, a mapping with an odd number of children or a node that contains
  // itself. Every tree the Reader gives is written, however deep.
  //
  // The text stays in proportion to the tree's: nested flow collections stop
  // moving right 32 columns past the outermost one, and once breaking long
  // lines has cost more than the rest of the text (and 64 KiB), a line is
  // broken only past twice its indentation. The same holds for comment
  // lines, which a deep node's comment repeats its depth on: once their
  // indentation costs more than the rest of the text (and 8 KiB), the
  // document is written with all its comments as its foot, and a document
  // too large to write again (see HandOnWhileWriting) has its comments'
  // further lines in column 0, where they read back as comment lines still.
  //
  // Some comments have no written form that reads back on the same node (a
  // comment next to a value written as nothing, inside a flow collection, on
  // a block scalar, ...). A document holding one is read back and written
  // again, a few rounds at most, until its text stays the same: writing what
  // was written then gives the same bytes. (Documents larger than a
  // megabyte are written once: settling them would multiply their cost.) Such a
  // comment may move to another node; no comment line is ever dropped (but
  // see HandOnWhileWriting) and no value changes. A comment line that would not
  // read back where it is written is kept as the document's foot comment; so
  // are all of them, should the text not read back with the content it was
  // written from.
  errors::Error Write(const Node& node);

  // Finishes the stream; writes nothing (no "..." marker). It may still
  // change the last document's text (where its last comments go).
  errors::Error Close();

  // The leading bytes of *out that no later Write or Close changes: all
  // but the last document written, and after Close all of them.
  std::string_view Finished() const;
  // Takes Finished() off the front of *out, for a caller that hands the
  // output on in pieces: the bytes written are the same as in one piece.
  // (Nothing else may change *out while the writer is in use.)
  void DropFinished();

  // Hands the text on while it is written, for output too large to hold:
  // once *out holds about size bytes, hand_on gets the bytes of its front
  // that nothing later changes, which are then taken off it (the caller
  // still hands on what Finished() holds at the end, and may do so between
  // documents). Only a document past a megabyte goes out before it ends,
  // as such a document is never read back; the bytes are the same as
  // those written in one piece, with one exception each for the worse: a
  // comment line the emitter did not write is not put back in such a
  // document, and one that fails keeps its text written so far and ends the
  // stream (Write and Close then return its error). A null hand_on stops it.
  void HandOnWhileWriting(size_t size,
                          std::function<void(std::string_view)> hand_on);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// ---------------------------------------------------------------------------
// Record decoding

// One field of a record for Unmarshal: its YAML key and where the value goes.
// A text field sets `text`; a nested record sets `fields` (and `type_name`).
struct RecordField {
  std::string_view key;
  std::string* text = nullptr;
  std::string_view type_name = {};
  std::vector<RecordField> fields = {};
};

// A record: its type name (used in messages) and its fields.
struct RecordSpec {
  std::string_view type_name;
  std::vector<RecordField> fields;
};

// Decodes the first document of text into the record, by keys: exact key
// match; keys matching no field are ignored at every level; null or missing
// leaves a field as it is; any other scalar gives the text it was written
// as. Fails for a collection where a text is expected, a scalar or sequence
// where a record is expected, and a record key given twice in one mapping.
// The empty text decodes to nothing without error. Aliases are followed with
// a limit on expansion.
errors::Error Unmarshal(std::string_view text, const RecordSpec& record);
// The same for a node already read (a document node or any node of a
// tree), so that messages name the lines the nodes carry: the lines of the
// input they were read from.
errors::Error Unmarshal(const Node& node, const RecordSpec& record);

// The parts of Unmarshal that the node library's decoders share, so that
// every decoder limits aliases and words its messages alike.

// Follows aliases with one budget for a whole decoded document: every alias
// followed counts, and past kLimit every further one fails, so a document
// that reuses anchors exponentially is refused instead of taking forever.
class AliasFollower {
 public:
  static constexpr int kLimit = 10000;
  // The node that the alias node stands for, through any chain of aliases;
  // null for a dangling alias or once the budget is spent.
  NodeRef Target(const Node& alias);
  bool spent() const { return spent_; }
  // "yaml: document contains excessive aliasing".
  static errors::Error ExcessiveAliasing();

 private:
  int follows_ = 0;
  bool spent_ = false;
};

// The problems of one decoding, reported together as one error:
//   yaml: unmarshal errors:
//     line 3: cannot unmarshal !!seq into string
//     line 5: mapping key "a" already defined at line 4
// At most kLimit lines are kept: a hostile document repeating one key
// thousands of times must not make a message of thousands of lines.
class UnmarshalErrors {
 public:
  static constexpr size_t kLimit = 100;
  // "line N: cannot unmarshal <tag> `<value>` into <type_name>", the value
  // left out for collections and shortened when long.
  void TypeError(const Node& node, std::string_view type_name);
  // "line N: mapping key "k" already defined at line M".
  void RepeatedKey(const Node& key, const Node& first);
  bool full() const { return lines_.size() >= kLimit; }
  size_t size() const { return lines_.size(); }
  // The error holding every line, or none when there is none.
  errors::Error Error() const;

 private:
  std::vector<std::string> lines_;
};

}  // namespace appfn::yamlengine

#endif  // APPFN_YAMLENGINE_YAMLENGINE_H_

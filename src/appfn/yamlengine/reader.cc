// The composer: builds document node trees from the parser's events.
//
// Comments arrive on events; a few of them are moved once the node they sit
// on is complete, so that a comment block between two entries of a block
// mapping ends up as the foot of the entry above it rather than on a value
// or on the mapping itself.
#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "appfn/yamlengine/input.h"
#include "appfn/yamlengine/node_internal.h"
#include "appfn/yamlengine/parser.h"
#include "appfn/yamlengine/resolve.h"
#include "appfn/yamlengine/yamlengine.h"

namespace appfn::yamlengine {

namespace {

using internal::Event;
using internal::EventKind;
using internal::ScalarStyle;

std::string ShortTag(std::string_view tag) {
  if (tag.substr(0, kCoreTagPrefix.size()) == kCoreTagPrefix) {
    return "!!" + std::string(tag.substr(kCoreTagPrefix.size()));
  }
  return std::string(tag);
}

Style ScalarNodeStyle(ScalarStyle style) {
  switch (style) {
    case ScalarStyle::kDoubleQuoted:
      return kDoubleQuotedStyle;
    case ScalarStyle::kSingleQuoted:
      return kSingleQuotedStyle;
    case ScalarStyle::kLiteral:
      return kLiteralStyle;
    case ScalarStyle::kFolded:
      return kFoldedStyle;
    default:
      return 0;
  }
}

void SetComments(Node& node, const Event& event) {
  if (!event.head_comment.empty()) node.set_head_comment(event.head_comment);
  if (!event.line_comment.empty()) node.set_line_comment(event.line_comment);
  if (!event.foot_comment.empty()) node.set_foot_comment(event.foot_comment);
}

// Comment lines joined in the order they were written; none is dropped.
std::string Joined(std::string_view first, std::string_view second) {
  std::string joined;
  joined.reserve(first.size() + 1 + second.size());
  joined.append(first);
  joined += '\n';
  joined.append(second);
  return joined;
}

void MoveFoot(Node& from, Node& to) {
  if (to.foot_comment().empty()) {
    to.set_foot_comment(from.foot_comment());
  } else {
    to.set_foot_comment(Joined(to.foot_comment(), from.foot_comment()));
  }
  from.set_foot_comment({});
}

// See internal::ComposeFromEventsOnly.
bool& EventsOnly() {
  thread_local bool events_only = false;
  return events_only;
}

// The children of the open collections, on one stack. Its slots are raw
// memory: a node made for it is made in its slot, with no reference to
// move from and destroy after (a call each, as references are released out
// of line), and the slots the children of a closed collection were moved
// out of are let go as they are, holding nothing.
class ChildStack {
 public:
  ChildStack() = default;
  ChildStack(const ChildStack&) = delete;
  ChildStack& operator=(const ChildStack&) = delete;
  ~ChildStack() {
    clear();
    if (data_ != nullptr) {
      std::allocator<NodeRef>().deallocate(data_, capacity_);
    }
  }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  NodeRef* begin() { return data_; }
  NodeRef* end() { return data_ + size_; }
  void reserve(size_t n) {
    if (n > capacity_) Grow(n);
  }
  // The raw slot above the top, for the caller to make a reference in and
  // then Commit.
  void* Slot() {
    if (size_ == capacity_) [[unlikely]] {
      Grow(size_ + 1);
    }
    return data_ + size_;
  }
  void Commit() { ++size_; }
  void push_back(NodeRef&& node) {
    ::new (Slot()) NodeRef(std::move(node));
    Commit();
  }
  // Ends the stack at n: the references above it were all moved from.
  void DropMovedFrom(size_t n) { size_ = n; }
  void clear() {
    for (size_t i = 0; i < size_; ++i) data_[i].~NodeRef();
    size_ = 0;
  }

 private:
  void Grow(size_t at_least) {
    size_t capacity = std::max(at_least, 2 * capacity_);
    NodeRef* slots = std::allocator<NodeRef>().allocate(capacity);
    for (size_t i = 0; i < size_; ++i) {
      ::new (static_cast<void*>(slots + i)) NodeRef(std::move(data_[i]));
    }
    if (data_ != nullptr) {
      std::allocator<NodeRef>().deallocate(data_, capacity_);
    }
    data_ = slots;
    capacity_ = capacity;
  }

  NodeRef* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace

const errors::Error& ErrEOF() {
  static const errors::Error* eof = new errors::Error(errors::New("EOF"));
  return *eof;
}

struct Reader::Impl {
  Impl(StorageRef storage_ref, std::string_view piece, int first, bool checked)
      : storage(std::move(storage_ref)),
        parser(piece, storage.get(), checked),
        text(piece),
        first_line(first) {
    // Room for a small document's open collections and children from the
    // start: a stream of small documents has a reader for each.
    frames.reserve(8);
    children.reserve(32);
  }

  // As a new reader of piece would be, with the stacks and queues an
  // earlier reader grew kept.
  void Restart(StorageRef storage_ref, std::string_view piece, int first,
               bool checked) {
    events_only = EventsOnly();
    storage = std::move(storage_ref);
    parser.Restart(piece, storage.get(), checked);
    text = piece;
    first_line = first;
    started = false;
    error = {};
    anchors.clear();
    frames.clear();
    children.clear();
    root = nullptr;
  }
  // The reader last given up on this thread, for the next one to take: a
  // stream of small documents has a reader for each, and each would
  // otherwise allocate its stacks and queues anew and free them again.
  static std::unique_ptr<Impl>& Spare() {
    thread_local std::unique_ptr<Impl> spare;
    return spare;
  }
  // Keeps this reader as the spare unless one is kept already or its
  // stacks grew large; it lets go of its input and nodes either way.
  static void GiveUp(std::unique_ptr<Impl> impl) {
    if (impl == nullptr) return;
    std::unique_ptr<Impl>& spare = Spare();
    if (spare != nullptr || impl->children.capacity() > kSpareChildren ||
        impl->frames.capacity() > kSpareFrames) {
      return;
    }
    impl->anchors.clear();
    impl->frames.clear();
    impl->children.clear();
    impl->root = nullptr;
    impl->error = {};
    impl->storage = nullptr;
    spare = std::move(impl);
  }
  static constexpr size_t kSpareChildren = 4096;
  static constexpr size_t kSpareFrames = 256;

  // An open collection. Its node is in its parent's children (or the root)
  // from the start, where it will stay.
  struct Frame {
    Node* node;
    size_t first_child;
    bool mapping;
    bool block;
    bool own = false;  // the children are in list, not on the stack
    NodeList list = {};
  };

  errors::Result<NodeRef> Next();
  // Through the inline events and the tokens taken straight to the tree
  // (bare), or through the events alone (see ComposeFromEventsOnly).
  template <bool kBare>
  bool Compose(const NodeRef& document, Event& event);
  NodeRef NewNode(Kind kind, const Event& event, std::string_view default_tag,
                  Style style = 0, std::string_view value = {}) {
    // Each call returns a temporary, so the result is built in place.
    if (!event.tag.empty()) {
      return NewTaggedNode(kind, event, style, value);
    }
    return NewUntaggedNode(kind, event, default_tag, style, value);
  }
  // A scalar with no tag, anchor or comment, the bulk of a read tree.
  NodeRef NewScalar(ScalarStyle token_style, std::string_view value,
                    const internal::Mark& start) {
    Style style = ScalarNodeStyle(token_style);
    const int line = start.line + first_line;
    const int column = start.column + 1;
    // Most texts are strings by their first byte: their tag's id without a
    // look-up.
    uint32_t tag_id;
    if (style != 0) {
      tag_id = internal::kStrTagId;
    } else if (value == "<<") {
      tag_id = internal::kMergeTagId;
    } else {
      switch (internal::QuickPlainTag(value)) {
        case internal::QuickTag::kStr:
          tag_id = internal::kStrTagId;
          break;
        case internal::QuickTag::kInt:
          tag_id = internal::kIntTagId;
          break;
        default:
          return Node::NewRead(storage, kScalarNode, ResolvePlainTag(value),
                               style, line, column, value);
      }
    }
    return Node::NewReadWithTagId(storage, kScalarNode, tag_id, style, line,
                                  column, value);
  }
  NodeRef NewUntaggedNode(Kind kind, const Event& event,
                          std::string_view default_tag, Style style,
                          std::string_view value);
  NodeRef NewTaggedNode(Kind kind, const Event& event, Style style,
                        std::string_view value);
  void AddCommentsAndAnchor(const NodeRef& node, Kind kind, const Event& event);
  // Whether the next child goes on the stack (most) rather than to the
  // root or a long collection's own list.
  bool ChildGoesOnStack() const {
    if (frames.empty()) return false;
    const Frame& frame = frames.back();
    return !frame.own && children.size() - frame.first_child < kOwnListAt;
  }
  // Places node where it belongs: the root, the stack, or a long
  // collection's own list.
  Node* Place(NodeRef&& node) {
    Node* placed = node.get();
    if (frames.empty()) {
      root = std::move(node);
    } else if (ChildGoesOnStack()) {
      children.push_back(std::move(node));
    } else {
      AddToOwnList(frames.back(), std::move(node));
    }
    return placed;
  }
  void AddChild(NodeRef&& node) {
    // Only a node with extras can carry a foot to move.
    bool may_have_foot = node->has_extras();
    Place(std::move(node));
    if (may_have_foot && !frames.empty() && frames.back().mapping) {
      MoveEntryFoot();
    }
  }
  // A scalar with no comment (so no foot to move), made in its slot on the
  // stack when it goes there. Inline with all it calls: the node's making
  // is otherwise left out of line, a call with its arguments per node.
  [[gnu::always_inline, gnu::flatten]] void AddScalar(
      ScalarStyle style, std::string_view value, const internal::Mark& start) {
    if (ChildGoesOnStack()) [[likely]] {
      ::new (children.Slot()) NodeRef(NewScalar(style, value, start));
      children.Commit();
      return;
    }
    Place(NewScalar(style, value, start));
  }
  // A block collection with no tag, anchor or comment, made in its slot
  // on the stack when it goes there.
  void OpenBlock(bool mapping, const internal::Mark& start) {
    const Kind kind = mapping ? kMappingNode : kSequenceNode;
    const uint32_t tag_id = mapping ? internal::kMapTagId : internal::kSeqTagId;
    const int line = start.line + first_line;
    const int column = start.column + 1;
    Node* node;
    if (ChildGoesOnStack()) [[likely]] {
      node = (::new (children.Slot()) NodeRef(Node::NewReadWithTagId(
                  storage, kind, tag_id, 0, line, column, {})))
                 ->get();
      children.Commit();
    } else {
      node = Place(
          Node::NewReadWithTagId(storage, kind, tag_id, 0, line, column, {}));
    }
    OpenFrame(node, mapping, true);
  }
  void OpenFrame(Node* node, bool mapping, bool block) {
    frames.push_back(Frame{node, children.size(), mapping, block});
  }
  // A long collection gathers its children in a list of its own, which
  // becomes its content as it is: copying it from the shared stack would
  // hold it twice at the end.
  static constexpr size_t kOwnListAt = 1024;
  void AddToOwnList(Frame& frame, NodeRef&& node);
  void CloseFrame(const Event* event);
  void MoveEntryFoot();
  errors::Error Fail(const std::string& message) {
    error = errors::New(message);
    return error;
  }
  errors::Error FailAt(const Event& event, std::string_view problem) {
    return Fail("yaml: line " + std::to_string(first_line + event.start.line) +
                ": " + std::string(problem));
  }
  errors::Error FailParsing() {
    return Fail(parser.error().Message(text, first_line));
  }

  bool events_only = EventsOnly();
  StorageRef storage;
  internal::Parser parser;
  std::string_view text;
  // The number of the text's first line in the whole input.
  int first_line;
  bool started = false;
  errors::Error error;
  std::unordered_map<std::string_view, NodeRef> anchors;
  std::vector<Frame> frames;
  ChildStack children;
  NodeRef root;
};

// Kept lean for the plain untagged node without comments or anchor that
// most of a read tree is; the rest take the calls below.
inline NodeRef Reader::Impl::NewUntaggedNode(Kind kind, const Event& event,
                                             std::string_view default_tag,
                                             Style style,
                                             std::string_view value) {
  std::string_view tag = default_tag;
  if (tag.empty() && kind == kScalarNode) {
    tag = internal::ResolvePlainTagInline(event.value);
  }
  NodeRef node =
      Node::NewRead(storage, kind, tag, style, event.start.line + first_line,
                    event.start.column + 1, value);
  if (!event.head_comment.empty() || !event.line_comment.empty() ||
      !event.foot_comment.empty() ||
      (!event.anchor.empty() && kind != kAliasNode)) {
    AddCommentsAndAnchor(node, kind, event);
  }
  return node;
}

NodeRef Reader::Impl::NewTaggedNode(Kind kind, const Event& event, Style style,
                                    std::string_view value) {
  std::string tag = ShortTag(event.tag);
  NodeRef node = Node::NewRead(storage, kind, tag, style | kTaggedStyle,
                               event.start.line + first_line,
                               event.start.column + 1, value);
  AddCommentsAndAnchor(node, kind, event);
  return node;
}

void Reader::Impl::AddCommentsAndAnchor(const NodeRef& node, Kind kind,
                                        const Event& event) {
  SetComments(*node, event);
  if (!event.anchor.empty() && kind != kAliasNode) {
    node->set_anchor(event.anchor);
    anchors[event.anchor] = node;
  }
}

void Reader::Impl::AddToOwnList(Frame& frame, NodeRef&& node) {
  if (!frame.own) {
    frame.list.reserve(2 * (children.size() - frame.first_child));
    frame.list.assign(
        std::make_move_iterator(children.begin() + frame.first_child),
        std::make_move_iterator(children.end()));
    children.DropMovedFrom(frame.first_child);
    frame.own = true;
  }
  frame.list.push_back(std::move(node));
}

// Places a foot comment of the mapping entry just added where it was
// written.
void Reader::Impl::MoveEntryFoot() {
  Frame& frame = frames.back();
  NodeRef* children = frame.own ? frame.list.data()
                                : this->children.begin() + frame.first_child;
  size_t end =
      frame.own ? frame.list.size() : this->children.size() - frame.first_child;
  size_t index = end - 1;
  if (index % 2 == 0) {
    Node& key = *children[end - 1];
    // A foot on a key that follows another entry was written under that
    // entry: it is the foot of the entry above.
    if (frame.block && !key.foot_comment().empty() && index + 1 > 2) {
      MoveFoot(key, *children[end - 3]);
    }
  } else {
    Node& key = *children[end - 2];
    Node& value = *children[end - 1];
    if (!value.foot_comment().empty() && key.foot_comment().empty()) {
      MoveFoot(value, key);
    }
  }
}

// Ends the innermost collection with the comments of its end event (none
// without one).
void Reader::Impl::CloseFrame(const Event* event) {
  // Taken apart in place: a frame moved out whole costs a copy and a
  // destruction more.
  Frame& top = frames.back();
  Node& node = *top.node;
  if (top.own) {
    node.content() = std::move(top.list);
  } else if (children.size() > top.first_child) {
    node.SetReadContent(children.begin() + top.first_child,
                        children.size() - top.first_child);
    children.DropMovedFrom(top.first_child);
  }
  const bool block_mapping = top.mapping && top.block;
  frames.pop_back();
  if (event != nullptr) {
    if (!event->line_comment.empty()) {
      node.set_line_comment(
          node.line_comment().empty()
              ? std::string(event->line_comment)
              : Joined(node.line_comment(), event->line_comment));
    }
    if (!event->foot_comment.empty()) {
      node.set_foot_comment(
          node.foot_comment().empty()
              ? std::string(event->foot_comment)
              : Joined(node.foot_comment(), event->foot_comment));
      if (block_mapping && node.content().size() > 1) {
        MoveFoot(node, *node.content()[node.content().size() - 2]);
      }
    }
  }
  // Its place among its parent's children it took when it opened; only a
  // node with extras can carry a foot to move there.
  if (node.has_extras() && !frames.empty() && frames.back().mapping) {
    MoveEntryFoot();
  }
}

template <bool kBare>
bool Reader::Impl::Compose(const NodeRef& document, Event& event) {
  frames.clear();
  children.clear();
  root = nullptr;
  for (;;) {
    const internal::Token* bare;
    if (!kBare) {
      bare = nullptr;
      if (!parser.Next(event)) return false;
    } else if (!parser.NextInline(event, &bare)) {
      return false;
    }
    if (bare != nullptr) {
      switch (bare->kind) {
        case internal::TokenKind::kScalar:
          AddScalar(bare->style, bare->value, bare->start);
          parser.SkipBare();
          break;
        case internal::TokenKind::kBlockEnd:
          CloseFrame(nullptr);
          parser.SkipBare();
          break;
        default: {
          const bool mapping =
              bare->kind == internal::TokenKind::kBlockMappingStart;
          OpenBlock(mapping, bare->start);
          break;
        }
      }
      continue;
    }
    switch (event.kind) {
      case EventKind::kScalar: {
        if (event.tag.empty() && event.anchor.empty() &&
            event.head_comment.empty() && event.line_comment.empty() &&
            event.foot_comment.empty()) {
          AddScalar(event.style, event.value, event.start);
          break;
        }
        Style style = ScalarNodeStyle(event.style);
        std::string_view default_tag;
        if (style == 0) {
          if (event.value == "<<") default_tag = kMergeTag;
        } else {
          default_tag = kStrTag;
        }
        NodeRef node =
            NewNode(kScalarNode, event, default_tag, style, event.value);
        AddChild(std::move(node));
        break;
      }
      case EventKind::kAlias: {
        auto it = anchors.find(event.anchor);
        if (it == anchors.end()) {
          FailAt(event, "unknown anchor '" + std::string(event.anchor) +
                            "' referenced");
          return false;
        }
        NodeRef node = NewNode(kAliasNode, event, {}, 0, event.anchor);
        node->set_alias(it->second);
        AddChild(std::move(node));
        break;
      }
      case EventKind::kSequenceStart:
      case EventKind::kMappingStart: {
        bool mapping = event.kind == EventKind::kMappingStart;
        Node* node = Place(NewNode(mapping ? kMappingNode : kSequenceNode,
                                   event, mapping ? kMapTag : kSeqTag,
                                   event.flow ? kFlowStyle : 0));
        OpenFrame(node, mapping, !event.flow);
        break;
      }
      case EventKind::kSequenceEnd:
      case EventKind::kMappingEnd:
        CloseFrame(&event);
        break;
      case EventKind::kDocumentEnd:
        if (root) document->SetReadContent(&root, 1);
        if (!event.foot_comment.empty()) {
          document->set_foot_comment(event.foot_comment);
        }
        root = nullptr;
        return true;
      default:
        FailAt(event, "did not find expected node content");
        return false;
    }
  }
}

errors::Result<NodeRef> Reader::Impl::Next() {
  if (error) return {nullptr, error};
  Event event;
  if (!started) {
    started = true;
    if (!parser.Next(event)) return {nullptr, FailParsing()};
  }
  if (!parser.Next(event)) return {nullptr, FailParsing()};
  if (event.kind == EventKind::kStreamEnd) return {nullptr, ErrEOF()};
  anchors.clear();
  NodeRef document = NewNode(kDocumentNode, event, {});
  if (!(events_only ? Compose<false>(document, event)
                    : Compose<true>(document, event))) {
    if (!error) FailParsing();
    frames.clear();
    children.clear();
    root = nullptr;
    return {nullptr, error};
  }
  return {document, {}};
}

namespace internal {

void ComposeFromEventsOnly(bool on) { EventsOnly() = on; }

}  // namespace internal

Reader::Reader(std::string_view text)
    : Reader(Storage::Make(std::string(text)), {}) {}

Reader::Reader(StorageRef storage, std::string_view piece, int first_line,
               bool checked) {
  std::string_view text = piece;
  if (text.data() == nullptr) text = storage->text();
  if (std::optional<std::string> utf8 = internal::ConvertUtf16(text)) {
    storage = Storage::Make(std::move(*utf8));
    text = storage->text();
    checked = false;
  }
  if (std::unique_ptr<Impl>& spare = Impl::Spare(); spare != nullptr) {
    impl_ = std::move(spare);
    impl_->Restart(std::move(storage), text, first_line, checked);
    return;
  }
  impl_ = std::make_unique<Impl>(std::move(storage), text, first_line, checked);
}

Reader::~Reader() {
  // The reader of an input's last piece is the last to make nodes in bulk.
  if (impl_ != nullptr && impl_->storage != nullptr &&
      impl_->text.data() + impl_->text.size() ==
          impl_->storage->text().data() + impl_->storage->text().size()) {
    impl_->storage->ReleaseSpare();
  }
  Impl::GiveUp(std::move(impl_));
}

errors::Result<NodeRef> Reader::Next() { return impl_->Next(); }

}  // namespace appfn::yamlengine

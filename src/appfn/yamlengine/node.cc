#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#include "appfn/platform/platform.h"
#include "appfn/yamlengine/node_internal.h"
#include "appfn/yamlengine/yamlengine.h"

namespace appfn::yamlengine {

namespace {

using internal::kNodeBlockBytes;
using internal::kNodeBlockHeader;
using internal::StandardTagId;

static_assert(sizeof(void*) != 8 || sizeof(Node) == 32,
              "every byte of a node counts millions of times over");
// Every kind code and style flag has its place in a node's small fields.
static_assert(kAliasNode < 32 && kFlowStyle < 64);

constexpr size_t kMinChunk = 4096;
constexpr size_t kMaxHeapChunk = size_t{1} << 20;
constexpr size_t kMaxHeapSlabBlocks = 64;
// A storage that has grown its arena or its node slabs to the largest heap
// size holds a large tree: what comes after is taken in huge pages, a fault
// per 2 MiB instead of per 4 KiB. Pages never touched cost nothing, and of
// the last one only the huge page in use counts.
constexpr size_t kMappedBytes = 4 * platform::kHugePageBytes;
// A storage whose text is this large will hold a large tree from the
// start: its memory is taken in huge pages at once, not first from the heap.
constexpr size_t kLargeText = kMappedBytes;
static_assert(kMappedBytes % kNodeBlockBytes == 0 &&
              platform::kHugePageBytes % kNodeBlockBytes == 0);

}  // namespace

namespace {

// A text of a node's extras in a block of its own, its size in front: one
// pointer in the extras, and no spare room (most extras of a read tree
// hold one comment and nothing else).
class OwnedText {
 public:
  OwnedText() = default;
  OwnedText(const OwnedText& other) { Set(other.view()); }
  OwnedText(OwnedText&& other) noexcept
      : block_(std::exchange(other.block_, nullptr)) {}
  OwnedText& operator=(const OwnedText& other) {
    if (&other != this) Set(other.view());
    return *this;
  }
  OwnedText& operator=(OwnedText&& other) noexcept {
    std::swap(block_, other.block_);
    return *this;
  }
  ~OwnedText() { delete[] block_; }

  std::string_view view() const {
    if (block_ == nullptr) return {};
    uint32_t size;
    std::memcpy(&size, block_, sizeof size);
    return {block_ + sizeof size, size};
  }
  bool empty() const { return block_ == nullptr; }
  // text may be a view of this very text: copied before the old goes.
  void Set(std::string_view text) {
    char* copy = nullptr;
    if (!text.empty()) {
      if (text.size() > UINT32_MAX) throw std::length_error("text too long");
      const auto size = static_cast<uint32_t>(text.size());
      copy = new char[sizeof size + text.size()];
      std::memcpy(copy, &size, sizeof size);
      std::memcpy(copy + sizeof size, text.data(), text.size());
    }
    delete[] block_;
    block_ = copy;
  }
  void clear() { Set({}); }

 private:
  char* block_ = nullptr;
};

}  // namespace

// Attributes that most nodes do not have.
struct Node::Extras {
  // What even a node with extras seldom has.
  struct Rare {
    OwnedText tag;  // a tag outside the standard table
    OwnedText anchor;
    // The value's size, when it is kLongValue or more.
    size_t long_value_size = 0;
    // The storage a value view points into, when it is not the node's
    // home; pinned. Belongs to this node alone: never copied.
    Storage* text_storage = nullptr;
    // (A long value's size counts only while the value is long.)
    bool empty() const {
      return tag.empty() && anchor.empty() && text_storage == nullptr;
    }
  };

  Extras() = default;
  Extras(const Extras& other)
      : list(other.list),
        alias_target(other.alias_target),
        head_comment(other.head_comment),
        line_comment(other.line_comment),
        foot_comment(other.foot_comment),
        rare(other.rare ? std::make_unique<Rare>(*other.rare) : nullptr),
        weak(other.weak) {}
  Extras& operator=(Extras&&) = default;

  Rare& more() {
    if (rare == nullptr) rare = std::make_unique<Rare>();
    return *rare;
  }

  // The node's list, or its alias target (weakly held: one weak count),
  // which have no place of their own once a node has extras.
  NodeList* list = nullptr;
  Node* alias_target = nullptr;
  OwnedText head_comment;
  OwnedText line_comment;
  OwnedText foot_comment;
  std::unique_ptr<Rare> rare;
  // Weak references to the node (see Node::Destroy).
  uint32_t weak = 0;
};

// ---------------------------------------------------------------------------
// Storage

std::shared_ptr<Storage> Storage::Make(std::string text) {
  auto storage = std::make_shared<Storage>();
  storage->text_string_ = std::move(text);
  storage->text_ = storage->text_string_;
  return storage;
}

std::shared_ptr<Storage> Storage::Make(TextBuffer text) {
  auto storage = std::make_shared<Storage>();
  storage->text_buffer_ = std::move(text);
  storage->text_ = storage->text_buffer_.view();
  return storage;
}

void TextBuffer::Reserve(size_t more) {
  if (capacity_ - size_ >= more) return;
  size_t capacity = std::max(size_ + more, capacity_ * 2);
  std::unique_ptr<char[]> data(new char[capacity]);
  if (size_ != 0) std::memcpy(data.get(), data_.get(), size_);
  data_ = std::move(data);
  capacity_ = capacity;
}

void TextBuffer::Append(std::string_view bytes) {
  Reserve(bytes.size());
  if (!bytes.empty()) std::memcpy(room(), bytes.data(), bytes.size());
  Grow(bytes.size());
}

void Storage::Release::operator()(char* data) const {
  if (mapped != 0) {
    platform::UnmapHugePages(data, mapped);
  } else {
    delete[] data;
  }
}

void* Storage::Allocate(size_t size, size_t align) {
  size_t at = (chunk_used_ + align - 1) & ~(align - 1);
  if (!chunks_.empty() && at <= chunk_size_ && chunk_size_ - at >= size) {
    chunk_used_ = at + size;
    return chunks_.back().get() + at;
  }
  if (size >= kMinChunk) {
    // A piece of its own, kept below the chunk being filled: the rest of
    // that chunk (in a huge page already touched) is still to be used, and
    // the chunks keep growing as they did. (The first chunk may be such a
    // piece; it counts as full.) operator new[] aligns to at least
    // alignof(std::max_align_t).
    auto where = chunks_.empty() ? chunks_.end() : chunks_.end() - 1;
    return chunks_.insert(where, Memory(new char[size]))->get();
  }
  char* mapped = nullptr;
  if (chunk_size_ == kMaxHeapChunk || text_.size() >= kLargeText ||
      (chunk_size_ == kMappedBytes &&
       chunks_.back().get_deleter().mapped != 0)) {
    mapped = static_cast<char*>(platform::MapHugePages(kMappedBytes));
  }
  if (mapped != nullptr) {
    chunks_.push_back(Memory(mapped, Release{kMappedBytes}));
    chunk_size_ = kMappedBytes;
  } else {
    size_t chunk = kMinChunk;
    if (chunk_size_ >= kMinChunk)
      chunk = std::min(chunk_size_ * 2, kMaxHeapChunk);
    chunks_.push_back(Memory(new char[chunk]));
    chunk_size_ = chunk;
  }
  chunk_used_ = size;
  return chunks_.back().get();
}

std::string_view Storage::Keep(std::string_view bytes) {
  if (bytes.empty()) return {};
  char* dest = static_cast<char*>(Allocate(bytes.size(), 1));
  std::memcpy(dest, bytes.data(), bytes.size());
  return {dest, bytes.size()};
}

void Storage::Unpin() {
  if (--pins_ != 0) return;
  // No node of this storage is left: its node memory goes back at once,
  // but for the last slab, whose current block the next document read will
  // fill again. The storage lives on only while a StorageRef does.
  if (node_slabs_.size() > 1) {
    node_slabs_.erase(node_slabs_.begin(), node_slabs_.end() - 1);
  }
  node_block_used_ = 0;
  std::shared_ptr<Storage> self = std::move(self_);
  // self may be the last reference: nothing of *this is touched after it.
}

void Storage::ReleaseSpare() {
  if (!node_slabs_.empty() && node_slabs_.back().get_deleter().mapped != 0) {
    char* used = node_block_ == nullptr ? next_node_block_
                                        : node_block_ + kNodeBlockHeader +
                                              sizeof(Node) * node_block_used_;
    platform::ReleasePages(used, static_cast<size_t>(node_slab_end_ - used));
  }
  if (!chunks_.empty() && chunks_.back().get_deleter().mapped != 0) {
    platform::ReleasePages(chunks_.back().get() + chunk_used_,
                           chunk_size_ - chunk_used_);
  }
}

void Storage::AddNodeBlock() {
  static_assert(alignof(Node) <= kNodeBlockHeader);
  if (node_slab_end_ - next_node_block_ <
      static_cast<std::ptrdiff_t>(kNodeBlockBytes)) {
    char* raw = nullptr;
    size_t bytes = 0;
    if (node_slab_blocks_ >= kMaxHeapSlabBlocks || text_.size() >= kLargeText) {
      raw = static_cast<char*>(platform::MapHugePages(kMappedBytes));
      if (raw != nullptr) {
        bytes = kMappedBytes;
        node_slabs_.push_back(Memory(raw, Release{bytes}));
        node_slab_blocks_ = bytes / kNodeBlockBytes;
      }
    }
    if (raw == nullptr) {
      // One block more than is used, for the alignment. Pages never
      // touched cost no memory.
      node_slab_blocks_ =
          node_slab_blocks_ == 0
              ? 1
              : std::min(node_slab_blocks_ * 2, kMaxHeapSlabBlocks);
      bytes = (node_slab_blocks_ + 1) * kNodeBlockBytes;
      node_slabs_.push_back(Memory(new char[bytes]));
      raw = node_slabs_.back().get();
    }
    uintptr_t at = (reinterpret_cast<uintptr_t>(raw) + kNodeBlockBytes - 1) &
                   ~(kNodeBlockBytes - 1);
    next_node_block_ = raw + (at - reinterpret_cast<uintptr_t>(raw));
    node_slab_end_ = raw + bytes;
  }
  node_block_ = next_node_block_;
  next_node_block_ += kNodeBlockBytes;
  *reinterpret_cast<Storage**>(node_block_) = this;
  node_block_used_ = 0;
}

// ---------------------------------------------------------------------------
// References

NodeRef::NodeRef(Node* node) : node_(node) {
  if (node_) node_->AddStrong();
}
NodeRef::NodeRef(const NodeRef& other) : node_(other.node_) {
  if (node_) node_->AddStrong();
}
NodeRef::~NodeRef() {
  if (node_) node_->ReleaseStrong();
}

WeakNodeRef::WeakNodeRef(Node* node) : node_(node) {
  if (node_) node_->AddWeak();
}
WeakNodeRef::WeakNodeRef(const WeakNodeRef& other) : node_(other.node_) {
  if (node_) node_->AddWeak();
}
WeakNodeRef::~WeakNodeRef() {
  if (node_) node_->ReleaseWeak();
}
NodeRef WeakNodeRef::lock() const {
  if (!node_ || node_->strong_ == 0) return nullptr;
  return NodeRef(node_);
}

// ---------------------------------------------------------------------------
// Lists

NodeRef& NodeList::at(size_t i) {
  if (i >= size_) throw std::out_of_range("NodeList::at");
  return data()[i];
}

const NodeRef& NodeList::at(size_t i) const {
  if (i >= size_) throw std::out_of_range("NodeList::at");
  return data()[i];
}

// As a vector grows: by the size again, so that appending stays cheap.
size_t NodeList::Grown(size_t at_least) const {
  if (at_least > max_size()) throw std::length_error("NodeList: too long");
  const size_t doubled = size_ == 0 ? 1 : 2 * size_t{size_};
  return std::min(std::max(at_least, doubled), max_size());
}

void NodeList::Reallocate(size_t capacity) {
  // Inline elements start where block_ does.
  static_assert(offsetof(NodeList, block_) == NodeList::kInlineOffset &&
                sizeof(NodeList) == NodeList::kInlineOffset + sizeof(NodeRef));
  if (capacity > max_size()) throw std::length_error("NodeList: too long");
  NodeRef* slots = std::allocator<NodeRef>().allocate(capacity);
  NodeRef* old = data();
  for (size_t i = 0; i < size_; ++i) {
    ::new (static_cast<void*>(slots + i)) NodeRef(std::move(old[i]));
    old[i].~NodeRef();
  }
  // Elements in the arena leave their place there, the storage's until it
  // goes.
  if (old != nullptr && (capacity_ & kInArena) == 0) {
    std::allocator<NodeRef>().deallocate(old, capacity_);
  }
  // (In place of the first element moved out, when they were inline.)
  ::new (static_cast<void*>(&block_)) NodeRef*(slots);
  capacity_ = static_cast<uint32_t>(capacity);
}

void NodeList::TakeFrom(NodeList& other) noexcept {
  if ((other.capacity_ & kInArena) == 0) {
    block_ = std::exchange(other.block_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    return;
  }
  // Elements in the arena are only ever their list's: its storage may go
  // before the list the references are moved to.
  if (other.size_ == 0) return;
  Reallocate(other.size_);
  NodeRef* from = other.data();
  for (size_t i = 0; i < other.size_; ++i) {
    ::new (static_cast<void*>(block_ + i)) NodeRef(std::move(from[i]));
    from[i].~NodeRef();
  }
  size_ = std::exchange(other.size_, 0);
}

void NodeList::Release(NodeRef* data, size_t size, uint32_t capacity) noexcept {
  for (size_t i = 0; i < size; ++i) data[i].~NodeRef();
  if (data != nullptr && (capacity & kInArena) == 0) {
    std::allocator<NodeRef>().deallocate(data, capacity);
  }
}

void NodeList::resize(size_t n) {
  if (n <= size_) {
    while (size_ > n) pop_back();
    return;
  }
  if (n > capacity()) Reallocate(Grown(n));
  while (size_ < n) {
    ::new (static_cast<void*>(data() + size_)) NodeRef();
    ++size_;
  }
}

NodeList::iterator NodeList::insert(const_iterator at, NodeRef node) {
  const size_t index = static_cast<size_t>(at - data());
  if (size_ == capacity()) Reallocate(Grown(size_ + 1));
  NodeRef* slots = data();
  ::new (static_cast<void*>(slots + size_)) NodeRef();
  ++size_;
  for (size_t i = size_ - 1; i > index; --i) slots[i].swap_with(slots[i - 1]);
  slots[index].swap_with(node);
  return slots + index;
}

NodeList::iterator NodeList::InsertMoved(const_iterator at, NodeList& items) {
  const size_t index = static_cast<size_t>(at - data());
  const size_t count = items.size_;
  if (count == 0) return data() + index;
  if (size_ + count > capacity()) Reallocate(Grown(size_ + count));
  NodeRef* slots = data();
  for (size_t i = 0; i < count; ++i) {
    ::new (static_cast<void*>(slots + size_ + i)) NodeRef();
  }
  size_ += static_cast<uint32_t>(count);
  for (size_t i = size_ - 1; i >= index + count; --i) {
    slots[i].swap_with(slots[i - count]);
  }
  NodeRef* taken = items.data();
  for (size_t i = 0; i < count; ++i) slots[index + i].swap_with(taken[i]);
  return slots + index;
}

NodeList::iterator NodeList::erase(const_iterator first, const_iterator last) {
  NodeRef* slots = data();
  const size_t from = static_cast<size_t>(first - slots);
  const size_t to = static_cast<size_t>(last - slots);
  if (from == to) return slots + from;
  for (size_t i = to; i < size_; ++i) slots[from + i - to].swap_with(slots[i]);
  // The references erased are released once the list is whole again.
  const size_t end = size_;
  size_ = static_cast<uint32_t>(end - (to - from));
  for (size_t i = size_; i < end; ++i) slots[i].~NodeRef();
  return slots + from;
}

// ---------------------------------------------------------------------------
// Lifetime
//
// Releasing a node releases its children through a work list instead of
// recursion, so that dropping a very deep tree cannot overflow the stack.

namespace {
thread_local std::vector<Node*>* pending_releases = nullptr;
}  // namespace

void Node::ReleaseStrong() {
  if (--strong_ == 0) Destroy(this);
}

uint32_t Node::weak_count() const {
  Extras* extras = extras_or_null();
  return extras ? extras->weak : 0;
}

void Node::AddWeak() { ++extras().weak; }

void Node::ReleaseWeak() {
  if (--extras_->weak != 0) return;
  if (strong_ == 0) {
    FreeMemory(this);
  } else {
    TrimExtras();
  }
}

// Extras that held nothing but weak references go once the last of them
// does, so that a node that was aimed at is as small as any other.
void Node::TrimExtras() {
  Extras& extras = *extras_;
  if (extras.weak != 0 || (extras.rare != nullptr && !extras.rare->empty()) ||
      !extras.head_comment.empty() || !extras.line_comment.empty() ||
      !extras.foot_comment.empty() || (bits_ >> kSizeShift) == kLongValue ||
      (extras.list != nullptr && extras.alias_target != nullptr)) {
    return;
  }
  NodeList* list = extras.list;
  Node* target = extras.alias_target;
  delete extras_;
  if (list != nullptr) {
    list_ = list;
    set_holds(kHoldsList);
  } else if (target != nullptr) {
    alias_target_ = target;
    set_holds(kHoldsAlias);
  } else {
    list_ = nullptr;
    set_holds(kHoldsNothing);
  }
}

void Node::FreeMemory(Node* node) {
  if (!node->in_home()) {
    delete node;
    return;
  }
  Storage* home = node->home();
  node->~Node();
  home->Unpin();
}

void Node::Destroy(Node* node) {
  // A node on the work list that has weak references holds one more, so
  // that an alias released earlier cannot free it while it waits (or while
  // its own contents hold the last weak reference to it, an alias to an
  // ancestor). A node without extras has no weak reference and gains none
  // on the way: nothing but the work list can free it.
  NodeList* list = node->list();
  if (list == nullptr || list->empty()) {
    // The common read leaf: nothing of its own to give back but its place.
    if (node->holds() == kHoldsNothing && node->in_home() &&
        !node->owns_value()) {
      Storage* home = node->home();
      node->~Node();
      home->Unpin();
      return;
    }
    ReleaseAndFree(node);
    return;
  }
  if (pending_releases) {
    if (node->holds() == kHoldsExtras) ++node->extras_->weak;
    pending_releases->push_back(node);
    return;
  }
  std::vector<Node*> work{node};
  if (node->holds() == kHoldsExtras) ++node->extras_->weak;
  pending_releases = &work;
  while (!work.empty()) {
    Node* next = work.back();
    work.pop_back();
    bool held = next->holds() == kHoldsExtras;
    next->ReleaseContents();
    if (held) {
      next->ReleaseWeak();
    } else {
      FreeMemory(next);
    }
  }
  pending_releases = nullptr;
}

void Node::ReleaseAndFree(Node* node) {
  if (node->holds() != kHoldsExtras) {
    node->ReleaseContents();
    FreeMemory(node);
    return;
  }
  ++node->extras_->weak;
  node->ReleaseContents();
  node->ReleaseWeak();
}

void Node::ReleaseContents() {
  DropContent();
  DropAlias();
  FreeOwnedValue();
  ReleaseTextStorage();
  ClearExtras();
}

Node::~Node() {
  DropContent();
  DropAlias();
  FreeOwnedValue();
  ReleaseTextStorage();
  FreeExtras();
}

// Only once the list and the alias target are given back.
void Node::FreeExtras() {
  if (holds() != kHoldsExtras) return;
  Extras* extras = extras_;
  set_holds(kHoldsNothing);
  list_ = nullptr;
  delete extras;
}

// Gives back what the extras hold but the weak count, which lives on
// until the last weak reference is gone.
void Node::ClearExtras() {
  if (holds() != kHoldsExtras) return;
  uint32_t weak = extras_->weak;
  if (weak == 0) {
    FreeExtras();
    return;
  }
  *extras_ = Extras();
  extras_->weak = weak;
}

size_t Node::LongValueSize() const { return extras_->rare->long_value_size; }

void Node::SetValueSpan(const char* data, size_t size) {
  ClearAsRead();
  value_data_ = size == 0 ? "" : data;
  const uint32_t short_size =
      size < kLongValue ? static_cast<uint32_t>(size) : kLongValue;
  bits_ = (bits_ & ~(kLongValue << kSizeShift)) | short_size << kSizeShift;
  if (short_size != kLongValue) return;
  extras().more().long_value_size = size;
}

NodeList* Node::list() const {
  if (holds() == kHoldsList) return list_;
  return holds() == kHoldsExtras ? extras_->list : nullptr;
}

Node* Node::alias_target() const {
  if (holds() == kHoldsAlias) return alias_target_;
  return holds() == kHoldsExtras ? extras_->alias_target : nullptr;
}

const NodeList& Node::ListOrNone() const {
  NodeList* own = list();
  return own != nullptr ? *own : NoContent();
}

Storage* Node::home() const {
  if (!in_home()) return nullptr;
  uintptr_t block = reinterpret_cast<uintptr_t>(this) & ~(kNodeBlockBytes - 1);
  return *reinterpret_cast<Storage* const*>(block);
}

Storage* Node::text_storage() const {
  Extras* extras = extras_or_null();
  return extras && extras->rare ? extras->rare->text_storage : nullptr;
}

void Node::set_text_storage(Storage* storage) {
  if (storage != nullptr || holds() == kHoldsExtras) {
    if (storage != nullptr) {
      extras().more().text_storage = storage;
    } else if (extras_->rare != nullptr) {
      extras_->rare->text_storage = nullptr;
    }
  }
}

NodeList* Node::NewList() {
  if (!in_home()) return new NodeList();
  void* place = home()->Allocate(sizeof(NodeList), alignof(NodeList));
  return new (place) NodeList();
}

NodeList& Node::MakeContent() {
  if (holds() == kHoldsList) return *list_;
  // An alias target moves to the extras: the list takes no place of its own
  // there.
  if (holds() == kHoldsAlias) extras();
  if (holds() == kHoldsExtras) {
    if (extras_->list == nullptr) extras_->list = NewList();
    return *extras_->list;
  }
  list_ = NewList();
  set_holds(kHoldsList);
  return *list_;
}

// Gives back the list and its place (the place of a list in the home's
// arena stays with the storage).
void Node::DropContent() {
  NodeList* list;
  if (holds() == kHoldsList) {
    list = list_;
    list_ = nullptr;
    set_holds(kHoldsNothing);
  } else if (holds() == kHoldsExtras && extras_->list != nullptr) {
    list = extras_->list;
    extras_->list = nullptr;
  } else {
    return;
  }
  if (in_home()) {
    list->~NodeList();
  } else {
    delete list;
  }
}

void Node::DropAlias() {
  Node* target;
  if (holds() == kHoldsAlias) {
    target = alias_target_;
    list_ = nullptr;
    set_holds(kHoldsNothing);
  } else if (holds() == kHoldsExtras && extras_->alias_target != nullptr) {
    target = extras_->alias_target;
    extras_->alias_target = nullptr;
  } else {
    return;
  }
  target->ReleaseWeak();
}

void Node::ReleaseTextStorage() {
  Storage* storage = text_storage();
  if (storage == nullptr) return;
  set_text_storage(nullptr);
  storage->Unpin();
}

// Pins a storage that is already pinned elsewhere (by the node whose view
// is copied). A view into the node's own home needs no pin of its own.
void Node::SetTextStorage(Storage* storage) {
  if (storage == text_storage()) return;
  if (storage != nullptr && storage != home()) {
    storage->AddPin();
  } else {
    storage = nullptr;
  }
  ReleaseTextStorage();
  set_text_storage(storage);
}

void Node::FreeOwnedValue() {
  ClearAsRead();
  if (owns_value()) delete[] value_data_;
  set_owns_value(false);
  value_data_ = "";
  bits_ &= ~(kLongValue << kSizeShift);
}

NodeRef Node::New(Kind kind) {
  Node* node = new Node();
  node->set_kind(kind);
  return NodeRef(node);
}

NodeRef Node::NewIn(const StorageRef& storage, Kind kind) {
  Node* node = new (storage->AllocateNode()) Node();
  storage->Pin(storage);
  node->bits_ = kInHome;
  node->set_kind(kind);
  return NodeRef(node);
}

NodeRef Node::NewScalar(std::string_view value, std::string_view tag,
                        Style style) {
  NodeRef node = New(kScalarNode);
  node->set_value(value);
  node->set_tag(tag);
  node->set_style(style);
  return node;
}

// ---------------------------------------------------------------------------
// Attributes

Node::Extras& Node::extras() {
  if (holds() == kHoldsExtras) return *extras_;
  auto* extras = new Extras();
  if (holds() == kHoldsList) extras->list = list_;
  if (holds() == kHoldsAlias) extras->alias_target = alias_target_;
  extras_ = extras;
  set_holds(kHoldsExtras);
  return *extras;
}

std::string_view Node::ExtraTag() const {
  // One table for the ids the reader gives and the texts they stand for.
  static_assert([] {
    if (std::size(kTagTexts) != std::size(internal::kStandardTags)) {
      return false;
    }
    for (size_t i = 0; i < std::size(kTagTexts); ++i) {
      if (kTagTexts[i] != internal::kStandardTags[i]) return false;
    }
    return true;
  }());
  Extras* extras = extras_or_null();
  return extras && extras->rare ? extras->rare->tag.view() : std::string_view();
}

void Node::set_tag(std::string_view tag) {
  ClearAsRead();
  set_tag_id(StandardTagId(tag));
  if (tag_id() != 0) {
    if (Extras* extras = extras_or_null(); extras && extras->rare) {
      extras->rare->tag.clear();
    }
  } else if (!tag.empty() || holds() == kHoldsExtras) {
    if (!tag.empty()) {
      extras().more().tag.Set(tag);
    } else if (extras_->rare != nullptr) {
      extras_->rare->tag.clear();
    }
  }
}

void Node::set_value(std::string_view value) {
  FreeOwnedValue();
  if (value.empty()) return;
  char* copy = new char[value.size()];
  std::memcpy(copy, value.data(), value.size());
  SetValueSpan(copy, value.size());
  set_owns_value(true);
}

void Node::set_value_view(const StorageRef& storage, std::string_view value) {
  FreeOwnedValue();
  Storage* target = storage.get() == home() ? nullptr : storage.get();
  if (target != text_storage()) {
    if (target != nullptr) target->Pin(storage);
    ReleaseTextStorage();
    set_text_storage(target);
  }
  SetValueSpan(value.data(), value.size());
}

std::string_view Node::anchor() const {
  Extras* extras = extras_or_null();
  return extras && extras->rare ? extras->rare->anchor.view()
                                : std::string_view();
}
void Node::set_anchor(std::string_view anchor) {
  if (!anchor.empty() || holds() == kHoldsExtras) {
    if (!anchor.empty()) {
      extras().more().anchor.Set(anchor);
    } else if (extras_->rare != nullptr) {
      extras_->rare->anchor.clear();
    }
  }
}

NodeRef Node::alias() const {
  Node* target = alias_target();
  return target == nullptr || target->strong_ == 0 ? NodeRef()
                                                   : NodeRef(target);
}
void Node::set_alias(const NodeRef& target) {
  Node* node = target.get();
  // Held while the old target is let go (it may be the same node), and
  // then by this node.
  if (node) node->AddWeak();
  DropAlias();
  if (node == nullptr) return;
  if (holds() == kHoldsNothing) {
    // An alias has no list: the target takes its place.
    set_holds(kHoldsAlias);
    alias_target_ = node;
    return;
  }
  extras().alias_target = node;
}

std::string_view Node::head_comment() const {
  Extras* extras = extras_or_null();
  return extras ? extras->head_comment.view() : std::string_view();
}
std::string_view Node::line_comment() const {
  Extras* extras = extras_or_null();
  return extras ? extras->line_comment.view() : std::string_view();
}
std::string_view Node::foot_comment() const {
  Extras* extras = extras_or_null();
  return extras ? extras->foot_comment.view() : std::string_view();
}
void Node::set_head_comment(std::string_view text) {
  if (!text.empty() || holds() == kHoldsExtras) {
    extras().head_comment.Set(text);
  }
}
void Node::set_line_comment(std::string_view text) {
  if (!text.empty() || holds() == kHoldsExtras) {
    extras().line_comment.Set(text);
  }
}
void Node::set_foot_comment(std::string_view text) {
  if (!text.empty() || holds() == kHoldsExtras) {
    extras().foot_comment.Set(text);
  }
}

void Node::CopyFrom(const Node& other) {
  if (&other == this) return;
  // Keep the other node's contents alive while copying: it may be our child.
  NodeList content = other.content();
  NodeRef target = other.alias();
  Extras* other_extras = other.extras_or_null();
  std::unique_ptr<Extras> extras =
      other_extras ? std::make_unique<Extras>(*other_extras) : nullptr;
  if (extras) {
    if (extras->rare) extras->rare->text_storage = nullptr;
    extras->list = nullptr;
    extras->alias_target = nullptr;
  }
  // The pin this node holds on its text storage and its weak count move to
  // the new extras; its list stays (and is given the new content below).
  Storage* text = text_storage();
  set_text_storage(nullptr);
  DropAlias();
  const uint32_t weak = weak_count();
  if (weak != 0 && !extras) extras = std::make_unique<Extras>();
  if (extras) extras->weak = weak;
  NodeList* own = list();
  if (holds() == kHoldsExtras) extras_->list = nullptr;
  FreeExtras();
  if (extras) {
    extras->list = own;
    extras_ = extras.release();
    set_holds(kHoldsExtras);
  } else if (own != nullptr) {
    list_ = own;
    set_holds(kHoldsList);
  }
  set_text_storage(text);
  bits_ = (bits_ & ~kKindTagStyle) | (other.bits_ & kKindTagStyle);
  // The view lives in other's text storage, or else in other's home.
  Storage* storage =
      other.text_storage() != nullptr ? other.text_storage() : other.home();
  // A short view into another storage is copied: the extras that would pin
  // it (a label value set on every resource) cost more than the text.
  constexpr size_t kCopiedView = 64;
  if (other.owns_value() || (storage != nullptr && storage != home() &&
                             other.value().size() <= kCopiedView)) {
    std::string value(other.value());
    set_value(value);
    ReleaseTextStorage();
  } else {
    std::string_view value = other.value();
    FreeOwnedValue();
    SetTextStorage(storage);
    SetValueSpan(value.data(), value.size());
  }
  line_ = other.line_;
  column_ = other.column_;
  set_alias(target);
  if (!content.empty() || list() != nullptr) {
    this->content() = std::move(content);
  }
}

}  // namespace appfn::yamlengine

// What the reader needs of the node and its storage inline: a node is
// made for every few bytes read (internal).
#ifndef APPFN_YAMLENGINE_NODE_INTERNAL_H_
#define APPFN_YAMLENGINE_NODE_INTERNAL_H_

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <string_view>

#include "appfn/yamlengine/yamlengine.h"

namespace appfn::yamlengine {
namespace internal {

// Standard tags get a small id so that most nodes store no tag text.
inline constexpr std::string_view kStandardTags[] = {
    "",      kNullTag, kBoolTag,   kStrTag,   kIntTag, kFloatTag, kTimestampTag,
    kSeqTag, kMapTag,  kBinaryTag, kMergeTag,
};

// The ids the reader gives most nodes without looking their tag up.
inline constexpr uint32_t kStrTagId = 3;
inline constexpr uint32_t kIntTagId = 4;
inline constexpr uint32_t kSeqTagId = 7;
inline constexpr uint32_t kMapTagId = 8;
inline constexpr uint32_t kMergeTagId = 10;
static_assert(kStandardTags[kStrTagId] == kStrTag &&
              kStandardTags[kIntTagId] == kIntTag &&
              kStandardTags[kSeqTagId] == kSeqTag &&
              kStandardTags[kMapTagId] == kMapTag &&
              kStandardTags[kMergeTagId] == kMergeTag);

// Called for every node read, so it picks the one candidate by the letter
// after "!!" instead of comparing against the whole table.
inline uint8_t StandardTagId(std::string_view tag) {
  // The reader passes the very constants of the table: their address
  // settles it, without a jump on the text that the branch predictor
  // keeps missing.
  // Tried in the order a read tree most often needs them: text, mappings,
  // sequences, numbers first.
  static constexpr uint8_t kByFrequency[] = {3, 8, 7, 4, 2, 1, 5, 6, 10, 9};
  static_assert(std::size(kByFrequency) + 1 == std::size(kStandardTags));
  for (uint8_t i : kByFrequency) {
    if (tag.data() == kStandardTags[i].data() &&
        tag.size() == kStandardTags[i].size()) {
      return i;
    }
  }
  if (tag.size() < 5 || tag[0] != '!' || tag[1] != '!') return 0;
  auto id_if = [&](uint8_t id) -> uint8_t {
    return kStandardTags[id] == tag ? id : 0;
  };
  switch (tag[2]) {
    case 'n':
      return id_if(1);
    case 'b':
      return tag.size() == 6 ? id_if(2) : id_if(9);
    case 's':
      return tag[3] == 't' ? id_if(3) : id_if(7);
    case 'i':
      return id_if(4);
    case 'f':
      return id_if(5);
    case 't':
      return id_if(6);
    case 'm':
      return tag[3] == 'a' ? id_if(8) : id_if(10);
    default:
      return 0;
  }
}

// Node blocks are aligned to their size, so that a node finds its storage
// without a pointer of its own; the storage's address heads each block.
inline constexpr size_t kNodeBlockBytes = 16384;
inline constexpr size_t kNodeBlockHeader = 16;
inline constexpr size_t kNodesPerBlock =
    (kNodeBlockBytes - kNodeBlockHeader) / sizeof(Node);

}  // namespace internal

inline void* Storage::AllocateNode() {
  if (node_block_ == nullptr || node_block_used_ == internal::kNodesPerBlock) {
    AddNodeBlock();
  }
  return node_block_ + internal::kNodeBlockHeader +
         sizeof(Node) * node_block_used_++;
}

inline NodeRef Node::NewReadWithTagId(const StorageRef& storage, Kind kind,
                                      uint32_t tag_id, Style style, int line,
                                      int column, std::string_view value) {
  Node* node = new (storage->AllocateNode()) Node();
  storage->Pin(storage);
  const size_t size = value.size();
  const uint32_t short_size =
      size < kLongValue ? static_cast<uint32_t>(size) : kLongValue;
  // Every field at once: this runs for every node read.
  node->bits_ = (kind & kKindBits) | tag_id << kTagShift |
                (style & kStyleBits) << kStyleShift | kInHome |
                short_size << kSizeShift;
  // (A scalar starts as read: see as_read.)
  node->line_ = static_cast<uint32_t>(line);
  node->column_ = (static_cast<uint32_t>(column) & ~kAsRead) |
                  (kind == kScalarNode ? kAsRead : 0);
  node->value_data_ = size == 0 ? "" : value.data();
  if (short_size == kLongValue) node->SetValueSpan(value.data(), size);
  node->strong_ = 1;
  return NodeRef(node, NodeRef::Adopt{});
}

inline NodeRef Node::NewRead(const StorageRef& storage, Kind kind,
                             std::string_view tag, Style style, int line,
                             int column, std::string_view value) {
  const uint32_t id = internal::StandardTagId(tag);
  NodeRef node =
      NewReadWithTagId(storage, kind, id, style, line, column, value);
  // A tag outside the table is rare: it takes the general path.
  if (id == 0 && !tag.empty()) node->set_tag(tag);
  return node;
}

inline void Node::SetReadContent(NodeRef* children, size_t count) {
  NodeList* list;
  NodeRef* slots;
  uint32_t flags = NodeList::kInArena;
  if (holds() == kHoldsNothing && in_home() && count != 0) [[likely]] {
    // The list and its elements in one piece of the arena, the elements in
    // place of the list's pointer to them.
    char* place = static_cast<char*>(home()->Allocate(
        NodeList::kInlineOffset + count * sizeof(NodeRef), alignof(NodeList)));
    list = ::new (place) NodeList();
    slots = list->InlineSlots();
    flags |= NodeList::kInline;
    list_ = list;
    set_holds(kHoldsList);
  } else {
    list = &MakeContent();
    if (list->capacity_ != 0 || !in_home()) {
      list->assign(std::make_move_iterator(children),
                   std::make_move_iterator(children + count));
      return;
    }
    slots = static_cast<NodeRef*>(
        home()->Allocate(count * sizeof(NodeRef), alignof(NodeRef)));
    list->block_ = slots;
  }
  for (size_t i = 0; i < count; ++i) {
    ::new (static_cast<void*>(slots + i)) NodeRef(std::move(children[i]));
  }
  list->size_ = static_cast<uint32_t>(count);
  list->capacity_ = static_cast<uint32_t>(count) | flags;
}

}  // namespace appfn::yamlengine

#endif  // APPFN_YAMLENGINE_NODE_INTERNAL_H_

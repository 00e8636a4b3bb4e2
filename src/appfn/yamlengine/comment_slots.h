// Internal to the engine: the one model of where a comment can stand in a
// node tree, where the writer puts it, and where the reader attaches it when
// it reads that text back.
//
// A node has three comment slots: head (lines above it), line (after it on
// its line) and foot (lines below it). Whether a slot comes back on the same
// node depends on where the node stands (a block key, a flow item, the
// root, ...) and on what it is written as (text, nothing, a block scalar, a
// collection). kCommentSlots lists every such place. A place whose comment
// reads back elsewhere has no stable written form: the writer writes the
// comment where it would go and the text then holds it on another node, so
// writing that again gives the same bytes (the writer's settling).
//
// The reader decides with two rules, ReadsAsFoot and EndsFootRun below; the
// writer's comment placer (comment_placer.h) and its detector of documents
// to read back must agree with the table.
// tests/yamlengine/comment_slots_test.cc writes a tree for every row and checks
// that the reader attaches the comment as the row says.
#ifndef APPFN_YAMLENGINE_COMMENT_SLOTS_H_
#define APPFN_YAMLENGINE_COMMENT_SLOTS_H_

#include <cstdint>
#include <string_view>

#include "appfn/yamlengine/yamlengine.h"

namespace appfn::yamlengine::comment_slots {

enum class Slot : uint8_t { kHead, kLine, kFoot };

// Where the commented node stands.
enum class Place : uint8_t {
  kDocument,    // the document node itself
  kRoot,        // the document's root
  kBlockKey,    // a key of a block mapping
  kBlockValue,  // a value of a block mapping
  kBlockItem,   // an item of a block sequence
  kFlowItem,    // an item of a flow sequence
  kFlowKey,     // a key of a flow mapping
  kFlowValue,   // a value of a flow mapping
  kComplexKey,  // a block mapping key that is a collection ("? ")
};

// What the node is written as.
enum class Shape : uint8_t {
  kText,            // a scalar on one line (plain or quoted)
  kNothing,         // an empty plain scalar: nothing at all
  kAlias,           // "*name"
  kBlockScalar,     // "|" or ">" and the lines below
  kBlockMapping,    // key lines below
  kBlockSequence,   // "- " lines below
  kFlowCollection,  // "[...]" or "{...}"
  kAny,
};

// Where the reader attaches the comment once it reads the text back.
enum class ReadBack : uint8_t {
  kSame,            // the same node, the same slot: stable
  kValueLine,       // a key's line comment: its value's
  kKeyLine,         // a value written as nothing: its key's line comment
  kNextHead,        // the head of the node written next (key or item)
  kFirstEntryHead,  // a collection's head: its first key's or item's
  kFirstLine,       // a collection's line comment: that of the node that
                    // ends its first line (first value, first item)
  kKeyFoot,         // a value's foot: its key's
  kNextFoot,        // the foot of the entry written after it
  kLastItemFoot,    // a key's foot below its block sequence: the last item's
  kDocumentFoot,    // the document's foot
  kFirstLineStays,  // a line comment of several lines: the first line
                    // stays, the others go to the document's foot
};

struct SlotRow {
  Place place;
  Shape shape;
  Slot slot;
  // Where the writer puts the comment, in words.
  std::string_view written;
  ReadBack read_back;
};

// Every place a comment can hold, with the written form and the read-back.
// Rows are looked up first match first, so a specific shape comes before
// kAny of the same place and slot.
inline constexpr SlotRow kCommentSlots[] = {
    // The document node (shape: of its root).
    {Place::kDocument, Shape::kNothing, Slot::kHead,
     "after the document's marker and empty lines", ReadBack::kDocumentFoot},
    {Place::kDocument, Shape::kAny, Slot::kHead,
     "at the top, then an empty line", ReadBack::kSame},
    {Place::kDocument, Shape::kAny, Slot::kLine,
     "at the end, after an empty line", ReadBack::kDocumentFoot},
    {Place::kDocument, Shape::kAny, Slot::kFoot,
     "at the end, after an empty line", ReadBack::kSame},
    // The root.
    {Place::kRoot, Shape::kText, Slot::kHead, "above it", ReadBack::kSame},
    {Place::kRoot, Shape::kText, Slot::kLine, "after it", ReadBack::kSame},
    {Place::kRoot, Shape::kText, Slot::kFoot, "below it", ReadBack::kSame},
    {Place::kRoot, Shape::kBlockMapping, Slot::kHead, "above the first key",
     ReadBack::kFirstEntryHead},
    {Place::kRoot, Shape::kBlockMapping, Slot::kLine, "after the first value",
     ReadBack::kFirstLine},
    {Place::kRoot, Shape::kBlockMapping, Slot::kFoot,
     "at the end, after an empty line", ReadBack::kDocumentFoot},
    // Block mapping keys.
    {Place::kBlockKey, Shape::kText, Slot::kHead, "above the key",
     ReadBack::kSame},
    {Place::kBlockKey, Shape::kText, Slot::kLine,
     "after the value on the key's line", ReadBack::kValueLine},
    {Place::kBlockKey, Shape::kText, Slot::kFoot,
     "below the value, then an empty line", ReadBack::kSame},
    // Block mapping values.
    {Place::kBlockValue, Shape::kText, Slot::kHead,
     "on its own line between the key and the value, which moves below",
     ReadBack::kSame},
    {Place::kBlockValue, Shape::kText, Slot::kLine, "after the value",
     ReadBack::kSame},
    {Place::kBlockValue, Shape::kText, Slot::kFoot,
     "below the value, then an empty line", ReadBack::kKeyFoot},
    {Place::kBlockValue, Shape::kNothing, Slot::kHead,
     "below the key, above the next key", ReadBack::kNextHead},
    {Place::kBlockValue, Shape::kNothing, Slot::kLine, "after the key's colon",
     ReadBack::kKeyLine},
    {Place::kBlockValue, Shape::kNothing, Slot::kFoot,
     "below the key, above the next key", ReadBack::kNextHead},
    {Place::kBlockValue, Shape::kAlias, Slot::kLine, "after the alias",
     ReadBack::kSame},
    {Place::kBlockValue, Shape::kBlockMapping, Slot::kHead,
     "above its first key", ReadBack::kFirstEntryHead},
    {Place::kBlockValue, Shape::kBlockMapping, Slot::kLine,
     "after its first value", ReadBack::kFirstLine},
    {Place::kBlockValue, Shape::kBlockMapping, Slot::kFoot,
     "below the entry after it", ReadBack::kNextFoot},
    {Place::kBlockValue, Shape::kFlowCollection, Slot::kLine,
     "after the closing bracket", ReadBack::kSame},
    {Place::kBlockValue, Shape::kFlowCollection, Slot::kFoot,
     "below it, above the next key", ReadBack::kNextHead},
    {Place::kBlockValue, Shape::kBlockScalar, Slot::kHead,
     "between the key and the indicator", ReadBack::kSame},
    {Place::kBlockValue, Shape::kBlockScalar, Slot::kLine,
     "after the indicator", ReadBack::kSame},
    {Place::kBlockValue, Shape::kBlockScalar, Slot::kFoot,
     "below the block, then an empty line", ReadBack::kKeyFoot},
    // A key's foot below what its value is written as.
    {Place::kBlockKey, Shape::kBlockSequence, Slot::kFoot,
     "below the sequence, in the key's column, then an empty line (none "
     "below text at the mapping's end)",
     ReadBack::kLastItemFoot},
    {Place::kBlockKey, Shape::kNothing, Slot::kFoot,
     "below the key, above the next key", ReadBack::kNextHead},
    // Block sequence items.
    {Place::kBlockItem, Shape::kText, Slot::kHead, "above the item",
     ReadBack::kSame},
    {Place::kBlockItem, Shape::kText, Slot::kLine, "after the item",
     ReadBack::kSame},
    {Place::kBlockItem, Shape::kText, Slot::kFoot,
     "below the item, then an empty line", ReadBack::kSame},
    {Place::kBlockItem, Shape::kNothing, Slot::kLine,
     "below the bare dash, above the next item", ReadBack::kNextHead},
    // Flow collections and their entries.
    {Place::kFlowItem, Shape::kText, Slot::kHead,
     "on its own line above the item", ReadBack::kSame},
    {Place::kFlowItem, Shape::kText, Slot::kLine, "after the item's comma",
     ReadBack::kSame},
    {Place::kFlowItem, Shape::kText, Slot::kFoot,
     "on its own line below the item, an empty line, then the comma",
     ReadBack::kSame},
    {Place::kFlowKey, Shape::kText, Slot::kLine, "after the entry's comma",
     ReadBack::kValueLine},
    {Place::kFlowValue, Shape::kText, Slot::kLine, "after the entry's comma",
     ReadBack::kSame},
    // Complex keys.
    {Place::kComplexKey, Shape::kBlockMapping, Slot::kHead,
     "below the \"?\", above the key's first entry", ReadBack::kFirstEntryHead},
    {Place::kComplexKey, Shape::kBlockSequence, Slot::kLine,
     "after the key's first item", ReadBack::kFirstLine},
    {Place::kComplexKey, Shape::kAny, Slot::kFoot,
     "below the value, then an empty line", ReadBack::kSame},
};

// A comment text that no slot writes as it is: a head or foot holding an
// empty line (the reader splits a run of comment lines at the first empty
// line), and a line comment of several lines (a line holds one).
inline bool HasNoWrittenForm(Slot slot, std::string_view comment) {
  if (slot == Slot::kLine) return comment.find('\n') != std::string_view::npos;
  return comment.find("\n\n") != std::string_view::npos;
}

// What a node is written as, for the rows above.
inline bool WrittenAsNothing(const Node& node) {
  return node.kind() == kScalarNode && node.value().empty() &&
         (node.style() & (kDoubleQuotedStyle | kSingleQuotedStyle)) == 0;
}

// The reader's two rules. A run of comment lines after content is cut into
// the foot of what came before and the head of what follows.
//
// The run so far ends as a foot at an empty line (or at the closing bracket
// of a flow collection) when it began right after the content, with no
// empty line before it, and it either began on the line where the content
// ended (not after a value indicator ":") or stands left of the current
// block's indentation.
inline bool ReadsAsFoot(bool closes_flow, bool no_empty_line_before,
                        bool on_content_line, bool after_value_indicator,
                        bool left_of_block) {
  return closes_flow ||
         (no_empty_line_before &&
          ((on_content_line && !after_value_indicator) || left_of_block));
}

// A comment line also ends the run before it as a foot when it stands left
// of the current block and not in the column the run began in.
inline bool EndsFootRun(bool closes_flow, int column, int block_indent,
                        int run_column) {
  return closes_flow || (column < block_indent && column != run_column);
}

}  // namespace appfn::yamlengine::comment_slots

#endif  // APPFN_YAMLENGINE_COMMENT_SLOTS_H_

// Internal to the YAML engine: which comments the writer's first write
// places where they read back, and which comments could read back
// elsewhere. The writer asks both while it walks a tree (TreeEvents, in
// writer.cc), so that only the few documents whose comments may move are
// read back and written again (Writer::Impl::Settle).
//
// A comment is written stably when reading the written text back attaches
// it where writing that tree again writes it in the same place, so that the
// second write gives the first write's bytes. Most comments are: a head
// above a key of text, a line comment after text, a foot below a text
// value. The rest are comments that comment_slots.h says have no written
// form of their own (next to a node written as nothing or as an alias,
// inside or on a flow collection, on a block scalar, on a complex key, or
// joined from several places), and the writer answers two questions for
// each commented node:
//
//  - The detector (UnusualOwnComments, UnusualChildComments,
//    UnusualDocumentComments) answers whether the node's comments could come
//    back on another node or in another slot. It is cheap and errs one way
//    only: false means the comments read back as they are; true means they
//    may not.
//  - WrittenStably answers, for a comment the detector flags, whether it is
//    in a class shown to be written stably: the placer (comment_placer.h)
//    writes it in the slot it reads back into, so the first write is
//    already the settled text. The root's and the document's own comments
//    have their classes asked by name (CommentsOnTextRoot and the others
//    below).
//
// A comment that is flagged and in no class marks its document, which is
// then read back and written again until its text stays the same. A class
// added here must agree with what the placer writes and with what the
// reader attaches (comment_slots.h's rules); a class that is wrong makes
// the writer give text that a second write changes, which
// tests/yamlengine/writer_one_write_test.cc (a table of shapes for the
// classes) and the round-trip fuzz target catch. Each predicate's comment in
// comment_classes.cc states the exact surroundings it takes.
//
// A predicate asked of the child at index of parent looks only at the tree:
// parent is the collection holding the child, and for a mapping an even
// index is a key and an odd one its value.
//
// The small node tests the walk asks of nearly every node are defined here,
// inline, so that the walk pays no call for them.
#ifndef APPFN_YAMLENGINE_COMMENT_CLASSES_H_
#define APPFN_YAMLENGINE_COMMENT_CLASSES_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "appfn/yamlengine/comment_slots.h"
#include "appfn/yamlengine/same_tag.h"
#include "appfn/yamlengine/yamlengine.h"

namespace appfn::yamlengine::settle {

// Whether the node holds a head, line or foot comment.
inline bool HasComments(const Node& node) {
  return node.has_extras() &&
         (!node.head_comment().empty() || !node.line_comment().empty() ||
          !node.foot_comment().empty());
}

// Written as nothing, or as a name that stands for another node.
// (Asked of nearly every commented node, often several times: kept inline.)
[[gnu::always_inline]] inline bool Bare(const Node& node) {
  if (node.kind() == kAliasNode) return true;
  return node.kind() == kScalarNode && node.value().empty() &&
         (node.style() & (kDoubleQuotedStyle | kSingleQuotedStyle)) == 0;
}

// Text with line breaks is written as a block whatever its style says.
inline bool BareOrBlock(const Node& node) {
  return Bare(node) || (node.kind() == kScalarNode &&
                        ((node.style() & (kLiteralStyle | kFoldedStyle)) != 0 ||
                         node.value().find('\n') != std::string_view::npos));
}

// The nodes written last and first inside a node (itself for a leaf).
// (Not looked for below a few dozen levels: a comment on every level of a
// deep tree must not cost the square of its depth.)
inline constexpr size_t kLeafSearchDepth = 64;

inline const Node* LastLeaf(const Node* node) {
  for (size_t depth = 0; node && !node->content().empty(); ++depth) {
    if (depth == kLeafSearchDepth) return nullptr;
    node = node->content().back().get();
  }
  return node;
}

inline const Node* FirstLeaf(const Node* node) {
  for (size_t depth = 0; node && !node->content().empty(); ++depth) {
    if (depth == kLeafSearchDepth) return nullptr;
    node = node->content().front().get();
  }
  return node;
}

// Whether node is there and passes test (the tests above and Bare).
inline bool Is(const Node* node, bool (*test)(const Node&)) {
  return node != nullptr && test(*node);
}

// Keys this short are always written on their line before the ":".
inline constexpr size_t kShortKey = 64;

// Written as nothing at all: no text, no anchor, no tag.
inline bool PlainNothing(const Node* value) {
  return value != nullptr && value->kind() == kScalarNode &&
         comment_slots::WrittenAsNothing(*value) && value->anchor().empty() &&
         (value->style() & kTaggedStyle) == 0 &&
         (value->tag().empty() || internal::SameTag(value->tag(), kNullTag));
}

// A key written on its line before the ":" as its text alone: no block,
// nothing, anchor or tag, and no longer than kShortKey.
inline bool ShortPlainKey(const Node* key) {
  return key != nullptr && key->kind() == kScalarNode && !BareOrBlock(*key) &&
         key->value().size() <= kShortKey && key->anchor().empty() &&
         (key->style() & kTaggedStyle) == 0;
}

// The detector. Whether the comments of a commented node could read back
// elsewhere, for what the node itself is written as (in_flow: it stands
// inside a flow collection, where every comment is flagged).
bool UnusualOwnComments(const Node& node, bool in_flow);

// Whether the comments of the commented child at index could read back
// elsewhere for what stands around it: a neighbour written as nothing or
// as an alias, and for a mapping's entry what its key and value are.
bool UnusualChildComments(const Node& parent, size_t index);

// Whether the document node's own head or foot could read back elsewhere,
// for what its root is written as.
bool UnusualDocumentComments(const Node& document);

// What follows the last entry of a nested block mapping when nothing is
// written between (TreeEvents::WhatFollowsLastEntry), or, when something
// is, the foot of a key holding the mapping with another key after that
// key (kOuterFoot, TreeEvents::OuterFootFollows), or with none after that
// key (kOuterFootLast).
enum class AfterLastEntry {
  kOther,
  kOuterKey,
  kDocumentEnd,
  kOuterFoot,
  kOuterFootLast
};

// Whether the flagged comments of the child at index of parent are in a
// class written stably: the disjunction of the block and flow classes.
// depth is the number of blocks parent stands in (1 for the root),
// document the document node written (or null), after what follows
// parent's last entry, and in_flow whether parent is written in flow (then
// only the flow classes are asked). Out of line: most documents need none
// of it.
bool WrittenStably(const Node& parent, size_t index, size_t depth,
                   const Node* document, AfterLastEntry after, bool in_flow);

// Classes the walk also asks by name, for its quick judgments or for what
// it moves itself (HACKING.md, "Writing stably", has the table of all).

// The foot of a block value written as nothing between two short plain
// keys, the next with no head: written as that key's head, which it reads
// back as.
bool FootOfBareValueReadsAsNextHead(const Node& parent, size_t index);

// A key's foot below its block sequence whose last item is text with no
// comments, with a plain key with no head or nothing after it: written as
// the last item's foot, which it reads back as.
bool KeyFootBelowBlockSequence(const Node& parent, size_t index);

// The head of a short plain key right after a value written as nothing
// whose key has no foot: it reads back as its own (nothing_after: no foot
// of a key holding the mapping is written after its last entry).
bool KeyHeadBelowNothing(const Node& parent, size_t index, bool nothing_after);

// A one-line line comment of a block item or value of text, an alias or
// properties alone, or of a plain key over text: nothing follows it on its
// line, and it reads back as its own or as the value's in the same place.
bool LineCommentEndsItsLine(const Node& parent, size_t index);

// A nested last key's foot of several paragraphs above a less indented
// key, which the walk splits (TreeEvents::SplitFootAtOuterKey): its first
// paragraph stays, the rest goes to the key before the less indented one.
bool LastKeyFootOfParagraphs(const Node& parent, size_t index);

// A nested last key's foot right above the foot of the root mapping's last
// key, which the walk hands out as the foot of the block's deepest last
// key, where reading back puts it.
bool KeyFootToDeepestKey(const Node& parent, size_t index);

// A head of several paragraphs of the root's first key, alone, in the
// stream's first document: the last paragraph reads back as the key's and
// the others as the document's head, written the same way.
bool FirstKeyHeadOfParagraphs(const Node& parent, size_t index, size_t depth,
                              const Node* document);

// The root's and the document's own comments, asked where the walk starts
// them. Head, line comment and foot of a root written as text.
bool CommentsOnTextRoot(const Node& root);

// The head and line comment of a root written on lines of its own (text,
// properties alone, a flow collection's head), which read back as its own.
bool CommentsOnRootInLine(const Node& root);

// The document's foot below a block collection whose last value is written
// as nothing or as an alias: it reads back as the document's.
bool DocumentFootBelowBareValue(const Node& document);

// The document's foot below a root written as text or as its properties
// alone, written after an empty line, where it reads back as its own.
bool DocumentFootBelowTextRoot(const Node& document);

// Head and foot of a document written as its marker alone: both read back
// as the document's foot, where they are written.
bool CommentsOfEmptyDocument(const Node& document);

// Text tests of comments. Whether text is one paragraph: no empty line in
// it or at its start.
bool OneParagraph(std::string_view text);

// A foot's text without the one line break at its end that the reader
// leaves when an empty line ended the foot's run.
std::string_view FootText(std::string_view foot);

// For the fallback, which must lose no comment line. Every comment line of
// a tree that is not empty, in document order (heads and line comments
// before the children, feet after them).
std::vector<std::string> CommentLinesInOrder(const Node& tree);

// The same lines, sorted: settling may move a comment to another node, but
// must keep every one.
std::vector<std::string> CommentLines(const Node& tree);

// The number of comment lines a node holds itself, not counting its
// children's.
size_t CommentLineCount(const Node& node);

// The lines of all (in order) that found lacks, each as often as it is
// missing, joined by line breaks.
std::string MissingLines(const std::vector<std::string>& all,
                         const std::vector<std::string>& found);

}  // namespace appfn::yamlengine::settle

#endif  // APPFN_YAMLENGINE_COMMENT_CLASSES_H_

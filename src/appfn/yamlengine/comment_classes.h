// Internal to the YAML engine: the classes of comments that the writer's
// first write places where they read back, and the detector of comments
// that could read back elsewhere.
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

bool UnusualOwnComments(const Node& node, bool in_flow);

bool UnusualChildComments(const Node& parent, size_t index);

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

bool WrittenStably(const Node& parent, size_t index, size_t depth,
                   const Node* document, AfterLastEntry after, bool in_flow);

bool FootOfBareValueReadsAsNextHead(const Node& parent, size_t index);

bool KeyFootBelowBlockSequence(const Node& parent, size_t index);

bool KeyHeadBelowNothing(const Node& parent, size_t index, bool nothing_after);

bool LineCommentEndsItsLine(const Node& parent, size_t index);

bool LastKeyFootOfParagraphs(const Node& parent, size_t index);

bool KeyFootToDeepestKey(const Node& parent, size_t index);

bool FirstKeyHeadOfParagraphs(const Node& parent, size_t index, size_t depth,
                              const Node* document);

bool CommentsOnTextRoot(const Node& root);

bool CommentsOnRootInLine(const Node& root);

bool DocumentFootBelowBareValue(const Node& document);

bool DocumentFootBelowTextRoot(const Node& document);

bool CommentsOfEmptyDocument(const Node& document);

bool OneParagraph(std::string_view text);

std::string_view FootText(std::string_view foot);

std::vector<std::string> CommentLinesInOrder(const Node& tree);

std::vector<std::string> CommentLines(const Node& tree);

size_t CommentLineCount(const Node& node);

std::string MissingLines(const std::vector<std::string>& all,
                         const std::vector<std::string>& found);

}  // namespace appfn::yamlengine::settle

#endif  // APPFN_YAMLENGINE_COMMENT_CLASSES_H_

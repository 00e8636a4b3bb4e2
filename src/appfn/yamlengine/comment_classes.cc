// The comment classes written stably and the detector (comment_classes.h):
// each predicate's comment states the surroundings it takes and where the
// comment reads back.
#include "appfn/yamlengine/comment_classes.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "appfn/yamlengine/comment_slots.h"
#include "appfn/yamlengine/emitter_events.h"
#include "appfn/yamlengine/same_tag.h"
#include "appfn/yamlengine/yamlengine.h"

namespace appfn::yamlengine::settle {

using internal::SameTag;

// An empty plain string made by an edit (not read: the reader resolves
// empty plain text to null) is quoted by the emitter, as nothing would read
// back as null: it is written as text. (Asked only of a commented node's
// neighbours and a commented key's value, where it is what an edit leaves
// most: a label set empty.)
[[gnu::noinline]] static bool QuotedForItsTag(const Node& node) {
  return node.kind() == kScalarNode && !node.as_read() &&
         (node.style() & (kTaggedStyle | kLiteralStyle | kFoldedStyle)) == 0 &&
         SameTag(node.tag(), kStrTag);
}

[[gnu::always_inline]] static inline bool BareNeighbour(const Node& node) {
  return Bare(node) && !QuotedForItsTag(node);
}

static bool HasLineComment(const Node& node) {
  return node.has_extras() && !node.line_comment().empty();
}

static bool BlankLastLine(const Node& node) {
  return BareOrBlock(node) && node.kind() == kScalarNode &&
         emitter_internal::EndsInBlankLine(node.value());
}

// A commented node, wherever it stands.
// Whether a block collection's first line already ends in a line comment
// of its own: the collection's line comment, written at the end of that
// line, then joins it, and a line comment of two lines has no written form.
static bool FirstLineCommented(const Node& node) {
  const Node* at = &node;
  for (size_t depth = 0; depth < kLeafSearchDepth; ++depth) {
    if (at->kind() != kMappingNode && at->kind() != kSequenceNode) break;
    const NodeList& content = at->content();
    if (content.empty() || (at->style() & kFlowStyle) != 0) break;
    if (at->kind() == kMappingNode && Is(content[0].get(), HasLineComment)) {
      return true;
    }
    const Node* first = at->kind() == kMappingNode
                            ? (content.size() > 1 ? content[1].get() : nullptr)
                            : content[0].get();
    if (first == nullptr) break;
    if (HasLineComment(*first)) return true;
    at = first;
  }
  return false;
}

bool UnusualOwnComments(const Node& node, bool in_flow) {
  if (in_flow || (node.style() & kFlowStyle) != 0) return true;
  // An empty collection is written as "[]" or "{}" whatever its style.
  if (node.kind() != kScalarNode && node.kind() != kAliasNode &&
      node.content().empty()) {
    return true;
  }
  if (BareOrBlock(node) || Is(LastLeaf(&node), BareOrBlock) ||
      Is(FirstLeaf(&node), BareOrBlock)) {
    return true;
  }
  // Below a line comment a foot reads back as the next node's head.
  if (!node.line_comment().empty() && !node.foot_comment().empty()) {
    return true;
  }
  if (!node.line_comment().empty() && FirstLineCommented(node)) return true;
  constexpr std::string_view kEmptyLine = "\n\n";
  return node.foot_comment().find(kEmptyLine) != std::string_view::npos ||
         node.head_comment().find(kEmptyLine) != std::string_view::npos ||
         node.line_comment().find('\n') != std::string_view::npos;
}

// A commented child at index of a collection.
bool UnusualChildComments(const Node& parent, size_t index) {
  const NodeList& content = parent.content();
  if (index > 0 && Is(LastLeaf(content[index - 1].get()), BareNeighbour)) {
    return true;
  }
  if (index + 1 < content.size() &&
      Is(FirstLeaf(content[index + 1].get()), BareNeighbour)) {
    return true;
  }
  if (parent.kind() != kMappingNode) return false;
  // A key's foot is written below its value, next to the following key,
  // and a head above a key follows the value before.
  auto unusual_key = [](const Node* key) {
    return key != nullptr &&
           (key->kind() != kScalarNode || Is(FirstLeaf(key), Bare));
  };
  if (index % 2 == 0 && index + 2 < content.size() &&
      unusual_key(content[index + 2].get())) {
    return true;
  }
  const Node& child = *content[index];
  if (index % 2 == 0) {
    if (child.kind() != kScalarNode || BareOrBlock(child)) return true;
    if (index + 1 >= content.size()) return false;
    const Node* value = content[index + 1].get();
    // A block sequence stands in its key's column: the key's foot below it
    // reads back as the last item's. Below a value written as nothing it
    // goes into the value's block, below a block whose last line is blank
    // it reads back as set apart, and below a line comment as the next
    // key's head.
    if (!child.foot_comment().empty() && value) {
      if (value->kind() == kSequenceNode && !value->content().empty() &&
          (value->style() & kFlowStyle) == 0) {
        return true;
      }
      const Node* last = LastLeaf(value);
      if (Is(last, BareNeighbour) || Is(last, BlankLastLine) ||
          Is(last, HasLineComment)) {
        return true;
      }
    }
    return Is(value, BareNeighbour);
  }
  // A value's own head comment stands between its key and it.
  if (child.kind() == kScalarNode && !child.head_comment().empty()) {
    return true;
  }
  return content[index - 1] && content[index - 1]->kind() != kScalarNode;
}

// Every comment line in a tree, in document order (heads and line comments
// before the children, feet after them).
// Calls line(text) for each line of a comment that is not empty.
template <typename Line>
static void ForEachCommentLine(std::string_view text, Line line) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    if (end != 0) line(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

std::vector<std::string> CommentLinesInOrder(const Node& tree) {
  std::vector<std::string> lines;
  auto add = [&lines](std::string_view text) {
    ForEachCommentLine(text,
                       [&lines](std::string_view l) { lines.emplace_back(l); });
  };
  // Nodes still to open, and feet still to add (a null node).
  std::vector<std::pair<const Node*, std::string_view>> work = {{&tree, {}}};
  while (!work.empty()) {
    auto [node, foot] = work.back();
    work.pop_back();
    if (!node) {
      add(foot);
      continue;
    }
    if (node->has_extras()) {
      add(node->head_comment());
      add(node->line_comment());
      work.emplace_back(nullptr, node->foot_comment());
    }
    for (size_t i = node->content().size(); i-- > 0;) {
      if (node->content()[i]) work.emplace_back(node->content()[i].get(), "");
    }
  }
  return lines;
}

// The same, sorted: settling may move a comment to another node, but must
// keep every one.
std::vector<std::string> CommentLines(const Node& tree) {
  std::vector<std::string> lines = CommentLinesInOrder(tree);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The number of comment lines a node holds itself.
size_t CommentLineCount(const Node& node) {
  size_t count = 0;
  for (std::string_view text :
       {node.head_comment(), node.line_comment(), node.foot_comment()}) {
    ForEachCommentLine(text, [&count](std::string_view) { ++count; });
  }
  return count;
}

// The lines of `all` (in order) that `found` lacks, each as often as it is
// missing, joined.
std::string MissingLines(const std::vector<std::string>& all,
                         const std::vector<std::string>& found) {
  std::unordered_map<std::string_view, size_t> left;
  for (const std::string& line : found) ++left[line];
  std::string missing;
  for (const std::string& line : all) {
    auto it = left.find(line);
    if (it != left.end() && it->second > 0) {
      --it->second;
      continue;
    }
    if (!missing.empty()) missing += '\n';
    missing += line;
  }
  return missing;
}

// Whether index is a key of a block mapping, with a value after it.
[[gnu::always_inline]] static inline bool IsBlockKeyAt(const Node& parent,
                                                       size_t index) {
  return parent.kind() == kMappingNode && (parent.style() & kFlowStyle) == 0 &&
         index % 2 == 0 && index + 1 < parent.content().size();
}

// The key after the entry at index of a mapping, or null at its end.
static const Node* NextKey(const Node& parent, size_t index) {
  const NodeList& content = parent.content();
  return index + 2 < content.size() ? content[index + 2].get() : nullptr;
}

// Whether the mapping ends after the entry at index, or goes on with a key
// of text that is not written as nothing (a comment above it stays there).
static bool NextKeyStartsWithText(const Node& parent, size_t index) {
  const Node* next = NextKey(parent, index);
  return next == nullptr ||
         (next->kind() == kScalarNode && !Is(FirstLeaf(next), Bare));
}

// The foot of a block value written as nothing, between its key and the
// next key, has no written form of its own (kCommentSlots: block value,
// nothing, foot: the next key's head). The emitter writes it below the key
// in the keys' column, where the reader takes it for the next key's head;
// written as that head, it stands in the same place. So the first write is
// already the settled text, and the document needs no reading back for it.
// (Only when nothing else is near: the next key has no head to join, and
// neither key is written as "? " or as nothing.)
bool FootOfBareValueReadsAsNextHead(const Node& parent, size_t index) {
  const NodeList& content = parent.content();
  if (parent.kind() != kMappingNode || (parent.style() & kFlowStyle) != 0 ||
      index % 2 == 0 || index + 1 >= content.size()) {
    return false;
  }
  const Node* value = content[index].get();
  const Node* next = content[index + 1].get();
  if (!PlainNothing(value) || !value->head_comment().empty() ||
      !value->line_comment().empty() ||
      comment_slots::HasNoWrittenForm(comment_slots::Slot::kFoot,
                                      value->foot_comment())) {
    return false;
  }
  const Node* key = content[index - 1].get();
  return ShortPlainKey(key) && !HasComments(*key) && ShortPlainKey(next) &&
         (!next->has_extras() || next->head_comment().empty()) &&
         !UnusualChildComments(parent, index);
}

// The head of a block key whose value is written as nothing stands above
// the key like any key's head, and its line comment after the ":", where
// the reader gives it back to the key: what follows the key reaches
// neither. So a key with only these is written stably over such a value,
// as long as nothing before it is written as nothing too (a head below an
// empty value at the end of a nested block reads back as that value's
// foot) and the next key is no collection or key written as nothing.
static bool KeyCommentsOverNothing(const Node& parent, size_t index) {
  const NodeList& content = parent.content();
  if (!IsBlockKeyAt(parent, index)) return false;
  const Node* key = content[index].get();
  const Node* value = content[index + 1].get();
  if (!ShortPlainKey(key) || !key->foot_comment().empty() ||
      UnusualOwnComments(*key, false) || !PlainNothing(value) ||
      HasComments(*value)) {
    return false;
  }
  if (index > 0 && Is(LastLeaf(content[index - 1].get()), Bare)) return false;
  return NextKeyStartsWithText(parent, index);
}

// A flow collection as a block value keeps a one-line comment after its
// closing bracket (row "block value, flow collection, line": same), when it
// stands on one line: a short collection of short texts, below depth
// levels of blocks. Comments inside it are found on their own.
constexpr size_t kOneLineFlow = 60;

static bool LineCommentAfterFlowValue(const Node& parent, size_t index,
                                      size_t depth) {
  const NodeList& content = parent.content();
  if (parent.kind() != kMappingNode || (parent.style() & kFlowStyle) != 0 ||
      index % 2 == 0) {
    return false;
  }
  const Node* value = content[index].get();
  const Node* key = content[index - 1].get();
  if (value == nullptr ||
      (value->kind() != kMappingNode && value->kind() != kSequenceNode) ||
      (value->style() & kFlowStyle) == 0 ||
      (value->style() & kTaggedStyle) != 0 || !value->anchor().empty() ||
      !(value->tag().empty() || SameTag(value->tag(), kSeqTag) ||
        SameTag(value->tag(), kMapTag)) ||
      !value->head_comment().empty() || !value->foot_comment().empty() ||
      value->line_comment().find('\n') != std::string_view::npos ||
      !ShortPlainKey(key) || HasComments(*key)) {
    return false;
  }
  size_t width = key->value().size() + 2 * depth + 4;
  for (const NodeRef& child : value->content()) {
    if (!child || child->kind() != kScalarNode || BareOrBlock(*child)) {
      return false;
    }
    width += child->value().size() + 2;
  }
  return width <= kOneLineFlow && !UnusualChildComments(parent, index);
}

// A block sequence that is a value stands in its key's column, so the key's
// foot, written below it in that column, reads back as the last item's
// foot (row "block key, over a block sequence, foot"); written as that, it
// stands in the same place, set apart from the next key by the same empty
// line. Below the mapping's last key the placer writes it as that foot
// already, with no empty line after it. So when the last item is text with
// no comments and another plain key with no head follows, or none, the
// first write is the settled text.
bool KeyFootBelowBlockSequence(const Node& parent, size_t index) {
  const NodeList& content = parent.content();
  if (!IsBlockKeyAt(parent, index)) return false;
  const Node* key = content[index].get();
  const Node* value = content[index + 1].get();
  const Node* next = NextKey(parent, index);
  if (!ShortPlainKey(key) || !key->head_comment().empty() ||
      !key->line_comment().empty() || key->foot_comment().empty() ||
      UnusualOwnComments(*key, false) || value == nullptr ||
      value->kind() != kSequenceNode || value->content().empty() ||
      (value->style() & (kFlowStyle | kTaggedStyle)) != 0 ||
      !value->anchor().empty() ||
      !(value->tag().empty() || SameTag(value->tag(), kSeqTag)) ||
      HasComments(*value) ||
      (next != nullptr &&
       (!ShortPlainKey(next) ||
        (next->has_extras() && !next->head_comment().empty())))) {
    return false;
  }
  const Node* first = value->content().front().get();
  const Node* last = value->content().back().get();
  if (last == nullptr || last->kind() != kScalarNode || BareOrBlock(*last) ||
      HasComments(*last) || (next == nullptr && last->value().empty()) ||
      !Is(FirstLeaf(first), [](const Node& n) { return !Bare(n); })) {
    return false;
  }
  return !(index > 0 && Is(LastLeaf(content[index - 1].get()), Bare));
}

// Comment text of one paragraph or several: single empty lines, none at
// its ends.
static bool OfParagraphs(std::string_view text) {
  return !text.empty() && text.front() != '\n' && text.back() != '\n' &&
         text.find("\n\n\n") == std::string_view::npos;
}

// Comment text of one paragraph: no empty line in it or at its start.
bool OneParagraph(std::string_view text) {
  return OfParagraphs(text) && text.find("\n\n") == std::string_view::npos;
}

// A foot's text without the one line break at its end that the reader
// leaves when an empty line ended the foot's run (sysdig's feet of lines
// ending in CR LF): the paragraphs are the same with it or without it.
std::string_view FootText(std::string_view foot) {
  return foot.size() > 1 && foot.back() == '\n' && foot[foot.size() - 2] != '\n'
             ? foot.substr(0, foot.size() - 1)
             : foot;
}

// A head of one paragraph or several (single empty lines, none at its
// ends) of a key with no other comments, written below the foot before it:
// the empty line the placer sets after that foot ends the foot's run, and
// every paragraph after it reads back as the key's head again (sysdig's
// `env` feet, whose later paragraphs come back as the next key's head).
static bool HeadOfParagraphsAfterFoot(const Node& key) {
  return key.line_comment().empty() && key.foot_comment().empty() &&
         OfParagraphs(key.head_comment());
}

// Whether a walk down value, a block sequence, ended at node below a last
// item that is a block mapping: one-line text with no comment but its own
// one-line line comment (which stays after it), the sequence's first item
// starting with text.
static bool EndsInTextOfItemMapping(const Node& value, const Node& node) {
  return value.content().back()->kind() == kMappingNode && !BareOrBlock(node) &&
         !(node.has_extras() &&
           (!node.head_comment().empty() || !node.foot_comment().empty() ||
            node.line_comment().find('\n') != std::string_view::npos)) &&
         Is(FirstLeaf(value.content().front().get()),
            [](const Node& n) { return !Bare(n); });
}

// Below a block sequence whose last item is a block mapping the key's foot,
// written in the key's column, stands left of that mapping's keys: the
// reader gives it to the last item, whose foot is written in the same
// place, set apart from the next key by the same empty line. So the first
// write is the settled text when nothing on the way down to the last text
// holds a comment that would be written between them (the text's one-line
// line comment stays on its line), and another plain key with no head
// follows, or the key's foot ends the document (ends_document: as the root
// mapping's last key in a document with no line comment, which would join
// the foot at its end, or nested with nothing written after it,
// TreeEvents::WhatFollowsLastEntry: nested_end). A nested last key's foot
// there, when the last item's last line is not its first (which stands in
// the key's column), stands left of that line: right above a later
// document's "---", where the reader would give it to the deepest last
// node, the emitter sets it apart by an empty line, and it reads back as
// the key's, as it does at the stream's end, in the key's column.
static bool KeyFootBelowSequenceOfMappings(const Node& parent, size_t index,
                                           bool ends_document,
                                           bool nested_end) {
  const NodeList& content = parent.content();
  if (!IsBlockKeyAt(parent, index)) return false;
  const Node* key = content[index].get();
  const Node* value = content[index + 1].get();
  const Node* next = NextKey(parent, index);
  // (A foot of several paragraphs is no reason while a key follows: its
  // first paragraph reads back as the foot, the others, after the empty
  // line that ends the foot's run, as the next key's head, which the
  // placer writes in the same place, set apart by the same empty line.)
  const bool paragraphs = next != nullptr && key->line_comment().empty() &&
                          key->head_comment().empty() &&
                          (key->style() & kFlowStyle) == 0 &&
                          OfParagraphs(FootText(key->foot_comment()));
  if (!ShortPlainKey(key) || !key->head_comment().empty() ||
      !key->line_comment().empty() || key->foot_comment().empty() ||
      (UnusualOwnComments(*key, false) && !paragraphs) || value == nullptr ||
      value->kind() != kSequenceNode || value->content().empty() ||
      (next == nullptr && !ends_document && !nested_end) ||
      (next != nullptr &&
       (!ShortPlainKey(next) ||
        (next->has_extras() && !next->head_comment().empty() &&
         !HeadOfParagraphsAfterFoot(*next))))) {
    return false;
  }
  // The sequence, its last item and every last child down to the text.
  const Node* node = value;
  for (size_t depth = 0; node->kind() != kScalarNode; ++depth) {
    if (depth == kLeafSearchDepth || node->content().empty() ||
        (node->style() & (kFlowStyle | kTaggedStyle)) != 0 ||
        !node->anchor().empty() || HasComments(*node) ||
        (node->kind() == kMappingNode &&
         (!node->content()[node->content().size() - 2] ||
          HasComments(*node->content()[node->content().size() - 2]))) ||
        !(node->tag().empty() || SameTag(node->tag(), kSeqTag) ||
          SameTag(node->tag(), kMapTag))) {
      return false;
    }
    node = node->content().back().get();
    if (node == nullptr) return false;
  }
  if (!EndsInTextOfItemMapping(*value, *node)) return false;
  if (next == nullptr && !ends_document) {
    const Node& item = *value->content().back();
    const Node* last = item.content().back().get();
    if (item.content().size() == 2 &&
        (last->kind() == kScalarNode || last->content().empty())) {
      return false;
    }
  }
  return !(index > 0 && Is(LastLeaf(content[index - 1].get()), Bare));
}

// A key's foot is written below its value in the key's column. Where the
// value ends in text with a line comment, the reader takes a foot there for
// the next key's head, or, as the last key's, for the foot of the key or
// the document around it; the emitter writes it as what it reads back as
// (apart from the next key by an empty line, or not at all), so the first
// write is the settled text. Only for a plain key over a value that is no
// block sequence (which stands in the key's column) and ends in one-line
// text, with no key written as nothing next to it.
static bool KeyFootBelowLineComment(const Node& parent, size_t index) {
  const NodeList& content = parent.content();
  if (!IsBlockKeyAt(parent, index)) return false;
  const Node* key = content[index].get();
  const Node* value = content[index + 1].get();
  if (!ShortPlainKey(key) || key->foot_comment().empty() ||
      !key->line_comment().empty() || UnusualOwnComments(*key, false) ||
      value == nullptr || Bare(*value) ||
      (value->kind() == kSequenceNode && (value->style() & kFlowStyle) == 0)) {
    return false;
  }
  const Node* last = LastLeaf(value);
  if (last == nullptr || last->kind() != kScalarNode || BareOrBlock(*last) ||
      !HasLineComment(*last) || UnusualOwnComments(*last, false)) {
    return false;
  }
  for (const Node* node = value; node != last;
       node = node->content().back().get()) {
    if ((node->style() & kFlowStyle) != 0) return false;
    // A foot on the way down is written between the line comment and this
    // foot, which then no longer reads back as written.
    if (node->has_extras() && !node->foot_comment().empty()) return false;
    const NodeList& children = node->content();
    if (node->kind() == kMappingNode && children.size() >= 2) {
      const Node* last_key = children[children.size() - 2].get();
      if (last_key != nullptr && last_key->has_extras() &&
          !last_key->foot_comment().empty()) {
        return false;
      }
    }
  }
  if (index > 0 && Is(LastLeaf(content[index - 1].get()), Bare)) return false;
  return NextKeyStartsWithText(parent, index);
}

// Whether a key's foot over value is one the detector lets be on its own
// (UnusualChildComments): below text, or a block mapping, that ends in
// one-line text with no line comment, it stands below the value whatever
// stands above the key.
static bool KeyFootStaysBelow(const Node* value) {
  if (value == nullptr || BareNeighbour(*value) ||
      (value->kind() == kSequenceNode && !value->content().empty() &&
       (value->style() & kFlowStyle) == 0)) {
    return false;
  }
  const Node* last = LastLeaf(value);
  return last != nullptr && !BareNeighbour(*last) && !BlankLastLine(*last) &&
         !HasLineComment(*last);
}

// Whether a block mapping, and every last value on the way down, holds no
// comment and ends in one-line text, the last keys no comment but a head
// (written above them): a head below it, in a column left of that text,
// reads back as the next key's.
static bool EndsInPlainText(const Node* node) {
  for (size_t depth = 0; depth < kLeafSearchDepth; ++depth) {
    if (node == nullptr || HasComments(*node)) return false;
    if (node->kind() == kScalarNode) return !BareOrBlock(*node);
    if (node->kind() != kMappingNode || node->content().empty() ||
        (node->style() & kFlowStyle) != 0) {
      return false;
    }
    const Node* last_key = node->content()[node->content().size() - 2].get();
    if (last_key == nullptr ||
        (last_key->has_extras() && (!last_key->line_comment().empty() ||
                                    !last_key->foot_comment().empty()))) {
      return false;
    }
    node = node->content().back().get();
  }
  return false;
}

// A block key's head stands above the key in its mapping's column. After a
// value of the same mapping written as nothing the reader takes it for the
// next key's head too, as it takes that value's foot (row "block value,
// nothing, foot"), so the head reads back as written. Only with no comment
// on the value before it nor a foot on the key before (written where the
// head is), no other comment of the key's but a foot that stands below its
// value on its own (KeyFootStaysBelow), and no key written as "? " or as
// nothing next to it (a value written as nothing further down, at the end
// of a nested block, would take the head as its foot).
bool KeyHeadBelowNothing(const Node& parent, size_t index, bool nothing_after) {
  const NodeList& content = parent.content();
  if (index < 2 || !IsBlockKeyAt(parent, index)) return false;
  const Node* key = content[index].get();
  const Node* before_key = content[index - 2].get();
  const Node* before = content[index - 1].get();
  // (A head of several paragraphs alone reads back whole: the run after
  // the value written as nothing stands in the keys' column, so no empty
  // line in it makes a foot of any of it.)
  const bool paragraphs = key->foot_comment().empty() &&
                          (key->style() & kFlowStyle) == 0 &&
                          OfParagraphs(key->head_comment());
  // (Below the last key's block, an outer foot right after the key's foot
  // would take it to the block's deepest key: there the foot stays over
  // text, or with nothing written after it, nothing_after.)
  if (!ShortPlainKey(key) || key->head_comment().empty() ||
      !key->line_comment().empty() ||
      (!key->foot_comment().empty() &&
       (!KeyFootStaysBelow(content[index + 1].get()) ||
        (index + 2 == content.size() && !nothing_after &&
         content[index + 1]->kind() != kScalarNode))) ||
      (UnusualOwnComments(*key, false) && !paragraphs) ||
      !PlainNothing(before) || HasComments(*before) ||
      !ShortPlainKey(before_key) ||
      (before_key->has_extras() && !before_key->foot_comment().empty())) {
    return false;
  }
  return NextKeyStartsWithText(parent, index);
}

// A key's foot that the reader ended with an empty line (its text ends in
// a line break) is written below the key's block sequence and then that
// empty line: above the next key's head, the lines read back as that head,
// which the placer writes in the same place, the empty line kept between
// (rook's operator.yaml, a foot below `containers:` whose last item ends in
// `env:` and its foot). So with a plain key after it whose comment is its
// head alone, the first write is the settled text, whatever the sequence's
// last item holds on the way down to a last text with no line comment.
static bool KeyFootSetApartAboveHead(const Node& parent, size_t index) {
  if (!IsBlockKeyAt(parent, index)) return false;
  const NodeList& content = parent.content();
  const Node* key = content[index].get();
  const Node* value = content[index + 1].get();
  const Node* next = NextKey(parent, index);
  if (!ShortPlainKey(key) || (key->style() & kFlowStyle) != 0 ||
      !key->head_comment().empty() || !key->line_comment().empty() ||
      value == nullptr || value->kind() != kSequenceNode ||
      value->content().empty() ||
      (value->style() & (kFlowStyle | kTaggedStyle)) != 0 ||
      !value->anchor().empty() || HasComments(*value) || !ShortPlainKey(next) ||
      !next->has_extras() || !HeadOfParagraphsAfterFoot(*next)) {
    return false;
  }
  const std::string_view foot = key->foot_comment();
  if (foot.size() < 2 || foot.back() != '\n' || !OfParagraphs(FootText(foot))) {
    return false;
  }
  const Node* last = LastLeaf(value);
  return Is(last,
            [](const Node& n) {
              return n.kind() == kScalarNode && !BareOrBlock(n) &&
                     !HasLineComment(n) &&
                     (!n.has_extras() || n.foot_comment().empty());
            }) &&
         Is(FirstLeaf(value), [](const Node& n) { return !Bare(n); }) &&
         !(index > 0 && Is(LastLeaf(content[index - 1].get()), Bare));
}

// Whether a last key on the way down is missing or holds a foot or a line
// comment, either of which would be written into a run of comment lines.
static bool FootOrLineCommentOrNone(const Node* key) {
  return key == nullptr ||
         (key->has_extras() &&
          (!key->foot_comment().empty() || !key->line_comment().empty()));
}

// The foot of a mapping's last key below its block sequence, when the
// foot of a key holding the mapping comes next (outer_foot: the walk knows
// the blocks around, TreeEvents::OuterFootFollows): the placer sets the two
// apart by an empty line, so the run ends there and the reader gives the
// key's foot, standing left of the last item's text, back to the key (or
// to the last item, whose foot is written in the same place). Heads on the
// way down to the last text stand above what they belong to and are no
// reason; a foot or a line comment of several lines there would join or
// break the run (rook's operator.yaml, `env:` below the last container).
static bool KeyFootAboveOuterFoot(const Node& parent, size_t index,
                                  bool outer_foot) {
  const NodeList& content = parent.content();
  if (!outer_foot || !IsBlockKeyAt(parent, index) ||
      index + 2 != content.size() || HasComments(parent)) {
    return false;
  }
  const Node* key = content[index].get();
  const Node* value = content[index + 1].get();
  if (!ShortPlainKey(key) || (key->style() & kFlowStyle) != 0 ||
      !key->head_comment().empty() || !key->line_comment().empty() ||
      key->foot_comment().empty() || key->foot_comment().front() == '\n' ||
      key->foot_comment().find('\n', key->foot_comment().size() - 1) !=
          std::string_view::npos ||
      key->foot_comment().find("\n\n") != std::string_view::npos ||
      value == nullptr || value->kind() != kSequenceNode) {
    return false;
  }
  const Node* node = value;
  for (size_t depth = 0; node->kind() != kScalarNode; ++depth) {
    if (depth == kLeafSearchDepth || node->content().empty() ||
        (node->kind() != kSequenceNode && node->kind() != kMappingNode) ||
        (node->style() & (kFlowStyle | kTaggedStyle)) != 0 ||
        !node->anchor().empty() ||
        (node->has_extras() &&
         (!node->line_comment().empty() || !node->foot_comment().empty())) ||
        (node != value && node->kind() == kMappingNode &&
         node->content().size() >= 2 &&
         FootOrLineCommentOrNone(
             node->content()[node->content().size() - 2].get())) ||
        !(node->tag().empty() || SameTag(node->tag(), kSeqTag) ||
          SameTag(node->tag(), kMapTag))) {
      return false;
    }
    node = node->content().back().get();
    if (node == nullptr) return false;
  }
  if (HasComments(*value) || !EndsInTextOfItemMapping(*value, *node)) {
    return false;
  }
  return !(index > 0 && Is(LastLeaf(content[index - 1].get()), Bare));
}

// The foot of a mapping's last key below its block mapping, which ends in
// a key over a value written as nothing (rook's nfs.yaml, `spec:` ending in
// `security:` and its foot): written in the key's column below the deeper
// foot, or below the bare key, the reader ends any run before it there
// (EndsFootRun) and gives the lines back to the key, or at the document's
// end (ends_document: the key in the root mapping of a document with no
// line comment, or nested with nothing written after it) to the document,
// whose foot is written in the same place. Only for a foot of one paragraph
// alone on its key, over nothing on the way down but last keys with no
// comment, the last with a foot of one paragraph at most.
static bool KeyFootBelowBareEnd(const Node& parent, size_t index,
                                bool ends_document) {
  const NodeList& content = parent.content();
  if (!ends_document || !IsBlockKeyAt(parent, index) ||
      index + 2 != content.size()) {
    return false;
  }
  const Node* key = content[index].get();
  const Node* value = content[index + 1].get();
  auto one_paragraph = [](std::string_view text) {
    return text.empty() || (text.front() != '\n' && text.back() != '\n' &&
                            text.find("\n\n") == std::string_view::npos);
  };
  if (!ShortPlainKey(key) || (key->style() & kFlowStyle) != 0 ||
      !key->head_comment().empty() || !key->line_comment().empty() ||
      key->foot_comment().empty() || !one_paragraph(key->foot_comment()) ||
      value == nullptr || value->kind() != kMappingNode ||
      !Is(FirstLeaf(value), [](const Node& n) { return !Bare(n); }) ||
      (index > 0 && Is(LastLeaf(content[index - 1].get()), Bare))) {
    return false;
  }
  for (size_t depth = 0;; ++depth) {
    if (depth == kLeafSearchDepth || value->kind() != kMappingNode ||
        value->content().size() < 2 ||
        (value->style() & (kFlowStyle | kTaggedStyle)) != 0 ||
        !value->anchor().empty() || HasComments(*value) ||
        !(value->tag().empty() || SameTag(value->tag(), kMapTag))) {
      return false;
    }
    const Node* last_key = value->content()[value->content().size() - 2].get();
    const Node* last = value->content().back().get();
    if (!ShortPlainKey(last_key)) return false;
    if (PlainNothing(last)) {
      return !HasComments(*last) && (!last_key->has_extras() ||
                                     (last_key->line_comment().empty() &&
                                      one_paragraph(last_key->head_comment()) &&
                                      one_paragraph(last_key->foot_comment())));
    }
    if (HasComments(*last_key)) return false;
    value = last;
  }
}

// A head of several paragraphs has no written form in general (the reader
// ends a run of comment lines at an empty line), but above a block key
// that follows text on its line every paragraph reads back as the head of
// that key again, single empty lines and all. Only for the head alone, of
// a key with text before it and a plain key with no foot (which would be
// written where the head is).
static bool KeyHeadOfParagraphs(const Node& parent, size_t index) {
  const NodeList& content = parent.content();
  if (index < 2 || !IsBlockKeyAt(parent, index)) return false;
  const Node* key = content[index].get();
  const Node* before_key = content[index - 2].get();
  const Node* before = content[index - 1].get();
  if (!ShortPlainKey(key) || !key->line_comment().empty() ||
      !key->foot_comment().empty()) {
    return false;
  }
  const std::string_view head = key->head_comment();
  if (head.empty() || head.front() == '\n' || head.back() == '\n' ||
      head.find("\n\n\n") != std::string_view::npos) {
    return false;
  }
  // (Below a key's foot written stably below a sequence of mappings, the
  // empty line after that foot sets the head apart as above text.)
  if (before_key != nullptr && before_key->has_extras() &&
      !before_key->foot_comment().empty()) {
    return (KeyFootBelowSequenceOfMappings(parent, index - 2, false, false) ||
            KeyFootSetApartAboveHead(parent, index - 2)) &&
           !UnusualChildComments(parent, index);
  }
  return ShortPlainKey(before_key) &&
         (!before_key->has_extras() || before_key->foot_comment().empty()) &&
         before != nullptr && before->kind() == kScalarNode &&
         !BareOrBlock(*before) &&
         (!before->has_extras() ||
          (before->head_comment().empty() && before->foot_comment().empty())) &&
         !UnusualChildComments(parent, index);
}

// An item's head is written above its dash, where the reader gives it back
// to the item whatever the item ends in: a block scalar at its end (which
// the detector flags for the comments written after it) does not reach it.
// So the head alone, of one paragraph, of a block mapping item whose first
// key is text and whose last value is a block scalar, is written stably.
static bool ItemHeadAboveBlockScalarEnd(const Node& parent, size_t index) {
  if (parent.kind() != kSequenceNode || (parent.style() & kFlowStyle) != 0) {
    return false;
  }
  const Node* item = parent.content()[index].get();
  if (item == nullptr || item->kind() != kMappingNode ||
      item->content().empty() ||
      (item->style() & (kFlowStyle | kTaggedStyle)) != 0 ||
      !item->anchor().empty() ||
      !(item->tag().empty() || SameTag(item->tag(), kMapTag)) ||
      item->head_comment().empty() || !item->line_comment().empty() ||
      !item->foot_comment().empty() ||
      item->head_comment().find("\n\n") != std::string_view::npos) {
    return false;
  }
  const Node* first = item->content().front().get();
  const Node* last = item->content().back().get();
  if (!ShortPlainKey(first) || last == nullptr || last->kind() != kScalarNode ||
      Bare(*last) || !BareOrBlock(*last) || HasComments(*last)) {
    return false;
  }
  return !UnusualChildComments(parent, index);
}

// At the top of the stream the reader gives the last paragraph of a run of
// comment lines to the first key and the paragraphs before it to the
// document's head, which is written at the top, set apart by an empty line,
// with the key's head below it: a head of several paragraphs of the root
// mapping's first key, written there, reads back as two heads written the
// same way. So it is written stably in the stream's first document (told
// by Writer::Write, TreeEvents::unusual_comments), for the head alone of a
// plain key, single empty lines and none at its ends, with no comment on
// the root mapping or the document's end of line to join it.
bool FirstKeyHeadOfParagraphs(const Node& parent, size_t index, size_t depth,
                              const Node* document) {
  if (depth != 1 || index != 0 || !IsBlockKeyAt(parent, index) ||
      HasComments(parent) || (document && HasLineComment(*document))) {
    return false;
  }
  const Node* key = parent.content()[0].get();
  if (!ShortPlainKey(key) || !key->line_comment().empty() ||
      !key->foot_comment().empty()) {
    return false;
  }
  const std::string_view head = key->head_comment();
  if (head.empty() || head.front() == '\n' || head.back() == '\n' ||
      head.find("\n\n\n") != std::string_view::npos ||
      head.find("\n\n") == std::string_view::npos) {
    return false;
  }
  return !UnusualChildComments(parent, index);
}

// A root written as text on its line keeps its head above it, its line
// comment after it and its foot below it (row "root, text": same), also in
// a later document, whose root's head the emitter writes below its "---".
// So a text root whose comments all have a written form is written stably.
bool CommentsOnTextRoot(const Node& root) {
  return root.kind() == kScalarNode && !BareOrBlock(root) &&
         !UnusualOwnComments(root, false);
}

// A document's foot is written at its end after an empty line, where the
// reader gives it back to the document whatever the last line holds: below
// a block collection whose last value is written as nothing (or as an
// alias) it stays the document's foot, as long as no flow collection holds
// that value (its closing bracket would follow) and the document has no
// line comment to join it.
bool DocumentFootBelowBareValue(const Node& document) {
  if (document.content().size() != 1 || !document.content()[0] ||
      document.foot_comment().empty() || !document.line_comment().empty() ||
      (comment_slots::HasNoWrittenForm(comment_slots::Slot::kFoot,
                                       document.foot_comment()) &&
       !OfParagraphs(document.foot_comment()))) {
    return false;
  }
  const Node* node = document.content()[0].get();
  if (node->kind() != kMappingNode && node->kind() != kSequenceNode) {
    return false;
  }
  for (size_t depth = 0; node && !node->content().empty(); ++depth) {
    if (depth == kLeafSearchDepth || (node->style() & kFlowStyle) != 0) {
      return false;
    }
    node = node->content().back().get();
  }
  return Is(node, Bare);
}

// A document whose root is written as nothing is its "---" alone: its head
// and foot are written after the marker and two empty lines, where the
// reader gives them back to the document (rows "document, empty"), the head
// as its foot, which is written in the same place.
bool CommentsOfEmptyDocument(const Node& document) {
  using comment_slots::HasNoWrittenForm;
  using comment_slots::Slot;
  return document.content().size() == 1 &&
         PlainNothing(document.content()[0].get()) &&
         !HasComments(*document.content()[0]) &&
         document.line_comment().empty() &&
         !HasNoWrittenForm(Slot::kHead, document.head_comment()) &&
         !HasNoWrittenForm(Slot::kFoot, document.foot_comment());
}

// Comments in and on flow collections: the classes at the end of this
// namespace.
static bool FlowCommentWrittenStably(const Node& parent, size_t index,
                                     bool in_flow);

// Comments on a node's own line or right above it, whatever the node is
// written as: the section after the flow classes.
static bool CommentBesideNodeWrittenStably(const Node& parent, size_t index,
                                           size_t depth);

// A block key's head stands above the key in its mapping's column. After
// a nested block mapping that ends in a value written as nothing, the
// reader gives comment lines in the nested block's column to the last key
// there and those less indented to the key that follows: the head, written
// in the key's column, reads back as its own. So the head alone of a plain
// key is written stably there, as long as nothing but the last key's own
// foot (in its column) is written between: no mapping on the way down has
// a comment of its own or a key with a foot above the last (a foot of a
// key whose value is a nested block is written below that block, where
// the head is), and the key before has no foot.
static bool KeyHeadBelowNestedNothing(const Node& parent, size_t index) {
  const NodeList& content = parent.content();
  if (index < 2 || !IsBlockKeyAt(parent, index)) return false;
  const Node* key = content[index].get();
  const Node* before_key = content[index - 2].get();
  const Node* value = content[index + 1].get();
  if (!ShortPlainKey(key) || key->head_comment().empty() ||
      !key->line_comment().empty() || !key->foot_comment().empty() ||
      UnusualOwnComments(*key, false) || !ShortPlainKey(before_key) ||
      (before_key->has_extras() && !before_key->foot_comment().empty()) ||
      value == nullptr || Is(FirstLeaf(value), Bare)) {
    return false;
  }
  const Node* node = content[index - 1].get();
  for (size_t depth = 0; depth < kLeafSearchDepth; ++depth) {
    if (node == nullptr || node->kind() != kMappingNode ||
        node->content().empty() ||
        (node->style() & (kFlowStyle | kTaggedStyle)) != 0 ||
        !node->anchor().empty() || HasComments(*node) ||
        !(node->tag().empty() || SameTag(node->tag(), kMapTag))) {
      return false;
    }
    const Node* last_key = node->content()[node->content().size() - 2].get();
    const Node* last = node->content().back().get();
    if (!ShortPlainKey(last_key) || last == nullptr) return false;
    if (PlainNothing(last)) {
      if (HasComments(*last)) return false;
      // (Its foot is written in its column, where it stays its own.)
      if (!last_key->foot_comment().empty() &&
          (!last_key->line_comment().empty() ||
           UnusualOwnComments(*last_key, false))) {
        return false;
      }
      return NextKeyStartsWithText(parent, index);
    }
    if (last_key->has_extras() && !last_key->foot_comment().empty()) {
      return false;
    }
    node = last;
  }
  return false;
}

// Whether a block mapping ends in a key over one-line text, both with no
// comment but the key's foot of one paragraph (and a head above it), with
// no comment on the mapping: a less indented comment line right below that
// foot ends its run (EndsFootRun).
static bool EndsInTextAndFoot(const Node* node) {
  if (node == nullptr || node->kind() != kMappingNode ||
      node->content().size() < 2 ||
      (node->style() & (kFlowStyle | kTaggedStyle)) != 0 ||
      !node->anchor().empty() || HasComments(*node)) {
    return false;
  }
  const Node* last_key = node->content()[node->content().size() - 2].get();
  const Node* last = node->content().back().get();
  return ShortPlainKey(last_key) && last_key->has_extras() &&
         last_key->line_comment().empty() &&
         OneParagraph(FootText(last_key->foot_comment())) && last != nullptr &&
         last->kind() == kScalarNode && !BareOrBlock(*last) &&
         !HasComments(*last);
}

// Whether the entry before the key at index is a short plain key with no
// foot over a value that ends in text (or, text_and_foot, in text and its
// foot) or is written as nothing with no comments: after it, a head above
// the key stands where it reads back.
static bool EntryBeforeEndsInTextOrNothing(const NodeList& content,
                                           size_t index, bool text_and_foot) {
  const Node* before_key = content[index - 2].get();
  const Node* before = content[index - 1].get();
  return ShortPlainKey(before_key) &&
         (!before_key->has_extras() || before_key->foot_comment().empty()) &&
         (EndsInPlainText(before) ||
          (text_and_foot && EndsInTextAndFoot(before)) ||
          (PlainNothing(before) && !HasComments(*before)));
}

// The last key of a nested block mapping, over a value written as nothing,
// has nothing written after it but a less indented key or the document's
// end. Its foot, written below it in its column, reads back as its own:
// the reader gives the lines in the nested block's column to it and those
// less indented to the key that follows; right above a later document's
// "---" they are the foot of the deepest node there, which is the key (a
// value written as nothing holds none); at the stream's end they would
// read back as the document's foot, where the stream's end moves them
// (CommentPlacer::PlaceStreamFoot). Its head stands above it as any key's
// does, after text (or a block mapping ending in text) or after a value
// written as nothing, of a plain key with no foot (KeyHeadBelowNothing). So the
// first write is the settled text when nothing is written between the foot and
// what follows (after: told by the walk, which knows the blocks around).
static bool LastKeyCommentsOverNothing(const Node& parent, size_t index,
                                       AfterLastEntry after) {
  const NodeList& content = parent.content();
  if ((after != AfterLastEntry::kOuterKey &&
       after != AfterLastEntry::kDocumentEnd) ||
      !IsBlockKeyAt(parent, index) || index + 2 != content.size()) {
    return false;
  }
  const Node* key = content[index].get();
  const Node* value = content[index + 1].get();
  if (!ShortPlainKey(key) || !key->line_comment().empty() ||
      UnusualOwnComments(*key, false) || !PlainNothing(value) ||
      HasComments(*value)) {
    return false;
  }
  return index == 0 || EntryBeforeEndsInTextOrNothing(content, index,
                                                      /*text_and_foot=*/false);
}

// Feet and heads beside paragraphs and feet further down.

// A head of several paragraphs below a value of its mapping written as
// nothing stands in the keys' column, where no empty line in it makes a
// foot of any of it (KeyHeadBelowNothing); the key's own foot, of one
// paragraph, is written below the key's value, away from the head, where
// it stays below that value on its own (KeyFootStaysBelow), also when the
// reader ended it with an empty line (its text then ends in a line break);
// below the last key's block, left of it, an outer foot right after it
// would take it to the block's deepest key (TreeEvents::FootJoinsOuterFoot),
// so there only over text or with nothing written after it (nothing_after:
// TreeEvents::WhatFollowsLastEntry).
// So the two read back as written (rook's nfs.yaml, `logLevel:` below
// `resources:`).
static bool KeyHeadOfParagraphsBesideFoot(const Node& parent, size_t index,
                                          bool nothing_after) {
  if (index < 2 || !IsBlockKeyAt(parent, index)) return false;
  const NodeList& content = parent.content();
  const Node* key = content[index].get();
  const Node* before_key = content[index - 2].get();
  const Node* before = content[index - 1].get();
  if (!ShortPlainKey(key) || (key->style() & kFlowStyle) != 0 ||
      !key->line_comment().empty() || !OfParagraphs(key->head_comment()) ||
      !OneParagraph(FootText(key->foot_comment())) ||
      !KeyFootStaysBelow(content[index + 1].get()) ||
      (index + 2 == content.size() && !nothing_after &&
       content[index + 1]->kind() != kScalarNode) ||
      !PlainNothing(before) || HasComments(*before) ||
      !ShortPlainKey(before_key) ||
      (before_key->has_extras() && !before_key->foot_comment().empty())) {
    return false;
  }
  return NextKeyStartsWithText(parent, index);
}

// A nested key's foot below a block mapping that ends, through last keys,
// in one-line text with a one-line line comment, when the last key over
// that text holds a foot of one paragraph, and nothing else on the way
// down does: that foot, written below the line comment in its key's column,
// reads back as its own (KeyFootBelowLineComment), and the key's foot,
// written right after it in the key's column, which is less indented,
// ends that run (EndsFootRun) and reads back as the key's own, before the
// next key of text (after the empty line that sets it apart), a less
// indented key or the document's end (rook's subvolumegroup.yaml,
// `pinning:` over `distributed:`); a head of one paragraph stays above the
// key. (With a second foot on the way down,
// the outer foot would follow a foot that is itself set apart, and read
// back as the next key's head; nor in the root mapping, whose column
// holds no foot before a key.)
static bool KeyFootBelowDeeperFoot(const Node& parent, size_t index,
                                   size_t depth) {
  if (depth < 2 || !IsBlockKeyAt(parent, index)) return false;
  const NodeList& content = parent.content();
  const Node* key = content[index].get();
  const Node* value = content[index + 1].get();
  if (!ShortPlainKey(key) || (key->style() & kFlowStyle) != 0 ||
      !key->line_comment().empty() || !OneParagraph(key->foot_comment()) ||
      value == nullptr || value->kind() != kMappingNode) {
    return false;
  }
  // (A head of one paragraph stays above the key, after text with no foot
  // of its key's.)
  if (!key->head_comment().empty() &&
      (!OneParagraph(key->head_comment()) || index == 0 ||
       !Is(LastLeaf(content[index - 1].get()),
           [](const Node& n) { return !BareOrBlock(n); }) ||
       (content[index - 2]->has_extras() &&
        !content[index - 2]->foot_comment().empty()))) {
    return false;
  }
  const Node* last = LastLeaf(value);
  if (last == nullptr || last->kind() != kScalarNode || BareOrBlock(*last) ||
      !HasLineComment(*last) || UnusualOwnComments(*last, false)) {
    return false;
  }
  size_t feet = 0;
  for (const Node* node = value; node != last;
       node = node->content().back().get()) {
    if (node->kind() != kMappingNode || node->content().size() < 2 ||
        (node->style() & (kFlowStyle | kTaggedStyle)) != 0 ||
        !node->anchor().empty() || HasComments(*node) ||
        !(node->tag().empty() || SameTag(node->tag(), kMapTag))) {
      return false;
    }
    const Node* last_key = node->content()[node->content().size() - 2].get();
    if (!ShortPlainKey(last_key)) return false;
    if (!last_key->has_extras() || last_key->foot_comment().empty()) continue;
    // (Only the key over the text: a foot left of a deeper block, with a
    // less indented one after it, reads back as the deepest key's.)
    if (node->content().back().get() != last || ++feet > 1 ||
        !last_key->head_comment().empty() ||
        !last_key->line_comment().empty() ||
        !OneParagraph(last_key->foot_comment())) {
      return false;
    }
  }
  if (feet != 1) return false;
  if (index > 0 && Is(LastLeaf(content[index - 1].get()), Bare)) return false;
  return NextKeyStartsWithText(parent, index);
}

// The last key of a nested block mapping over a value written as nothing,
// when the foot of a key holding the mapping is written right after it
// (after: kOuterFoot or kOuterFootLast, TreeEvents::OuterFootFollows): its
// foot of one paragraph, written in its column below the key, is ended by
// the first line of that outer foot, less indented (EndsFootRun), and reads
// back as its own. Its head of one paragraph stands above it, after text,
// a block mapping ending in text or a value written as nothing (as in
// LastKeyCommentsOverNothing), or a block mapping whose last key's foot, in
// that block's column, the head's first line ends in the same way (rook's
// nfs.yaml: `security:` below `logLevel:`'s foot, above `spec:`'s).
static bool LastKeyCommentsOverNothingAboveOuterFoot(const Node& parent,
                                                     size_t index,
                                                     AfterLastEntry after) {
  const NodeList& content = parent.content();
  if ((after != AfterLastEntry::kOuterFoot &&
       after != AfterLastEntry::kOuterFootLast) ||
      !IsBlockKeyAt(parent, index) || index + 2 != content.size() ||
      HasComments(parent)) {
    return false;
  }
  const Node* key = content[index].get();
  const Node* value = content[index + 1].get();
  if (!ShortPlainKey(key) || (key->style() & kFlowStyle) != 0 ||
      !key->line_comment().empty() ||
      (!key->head_comment().empty() && !OneParagraph(key->head_comment())) ||
      (!key->foot_comment().empty() && !OneParagraph(key->foot_comment())) ||
      !PlainNothing(value) || HasComments(*value)) {
    return false;
  }
  return index == 0 ||
         EntryBeforeEndsInTextOrNothing(content, index, /*text_and_foot=*/true);
}

// The foot of several paragraphs of a nested mapping's last key, written
// below its one-line text (which may hold a one-line line comment) in the
// key's column, ended by a less indented key: the reader gives the first
// paragraph back to the key, and the rest, which the empty line sets
// apart, to the key before that less indented one, whose foot it becomes
// (rook's storageclass.yaml, the feet below the last parameter, and
// operator-openshift.yaml, below the last `env` item). The walk hands the
// rest out there (TreeEvents::SplitFootAtOuterKey), so the first write is
// the text that reading back and writing again gives: the first paragraph
// in the key's column, the rest as the outer key's foot. Only with no head
// or line comment on the key, nor a line comment or foot on its mapping
// (written at its end); the walk checks what stands above.
bool LastKeyFootOfParagraphs(const Node& parent, size_t index) {
  if (!IsBlockKeyAt(parent, index) || index + 2 != parent.content().size() ||
      (parent.has_extras() &&
       (!parent.line_comment().empty() || !parent.foot_comment().empty()))) {
    return false;
  }
  const Node* key = parent.content()[index].get();
  const Node* value = parent.content()[index + 1].get();
  const std::string_view foot = key->foot_comment();
  return ShortPlainKey(key) && (key->style() & kFlowStyle) == 0 &&
         key->head_comment().empty() && key->line_comment().empty() &&
         OfParagraphs(FootText(foot)) &&
         foot.find("\n\n") != std::string_view::npos && value != nullptr &&
         value->kind() == kScalarNode && !BareOrBlock(*value) &&
         (value->style() & kFlowStyle) == 0 &&
         (!value->has_extras() ||
          (value->head_comment().empty() && value->foot_comment().empty() &&
           !comment_slots::HasNoWrittenForm(comment_slots::Slot::kLine,
                                            value->line_comment()))) &&
         !(index > 0 && Is(LastLeaf(parent.content()[index - 1].get()), Bare));
}

// A head of several paragraphs of a block sequence's item that is a block
// mapping, right below the item before, a block mapping that ends in
// one-line text with no comment on the way down but heads (EndsInPlainText):
// the placer sets the head apart from that block by an empty line
// (CommentPlacer::PlaceItemHead), so no paragraph of it reads back as a
// foot there, and the whole stands above the dash, where the reader gives
// it back to the item (rook's operator-openshift.yaml, the `env` items
// whose heads hold commented-out items). Only for the head alone on an item
// whose first key is plain text with no head (which would join it).
static bool ItemHeadOfParagraphsBelowBlock(const Node& parent, size_t index) {
  if (index == 0 || parent.kind() != kSequenceNode ||
      (parent.style() & kFlowStyle) != 0) {
    return false;
  }
  const Node* item = parent.content()[index].get();
  const Node* before = parent.content()[index - 1].get();
  if (item == nullptr || item->kind() != kMappingNode ||
      item->content().empty() ||
      (item->style() & (kFlowStyle | kTaggedStyle)) != 0 ||
      !item->anchor().empty() ||
      !(item->tag().empty() || SameTag(item->tag(), kMapTag)) ||
      !item->line_comment().empty() || !item->foot_comment().empty() ||
      !OfParagraphs(item->head_comment()) || before == nullptr ||
      before->kind() != kMappingNode || before->content().empty() ||
      (before->style() & kFlowStyle) != 0 ||
      (before->has_extras() &&
       (!before->line_comment().empty() || !before->foot_comment().empty()))) {
    return false;
  }
  // (The item before may have a head of its own, above it.)
  const Node* before_key =
      before->content()[before->content().size() - 2].get();
  if (before_key == nullptr ||
      (before_key->has_extras() && (!before_key->line_comment().empty() ||
                                    !before_key->foot_comment().empty())) ||
      !EndsInPlainText(before->content().back().get())) {
    return false;
  }
  const Node* first = item->content().front().get();
  return ShortPlainKey(first) && !Bare(*first) &&
         (!first->has_extras() || first->head_comment().empty());
}

// The foot of one paragraph of a nested mapping's last key below its block
// mapping, written in the key's column right above the foot of the root
// mapping's last key, which holds it (each mapping on the way up the last
// value of the one above) and is written next at the document's end, with
// nothing but the document's own comments after it: the reader gives the
// run, left of the block and ended by that less indented foot, to the
// deepest last key of the block (rook's object.yaml, `healthCheck:` ending
// in `readinessProbe: disabled: false`, below `spec:`). The walk hands it
// out as that key's foot (TreeEvents::FootMovesToDeepestEnd), which is
// written below the key's text in its column and ended there the same
// way, so the first write is the text reading back gives. This is the
// part the tree tells: a plain key with that foot (and a head above), over
// block mappings, every last key on the way down with no foot or line
// comment, the last value one-line text with no comment.
bool KeyFootToDeepestKey(const Node& parent, size_t index) {
  if (!IsBlockKeyAt(parent, index) || index + 2 != parent.content().size() ||
      (parent.has_extras() &&
       (!parent.line_comment().empty() || !parent.foot_comment().empty()))) {
    return false;
  }
  const Node* key = parent.content()[index].get();
  if (!ShortPlainKey(key) || (key->style() & kFlowStyle) != 0 ||
      !key->line_comment().empty() ||
      !OneParagraph(FootText(key->foot_comment()))) {
    return false;
  }
  // (A head of one paragraph stays above the key, after text with no foot
  // of its key's.)
  if (!key->head_comment().empty() &&
      (!OneParagraph(key->head_comment()) || index == 0 ||
       !Is(LastLeaf(parent.content()[index - 1].get()),
           [](const Node& n) { return !BareOrBlock(n); }) ||
       (parent.content()[index - 2]->has_extras() &&
        !parent.content()[index - 2]->foot_comment().empty()))) {
    return false;
  }
  const Node* node = parent.content()[index + 1].get();
  for (size_t depth = 0; depth < kLeafSearchDepth; ++depth) {
    if (node == nullptr || node->kind() != kMappingNode ||
        node->content().size() < 2 ||
        (node->style() & (kFlowStyle | kTaggedStyle)) != 0 ||
        !node->anchor().empty() ||
        !(node->tag().empty() || SameTag(node->tag(), kMapTag)) ||
        (node->has_extras() &&
         (!node->line_comment().empty() || !node->foot_comment().empty()))) {
      return false;
    }
    const Node* last_key = node->content()[node->content().size() - 2].get();
    const Node* last = node->content().back().get();
    if (!ShortPlainKey(last_key) ||
        (last_key->has_extras() && (!last_key->line_comment().empty() ||
                                    !last_key->foot_comment().empty())) ||
        last == nullptr) {
      return false;
    }
    if (last->kind() == kScalarNode) {
      return !BareOrBlock(*last) && !HasComments(*last) &&
             !(index > 0 &&
               Is(LastLeaf(parent.content()[index - 1].get()), Bare));
    }
    node = last;
  }
  return false;
}

// Whether a comment of the child at index, which the tests above flag, is
// in a class the first write places where it reads back (depth: the blocks
// the parent stands in; document: the document node written, if any;
// in_flow: the parent is written in flow).
// (Out of line: the walk stays small for the many documents whose comments
// need none of this.)
[[gnu::noinline]] bool WrittenStably(const Node& parent, size_t index,
                                     size_t depth, const Node* document,
                                     AfterLastEntry after, bool in_flow) {
  if (in_flow) return FlowCommentWrittenStably(parent, index, true);
  // (No foot of a key holding the mapping is written after its last entry.)
  const bool nothing_after = depth == 1 || after == AfterLastEntry::kOuterKey ||
                             after == AfterLastEntry::kDocumentEnd;
  return FootOfBareValueReadsAsNextHead(parent, index) ||
         KeyCommentsOverNothing(parent, index) ||
         LineCommentAfterFlowValue(parent, index, depth) ||
         KeyFootBelowBlockSequence(parent, index) ||
         KeyFootBelowSequenceOfMappings(
             parent, index,
             depth == 1 && !(document && HasLineComment(*document)),
             after == AfterLastEntry::kDocumentEnd) ||
         KeyFootBelowLineComment(parent, index) ||
         KeyHeadBelowNothing(parent, index, nothing_after) ||
         KeyFootSetApartAboveHead(parent, index) ||
         KeyFootBelowBareEnd(
             parent, index,
             (depth == 1 && !(document && HasLineComment(*document))) ||
                 after == AfterLastEntry::kDocumentEnd) ||
         KeyFootAboveOuterFoot(parent, index,
                               after == AfterLastEntry::kOuterFoot) ||
         KeyHeadOfParagraphs(parent, index) ||
         LastKeyCommentsOverNothing(parent, index, after) ||
         KeyHeadBelowNestedNothing(parent, index) ||
         ItemHeadAboveBlockScalarEnd(parent, index) ||
         KeyHeadOfParagraphsBesideFoot(parent, index, nothing_after) ||
         KeyFootBelowDeeperFoot(parent, index, depth) ||
         LastKeyCommentsOverNothingAboveOuterFoot(parent, index, after) ||
         ItemHeadOfParagraphsBelowBlock(parent, index) ||
         FlowCommentWrittenStably(parent, index, false) ||
         CommentBesideNodeWrittenStably(parent, index, depth);
}

// The document node's own comments.
bool UnusualDocumentComments(const Node& document) {
  if (document.content().empty() || !document.content()[0]) return false;
  const Node& root = *document.content()[0];
  if (!document.foot_comment().empty() &&
      (Is(LastLeaf(&root), Bare) || root.kind() == kScalarNode ||
       (root.style() & kFlowStyle) != 0)) {
    return true;
  }
  return HasComments(document) &&
         (BareOrBlock(root) || root.kind() == kScalarNode);
}

// Comments in and next to flow collections. Inside one, every comment
// stands on lines of its own or ends an entry's line, and the placer puts
// the entry's comma among them; the classes below are those whose first
// write is shown to be the settled text.

// A flow sequence's item, or a flow mapping's value, written as one line of
// text keeps a one-line comment after its comma (rows "flow item, text,
// line" and "flow value, text, line": same), the comma moved before the
// comment when the entry had none, whatever the collection holds around
// it: nothing written as nothing or as an alias next to it, whose place in
// flow is another matter. The entry's other comments, and its key's, are
// judged on their own.
static bool LineCommentAfterFlowText(const Node& parent, size_t index) {
  if (parent.kind() != kSequenceNode &&
      (parent.kind() != kMappingNode || index % 2 == 0)) {
    return false;
  }
  const Node* node = parent.content()[index].get();
  return node->kind() == kScalarNode && !BareOrBlock(*node) &&
         node->head_comment().empty() && node->foot_comment().empty() &&
         !comment_slots::HasNoWrittenForm(comment_slots::Slot::kLine,
                                          node->line_comment()) &&
         !UnusualChildComments(parent, index);
}

// A collection written in flow ("[]" or "{}" when empty) keeps a one-line
// comment after its closing bracket (row "block value, flow collection,
// line": same), at any width and whatever it holds, but for a last text
// written as nothing or as an alias: as a block mapping's value or a block
// sequence's item, and inside a flow collection as an item or a value,
// where the entry's comma goes on the next line. (A key's goes after its
// entry's comma, where it reads back as its value's.)
static bool LineCommentAfterClosingBracket(const Node& parent, size_t index,
                                           bool in_flow) {
  if (parent.kind() == kMappingNode ? index % 2 == 0
                                    : parent.kind() != kSequenceNode) {
    return false;
  }
  const Node* node = parent.content()[index].get();
  const bool collection =
      node->kind() == kMappingNode || node->kind() == kSequenceNode;
  return collection &&
         (in_flow || (node->style() & kFlowStyle) != 0 ||
          node->content().empty()) &&
         node->head_comment().empty() && node->foot_comment().empty() &&
         !comment_slots::HasNoWrittenForm(comment_slots::Slot::kLine,
                                          node->line_comment()) &&
         !Is(LastLeaf(node), Bare) && !UnusualChildComments(parent, index);
}

// A flow mapping's key written as text puts its one-line comment after the
// entry's comma too (row "flow key, text, line"): over a value of text that
// is its value's line comment when read back, which is written in the same
// place; over a value written as nothing the key stands alone ("a, # c")
// and keeps it. So the text is the same, with no comment on the value and
// nothing written as nothing or as an alias next to the entry.
static bool LineCommentOfFlowKey(const Node& parent, size_t index) {
  const NodeList& content = parent.content();
  if (parent.kind() != kMappingNode || index % 2 != 0 ||
      index + 1 >= content.size()) {
    return false;
  }
  const Node* key = content[index].get();
  const Node* value = content[index + 1].get();
  if (key->kind() != kScalarNode || BareOrBlock(*key) ||
      !key->head_comment().empty() || !key->foot_comment().empty() ||
      comment_slots::HasNoWrittenForm(comment_slots::Slot::kLine,
                                      key->line_comment())) {
    return false;
  }
  if (value == nullptr || value->kind() != kScalarNode || HasComments(*value) ||
      (BareOrBlock(*value) && !Bare(*value))) {
    return false;
  }
  if (index > 0 && Is(LastLeaf(content[index - 1].get()), BareNeighbour)) {
    return false;
  }
  return index + 2 >= content.size() ||
         (content[index + 2] && content[index + 2]->kind() == kScalarNode &&
          !Bare(*content[index + 2]));
}

// A head of one paragraph stays above a flow sequence's item or a flow
// mapping's key written as text (row "flow item, text, head": same), on
// lines of its own below the comma before it (or below the opening
// bracket), with nothing written as nothing or as an alias next to it.
static bool HeadOfFlowEntry(const Node& parent, size_t index) {
  if (parent.kind() != kSequenceNode &&
      (parent.kind() != kMappingNode || index % 2 != 0)) {
    return false;
  }
  const Node* node = parent.content()[index].get();
  return node->kind() == kScalarNode && !BareOrBlock(*node) &&
         node->line_comment().empty() && node->foot_comment().empty() &&
         !comment_slots::HasNoWrittenForm(comment_slots::Slot::kHead,
                                          node->head_comment()) &&
         !UnusualChildComments(parent, index);
}

// A foot of one paragraph below a flow sequence's item of plain text,
// another item with no comments after it: below its lines an empty line,
// and then the comma, keep it the item's (row "flow item, text, foot":
// same). Plain text takes a foot even on the stream's first line; the text
// here is a word written plain as it is, whatever its tag.
static bool WrittenPlainAsItIs(const Node& node) {
  const std::string_view value = node.value();
  if (node.kind() != kScalarNode || value.empty() ||
      (node.style() & ~kFlowStyle) != 0 ||
      !(node.tag().empty() || SameTag(node.tag(), kStrTag)) ||
      !std::isalpha(static_cast<unsigned char>(value[0]))) {
    return false;
  }
  for (const char c : value) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' &&
        c != '.') {
      return false;
    }
  }
  auto is = [value](std::string_view word) {
    return value.size() == word.size() &&
           std::equal(value.begin(), value.end(), word.begin(),
                      [](char a, char b) {
                        return std::tolower(static_cast<unsigned char>(a)) == b;
                      });
  };
  return !is("true") && !is("false") && !is("null");
}

static bool FootOfFlowItemBeforeNext(const Node& parent, size_t index) {
  const NodeList& content = parent.content();
  if (parent.kind() != kSequenceNode || index + 1 >= content.size()) {
    return false;
  }
  const Node* node = content[index].get();
  const Node* next = content[index + 1].get();
  return WrittenPlainAsItIs(*node) && node->head_comment().empty() &&
         node->line_comment().empty() &&
         !comment_slots::HasNoWrittenForm(comment_slots::Slot::kFoot,
                                          node->foot_comment()) &&
         next != nullptr && !HasComments(*next) &&
         !UnusualChildComments(parent, index);
}

static bool FlowCommentWrittenStably(const Node& parent, size_t index,
                                     bool in_flow) {
  return (in_flow && (LineCommentAfterFlowText(parent, index) ||
                      LineCommentOfFlowKey(parent, index) ||
                      HeadOfFlowEntry(parent, index) ||
                      FootOfFlowItemBeforeNext(parent, index))) ||
         LineCommentAfterClosingBracket(parent, index, in_flow);
}

// Comments on a node's own line or right above it. A line comment ends the
// line of what it follows and a head stands on lines of its own right
// above its node, so what decides where they read back is what the node
// is written as on that line and what stands right before, not what the
// node holds further down nor what follows: the detector's tests, which
// look at both, flag these for the node's style or for a neighbour alone.

// One comment in its slot, the node's others empty.
static bool OnlyComment(const Node& node, comment_slots::Slot slot) {
  using comment_slots::Slot;
  const std::string_view text = slot == Slot::kHead   ? node.head_comment()
                                : slot == Slot::kLine ? node.line_comment()
                                                      : node.foot_comment();
  return !text.empty() && !comment_slots::HasNoWrittenForm(slot, text) &&
         (slot == Slot::kHead || node.head_comment().empty()) &&
         (slot == Slot::kLine || node.line_comment().empty()) &&
         (slot == Slot::kFoot || node.foot_comment().empty());
}

// A block key that leaves its value's line to the value: short plain text
// with no foot (which goes below the value) and, unless the value has
// none, no line comment (which goes after the value too); its head stays
// above it. A key written as nothing (": v") with no comments does too.
static bool KeyLeavesValueLine(const Node* key, const Node& value) {
  if (PlainNothing(key) && !HasComments(*key)) return true;
  return ShortPlainKey(key) &&
         (!key->has_extras() ||
          (key->foot_comment().empty() &&
           (key->line_comment().empty() ||
            (value.line_comment().empty() &&
             !comment_slots::HasNoWrittenForm(comment_slots::Slot::kLine,
                                              key->line_comment())))));
}

// The one-line line comment of a block sequence's item or a block
// mapping's value that is an alias, text (a block scalar's goes after its
// indicator, multi-line quoted text's after the closing quote) or nothing
// but its anchor or tag, or of a short plain key over a value of text or
// an alias with no comments (after the value, where it reads back as the
// value's, written in the same place). Nothing is written after it on its
// line, whatever stands before or after the entry, also inside a key
// written after "? ".
bool LineCommentEndsItsLine(const Node& parent, size_t index) {
  using comment_slots::Slot;
  if (parent.kind() != kSequenceNode && !IsBlockKeyAt(parent, index) &&
      !(parent.kind() == kMappingNode && index % 2 == 1)) {
    return false;
  }
  if ((parent.style() & kFlowStyle) != 0) return false;
  const NodeList& content = parent.content();
  const Node* node = content[index].get();
  if (!OnlyComment(*node, Slot::kLine)) return false;
  auto on_its_line = [](const Node* n) {
    return n != nullptr && (n->kind() == kAliasNode ||
                            (n->kind() == kScalarNode && !PlainNothing(n)));
  };
  if (parent.kind() == kSequenceNode) return on_its_line(node);
  if (index % 2 == 1) {
    return on_its_line(node) &&
           KeyLeavesValueLine(content[index - 1].get(), *node);
  }
  // (Over a value written as its anchor or tag alone, the key keeps it.)
  const Node* value = content[index + 1].get();
  return ShortPlainKey(node) && on_its_line(value) && !HasComments(*value) &&
         (value->kind() == kAliasNode || !BareOrBlock(*value));
}

// The head of one paragraph of a block mapping's value written as text
// (row "block value, text, head": on its own lines between the key and
// the value, indented as the value), below a key that leaves the value's
// line to it: read back after the ":" it is the next node's head.
static bool HeadOfValueAboveText(const Node& parent, size_t index) {
  using comment_slots::Slot;
  if (parent.kind() != kMappingNode || (parent.style() & kFlowStyle) != 0 ||
      index % 2 == 0) {
    return false;
  }
  const Node* value = parent.content()[index].get();
  if (value->kind() != kScalarNode || BareOrBlock(*value) ||
      !value->foot_comment().empty() ||
      comment_slots::HasNoWrittenForm(Slot::kHead, value->head_comment()) ||
      comment_slots::HasNoWrittenForm(Slot::kLine, value->line_comment()) ||
      value->head_comment().empty()) {
    return false;
  }
  return KeyLeavesValueLine(parent.content()[index - 1].get(), *value);
}

// The head of one paragraph (of several after an item written as nothing
// or as its anchor or tag alone) of a block sequence's item (not its
// first) written as text of any style or as a collection in flow, above
// its dash in the sequence's column (row "block item, text, head": same):
// after an item that is text, an alias or written as nothing (then the
// dash stands alone), or a collection in flow, with no foot, the reader
// ends what came before at the dash's line and gives the lines to the
// item. (Below a block collection a run in the sequence's column may stand
// left of that block's last lines, and a first item's head follows what
// holds the sequence.)
static bool HeadOfItemAboveDash(const Node& parent, size_t index) {
  using comment_slots::Slot;
  if (parent.kind() != kSequenceNode || (parent.style() & kFlowStyle) != 0 ||
      index == 0) {
    return false;
  }
  auto in_line = [](const Node* n) {
    return n != nullptr &&
           (n->kind() == kScalarNode || n->kind() == kAliasNode ||
            (n->style() & kFlowStyle) != 0 || n->content().empty());
  };
  const Node* node = parent.content()[index].get();
  const Node* before = parent.content()[index - 1].get();
  if (Bare(*node) || !in_line(node) || !in_line(before) ||
      (before->has_extras() && !before->foot_comment().empty())) {
    return false;
  }
  if (OnlyComment(*node, Slot::kHead)) return true;
  // Below a bare "-", or an anchor or tag with no text after it, the placer
  // sets a head of paragraphs apart by an empty line, and the reader gives
  // every paragraph to the item.
  return node->line_comment().empty() && node->foot_comment().empty() &&
         OfParagraphs(node->head_comment()) && before->kind() == kScalarNode &&
         BareNeighbour(*before);
}

// The head alone, of one paragraph, of the root mapping's first key
// written as nothing: above the ":" that starts the document's content
// (below a later document's "---"), where nothing before can take it and
// the reader gives it to the key that the ":" starts.
static bool HeadOfFirstBareKeyOfRoot(const Node& parent, size_t index,
                                     size_t depth) {
  return depth == 1 && index == 0 && IsBlockKeyAt(parent, index) &&
         PlainNothing(parent.content()[0].get()) &&
         OnlyComment(*parent.content()[0], comment_slots::Slot::kHead);
}

// A line comment of several lines (the reader joins those of several
// places: after a "[" and after its "]") of a collection written in flow as
// a block mapping's value or a block sequence's item: its first line goes
// after the closing bracket, the others below it as the collection's foot
// (above a node that follows, in the column of what holds it), and they
// read back where a foot written there does, which is written in the same
// place; so with no head or foot of its own, nothing written as nothing or
// as an alias at its end, and a plain key with no comments, the text is the
// same. (The lines inside it are judged on their own.)
static bool LineCommentOfLinesAfterClosingBracket(const Node& parent,
                                                  size_t index) {
  using comment_slots::Slot;
  if ((parent.style() & kFlowStyle) != 0 ||
      (parent.kind() != kSequenceNode &&
       (parent.kind() != kMappingNode || index % 2 == 0))) {
    return false;
  }
  const Node* node = parent.content()[index].get();
  if ((node->kind() != kMappingNode && node->kind() != kSequenceNode) ||
      ((node->style() & kFlowStyle) == 0 && !node->content().empty()) ||
      !node->head_comment().empty() || !node->foot_comment().empty() ||
      node->line_comment().find('\n') == std::string_view::npos ||
      node->line_comment().front() == '\n' ||
      node->line_comment().back() == '\n' ||
      comment_slots::HasNoWrittenForm(Slot::kFoot, node->line_comment()) ||
      Is(LastLeaf(node), Bare)) {
    return false;
  }
  if (parent.kind() == kMappingNode) {
    const Node* key = parent.content()[index - 1].get();
    if (!ShortPlainKey(key) || HasComments(*key)) return false;
  }
  return !UnusualChildComments(parent, index);
}

static bool CommentBesideNodeWrittenStably(const Node& parent, size_t index,
                                           size_t depth) {
  return LineCommentEndsItsLine(parent, index) ||
         LineCommentOfLinesAfterClosingBracket(parent, index) ||
         HeadOfValueAboveText(parent, index) ||
         HeadOfItemAboveDash(parent, index) ||
         HeadOfFirstBareKeyOfRoot(parent, index, depth);
}

// The comments of a root written on lines of its own: the head and the
// one-line line comment of a root written as text of any style (a block
// scalar's after its indicator), the line comment of one written as its
// anchor or tag alone, and the head of a collection written in flow. The
// head stands above it at the stream's top and below the "---" of a later
// document, the line comment ends its first line, and the reader gives
// them back to the root (row "root, text": same). (Above a root written as
// its anchor or tag alone a head reads back as the document's.)
bool CommentsOnRootInLine(const Node& root) {
  using comment_slots::HasNoWrittenForm;
  using comment_slots::Slot;
  if (!HasComments(root) || !root.foot_comment().empty() ||
      HasNoWrittenForm(Slot::kHead, root.head_comment()) ||
      HasNoWrittenForm(Slot::kLine, root.line_comment())) {
    return false;
  }
  if (root.kind() == kScalarNode) {
    return !PlainNothing(&root) && (!Bare(root) || root.head_comment().empty());
  }
  return root.kind() != kAliasNode && root.line_comment().empty() &&
         ((root.style() & kFlowStyle) != 0 || root.content().empty());
}

// A document's foot below a root written as text of any style, or as its
// anchor or tag alone, with no foot of its own and a line comment of one
// line at most (a foot would join it): at the end after an empty line (a
// kept block's own last empty lines before it), where the reader gives it
// back to the document (row "document, any, foot": same), also above a
// later document's "---"; the document's head is written at the top.
bool DocumentFootBelowTextRoot(const Node& document) {
  using comment_slots::HasNoWrittenForm;
  using comment_slots::Slot;
  if (document.content().size() != 1 || !document.content()[0] ||
      document.foot_comment().empty() || !document.line_comment().empty() ||
      HasNoWrittenForm(Slot::kHead, document.head_comment()) ||
      (HasNoWrittenForm(Slot::kFoot, document.foot_comment()) &&
       !OfParagraphs(document.foot_comment()))) {
    return false;
  }
  const Node& root = *document.content()[0];
  return root.kind() == kScalarNode && !PlainNothing(&root) &&
         (!root.has_extras() ||
          (root.foot_comment().empty() &&
           !HasNoWrittenForm(Slot::kLine, root.line_comment())));
}

}  // namespace appfn::yamlengine::settle

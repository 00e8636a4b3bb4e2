// Writer: walks node trees and hands their events to the emitter.
//
// Here the tree's intent is translated into presentation: which tags are
// implied and can be left out, which strings must be quoted so that they
// read back as strings, and where comments of keys travel so that a key's
// foot comment comes after the key's whole value.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <forward_list>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "appfn/platform/platform.h"
#include "appfn/yamlengine/comment_slots.h"
#include "appfn/yamlengine/emitter.h"
#include "appfn/yamlengine/resolve.h"
#include "appfn/yamlengine/yamlengine.h"

namespace appfn::yamlengine {
namespace {

using emitter_internal::ClassifySimpleText;
using Checkpoint = emitter_internal::Emitter::Checkpoint;
using emitter_internal::Event;
using emitter_internal::EventType;
using emitter_internal::ScalarStyle;
using emitter_internal::TextClass;
using errors::Error;

// Any tree the reader gives is written, however deep. Only a node that
// contains itself is refused (its text would have no end): looked for
// below this depth, where a walk that keeps descending notes the
// collections it is inside. Shallower trees pay nothing for it.
constexpr size_t kCycleCheckDepth = 512;
// The room a document's text will need is not estimated below this depth,
// where a node that contains itself would keep the estimate going.
constexpr size_t kEstimateDepth = size_t{1} << 16;

// Whether two different texts name the same tag, one in long form.
bool SameTagSlow(std::string_view a, std::string_view b) {
  if (a == b) return true;
  auto is_long_core = [](std::string_view t) {
    return t.size() > kCoreTagPrefix.size() &&
           t.substr(0, kCoreTagPrefix.size()) == kCoreTagPrefix;
  };
  auto matches = [](std::string_view long_tag, std::string_view short_tag) {
    return short_tag.size() > 2 && short_tag.substr(0, 2) == "!!" &&
           long_tag.substr(kCoreTagPrefix.size()) == short_tag.substr(2);
  };
  if (is_long_core(a)) return matches(a, b);
  if (is_long_core(b)) return matches(b, a);
  return false;
}

// Whether two tags name the same thing, one possibly in long form.
inline bool SameTag(std::string_view a, std::string_view b) {
  // Standard tags are usually the very same constant.
  if (a.data() == b.data() && a.size() == b.size()) return true;
  return SameTagSlow(a, b);
}

// Any character that reads back as part of the name: not white space, not
// a control character, not a flow indicator (which would end the name).
// Bytes of other characters are checked as UTF-8 with the whole name.
bool IsAnchorByte(unsigned char c) {
  if (c >= 0x80) return true;
  if (c <= ' ' || c == 0x7F) return false;
  return c != ',' && c != '[' && c != ']' && c != '{' && c != '}';
}

// C1 controls (but NEL) and U+FFFE/U+FFFF are not printable.
bool IsUnprintableAt(std::string_view s, size_t i) {
  unsigned char c = s[i];
  if (c == 0xC2 && i + 1 < s.size()) {
    unsigned char d = s[i + 1];
    return d >= 0x80 && d <= 0x9F && d != 0x85;
  }
  if (c == 0xEF && i + 2 < s.size()) {
    return static_cast<unsigned char>(s[i + 1]) == 0xBF &&
           static_cast<unsigned char>(s[i + 2]) >= 0xBE;
  }
  return false;
}

Error CheckAnchor(std::string_view name, bool alias) {
  if (name.empty()) {
    return errors::New(alias ? "yaml: alias value must not be empty"
                             : "yaml: anchor value must not be empty");
  }
  if (!platform::ValidUtf8(name)) {
    return errors::New(alias ? "yaml: alias value must be valid UTF-8"
                             : "yaml: anchor value must be valid UTF-8");
  }
  for (size_t i = 0; i < name.size(); ++i) {
    if (!IsAnchorByte(name[i]) || IsUnprintableAt(name, i)) {
      return errors::New(
          alias ? "yaml: alias value must not contain white space, flow "
                  "indicators or unprintable characters"
                : "yaml: anchor value must not contain white space, flow "
                  "indicators or unprintable characters");
    }
  }
  return {};
}

std::string Base64(std::string_view data) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    uint32_t v = (static_cast<unsigned char>(data[i]) << 16) |
                 (static_cast<unsigned char>(data[i + 1]) << 8) |
                 static_cast<unsigned char>(data[i + 2]);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  if (i < data.size()) {
    uint32_t v = static_cast<unsigned char>(data[i]) << 16;
    if (i + 1 < data.size()) v |= static_cast<unsigned char>(data[i + 1]) << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(i + 1 < data.size() ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

// Hands out the events of one document while walking its tree. The walk
// keeps an explicit stack, so that depth costs no native stack, and nothing
// per event beyond the emitter's window.
// Comments in some places have no written form that the reader attaches
// the same way: next to a node written as nothing or as an alias, inside a
// flow collection, on a block scalar, on a complex key, or joined from
// several places. Writing such a document and reading it back can move a
// comment, and the next write would then differ; the writer settles those
// documents (see Writer::Write). These tests pick them out cheaply, so that
// ordinary documents are written once.
namespace settle {

bool HasComments(const Node& node) {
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

// An empty plain string made by an edit (not read: the reader resolves
// empty plain text to null) is quoted by the emitter, as nothing would read
// back as null: it is written as text. (Asked only of a commented node's
// neighbours and a commented key's value, where it is what an edit leaves
// most: a label set empty.)
[[gnu::noinline]] bool QuotedForItsTag(const Node& node) {
  return node.kind() == kScalarNode && !node.as_read() &&
         (node.style() & (kTaggedStyle | kLiteralStyle | kFoldedStyle)) == 0 &&
         SameTag(node.tag(), kStrTag);
}

[[gnu::always_inline]] inline bool BareNeighbour(const Node& node) {
  return Bare(node) && !QuotedForItsTag(node);
}

// Text with line breaks is written as a block whatever its style says.
bool BareOrBlock(const Node& node) {
  return Bare(node) || (node.kind() == kScalarNode &&
                        ((node.style() & (kLiteralStyle | kFoldedStyle)) != 0 ||
                         node.value().find('\n') != std::string_view::npos));
}

bool HasLineComment(const Node& node) {
  return node.has_extras() && !node.line_comment().empty();
}

bool BlankLastLine(const Node& node) {
  return BareOrBlock(node) && node.kind() == kScalarNode &&
         emitter_internal::EndsInBlankLine(node.value());
}

// The nodes written last and first inside a node (itself for a leaf).
// (Not looked for below a few dozen levels: a comment on every level of a
// deep tree must not cost the square of its depth.)
constexpr size_t kLeafSearchDepth = 64;

const Node* LastLeaf(const Node* node) {
  for (size_t depth = 0; node && !node->content().empty(); ++depth) {
    if (depth == kLeafSearchDepth) return nullptr;
    node = node->content().back().get();
  }
  return node;
}

const Node* FirstLeaf(const Node* node) {
  for (size_t depth = 0; node && !node->content().empty(); ++depth) {
    if (depth == kLeafSearchDepth) return nullptr;
    node = node->content().front().get();
  }
  return node;
}

bool Is(const Node* node, bool (*test)(const Node&)) {
  return node != nullptr && test(*node);
}

// A commented node, wherever it stands.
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
void ForEachCommentLine(std::string_view text, Line line) {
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

// Keys this short are always written on their line before the ":".
constexpr size_t kShortKey = 64;

// Written as nothing at all: no text, no anchor, no tag.
bool PlainNothing(const Node* value) {
  return value != nullptr && value->kind() == kScalarNode &&
         comment_slots::WrittenAsNothing(*value) && value->anchor().empty() &&
         (value->style() & kTaggedStyle) == 0 &&
         (value->tag().empty() || SameTag(value->tag(), kNullTag));
}

bool ShortPlainKey(const Node* key) {
  return key != nullptr && key->kind() == kScalarNode && !BareOrBlock(*key) &&
         key->value().size() <= kShortKey && key->anchor().empty() &&
         (key->style() & kTaggedStyle) == 0;
}

// Whether index is a key of a block mapping, with a value after it.
[[gnu::always_inline]] inline bool IsBlockKeyAt(const Node& parent,
                                                size_t index) {
  return parent.kind() == kMappingNode && (parent.style() & kFlowStyle) == 0 &&
         index % 2 == 0 && index + 1 < parent.content().size();
}

// The key after the entry at index of a mapping, or null at its end.
const Node* NextKey(const Node& parent, size_t index) {
  const NodeList& content = parent.content();
  return index + 2 < content.size() ? content[index + 2].get() : nullptr;
}

// Whether the mapping ends after the entry at index, or goes on with a key
// of text that is not written as nothing (a comment above it stays there).
bool NextKeyStartsWithText(const Node& parent, size_t index) {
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
bool KeyCommentsOverNothing(const Node& parent, size_t index) {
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

bool LineCommentAfterFlowValue(const Node& parent, size_t index, size_t depth) {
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
bool OfParagraphs(std::string_view text) {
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
bool HeadOfParagraphsAfterFoot(const Node& key) {
  return key.line_comment().empty() && key.foot_comment().empty() &&
         OfParagraphs(key.head_comment());
}

// Whether a walk down value, a block sequence, ended at node below a last
// item that is a block mapping: one-line text with no comment but its own
// one-line line comment (which stays after it), the sequence's first item
// starting with text.
bool EndsInTextOfItemMapping(const Node& value, const Node& node) {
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
bool KeyFootBelowSequenceOfMappings(const Node& parent, size_t index,
                                    bool ends_document, bool nested_end) {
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
bool KeyFootBelowLineComment(const Node& parent, size_t index) {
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
bool KeyFootStaysBelow(const Node* value) {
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
bool EndsInPlainText(const Node* node) {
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
bool KeyFootSetApartAboveHead(const Node& parent, size_t index) {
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
bool FootOrLineCommentOrNone(const Node* key) {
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
bool KeyFootAboveOuterFoot(const Node& parent, size_t index, bool outer_foot) {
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
bool KeyFootBelowBareEnd(const Node& parent, size_t index, bool ends_document) {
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
bool KeyHeadOfParagraphs(const Node& parent, size_t index) {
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
bool ItemHeadAboveBlockScalarEnd(const Node& parent, size_t index) {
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
bool FlowCommentWrittenStably(const Node& parent, size_t index, bool in_flow);

// Comments on a node's own line or right above it, whatever the node is
// written as: the section after the flow classes.
bool CommentBesideNodeWrittenStably(const Node& parent, size_t index,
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
bool KeyHeadBelowNestedNothing(const Node& parent, size_t index) {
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

// Whether a block mapping ends in a key over one-line text, both with no
// comment but the key's foot of one paragraph (and a head above it), with
// no comment on the mapping: a less indented comment line right below that
// foot ends its run (EndsFootRun).
bool EndsInTextAndFoot(const Node* node) {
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
bool EntryBeforeEndsInTextOrNothing(const NodeList& content, size_t index,
                                    bool text_and_foot) {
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
bool LastKeyCommentsOverNothing(const Node& parent, size_t index,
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
bool KeyHeadOfParagraphsBesideFoot(const Node& parent, size_t index,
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
bool KeyFootBelowDeeperFoot(const Node& parent, size_t index, size_t depth) {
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
bool LastKeyCommentsOverNothingAboveOuterFoot(const Node& parent, size_t index,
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
bool ItemHeadOfParagraphsBelowBlock(const Node& parent, size_t index) {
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
bool LineCommentAfterFlowText(const Node& parent, size_t index) {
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
bool LineCommentAfterClosingBracket(const Node& parent, size_t index,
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
bool LineCommentOfFlowKey(const Node& parent, size_t index) {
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
bool HeadOfFlowEntry(const Node& parent, size_t index) {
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
bool WrittenPlainAsItIs(const Node& node) {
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

bool FootOfFlowItemBeforeNext(const Node& parent, size_t index) {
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

bool FlowCommentWrittenStably(const Node& parent, size_t index, bool in_flow) {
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
bool OnlyComment(const Node& node, comment_slots::Slot slot) {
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
bool KeyLeavesValueLine(const Node* key, const Node& value) {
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
bool HeadOfValueAboveText(const Node& parent, size_t index) {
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
bool HeadOfItemAboveDash(const Node& parent, size_t index) {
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
bool HeadOfFirstBareKeyOfRoot(const Node& parent, size_t index, size_t depth) {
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
bool LineCommentOfLinesAfterClosingBracket(const Node& parent, size_t index) {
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

bool CommentBesideNodeWrittenStably(const Node& parent, size_t index,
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

}  // namespace settle

// Whether TreeEvents checks its quick judgments of comments (tests).
bool check_quick_judgments = false;
emitter_internal::QuickJudgments quick_judgments;

// A collection being walked (see TreeEvents).
struct WalkFrame {
  const Node* node;
  // The node's children, looked up once: content() is a call for a node
  // that is not a plain collection.
  const NodeList* content;
  size_t next = 0;
  std::string_view pending_foot;  // mappings: foot comment of the last key
  bool is_key = false;
  bool in_flow = false;
  bool in_key = false;  // inside a key that is a collection
};

class TreeEvents : public emitter_internal::EventSource {
 public:
  // spare: a stack to walk with and give back, so that a stream of small
  // documents allocates it once.
  explicit TreeEvents(const Node& document,
                      std::vector<WalkFrame>* spare = nullptr)
      : document_(document),
        document_node_(document.kind() == kDocumentNode),
        spare_(spare) {
    if (spare_) stack_.swap(*spare_);
    stack_.clear();
    // Room for the nesting of most documents at once.
    if (stack_.capacity() < kUsualDepth) stack_.reserve(kUsualDepth);
  }
  ~TreeEvents() override {
    if (spare_) spare_->swap(stack_);
  }
  TreeEvents(const TreeEvents&) = delete;
  TreeEvents& operator=(const TreeEvents&) = delete;

  // Hands out no comment but the document's foot, which holds them all (see
  // Writer::Write).
  void GatherCommentsAtTheEnd(std::string all) { gathered_ = std::move(all); }

  Error Next(Event* event) override {
    // Inside a collection, with the comments handed out where they are:
    // nearly every event.
    if (phase_ == Phase::kContent && !stack_.empty() && !gathered_) {
      ResetEvent(event);
      return Step(event);
    }
    Error err = NextEvent(event);
    if (!gathered_ || err) return err;
    event->commented = false;
    if (event->type == EventType::kDocumentEnd && !gathered_->empty()) {
      event->commented = true;
      event->comments = {{}, {}, *gathered_, {}};
    }
    return {};
  }

 private:
  // The comments are left as they are: only a commented event reads them.
  static void ResetEvent(Event* event) {
    event->style = ScalarStyle::kPlain;
    event->flow = false;
    event->commented = false;
    event->anchor = {};
    event->tag = {};
    event->value = {};
  }

  Error NextEvent(Event* event) {
    ResetEvent(event);
    switch (phase_) {
      case Phase::kStart:
        event->type = EventType::kDocumentStart;
        if (document_node_) {
          SetComments(event, document_.head_comment(), {}, {}, {});
          if (settle::HasComments(document_)) {
            comment_lines_ += settle::CommentLineCount(document_);
            if (settle::CommentsOfEmptyDocument(document_)) {
              written_stably_ = true;
            } else {
              document_head_ = !document_.head_comment().empty();
              if (settle::DocumentFootBelowBareValue(document_) ||
                  settle::DocumentFootBelowTextRoot(document_)) {
                written_stably_ = true;
              } else {
                unusual_ = settle::UnusualDocumentComments(document_);
              }
            }
          }
        }
        phase_ = Phase::kContent;
        return {};
      case Phase::kContent:
        if (!stack_.empty()) return Step(event);
        return NextRoot(event);
      case Phase::kEnded:
        break;
    }
    return errors::New("yaml: expected nothing after the document");
  }

 public:
  bool OnlyBareEndsRemain(bool document_end_comments_allowed) const override {
    if (phase_ == Phase::kEnded) return true;
    if (phase_ == Phase::kStart) return false;
    for (auto frame = stack_.rbegin(); frame != stack_.rend(); ++frame) {
      if (frame->next < frame->node->content().size()) return false;
      if (CloseCommented(*frame) &&
          !(document_end_comments_allowed && OnlyLastKeyFootAtTop(*frame))) {
        return false;
      }
    }
    if (document_node_) {
      return roots_opened_ >= document_.content().size() &&
             (document_end_comments_allowed || !DocumentEndCommented());
    }
    return roots_opened_ > 0;
  }

  // A run of simple entries needs none of Step's work: no comment to count
  // or hand out, no foot held back, no frame to push.
  bool TakeSimpleEntry(emitter_internal::SimpleEntry* entry) override {
    if (gathered_ || stack_.empty()) return false;
    Frame& frame = stack_.back();
    const NodeList& content = *frame.content;
    const size_t index = frame.next;
    if (index + 1 >= content.size()) return false;
    if (__builtin_expect(!frame.pending_foot.empty(), 0)) {
      HandOutTail(frame, &entry->foot);
      return false;
    }
    const Node* key = content[index].get();
    const Node* value = content[index + 1].get();
    if (!key || !value) return false;
    // A key's foot is held back until its value has been written, and
    // then handed out with the next key or the mapping's end, which the
    // run leaves to the events: a key of no other comment but its head is
    // taken too, the head handed out first.
    const bool key_comments = !BareScalar(*key);
    if (__builtin_expect(key_comments, 0) && !KeyOfHeadOrFoot(*key)) {
      return false;
    }
    if (!PlainText(*key, &entry->key) || entry->key.size() > kMaxPlainKey) {
      return false;
    }
    entry->opens_mapping = false;
    entry->opens_sequence = false;
    entry->key_only = false;
    if (BareScalar(*value)) {
      entry->key_only = !SimpleValue(*value, &entry->value, &entry->style);
    } else if (BlockMappingOfEntries(*value)) {
      entry->opens_mapping = true;
    } else if (BlockSequenceOfItems(*value)) {
      entry->opens_sequence = true;
    } else {
      entry->key_only = true;
    }
    if (__builtin_expect(key_comments, 0) && HandOutHead(*key, entry)) {
      return false;
    }
    // (A value left to the events is the next node Step hands out.)
    frame.next = index + (entry->key_only ? 1 : 2);
    if (key_comments) HoldKeyFoot(frame, index, *key);
    if (entry->opens_mapping || entry->opens_sequence) {
      OpenTaken(*value);  // (frame is no longer valid)
      return true;
    }
    if (index + 5 < content.size()) {
      __builtin_prefetch(content[index + 4].get());
      __builtin_prefetch(content[index + 5].get());
    }
    if (__builtin_expect(entry->key_only && value->has_extras(), 0)) {
      TakeNothingWithFoot(frame, index, *value, entry);
    }
    return true;
  }

  bool TakeMappingEnd() override { return TakeEnd(kMappingNode); }
  bool TakeSequenceEnd() override { return TakeEnd(kSequenceNode); }

  // An item as TakePlainItem takes it, or a block mapping as a simple
  // entry's value, which it opens.
  bool TakeSimpleItem(emitter_internal::SimpleItem* item) override {
    if (gathered_ || stack_.empty()) return false;
    Frame& frame = stack_.back();
    const NodeList& content = *frame.content;
    const size_t index = frame.next;
    if (index >= content.size() || frame.node->kind() != kSequenceNode) {
      return false;
    }
    const Node* node = content[index].get();
    if (!node) return false;
    if (index + 4 < content.size()) {
      __builtin_prefetch(content[index + 4].get());
    }
    if (BareScalar(*node)) {
      if (!PlainText(*node, &item->text)) return false;
      item->opens_mapping = false;
      frame.next = index + 1;
      return true;
    }
    if (!BlockMappingOfEntries(*node)) {
      return node->kind() == kScalarNode &&
             TakeCommentedItem(frame, index, *node, item);
    }
    item->opens_mapping = true;
    frame.next = index + 1;
    OpenTaken(*node);  // (frame is no longer valid)
    return true;
  }

  bool RetakeSimpleEntry(emitter_internal::SimpleEntry* entry) override {
    if (gathered_ || stack_.empty()) return false;
    Frame& frame = stack_.back();
    if (frame.node->kind() != kMappingNode || frame.next % 2 != 1) {
      return false;
    }
    // The key's event carried no comment: what Step left pending is the
    // key's own foot (with its lines counted already), which the entry
    // holds back again.
    const std::string_view held = frame.pending_foot;
    --frame.next;
    frame.pending_foot = {};
    retaking_ = true;
    const bool taken = TakeSimpleEntry(entry);
    retaking_ = false;
    if (taken) return true;
    ++frame.next;
    frame.pending_foot = held;
    return false;
  }

  bool TakePlainItem(std::string_view* text) override {
    if (gathered_ || stack_.empty()) return false;
    Frame& frame = stack_.back();
    const NodeList& content = *frame.content;
    const size_t index = frame.next;
    if (index >= content.size()) return false;
    const Node* item = content[index].get();
    if (!item || !BareScalar(*item) || !PlainText(*item, text)) return false;
    frame.next = index + 1;
    if (index + 4 < content.size()) {
      __builtin_prefetch(content[index + 4].get());
    }
    return true;
  }

  bool RetakePlainItem(std::string_view* text) override {
    if (gathered_ || stack_.empty()) return false;
    Frame& frame = stack_.back();
    if (frame.node->kind() != kSequenceNode || frame.next == 0) return false;
    --frame.next;
    if (TakePlainItem(text)) return true;
    ++frame.next;
    return false;
  }

  // Whether the document is to be read back and written again: it holds
  // a comment where a second write might place it differently (see settle
  // above). A comment in a class the first write places stably is no
  // reason; next to the document's own head in a later document it still
  // is, as that head, written above the document's "---", reads back below
  // it when the document is read on its own, and the settled text has it
  // there; so is a class written stably only at the stream's top.
  bool unusual_comments(bool first_document) const {
    return unusual_ ||
           (!first_document &&
            (stable_in_first_document_ || (written_stably_ && document_head_)));
  }
  // The comment lines of the nodes handed out so far.
  size_t comment_lines() const { return comment_lines_; }

  bool DocumentEndCommented() const override {
    if (gathered_) return !gathered_->empty();
    return document_node_ && !document_.foot_comment().empty();
  }

  // Generous by design: room that is never written costs address space
  // only. Every node is charged its text, its comments and a full line's
  // indentation.
  size_t RemainingTextEstimate(int indent) const override {
    size_t total = 0;
    std::vector<Frame> walk;
    auto visit = [&](const Node* node, size_t depth) {
      if (!node) return;
      total += node->value().size() + indent * depth + 4;
      if (node->has_extras()) {
        total +=
            2 * (node->head_comment().size() + node->line_comment().size() +
                 node->foot_comment().size()) +
            node->anchor().size() + node->tag().size() + 8;
      }
      if (!node->content().empty()) {
        walk.push_back(Frame{node, &node->content(), 0, {}, false});
      }
    };
    auto drain = [&](size_t base_depth) {
      while (!walk.empty()) {
        Frame& frame = walk.back();
        if (frame.next >= frame.node->content().size()) {
          walk.pop_back();
          continue;
        }
        if (base_depth + walk.size() >= kEstimateDepth) return false;
        visit(frame.node->content()[frame.next++].get(),
              base_depth + walk.size());
      }
      return true;
    };
    for (size_t level = 0; level < stack_.size(); ++level) {
      const Frame& frame = stack_[level];
      const NodeList& content = frame.node->content();
      for (size_t i = frame.next; i < content.size(); ++i) {
        visit(content[i].get(), level + 1);
        if (!drain(level + 1)) return 0;
      }
    }
    if (document_node_) {
      const NodeList& roots = document_.content();
      for (size_t i = roots_opened_; i < roots.size(); ++i) {
        visit(roots[i].get(), 0);
        if (!drain(0)) return 0;
      }
    } else if (roots_opened_ == 0) {
      visit(&document_, 0);
      if (!drain(0)) return 0;
    }
    return total;
  }

 private:
  enum class Phase : uint8_t { kStart, kContent, kEnded };
  static constexpr size_t kUsualDepth = 16;

  // Longer keys are written as "? key" (the emitter's own bound).
  static constexpr size_t kMaxPlainKey = 128;

  // A scalar key whose event would carry no comment of its own: its only
  // comment is a foot (and no anchor), which Step holds back.
  [[gnu::noinline]] static bool KeyOfFootAlone(const Node& key) {
    return key.kind() == kScalarNode && key.anchor().empty() &&
           key.head_comment().empty() && key.line_comment().empty();
  }

  // A scalar key whose event would carry no comment but its head: it has
  // no anchor nor line comment (its foot Step holds back).
  [[gnu::noinline]] static bool KeyOfHeadOrFoot(const Node& key) {
    return key.kind() == kScalarNode && key.anchor().empty() &&
           key.line_comment().empty();
  }

  // An item of text (at index of the frame on top) with comments as
  // SimpleItem allows them, taken as Step would hand it out, its comments
  // counted and judged. (Out of line: few items have comments.)
  [[gnu::noinline, gnu::cold]] bool TakeCommentedItem(
      WalkFrame& frame, size_t index, const Node& node,
      emitter_internal::SimpleItem* item) {
    using comment_slots::HasNoWrittenForm;
    using comment_slots::Slot;
    const std::string_view head = node.head_comment();
    const std::string_view line = node.line_comment();
    const std::string_view foot = node.foot_comment();
    if (!node.anchor().empty() || HasNoWrittenForm(Slot::kHead, head) ||
        HasNoWrittenForm(Slot::kLine, line) ||
        (!foot.empty() &&
         (index + 1 != frame.content->size() || CloseCommented(frame))) ||
        !PlainText(node, &item->text)) {
      return false;
    }
    item->opens_mapping = false;
    item->head = head;
    item->line = line;
    item->foot = foot;
    item->commented = true;
    frame.next = index + 1;
    NoteComments(frame, index, node);
    return true;
  }

  // The foot of the key before, which the next key of the frame on top
  // waits for, handed out as TakeSimpleEntry says. (Its lines were counted
  // with the key that holds it.)
  [[gnu::noinline, gnu::cold]] static void HandOutTail(WalkFrame& frame,
                                                       std::string_view* tail) {
    const NodeList& content = *frame.content;
    const size_t index = frame.next;
    if (frame.node->kind() != kMappingNode || index % 2 != 0) return;
    const Node* key = content[index].get();
    const Node* value = content[index + 1].get();
    if (!key || !value || !(BareScalar(*key) || KeyOfFootAlone(*key)) ||
        (value->has_extras() && !value->head_comment().empty())) {
      return;
    }
    *tail = frame.pending_foot;
    frame.pending_foot = {};
  }

  // A key taken alone (at index of the frame on top) over a value written
  // as nothing whose only comment is its foot, with a key after it that has
  // no head, is taken with that value and foot, counted and judged as Step
  // would. (Out of line, after the rest: few values are, and the run's
  // loop stays tight without it.)
  [[gnu::noinline, gnu::cold]] void TakeNothingWithFoot(
      WalkFrame& frame, size_t index, const Node& value,
      emitter_internal::SimpleEntry* entry) {
    if (!NothingWithFootAlone(value) ||
        !KeyWithNoHeadAt(*frame.content, index + 2)) {
      return;
    }
    frame.next = index + 2;
    entry->key_only = false;
    entry->value = {};
    entry->style = ScalarStyle::kPlain;
    entry->foot = value.foot_comment();
    NoteComments(frame, index + 1, value);
  }

  // A scalar Open would hand out as empty plain text of no tag to write,
  // whose only comment is a foot.
  static bool NothingWithFootAlone(const Node& node) {
    constexpr Style kNotPlain = kDoubleQuotedStyle | kSingleQuotedStyle |
                                kLiteralStyle | kFoldedStyle | kTaggedStyle;
    if (node.kind() != kScalarNode || !node.value().empty() ||
        (node.style() & kNotPlain) != 0 || !node.anchor().empty() ||
        !node.head_comment().empty() || !node.line_comment().empty() ||
        node.foot_comment().empty()) {
      return false;
    }
    bool force_quoting = false;
    return PresentedTag(node, node.tag(), &force_quoting).empty() &&
           !force_quoting;
  }

  // Whether content holds a scalar key at index with no head comment.
  static bool KeyWithNoHeadAt(const NodeList& content, size_t index) {
    if (index >= content.size()) return false;
    const Node* key = content[index].get();
    return key != nullptr && key->kind() == kScalarNode &&
           (!key->has_extras() || key->head_comment().empty());
  }

  // A scalar that Open would hand out as plain simple text of no tag to
  // write (its comments are the caller's to look at: see KeyOfHeadOrFoot
  // and TakeCommentedItem); *text is set to it.
  [[gnu::always_inline]] static bool PlainText(const Node& node,
                                               std::string_view* text) {
    if (node.kind() != kScalarNode) return false;
    constexpr Style kQuotedOrBlock =
        kDoubleQuotedStyle | kSingleQuotedStyle | kLiteralStyle | kFoldedStyle;
    if ((node.style() & kQuotedOrBlock) != 0) return false;
    const std::string_view value = node.value();
    if (value.empty() || !emitter_internal::SimpleInBlock(value)) {
      return false;
    }
    bool force_quoting = false;
    if (!PresentedTag(node, node.tag(), &force_quoting).empty() ||
        force_quoting) {
      return false;
    }
    *text = value;
    return true;
  }

  static bool BareScalar(const Node& node) {
    return node.kind() == kScalarNode && !node.has_extras();
  }

  // A mapping Open would hand out as the start of a block mapping with no
  // tag, anchor or comment, holding entries (an empty one is written in
  // flow style), within the depth that is not checked for cycles.
  bool BlockMappingOfEntries(const Node& node) const {
    if (node.kind() != kMappingNode || node.has_extras() ||
        (node.style() & (kFlowStyle | kTaggedStyle)) != 0 ||
        stack_.size() + 1 >= kCycleCheckDepth) {
      return false;
    }
    const NodeList& content = node.content();
    if (content.empty() || content.size() % 2 != 0) return false;
    const std::string_view tag = node.tag();
    return tag.empty() || SameTag(tag, kMapTag);
  }

  // A sequence Open would hand out as the start of a block sequence with
  // no tag, anchor or comment, holding items, as BlockMappingOfEntries.
  bool BlockSequenceOfItems(const Node& node) const {
    if (node.kind() != kSequenceNode || node.has_extras() ||
        (node.style() & (kFlowStyle | kTaggedStyle)) != 0 ||
        stack_.size() + 1 >= kCycleCheckDepth || node.content().empty()) {
      return false;
    }
    const std::string_view tag = node.tag();
    return tag.empty() || SameTag(tag, kSeqTag);
  }

  // As Push enters a collection a run opens (below the depth where cycles
  // are looked for: none to note), inside the frame on top.
  void OpenTaken(const Node& node) {
    const bool in_key = stack_.back().in_key;
    stack_.push_back(
        Frame{&node, &node.content(), 0, {}, false, false, in_key});
  }

  // As Step closes a frame whose end carries no comment. (Not the root's,
  // nor a key's or one inside a key or a flow collection: their ends take
  // more than a run knows.)
  bool TakeEnd(Kind kind) {
    if (gathered_ || stack_.size() < 2) return false;
    const Frame& frame = stack_.back();
    if (frame.next < frame.content->size() || frame.node->kind() != kind ||
        frame.is_key || frame.in_key || frame.in_flow ||
        CloseCommented(frame) ||
        (!stack_.front().pending_foot.empty() && TakesDeepestFoot())) {
      return false;
    }
    if (stack_.size() > kCycleCheckDepth) deep_open_.erase(frame.node);
    stack_.pop_back();
    return true;
  }

  // A value as SimpleEntry takes it, with the style Open would give it.
  [[gnu::always_inline]] static bool SimpleValue(const Node& node,
                                                 std::string_view* text,
                                                 ScalarStyle* style) {
    if (node.kind() != kScalarNode || node.has_extras()) return false;
    const Style node_style = node.style();
    if ((node_style & (kLiteralStyle | kFoldedStyle | kTaggedStyle)) != 0) {
      return false;
    }
    const std::string_view value = node.value();
    if (!value.empty() && !emitter_internal::SimpleInBlock(value)) {
      return false;
    }
    const std::string_view tag = node.tag();
    if ((node_style & (kSingleQuotedStyle | kDoubleQuotedStyle)) != 0) {
      // (Quoted text of another tag would have it written; with none, as
      // code may build it, it is written as a string's.)
      if (!tag.empty() && !SameTag(tag, kStrTag)) return false;
      *style = (node_style & kDoubleQuotedStyle) != 0 ? ScalarStyle::kDouble
                                                      : ScalarStyle::kSingle;
    } else {
      bool force_quoting = false;
      if (!PresentedTag(node, tag, &force_quoting).empty() || force_quoting) {
        return false;
      }
      *style = ScalarStyle::kPlain;
    }
    *text = value;
    return true;
  }

  // Everything below a flow collection is written in flow style.
  bool InFlow() const { return !stack_.empty() && stack_.back().in_flow; }
  bool InKey() const { return !stack_.empty() && stack_.back().in_key; }

  using Frame = WalkFrame;

  // As Step takes such a key: its comments counted and judged, its foot
  // held back. (Out of line: most keys have no comment.)
  [[gnu::noinline]] void HoldKeyFoot(Frame& frame, size_t index,
                                     const Node& key) {
    if (!retaking_) NoteComments(frame, index, key);
    frame.pending_foot = key.foot_comment();
    if (index + 2 == frame.content->size()) SplitFootAtOuterKey(frame, index);
  }

  // The last key's foot of paragraphs that reads back split at a less
  // indented key (settle::LastKeyFootOfParagraphs) is handed out so: its
  // first paragraph at its mapping's end, the rest with that key, as the
  // foot of the key before it. (Again when a run takes the key back.)
  [[gnu::noinline]] void SplitFootAtOuterKey(Frame& frame, size_t index) {
    const std::string_view foot = frame.pending_foot;
    const size_t gap = foot.find("\n\n");
    if (gap == std::string_view::npos) return;
    const size_t outer = OuterKeyOfSplitFoot(frame, index);
    if (outer == kNoFrame) return;
    frame.pending_foot = foot.substr(0, gap);
    // (Read back, the outer key's foot ends where its last line does.)
    stack_[outer].pending_foot =
        settle::FootText(foot.substr(foot.find_first_not_of('\n', gap)));
  }

  // Where the rest of the last key's foot at index of the frame on top goes
  // (see SplitFootAtOuterKey): the frame of the mapping that goes on with a
  // key of text after the collections that end there, each the last child
  // of the one above, with no comment of its own nor a foot on its key
  // (the outer key's foot: none but that rest, handed to it already), nor a
  // line comment or foot of its own, written where it ends.
  static constexpr size_t kNoFrame = ~size_t{0};
  size_t OuterKeyOfSplitFoot(const Frame& frame, size_t index) const {
    if (frame.in_flow || frame.in_key || stack_.size() < 2 ||
        &frame != &stack_.back() ||
        !settle::LastKeyFootOfParagraphs(*frame.node, index)) {
      return kNoFrame;
    }
    const std::string_view foot = (*frame.content)[index]->foot_comment();
    const size_t gap = foot.find("\n\n");
    const char* rest = foot.data() + foot.find_first_not_of('\n', gap);
    for (size_t i = stack_.size() - 1; i-- > 0;) {
      const Frame& outer = stack_[i];
      const Node& held = *stack_[i + 1].node;
      // (A head stands above what it belongs to, away from the foot.)
      if ((held.style() & kFlowStyle) != 0 || outer.in_flow || outer.in_key ||
          (held.has_extras() &&
           (!held.line_comment().empty() || !held.foot_comment().empty()))) {
        return kNoFrame;
      }
      const NodeList& content = *outer.content;
      if (outer.node->kind() != kMappingNode) {
        if (outer.next != content.size()) return kNoFrame;
        continue;
      }
      // (The walk is in the value before outer.next.)
      if (outer.next % 2 != 0 ||
          (!outer.pending_foot.empty() && outer.pending_foot.data() != rest)) {
        return kNoFrame;
      }
      if (outer.next == content.size()) continue;
      const Node* next = content[outer.next].get();
      const bool head_of_one_paragraph =
          next != nullptr &&
          (!next->has_extras() || next->head_comment().empty() ||
           settle::OneParagraph(settle::FootText(next->head_comment())));
      return settle::ShortPlainKey(next) && !settle::Bare(*next) &&
                     head_of_one_paragraph
                 ? i
                 : kNoFrame;
    }
    return kNoFrame;
  }

  // The head of a key about to be taken, handed out on its own with the
  // key left to come (see EventSource::TakeSimpleEntry): true when it is
  // handed out now, false when there is none or it was just handed out.
  [[gnu::noinline, gnu::cold]] bool HandOutHead(
      const Node& key, emitter_internal::SimpleEntry* entry) {
    if (head_handed_out_ == &key) {
      head_handed_out_ = nullptr;
      return false;
    }
    const std::string_view head = key.head_comment();
    if (head.empty()) return false;
    head_handed_out_ = &key;
    entry->head = head;
    return true;
  }

  // Between roots: the next root, or the document's end. A document node
  // may hold any number of roots; the emitter judges that.
  Error NextRoot(Event* event) {
    const Node* root = nullptr;
    if (document_node_) {
      const NodeList& roots = document_.content();
      if (roots_opened_ < roots.size()) {
        root = roots[roots_opened_].get();
        if (!root) return errors::New("yaml: document holds a null node");
      }
    } else if (roots_opened_ == 0) {
      root = &document_;
    }
    if (root) {
      ++roots_opened_;
      if (settle::HasComments(*root)) {
        comment_lines_ += settle::CommentLineCount(*root);
        const bool written_stably = settle::CommentsOnTextRoot(*root) ||
                                    settle::CommentsOnRootInLine(*root);
        if (!unusual_ && !written_stably) {
          unusual_ = root->kind() == kScalarNode ||
                     settle::UnusualOwnComments(*root, false);
        }
        written_stably_ = written_stably_ || written_stably;
      }
      return Open(*root, {}, false, event);
    }
    event->type = EventType::kDocumentEnd;
    if (document_node_) {
      SetComments(event, {}, {}, document_.foot_comment(), {});
    }
    phase_ = Phase::kEnded;
    return {};
  }

  // Inside a collection: its next child, or its end.
  Error Step(Event* event) {
    Frame& frame = stack_.back();
    const NodeList& content = *frame.content;
    if (frame.next >= content.size()) {
      Close(frame, event);
      if (stack_.size() > kCycleCheckDepth) deep_open_.erase(frame.node);
      stack_.pop_back();
      return {};
    }
    size_t index = frame.next++;
    const Node* child = content[index].get();
    // Nodes lie scattered in memory: siblings a few places ahead are
    // fetched early, and the texts and children of the ones after the
    // next, to hide most of the wait for them.
    if (index + 4 < content.size()) {
      __builtin_prefetch(content[index + 4].get());
    }
    if (index + 2 < content.size()) {
      if (const Node* ahead = content[index + 2].get()) {
        // (A leaf's children are no list of its own.)
        if ((ahead->kind() & (kMappingNode | kSequenceNode)) != 0) {
          __builtin_prefetch(ahead->content().data());
        }
        __builtin_prefetch(ahead->value().data());
      }
    }
    if (!child) return errors::New("yaml: collection holds a null node");
    if (settle::HasComments(*child)) [[unlikely]] {
      JudgeComments(frame, index, *child);
    }
    bool is_key = frame.node->kind() == kMappingNode && index % 2 == 0;
    std::string_view tail;
    if (is_key) {
      tail = frame.pending_foot;
      frame.pending_foot =
          child->has_extras() ? child->foot_comment() : std::string_view();
      if (!frame.pending_foot.empty() && index + 2 == content.size())
          [[unlikely]] {
        SplitFootAtOuterKey(frame, index);
      }
    }
    if (is_key && child->has_extras() && child->kind() == kScalarNode &&
        (frame.node->style() & kFlowStyle) == 0 &&
        child->line_comment().find('\n') != std::string_view::npos &&
        LineCommentRestGoesBelow(*content[index + 1])) {
      return OpenKeyWithLineCommentRest(*child, tail, event);
    }
    return Open(*child, tail, is_key, event);
  }

  // Counts the comment lines of the child at index of the frame on top and
  // judges whether they send the document back to be read again.
  void NoteComments(const Frame& frame, size_t index, const Node& child) {
    if (settle::HasComments(child)) [[unlikely]] {
      JudgeComments(frame, index, child);
    }
  }

  // Counts the comment lines of the child at index of the frame's node and
  // judges whether they send the document back (see settle). (Out of line:
  // Step stays small for the many nodes with no comment.)
  [[gnu::noinline]] void JudgeComments(const Frame& frame, size_t index,
                                       const Node& child) {
    comment_lines_ += settle::CommentLineCount(child);
    if (unusual_) return;
    if (!judging_fully_) {
      const QuickJudgment quick = JudgeQuickly(frame, index, child);
      if (quick != QuickJudgment::kAsk) {
        TakeQuickJudgment(frame, index, child, quick);
        return;
      }
    }
    const bool in_flow = InFlow();
    // A block key whose only comment is its foot is flagged for where its
    // value leaves that foot, which the child test sees at once, and is
    // mostly in the class of a foot below a block sequence: asked first,
    // these spare the node's own test and the classes before that one.
    // (The same predicates, in another order: the answer is the same.)
    const bool key_foot_alone =
        !frame.in_key && !in_flow && frame.node->kind() == kMappingNode &&
        index % 2 == 0 && child.head_comment().empty() &&
        child.line_comment().empty();
    // (Inside a key written after "? ", comments have few places that read
    // back as theirs: a line comment that ends its node's line is one.)
    const bool flagged =
        frame.in_key ||
        (key_foot_alone ? settle::UnusualChildComments(*frame.node, index) ||
                              settle::UnusualOwnComments(child, false)
                        : settle::UnusualOwnComments(child, in_flow) ||
                              settle::UnusualChildComments(*frame.node, index));
    const bool written_stably =
        flagged &&
        (frame.in_key
             ? !in_flow && settle::LineCommentEndsItsLine(*frame.node, index)
             : ((key_foot_alone &&
                 settle::KeyFootBelowBlockSequence(*frame.node, index)) ||
                settle::WrittenStably(*frame.node, index, stack_.size(),
                                      document_node_ ? &document_ : nullptr,
                                      index + 2 == frame.content->size()
                                          ? WhatFollowsLastEntryOrFoot()
                                          : settle::AfterLastEntry::kOther,
                                      in_flow) ||
                OuterKeyOfSplitFoot(frame, index) != kNoFrame));
    if (flagged && !written_stably && !frame.in_key && !in_flow &&
        settle::FirstKeyHeadOfParagraphs(
            *frame.node, index, stack_.size(),
            document_node_ ? &document_ : nullptr)) {
      stable_in_first_document_ = true;
      return;
    }
    unusual_ = flagged
                   ? !written_stably
                   : !child.foot_comment().empty() &&
                         index + 2 == frame.content->size() &&
                         FootJoinsOuterFoot(*frame.node, index) &&
                         !(settle::KeyFootToDeepestKey(*frame.node, index) &&
                           FootGoesToDeepestKey(stack_.size() - 1));
    written_stably_ = written_stably_ || written_stably;
  }

  // The answer the judgment above gives, known before asking it for the
  // commonest comments: a head of a block key of text with no other comment
  // and the comments of a block item of text, a value written as nothing
  // with a foot, a key's foot over a block sequence. kUsual: neither
  // detector flags the node, so the judgment leaves the document as it was
  // (a key's foot, which alone could join an outer foot, is not among them,
  // nor is an item's a key's). kWrittenStably: a detector flags the node
  // (the child test a key below a value written as nothing or a key's foot
  // over a sequence, the node's own test a value written as nothing) and a
  // class WrittenStably asks passes it (KeyHeadBelowNothing,
  // FootOfBareValueReadsAsNextHead, KeyFootBelowBlockSequence), told by the
  // tests each makes of such a node (see ScalarCommentsUsual and the
  // ...Quickly tests below); the others are not asked, as one is enough.
  enum class QuickJudgment : uint8_t { kAsk, kUsual, kWrittenStably };
  [[gnu::noinline]] QuickJudgment JudgeQuickly(const Frame& frame, size_t index,
                                               const Node& child) const {
    const Node& parent = *frame.node;
    if (frame.in_key || InFlow() || child.kind() != kScalarNode ||
        (parent.style() & kFlowStyle) != 0) {
      return QuickJudgment::kAsk;
    }
    if (parent.kind() == kMappingNode && index % 2 != 0) {
      // The node's own test flags any value written as nothing.
      return FootOfNothingQuickly(parent, index, child)
                 ? QuickJudgment::kWrittenStably
                 : QuickJudgment::kAsk;
    }
    const bool key = parent.kind() == kMappingNode;
    if (key && !child.foot_comment().empty()) {
      // The child test flags a key's foot over a block sequence.
      return child.head_comment().empty() && child.line_comment().empty() &&
                     FootBelowSequenceQuickly(parent, index, child)
                 ? QuickJudgment::kWrittenStably
                 : QuickJudgment::kAsk;
    }
    if (key ? !child.line_comment().empty() : parent.kind() != kSequenceNode) {
      return QuickJudgment::kAsk;
    }
    if (!ScalarCommentsUsual(child)) return QuickJudgment::kAsk;
    if (!settle::UnusualChildComments(parent, index)) {
      return QuickJudgment::kUsual;
    }
    return key && HeadBelowNothingQuickly(parent, index, child)
               ? QuickJudgment::kWrittenStably
               : QuickJudgment::kAsk;
  }

  // Short one-line text with nothing else on it (no comment, anchor or
  // tag outside the table): what settle::ShortPlainKey passes of a node
  // that HasComments does not, and a first and last leaf of its own.
  static bool BareShortText(const Node* node) {
    constexpr Style kNotText = kLiteralStyle | kFoldedStyle | kTaggedStyle;
    if (node == nullptr || node->kind() != kScalarNode || node->has_extras() ||
        (node->style() & kNotText) != 0 || !node->content().empty()) {
      return false;
    }
    const std::string_view value = node->value();
    return !value.empty() && value.size() <= settle::kShortKey &&
           value.find('\n') == std::string_view::npos;
  }

  // Written as nothing with nothing else on it: what settle::PlainNothing
  // passes of a node that HasComments does not.
  static bool BareNothing(const Node* node) {
    return node != nullptr && node->kind() == kScalarNode &&
           !node->has_extras() && node->value().empty() &&
           (node->style() & kNotNothing) == 0 &&
           (node->tag().empty() || SameTag(node->tag(), kNullTag));
  }
  static constexpr Style kNotNothing = kDoubleQuotedStyle | kSingleQuotedStyle |
                                       kLiteralStyle | kFoldedStyle |
                                       kTaggedStyle | kFlowStyle;

  // settle::KeyHeadBelowNothing for a key that JudgeQuickly passes on
  // (usual own comments, its head alone), by the tests it makes of one,
  // stricter where that is cheaper: the key and the one before short text,
  // nothing else on the one before nor on the value before, which is
  // written as nothing, and the next key, if any, text not written as
  // nothing.
  static bool HeadBelowNothingQuickly(const Node& parent, size_t index,
                                      const Node& key) {
    const NodeList& content = parent.content();
    if (index < 2 || index + 1 >= content.size() ||
        key.value().size() > settle::kShortKey || !key.anchor().empty() ||
        (key.style() & kTaggedStyle) != 0 ||
        !BareShortText(content[index - 2].get()) ||
        !BareNothing(content[index - 1].get())) {
      return false;
    }
    if (index + 2 >= content.size()) return true;
    const Node* next = content[index + 2].get();
    return next != nullptr && next->kind() == kScalarNode &&
           next->content().empty() &&
           !(next->value().empty() &&
             (next->style() & (kDoubleQuotedStyle | kSingleQuotedStyle)) == 0);
  }

  // settle::FootOfBareValueReadsAsNextHead for a value, by the tests it
  // makes of one, stricter where that is cheaper: written as nothing with
  // a foot alone of no empty line and no anchor or tag to write, between
  // short text keys with nothing on them, the next one's a head at most;
  // the child test then passes it (no bare neighbour, no value's head).
  static bool FootOfNothingQuickly(const Node& parent, size_t index,
                                   const Node& value) {
    const NodeList& content = parent.content();
    if (index + 1 >= content.size() || !value.value().empty() ||
        (value.style() & kNotNothing) != 0 || !value.content().empty() ||
        !value.anchor().empty() || !value.head_comment().empty() ||
        !value.line_comment().empty() ||
        !(value.tag().empty() || SameTag(value.tag(), kNullTag))) {
      return false;
    }
    const std::string_view foot = value.foot_comment();
    if (foot.empty() || HoldsEmptyLine(foot) ||
        !BareShortText(content[index - 1].get())) {
      return false;
    }
    return ShortTextWithNoHead(content[index + 1].get());
  }

  // What settle::ShortPlainKey passes of a key with no head, stricter where
  // that is cheaper (a first leaf of its own).
  static bool ShortTextWithNoHead(const Node* node) {
    if (node == nullptr || !node->has_extras()) return BareShortText(node);
    constexpr Style kNotText = kLiteralStyle | kFoldedStyle | kTaggedStyle;
    const std::string_view text = node->value();
    return node->kind() == kScalarNode && (node->style() & kNotText) == 0 &&
           node->content().empty() && !text.empty() &&
           text.size() <= settle::kShortKey &&
           text.find('\n') == std::string_view::npos &&
           node->anchor().empty() && node->head_comment().empty();
  }

  // One-line text with nothing else on it, a leaf of its own.
  static bool BareText(const Node* node) {
    return node != nullptr && node->kind() == kScalarNode &&
           !node->has_extras() &&
           (node->style() & (kLiteralStyle | kFoldedStyle)) == 0 &&
           node->content().empty() && !node->value().empty() &&
           node->value().find('\n') == std::string_view::npos;
  }

  // settle::KeyFootBelowBlockSequence for a key whose only comment is its
  // foot, by the tests it makes of one, stricter where that is cheaper:
  // short text with usual comments over a block sequence with nothing on it
  // whose first and last items are one-line text with nothing on them,
  // the next key, if any, short text with no head, and no value written as
  // nothing before.
  static bool FootBelowSequenceQuickly(const Node& parent, size_t index,
                                       const Node& key) {
    const NodeList& content = parent.content();
    if (index + 1 >= content.size() || !ScalarCommentsUsual(key) ||
        key.value().size() > settle::kShortKey || !key.anchor().empty() ||
        (key.style() & kTaggedStyle) != 0) {
      return false;
    }
    const Node* value = content[index + 1].get();
    if (value == nullptr || value->kind() != kSequenceNode ||
        value->has_extras() ||
        (value->style() & (kFlowStyle | kTaggedStyle)) != 0 ||
        value->content().empty() ||
        !(value->tag().empty() || SameTag(value->tag(), kSeqTag)) ||
        !BareText(value->content().front().get()) ||
        !BareText(value->content().back().get()) ||
        (index + 2 < content.size() &&
         !ShortTextWithNoHead(content[index + 2].get()))) {
      return false;
    }
    return index == 0 || !settle::Is(settle::LastLeaf(content[index - 1].get()),
                                     settle::Bare);
  }

  // Whether UnusualOwnComments(node, false) is false, told for a scalar
  // outside flow by the tests it makes of one (its first and last leaf are
  // itself); stricter where that is cheaper (no empty text at all).
  static bool ScalarCommentsUsual(const Node& node) {
    constexpr Style kNotUsual = kFlowStyle | kLiteralStyle | kFoldedStyle;
    const std::string_view value = node.value();
    if (node.kind() != kScalarNode || (node.style() & kNotUsual) != 0 ||
        value.empty() || !node.content().empty() ||
        value.find('\n') != std::string_view::npos) {
      return false;
    }
    const std::string_view head = node.head_comment();
    const std::string_view line = node.line_comment();
    const std::string_view foot = node.foot_comment();
    return (line.empty() || foot.empty()) && !HoldsEmptyLine(foot) &&
           !HoldsEmptyLine(head) && line.find('\n') == std::string_view::npos;
  }

  // Whether text holds "\n\n": a line break at a time, as most comments
  // have few.
  static bool HoldsEmptyLine(std::string_view text) {
    for (size_t at = text.find('\n'); at != std::string_view::npos;
         at = text.find('\n', at + 1)) {
      if (at + 1 < text.size() && text[at + 1] == '\n') return true;
    }
    return false;
  }

  // Takes a quick answer as the judgment would. When tests check the
  // answers, the judgment is made too and it is its state that stays.
  [[gnu::noinline]] void TakeQuickJudgment(const Frame& frame, size_t index,
                                           const Node& child,
                                           QuickJudgment quick) {
    const bool stably =
        written_stably_ || quick == QuickJudgment::kWrittenStably;
    if (!check_quick_judgments) {
      written_stably_ = stably;
      return;
    }
    ++quick_judgments.answered;
    const size_t lines = comment_lines_;
    const bool in_first_document = stable_in_first_document_;
    judging_fully_ = true;
    JudgeComments(frame, index, child);
    judging_fully_ = false;
    comment_lines_ = lines;
    if (unusual_ || written_stably_ != stably ||
        stable_in_first_document_ != in_first_document) {
      ++quick_judgments.wrong;
    }
  }

  // Whether the foot of the last key at index, below a nested block, is
  // written right above the foot of a key holding its mapping (each mapping
  // on the way up being the last value of the one above): the two read
  // back as one run of comment lines, which above a later document's "---"
  // goes to the deepest node there, so the document is read back.
  [[gnu::noinline]] bool FootJoinsOuterFoot(const Node& parent,
                                            size_t index) const {
    const NodeList& content = parent.content();
    if (parent.kind() != kMappingNode || index % 2 != 0 ||
        index + 2 != content.size() || !content[index]->has_extras() ||
        content[index]->foot_comment().empty()) {
      return false;
    }
    const Node* value = content[index + 1].get();
    if (value == nullptr ||
        (value->kind() != kMappingNode && value->kind() != kSequenceNode) ||
        value->content().empty() || (value->style() & kFlowStyle) != 0) {
      return false;
    }
    for (size_t i = stack_.size() - 1; i-- > 0;) {
      const Frame& frame = stack_[i];
      if (!frame.pending_foot.empty()) return true;
      if (frame.next != frame.content->size()) return false;
    }
    return false;
  }

  // What follows the last entry of the mapping being walked (see
  // WhatFollowsLastEntry), or else whether it is the foot of a key holding
  // the mapping, each collection on the way up being the last child of the
  // one above and holding no comment of its own, with a key after that key.
  settle::AfterLastEntry WhatFollowsLastEntryOrFoot() const {
    const settle::AfterLastEntry after = WhatFollowsLastEntry();
    if (after != settle::AfterLastEntry::kOther) return after;
    return OuterFootFollows();
  }

  [[gnu::noinline]] settle::AfterLastEntry OuterFootFollows() const {
    using settle::AfterLastEntry;
    for (size_t i = stack_.size() - 1; i-- > 0;) {
      const Frame& frame = stack_[i];
      const Node& held = *stack_[i + 1].node;
      if ((held.style() & kFlowStyle) != 0 || frame.in_flow || frame.in_key ||
          (i + 1 < stack_.size() - 1 && settle::HasComments(held))) {
        return AfterLastEntry::kOther;
      }
      if (frame.node->kind() == kMappingNode && !frame.pending_foot.empty()) {
        // (The walk is in the value before frame.next.)
        if (frame.next % 2 != 0) return AfterLastEntry::kOther;
        return frame.next < frame.content->size()
                   ? AfterLastEntry::kOuterFoot
                   : AfterLastEntry::kOuterFootLast;
      }
      if (frame.next != frame.content->size()) return AfterLastEntry::kOther;
    }
    return AfterLastEntry::kOther;
  }

  // What follows what the last entry of the mapping being walked writes:
  // a less indented key of text, or the document's end, when the
  // mapping is nested in block mappings, each the last value of the one
  // above up to the one that goes on (or the root, in a document with no
  // comment at its end), and none of them holds a comment of its own nor a
  // foot on its key, which would be written between. (Asked only of a
  // commented last key.)
  [[gnu::noinline]] settle::AfterLastEntry WhatFollowsLastEntry() const {
    using settle::AfterLastEntry;
    if (stack_.size() < 2) return AfterLastEntry::kOther;
    for (size_t i = stack_.size(); i-- > 0;) {
      const Frame& frame = stack_[i];
      const Node& node = *frame.node;
      if (node.kind() != kMappingNode || (node.style() & kFlowStyle) != 0 ||
          frame.in_key || frame.in_flow || settle::HasComments(node)) {
        return AfterLastEntry::kOther;
      }
      if (i + 1 == stack_.size()) continue;
      // (The walk is in the value before frame.next, below its key.)
      const NodeList& content = *frame.content;
      if (frame.next < 2 || frame.next % 2 != 0) return AfterLastEntry::kOther;
      const Node* key = content[frame.next - 2].get();
      if (key == nullptr ||
          (key->has_extras() && !key->foot_comment().empty())) {
        return AfterLastEntry::kOther;
      }
      if (frame.next < content.size()) {
        const Node* next = content[frame.next].get();
        return next != nullptr && next->kind() == kScalarNode &&
                       !settle::Bare(*next) && !settle::BareOrBlock(*next)
                   ? AfterLastEntry::kOuterKey
                   : AfterLastEntry::kOther;
      }
    }
    return roots_opened_ == 1 &&
                   (!document_node_ || (document_.content().size() == 1 &&
                                        document_.foot_comment().empty() &&
                                        document_.line_comment().empty()))
               ? AfterLastEntry::kDocumentEnd
               : AfterLastEntry::kOther;
  }

  // A key's line comment of several lines (the reader joins comments of
  // several places) ends the key's line with its first line. Above a block
  // sequence, which stands in the key's column, or above an anchor or tag
  // on a line of its own, the other lines would read back as the next
  // entry's or be lost: they go below the value, as the key's foot.
  static bool LineCommentRestGoesBelow(const Node& value) {
    if ((value.style() & kFlowStyle) != 0) return false;
    bool force_quoting = false;
    const bool properties = !PresentedTag(value, &force_quoting).empty() ||
                            (value.has_extras() && !value.anchor().empty());
    switch (value.kind()) {
      case kSequenceNode:
        return !value.content().empty();
      case kMappingNode:
        return properties && !value.content().empty();
      case kScalarNode:
        return properties && value.value().empty() && !force_quoting &&
               ChooseStyle(value, {}, TextClass::kNotSimple, false) ==
                   ScalarStyle::kPlain;
      default:
        return false;
    }
  }

  Error OpenKeyWithLineCommentRest(const Node& key, std::string_view tail,
                                   Event* event) {
    std::string_view line = key.line_comment();
    const size_t end = line.find('\n');
    std::string_view rest = line.substr(end + 1);
    std::string_view foot = key.foot_comment();
    if (!foot.empty()) {
      moved_feet_.push_front(std::string(rest) + "\n" + std::string(foot));
      rest = moved_feet_.front();
    }
    stack_.back().pending_foot = rest;
    if (Error err = Open(key, tail, true, event)) return err;
    event->comments.line = line.substr(0, end);
    return {};
  }

  // The tag to write for a node, or empty when its kind or text implies it.
  // *force_quoting is set for a string whose plain text would read back as
  // another type.
  // Inline, for every node written: the standard tags the reader gives are
  // the very constants of the table, settled by their address.
  static std::string_view PresentedTag(const Node& node, bool* force_quoting) {
    return PresentedTag(node, node.tag(), force_quoting);
  }
  // The same, given the node's tag.
  [[gnu::always_inline]] static std::string_view PresentedTag(
      const Node& node, std::string_view tag, bool* force_quoting) {
    *force_quoting = false;
    const Style style = node.style();
    if (tag.empty() || (style & kTaggedStyle) != 0) return tag;
    switch (node.kind()) {
      case kScalarNode: {
        constexpr Style kQuotedOrBlock = kSingleQuotedStyle |
                                         kDoubleQuotedStyle | kLiteralStyle |
                                         kFoldedStyle;
        // Plain text as read has the tag it resolves to (the reader's one
        // exception, "<<", aside).
        const bool resolved = (style & kQuotedOrBlock) == 0 && node.as_read() &&
                              tag.data() != kMergeTag.data();
        if (SameTag(tag, kStrTag)) {
          if ((style & kQuotedOrBlock) != 0 || resolved) return {};
          *force_quoting =
              !SameTag(internal::ResolvePlainTagInline(node.value()), tag);
          return {};
        }
        if (resolved || SameTag(ResolvePlainTag(node.value()), tag)) return {};
        return tag;
      }
      case kMappingNode:
        return SameTag(tag, kMapTag) ? std::string_view() : tag;
      case kSequenceNode:
        return SameTag(tag, kSeqTag) ? std::string_view() : tag;
      default:
        return tag;
    }
  }

  [[gnu::always_inline]] static ScalarStyle ChooseStyle(const Node& node,
                                                        std::string_view value,
                                                        TextClass text_class,
                                                        bool force_quoting) {
    const Style style = node.style();
    constexpr Style kQuotedOrBlock =
        kDoubleQuotedStyle | kSingleQuotedStyle | kLiteralStyle | kFoldedStyle;
    if ((style & kQuotedOrBlock) != 0) {
      if (style & kDoubleQuotedStyle) return ScalarStyle::kDouble;
      if (style & kSingleQuotedStyle) return ScalarStyle::kSingle;
      if (style & kLiteralStyle) return ScalarStyle::kLiteral;
      return ScalarStyle::kFolded;
    }
    // Simple text holds no line break.
    if (text_class == TextClass::kNotSimple &&
        value.find('\n') != std::string_view::npos) {
      return ScalarStyle::kLiteral;
    }
    if (force_quoting) return ScalarStyle::kDouble;
    return ScalarStyle::kPlain;
  }

  // A leaf whole, or the start of a collection (pushing its frame).
  // A key's foot comment is held back until the key's value has been
  // written, and then goes out ahead of the next key (or at the end).
  [[gnu::always_inline]] Error Open(const Node& node, std::string_view tail,
                                    bool is_key, Event* event) {
    // Most nodes are scalars with no anchor, comment or tag of their own,
    // taken without the rest's checks.
    if (node.kind() == kScalarNode && !node.has_extras()) {
      bool force_quoting = false;
      const std::string_view node_tag = node.tag();
      const std::string_view tag = PresentedTag(node, node_tag, &force_quoting);
      return OpenScalar(node, node_tag, tag, {}, force_quoting, tail, is_key,
                        event);
    }
    return OpenOther(node, tail, is_key, event);
  }

  [[gnu::noinline]] Error OpenOther(const Node& node, std::string_view tail,
                                    bool is_key, Event* event) {
    bool force_quoting = false;
    const std::string_view node_tag = node.tag();
    std::string_view tag = PresentedTag(node, node_tag, &force_quoting);
    const bool extras = node.has_extras();
    std::string_view anchor;
    if (extras && node.kind() != kAliasNode) {
      anchor = node.anchor();
      if (!anchor.empty()) {
        if (Error err = CheckAnchor(anchor, false)) return err;
        written_anchors_.insert(anchor);
      }
    }
    switch (node.kind()) {
      case kScalarNode:
        return OpenScalar(node, node_tag, tag, anchor, force_quoting, tail,
                          is_key, event);
      case kAliasNode: {
        if (Error err = CheckAnchor(node.value(), true)) return err;
        // An alias ahead of its anchor (the anchored node was moved after
        // it or dropped) would not read back. An alias standing alone is
        // still written: its text names the node it stands for.
        if (!stack_.empty() && !written_anchors_.contains(node.value())) {
          return errors::New("yaml: unknown anchor '" +
                             std::string(node.value()) + "' referenced");
        }
        event->type = EventType::kAlias;
        event->anchor = node.value();
        if (extras) {
          SetComments(event, node.head_comment(), node.line_comment(),
                      is_key ? std::string_view() : node.foot_comment(), {});
        }
        return {};
      }
      case kSequenceNode:
        event->type = EventType::kSequenceStart;
        event->flow = (node.style() & kFlowStyle) != 0;
        event->anchor = anchor;
        event->tag = tag;
        // The foot of the key before goes ahead of this one, as for a
        // mapping or scalar key.
        SetComments(event, extras ? node.head_comment() : std::string_view(),
                    {}, {}, tail);
        return Push(node, is_key);
      case kMappingNode:
        if (node.content().size() % 2 != 0) {
          return errors::New(
              "yaml: mapping node has an odd number of children");
        }
        event->type = EventType::kMappingStart;
        event->flow = (node.style() & kFlowStyle) != 0;
        event->anchor = anchor;
        event->tag = tag;
        SetComments(event, extras ? node.head_comment() : std::string_view(),
                    {}, {}, tail);
        return Push(node, is_key);
      case kDocumentNode:
        return errors::New(
            "yaml: expected SCALAR, SEQUENCE-START, MAPPING-START, or ALIAS, "
            "but got document start");
      default:
        return errors::New("yaml: cannot encode node with unknown kind " +
                           std::to_string(static_cast<uint32_t>(node.kind())));
    }
  }

  // Enters a collection; refuses one that contains itself.
  Error Push(const Node& node, bool is_key) {
    if (stack_.size() >= kCycleCheckDepth && !deep_open_.insert(&node).second) {
      return errors::New("yaml: node tree contains itself");
    }
    stack_.push_back(Frame{&node,
                           &node.content(),
                           0,
                           {},
                           is_key,
                           InFlow() || (node.style() & kFlowStyle) != 0,
                           is_key || InKey()});
    return {};
  }

  // The top-level block mapping's last key's foot is written at its end in
  // column 0, where it reads back as the document's foot.
  bool OnlyLastKeyFootAtTop(const Frame& frame) const {
    const Node& node = *frame.node;
    return &frame == &stack_.front() && node.kind() == kMappingNode &&
           (node.style() & kFlowStyle) == 0 &&
           (!node.has_extras() ||
            (node.line_comment().empty() && node.foot_comment().empty()));
  }

  static bool CloseCommented(const Frame& frame) {
    const Node& node = *frame.node;
    if (!frame.pending_foot.empty()) return true;
    if (!node.has_extras()) return false;
    return !node.line_comment().empty() ||
           (!frame.is_key && !node.foot_comment().empty());
  }

  // Whether the mapping at frame `at` (in its last key, or in that key's
  // value) holds the foot of its last key in settle::KeyFootToDeepestKey's
  // class as far as the walk tells: every
  // mapping on the way up is the last value of the one above, with no
  // comment written at its end nor a foot on its key but the root
  // mapping's last key's, which is written next.
  bool FootGoesToDeepestKey(size_t at) const {
    if (at == 0 || !stack_[0].node || stack_[0].pending_foot.empty()) {
      return false;
    }
    for (size_t i = at + 1; i-- > 0;) {
      const Frame& frame = stack_[i];
      const Node& node = *frame.node;
      if (node.kind() != kMappingNode || (node.style() & kFlowStyle) != 0 ||
          frame.in_flow || frame.in_key || frame.is_key ||
          (i < at && frame.next != frame.content->size()) ||
          (node.has_extras() &&
           (!node.line_comment().empty() || !node.foot_comment().empty())) ||
          (i > 0 && i < at && !frame.pending_foot.empty())) {
        return false;
      }
    }
    return OnlyLastKeyFootAtTop(stack_[0]);
  }

  // The frame on top, a block mapping ending in text, is the deepest one of
  // a last key's value whose foot goes to its last key: where that mapping
  // is, or kNoFrame.
  [[gnu::noinline]] size_t FootMovesToDeepestEnd() const {
    for (size_t i = stack_.size() - 1; i-- > 1;) {
      const Frame& frame = stack_[i];
      if (frame.node->kind() != kMappingNode ||
          frame.next != frame.content->size()) {
        return kNoFrame;
      }
      if (frame.pending_foot.empty()) continue;
      return settle::KeyFootToDeepestKey(*frame.node,
                                         frame.content->size() - 2) &&
                     FootGoesToDeepestKey(i)
                 ? i
                 : kNoFrame;
    }
    return kNoFrame;
  }

  // Whether the end of the mapping on top takes the foot of a key holding
  // it (see FootMovesToDeepestEnd). (Asked only below a root mapping's last
  // key with a foot.)
  [[gnu::noinline]] bool TakesDeepestFoot() const {
    const size_t size = stack_.size();
    if (size < 3) return false;
    const Frame& frame = stack_.back();
    const Frame& above = stack_[size - 2];
    return frame.pending_foot.empty() && frame.node->kind() == kMappingNode &&
           !frame.content->empty() && frame.content->back() &&
           frame.content->back()->kind() == kScalarNode &&
           above.next == above.content->size() &&
           above.node->kind() == kMappingNode &&
           FootMovesToDeepestEnd() != kNoFrame;
  }

  [[gnu::noinline]] void TakeDeepestFoot(Frame& frame) {
    if (!TakesDeepestFoot()) return;
    Frame& holder = stack_[FootMovesToDeepestEnd()];
    frame.pending_foot = holder.pending_foot;
    holder.pending_foot = {};
  }

  void Close(Frame& frame, Event* event) {
    if (!stack_.front().pending_foot.empty()) [[unlikely]] {
      TakeDeepestFoot(frame);
    }
    const Node& node = *frame.node;
    event->type = node.kind() == kMappingNode ? EventType::kMappingEnd
                                              : EventType::kSequenceEnd;
    if (node.has_extras()) {
      SetComments(event, {}, node.line_comment(),
                  frame.is_key ? std::string_view() : node.foot_comment(),
                  frame.pending_foot);
    } else {
      SetComments(event, {}, {}, {}, frame.pending_foot);
    }
  }

  [[gnu::always_inline]] Error OpenScalar(
      const Node& node, std::string_view node_tag, std::string_view tag,
      std::string_view anchor, bool force_quoting, std::string_view tail,
      bool is_key, Event* event) {
    std::string_view value = node.value();
    TextClass text_class =
        value.empty() ? TextClass::kNotSimple : ClassifySimpleText(value);
    // Simple text is ASCII.
    if (text_class == TextClass::kNotSimple && !platform::ValidUtf8(value)) {
      if (!node_tag.empty()) {
        return errors::New("yaml: cannot marshal invalid UTF-8 data as " +
                           std::string(node_tag));
      }
      // The emitter holds at most two events: older texts may go.
      std::string& text = owned_[owned_next_++ % kOwnedTexts];
      text = Base64(value);
      value = text;
      tag = kBinaryTag;
      text_class =
          value.empty() ? TextClass::kNotSimple : ClassifySimpleText(value);
    }
    event->type = EventType::kScalar;
    event->style = ChooseStyle(node, value, text_class, force_quoting);
    event->text_class = text_class;
    event->anchor = anchor;
    event->tag = tag;
    event->plain_implied_tag = tag.empty() && !SameTag(node_tag, kStrTag)
                                   ? node_tag
                                   : std::string_view();
    event->value = value;
    if (node.has_extras()) {
      SetComments(event, node.head_comment(), node.line_comment(),
                  is_key ? std::string_view() : node.foot_comment(), tail);
    } else {
      SetComments(event, {}, {}, {}, tail);
    }
    return {};
  }

  static void SetComments(Event* event, std::string_view head,
                          std::string_view line, std::string_view foot,
                          std::string_view tail) {
    if (head.empty() && line.empty() && foot.empty() && tail.empty()) return;
    event->commented = true;
    event->comments = {head, line, foot, tail};
  }

  const Node& document_;
  const bool document_node_;
  Phase phase_ = Phase::kStart;
  size_t roots_opened_ = 0;
  std::vector<Frame> stack_;
  std::vector<WalkFrame>* const spare_;
  bool unusual_ = false;
  // A key handed out is being taken back: its comments are counted.
  bool retaking_ = false;
  // A quick judgment is being checked against the full one.
  bool judging_fully_ = false;
  // The key whose head TakeSimpleEntry handed out last, to be taken next.
  const Node* head_handed_out_ = nullptr;
  // A comment was found in a class the first write places stably (see
  // settle::FootOfBareValueReadsAsNextHead).
  bool written_stably_ = false;
  bool document_head_ = false;  // the document node's own head
  // A comment was found in a class written stably only in the stream's
  // first document (see settle::FirstKeyHeadOfParagraphs).
  bool stable_in_first_document_ = false;
  size_t comment_lines_ = 0;
  std::optional<std::string> gathered_;
  // Texts made here (base64 of binary data), for the events in the window.
  static constexpr size_t kOwnedTexts = 4;
  std::string owned_[kOwnedTexts];
  size_t owned_next_ = 0;
  // The collections being written below kCycleCheckDepth.
  std::unordered_set<const Node*> deep_open_;
  // Key foot comments joined here; they stay until the document's end.
  // (A list, which costs a document without any nothing.)
  std::forward_list<std::string> moved_feet_;
  // Anchors met so far in the document, in writing order.
  std::unordered_set<std::string_view> written_anchors_;
};

// Walks a whole document for the errors its tree holds, without writing.
Error CheckTree(const Node& node) {
  TreeEvents events(node);
  Event event;
  do {
    if (Error err = events.Next(&event)) return err;
  } while (event.type != EventType::kDocumentEnd);
  return {};
}

// A document read back from its own text, or null when the text does not
// read back as exactly one document. Unless it ends the stream, it is read
// as followed by another document's marker (set apart by an empty line or
// not, as the emitter would write it), which decides where its last
// comments belong.
NodeRef ReadBackOneDocument(std::string_view text, bool ends_stream,
                            bool marker_set_apart) {
  if (text.empty() || text.back() != '\n') return nullptr;
  std::string copy;
  if (!ends_stream) {
    copy.reserve(text.size() + 5);
    copy.append(text);
    copy.append(marker_set_apart ? "\n---\n" : "---\n");
    text = copy;
  }
  Reader reader(text);
  auto [doc, err] = reader.Next();
  if (err) return nullptr;
  auto [next, next_err] = reader.Next();
  if (ends_stream != (next == nullptr)) return nullptr;
  if (!ends_stream) {
    if (next_err) return nullptr;
    auto [more, end] = reader.Next();
    if (more || end != ErrEOF()) return nullptr;
  } else if (next_err != ErrEOF()) {
    return nullptr;
  }
  return doc;
}

// Whether a tree read back holds what the tree written holds: the same
// kinds, texts, anchors and children (tags where the written tree has one).
bool SameContent(const Node& written, const Node& read) {
  std::vector<std::pair<const Node*, const Node*>> work = {{&written, &read}};
  while (!work.empty()) {
    auto [a, b] = work.back();
    work.pop_back();
    if (a->kind() != b->kind() || a->value() != b->value() ||
        a->content().size() != b->content().size()) {
      return false;
    }
    if (a->has_extras() && a->kind() != kAliasNode &&
        a->anchor() != b->anchor()) {
      return false;
    }
    if (!a->tag().empty() && a->kind() != kAliasNode &&
        a->kind() != kDocumentNode && !SameTag(a->tag(), b->tag())) {
      return false;
    }
    for (size_t i = 0; i < a->content().size(); ++i) {
      const Node* x = a->content()[i].get();
      const Node* y = b->content()[i].get();
      if (!x || !y) return x == y;
      work.emplace_back(x, y);
    }
  }
  return true;
}

// One or two rounds settle nearly every document; a comment of many
// paragraphs (empty lines between) may move one paragraph a round. A
// document still changing after them is written with its comments in its
// foot, so a hostile one costs at most this many times its writing.
constexpr int kSettleRounds = 8;

// Settling reads a document back and writes it again: for a large one
// (a whole resource list in one document, say) that would multiply the
// cost of writing it, so only documents up to this size are settled. A
// comment line the emitter did not write is kept at any size, unless the
// text went out while it was written (HandOnWhileWriting).
constexpr size_t kSettleLimit = size_t{1} << 20;

}  // namespace

namespace emitter_internal {

void CheckQuickJudgmentsForTesting(bool on) {
  check_quick_judgments = on;
  quick_judgments = {};
}

QuickJudgments QuickJudgmentsForTesting() { return quick_judgments; }

}  // namespace emitter_internal

struct Writer::Impl final : emitter_internal::GrowthHook {
  Impl(std::string* out, WriterOptions options)
      : out(out),
        emitter(out, emitter_internal::EmitterOptions{options.indent,
                                                      options.width}) {}

  // Where in *out a position of the stream is.
  size_t Index(size_t position) const {
    return position - (emitter.End() - out->size());
  }

  // A document past the settle limit is never written again once a caller
  // takes text while writing: what the emitter calls final is handed on,
  // and with it the documents before. Below the limit the document may
  // still be read back, and the one before it be settled again by the
  // stream's end, should this one fail: only whole batches of finished
  // documents go, after Write.
  void Grown() override {
    const size_t written = emitter.End() - document_start;
    if (written > kSettleLimit) {
      last.reset();
      last_start = 0;
      Drop(Index(emitter.FinalEnd()));
      emitter.CallWhenGrown(this, out->size() + hand_on_size);
      return;
    }
    emitter.CallWhenGrown(
        this, out->size() + std::min(hand_on_size, kSettleLimit + 1 - written));
  }

  void PauseHandingOn() { emitter.CallWhenGrown(nullptr, std::string::npos); }
  void ResumeHandingOn() {
    if (hand_on) emitter.CallWhenGrown(this, out->size() + hand_on_size);
  }

  void Drop(size_t size) {
    if (size == 0) return;
    if (hand_on) hand_on(std::string_view(*out).substr(0, size));
    taken += size;
    emitter.ForgetFront(size);
    if (last) {
      last->before.ForgetFront(*out, size);
      last->mark -= size;
      last->end -= size;
    }
    out->erase(0, size);
  }

  // Whether the comment lines of the document written from before cost out
  // of proportion in indentation, now or on the way.
  bool CommentsOutOfProportion(const Checkpoint& before) const {
    return emitter.CommentIndentOutOfProportion() ||
           emitter.comment_lines_moved_left() !=
               before.comment_lines_moved_left();
  }

  // Reads back the document written from mark and writes what was read,
  // from the state the emitter had before it, until the text stays the same.
  // Values never change on the way, only where comments stand; a text that
  // does not read back with every comment line of the tree (comment_lines)
  // is not taken. At the stream's end (finish) the text is taken as closing
  // the stream leaves it. False when the text as first written does not
  // read back whole (it is left as it is).
  bool Settle(const Checkpoint& before, size_t mark, bool finish,
              const std::vector<std::string>& comment_lines,
              NodeRef read_already = nullptr, bool* converged = nullptr,
              const Node* content = nullptr) {
    if (converged) *converged = false;
    std::vector<std::string> sorted_lines = comment_lines;
    std::sort(sorted_lines.begin(), sorted_lines.end());
    std::string written = out->substr(mark);
    // The last text that read back whole, and the emitter after it.
    std::string good_text = written;
    Checkpoint good = emitter.Save();
    bool read_back = false;
    bool repaired = false;
    for (int round = 0;; ++round) {
      NodeRef doc =
          round == 0 && read_already
              ? std::move(read_already)
              : ReadBackOneDocument(written, finish, emitter.MarkerSetApart());
      if (!doc) break;
      // Nor is a text that reads back with other content than the first.
      if (content && round > 0 && !SameContent(*content, *doc)) break;
      std::vector<std::string> found = settle::CommentLines(*doc);
      if (found != sorted_lines) {
        // Comment lines that did not come back (none should) are kept as
        // the document's foot rather than lost; once.
        if (repaired) break;
        std::string missing = settle::MissingLines(comment_lines, found);
        if (missing.empty()) break;
        repaired = true;
        std::string_view foot = doc->foot_comment();
        doc->set_foot_comment(
            foot.empty() ? missing : std::string(foot) + "\n\n" + missing);
      } else {
        read_back = true;
      }
      if (round > 0 && read_back) {
        good_text = written;
        good = emitter.Save();
      }
      if (round == kSettleRounds) break;
      emitter.Restore(before);
      out->resize(mark);
      TreeEvents events(*doc);
      if (emitter.EmitDocument(&events)) break;
      if (finish) emitter.FinishStream();
      if (out->compare(mark, std::string::npos, written) == 0) {
        if (converged) *converged = true;
        return true;
      }
      written = out->substr(mark);
    }
    // Back to the last text that read back whole, or to the first one.
    out->resize(mark);
    out->append(good_text);
    emitter.Restore(good);
    return read_back;
  }

  // Where comments stand can change how the text reads: should the
  // document not read back, or not with the content it was written from,
  // it is written again with all its comment lines as its foot, where they
  // cannot get in the way.
  // Returns the document read back when it is kept as written.
  NodeRef KeepContent(const Node& node, const Checkpoint& before, size_t mark,
                      const std::vector<std::string>& lines) {
    std::string written = out->substr(mark);
    NodeRef doc = ReadBackOneDocument(written, /*ends_stream=*/false,
                                      emitter.MarkerSetApart());
    const Node* read = doc.get();
    if (doc && node.kind() != kDocumentNode) {
      read = doc->content().size() == 1 ? doc->content()[0].get() : nullptr;
    }
    if (read && SameContent(node, *read)) return doc;
    Gather(node, before, mark, lines);
    return nullptr;
  }

  // Writes the document from mark again with all its comment lines as its
  // foot (left as it was should that fail).
  void Gather(const Node& node, const Checkpoint& before, size_t mark,
              const std::vector<std::string>& lines) {
    std::string written = out->substr(mark);
    std::string all;
    for (const std::string& line : lines) {
      if (!all.empty()) all += '\n';
      all += line;
    }
    const Checkpoint after = emitter.Save();
    emitter.Restore(before);
    out->resize(mark);
    TreeEvents events(node);
    events.GatherCommentsAtTheEnd(std::move(all));
    if (emitter.EmitDocument(&events)) {
      out->resize(mark);
      out->append(written);
      emitter.Restore(after);
    }
  }

  // The last document, when it was settled: the stream's end may still
  // move its last comments.
  struct Unsettled {
    Checkpoint before;
    size_t mark;
    size_t end;
    std::string first_text;  // as first written, before settling
    std::vector<std::string> comment_lines;
    NodeRef content;  // its first text read back, when that was checked
  };
  std::optional<Unsettled> last;

  // The walk's stack, kept from one document to the next.
  std::vector<WalkFrame> walk;
  std::string* out;
  emitter_internal::Emitter emitter;
  // Where the last document written starts in *out: the bytes before stay
  // as they are. After Close, all of *out is final.
  size_t last_start = 0;
  bool closed = false;
  // Where the document being written starts, in the stream, and how much
  // has been taken off *out since.
  size_t document_start = 0;
  size_t taken = 0;
  // Takes the text while it is written (HandOnWhileWriting).
  std::function<void(std::string_view)> hand_on;
  size_t hand_on_size = 0;
  // A document that failed past the settle limit, its text so far kept:
  // the stream ends with it.
  Error cut;
};

Writer::Writer(std::string* out, WriterOptions options)
    : impl_(std::make_unique<Impl>(out, options)) {}

Writer::~Writer() = default;

Error Writer::Write(const Node& node) {
  if (impl_->cut) return impl_->cut;
  // A document node with other than one root fails in the emitter; errors
  // of the tree anywhere in the document come first.
  if (node.kind() == kDocumentNode && node.content().size() != 1) {
    if (Error err = CheckTree(node)) return err;
  }
  TreeEvents events(node, &impl_->walk);
  const Checkpoint before = impl_->emitter.Save();
  impl_->document_start = impl_->emitter.End();
  const size_t start_index = impl_->out->size();
  impl_->taken = 0;
  Error err = impl_->emitter.EmitDocument(&events);
  // (Counted from *out: a failed document sets the emitter back to before
  // it, and what had been taken with it.)
  const size_t size = impl_->out->size() + impl_->taken - start_index;
  // Past the limit, text taken while writing is gone: the writer neither
  // reads such a document back nor drops it.
  const bool handed_on = impl_->hand_on && size > kSettleLimit;
  // A document is written whole or not at all.
  if (err) {
    if (handed_on) {
      impl_->cut = err;
      impl_->last.reset();
      impl_->last_start = 0;
    } else {
      impl_->out->resize(impl_->Index(impl_->document_start));
    }
    return err;
  }
  // (Nothing of it has been taken unless it is past the limit.)
  const size_t mark = handed_on ? 0 : impl_->Index(impl_->document_start);
  // Where a comment would move on a second write, it is moved now; so is
  // one that the emitter did not write at all.
  const bool all_written =
      impl_->emitter.comment_lines_written() - before.comment_lines_written() ==
      events.comment_lines();
  impl_->last.reset();
  impl_->last_start = mark;
  const bool small = size <= kSettleLimit;
  if ((events.unusual_comments(before.first_document()) && small) ||
      (!all_written && !handed_on)) {
    // Writing again must find the whole text in place.
    impl_->PauseHandingOn();
    std::vector<std::string> lines = settle::CommentLinesInOrder(node);
    NodeRef read = impl_->KeepContent(node, before, mark, lines);
    std::string first_text = impl_->out->substr(mark);
    bool converged = false;
    NodeRef content = read;  // read back with the content written
    impl_->Settle(before, mark, /*finish=*/false, lines, std::move(read),
                  &converged, content.get());
    // Comments that keep moving round after round go to the foot.
    if (!converged) impl_->Gather(node, before, mark, lines);
    impl_->ResumeHandingOn();
    impl_->last = Impl::Unsettled{before,
                                  mark,
                                  impl_->out->size(),
                                  std::move(first_text),
                                  std::move(lines),
                                  std::move(content)};
  }
  // A deep node's comment lines each cost its depth, which the text read
  // paid once at most: past an allowance (as settling may also move lines
  // there), the document is written with its comments in its foot, where
  // they cost nothing. So is one whose lines the emitter moved to column 0
  // on the way, as that cost was out of proportion then; a document handed
  // on keeps them there.
  if (!handed_on && impl_->CommentsOutOfProportion(before)) {
    impl_->last.reset();
    impl_->Gather(node, before, mark, settle::CommentLinesInOrder(node));
  }
  return {};
}

Error Writer::Close() {
  const std::string* out = impl_->out;
  const size_t size = out->size();
  impl_->closed = true;
  // (After a cut, the emitter's state is that from before the failed
  // document, which is no longer all in *out.)
  if (impl_->cut) return impl_->cut;
  impl_->emitter.FinishStream();
  // The last document ends the stream, which may place its last comments
  // otherwise: it is settled again from its first text, if its text is
  // still all here.
  if (impl_->last && impl_->last->end == size) {
    Impl::Unsettled& last = *impl_->last;
    std::string settled = out->substr(last.mark);
    impl_->out->resize(last.mark);
    impl_->out->append(last.first_text);
    bool converged = false;
    impl_->PauseHandingOn();
    if (!impl_->Settle(last.before, last.mark, /*finish=*/true,
                       last.comment_lines, nullptr, &converged,
                       last.content.get()) ||
        !converged || impl_->CommentsOutOfProportion(last.before)) {
      // As written (gathered, if it did not settle then either).
      impl_->out->resize(last.mark);
      impl_->out->append(settled);
    }
  }
  impl_->last.reset();
  return {};
}

std::string_view Writer::Finished() const {
  const std::string& out = *impl_->out;
  return std::string_view(out).substr(
      0, impl_->closed ? out.size() : impl_->last_start);
}

void Writer::DropFinished() {
  const size_t size = Finished().size();
  if (size == 0) return;
  // Dropping is all this does: what is taken here is not handed on.
  auto hand_on = std::exchange(impl_->hand_on, nullptr);
  impl_->Drop(size);
  impl_->hand_on = std::move(hand_on);
  impl_->last_start = impl_->closed ? 0 : impl_->last_start - size;
}

void Writer::HandOnWhileWriting(size_t size,
                                std::function<void(std::string_view)> hand_on) {
  impl_->hand_on = std::move(hand_on);
  impl_->hand_on_size = std::max<size_t>(size, 1);
  impl_->PauseHandingOn();
  impl_->ResumeHandingOn();
}

}  // namespace appfn::yamlengine

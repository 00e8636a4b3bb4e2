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
#include "appfn/yamlengine/comment_classes.h"
#include "appfn/yamlengine/comment_slots.h"
#include "appfn/yamlengine/emitter.h"
#include "appfn/yamlengine/resolve.h"
#include "appfn/yamlengine/same_tag.h"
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
using internal::SameTag;

// Any tree the reader gives is written, however deep. Only a node that
// contains itself is refused (its text would have no end): looked for
// below this depth, where a walk that keeps descending notes the
// collections it is inside. Shallower trees pay nothing for it.
constexpr size_t kCycleCheckDepth = 512;
// The room a document's text will need is not estimated below this depth,
// where a node that contains itself would keep the estimate going.
constexpr size_t kEstimateDepth = size_t{1} << 16;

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

// Hands out the events of one document while walking its tree. The walk
// keeps an explicit stack, so that depth costs no native stack, and nothing
// per event beyond the emitter's window.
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

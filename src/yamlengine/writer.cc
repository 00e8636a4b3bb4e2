// Writer: walks node trees and hands their events to the emitter.
//
// Here the tree's intent is translated into presentation: which tags are
// implied and can be left out, which strings must be quoted so that they
// read back as strings, and where comments of keys travel so that a key's
// foot comment comes after the key's whole value.
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "yamlengine/emitter.h"
#include "yamlengine/yamlengine.h"

namespace appfn::yamlengine {
namespace {

using emitter_internal::ClassifySimpleText;
using emitter_internal::Event;
using emitter_internal::EventType;
using emitter_internal::ScalarStyle;
using emitter_internal::TextClass;
using errors::Error;

// Deeper trees are refused: they are almost certainly a node that contains
// itself, which would otherwise never finish.
constexpr size_t kMaxDepth = 10000;

constexpr std::string_view kCoreTagPrefix = "tag:yaml.org,2002:";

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

bool ValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    // ASCII runs eight bytes at a time.
    while (i + 8 <= s.size()) {
      uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= s.size()) break;
    unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    int n = 0;
    uint32_t v = 0;
    if ((c & 0xE0) == 0xC0) {
      n = 1;
      v = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      v = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      v = c & 0x07;
    } else {
      return false;
    }
    if (i + n >= s.size()) return false;
    for (int k = 1; k <= n; ++k) {
      unsigned char cc = s[i + k];
      if ((cc & 0xC0) != 0x80) return false;
      v = (v << 6) | (cc & 0x3F);
    }
    if ((n == 1 && v < 0x80) || (n == 2 && v < 0x800) ||
        (n == 3 && (v < 0x10000 || v > 0x10FFFF)) ||
        (v >= 0xD800 && v <= 0xDFFF)) {
      return false;
    }
    i += n + 1;
  }
  return true;
}

bool IsAnchorChar(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
         (c >= 'a' && c <= 'z') || c == '_' || c == '-';
}

Error CheckAnchor(std::string_view name, bool alias) {
  if (name.empty()) {
    return errors::New(alias ? "yaml: alias value must not be empty"
                             : "yaml: anchor value must not be empty");
  }
  for (unsigned char c : name) {
    if (!IsAnchorChar(c)) {
      return errors::New(
          alias ? "yaml: alias value must contain alphanumerical characters "
                  "only"
                : "yaml: anchor value must contain alphanumerical characters "
                  "only");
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
class TreeEvents : public emitter_internal::EventSource {
 public:
  explicit TreeEvents(const Node& document)
      : document_(document), document_node_(document.kind() == kDocumentNode) {}

  Error Next(Event* event) override {
    // The comments are left as they are: only a commented event reads them.
    event->style = ScalarStyle::kPlain;
    event->flow = false;
    event->commented = false;
    event->anchor = {};
    event->tag = {};
    event->value = {};
    switch (phase_) {
      case Phase::kStart:
        event->type = EventType::kDocumentStart;
        if (document_node_) {
          SetComments(event, document_.head_comment(), {}, {}, {});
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

  bool OnlyBareEndsRemain(bool document_end_comments_allowed) const override {
    if (phase_ == Phase::kEnded) return true;
    if (phase_ == Phase::kStart) return false;
    for (auto frame = stack_.rbegin(); frame != stack_.rend(); ++frame) {
      if (frame->next < frame->node->content().size()) return false;
      if (CloseCommented(*frame)) return false;
    }
    if (document_node_) {
      return roots_opened_ >= document_.content().size() &&
             (document_end_comments_allowed || !DocumentEndCommented());
    }
    return roots_opened_ > 0;
  }

  bool DocumentEndCommented() const override {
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
      if (!node->content().empty()) walk.push_back(Frame{node, 0, {}, false});
    };
    auto drain = [&](size_t base_depth) {
      while (!walk.empty()) {
        Frame& frame = walk.back();
        if (frame.next >= frame.node->content().size()) {
          walk.pop_back();
          continue;
        }
        // A tree this deep fails to write anyway (or contains itself).
        if (base_depth + walk.size() >= kMaxDepth) return false;
        visit(frame.node->content()[frame.next++].get(),
              base_depth + walk.size());
      }
      return true;
    };
    for (size_t level = 0; level < stack_.size(); ++level) {
      const Frame& frame = stack_[level];
      const std::vector<NodeRef>& content = frame.node->content();
      for (size_t i = frame.next; i < content.size(); ++i) {
        visit(content[i].get(), level + 1);
        if (!drain(level + 1)) return 0;
      }
    }
    if (document_node_) {
      const std::vector<NodeRef>& roots = document_.content();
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

  struct Frame {
    const Node* node;
    size_t next = 0;
    std::string_view pending_foot;  // mappings: foot comment of the last key
    bool is_key = false;
  };

  // Between roots: the next root, or the document's end. A document node
  // may hold any number of roots; the emitter judges that.
  Error NextRoot(Event* event) {
    const Node* root = nullptr;
    if (document_node_) {
      const std::vector<NodeRef>& roots = document_.content();
      if (roots_opened_ < roots.size()) {
        root = roots[roots_opened_].get();
        if (!root) return errors::New("yaml: document holds a null node");
      }
    } else if (roots_opened_ == 0) {
      root = &document_;
    }
    if (root) {
      ++roots_opened_;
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
    const std::vector<NodeRef>& content = frame.node->content();
    if (frame.next >= content.size()) {
      Close(frame, event);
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
        __builtin_prefetch(ahead->content().data());
        __builtin_prefetch(ahead->value().data());
      }
    }
    if (!child) return errors::New("yaml: collection holds a null node");
    bool is_key = frame.node->kind() == kMappingNode && index % 2 == 0;
    std::string_view tail;
    if (is_key) {
      tail = frame.pending_foot;
      frame.pending_foot =
          child->has_extras() ? child->foot_comment() : std::string_view();
    }
    if (stack_.size() >= kMaxDepth) {
      return errors::New("yaml: node tree too deep to write");
    }
    return Open(*child, tail, is_key, event);
  }

  // The tag to write for a node, or empty when its kind or text implies it.
  // *force_quoting is set for a string whose plain text would read back as
  // another type.
  static std::string_view PresentedTag(const Node& node, bool* force_quoting) {
    std::string_view tag = node.tag();
    *force_quoting = false;
    if (tag.empty() || (node.style() & kTaggedStyle) != 0) return tag;
    switch (node.kind()) {
      case kScalarNode: {
        constexpr Style kQuotedOrBlock = kSingleQuotedStyle |
                                         kDoubleQuotedStyle | kLiteralStyle |
                                         kFoldedStyle;
        bool is_str = SameTag(tag, kStrTag);
        if (is_str && (node.style() & kQuotedOrBlock) != 0) return {};
        if (SameTag(ResolvePlainTag(node.value()), tag)) return {};
        if (is_str) {
          *force_quoting = true;
          return {};
        }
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

  static ScalarStyle ChooseStyle(const Node& node, std::string_view value,
                                 TextClass text_class, bool force_quoting) {
    Style style = node.style();
    if (style & kDoubleQuotedStyle) return ScalarStyle::kDouble;
    if (style & kSingleQuotedStyle) return ScalarStyle::kSingle;
    if (style & kLiteralStyle) return ScalarStyle::kLiteral;
    if (style & kFoldedStyle) return ScalarStyle::kFolded;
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
  Error Open(const Node& node, std::string_view tail, bool is_key,
             Event* event) {
    bool force_quoting = false;
    std::string_view tag = PresentedTag(node, &force_quoting);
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
        return OpenScalar(node, tag, anchor, force_quoting, tail, is_key,
                          event);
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
        stack_.push_back(Frame{&node, 0, {}, is_key});
        return {};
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
        stack_.push_back(Frame{&node, 0, {}, is_key});
        return {};
      case kDocumentNode:
        return errors::New(
            "yaml: expected SCALAR, SEQUENCE-START, MAPPING-START, or ALIAS, "
            "but got document start");
      default:
        return errors::New("yaml: cannot encode node with unknown kind " +
                           std::to_string(static_cast<uint32_t>(node.kind())));
    }
  }

  static bool CloseCommented(const Frame& frame) {
    const Node& node = *frame.node;
    if (!frame.pending_foot.empty()) return true;
    if (!node.has_extras()) return false;
    return !node.line_comment().empty() ||
           (!frame.is_key && !node.foot_comment().empty());
  }

  void Close(const Frame& frame, Event* event) {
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

  Error OpenScalar(const Node& node, std::string_view tag,
                   std::string_view anchor, bool force_quoting,
                   std::string_view tail, bool is_key, Event* event) {
    std::string_view value = node.value();
    TextClass text_class =
        value.empty() ? TextClass::kNotSimple : ClassifySimpleText(value);
    // Simple text is ASCII.
    if (text_class == TextClass::kNotSimple && !ValidUtf8(value)) {
      if (!node.tag().empty()) {
        return errors::New("yaml: cannot marshal invalid UTF-8 data as " +
                           std::string(node.tag()));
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
  // Texts made here (base64 of binary data), for the events in the window.
  static constexpr size_t kOwnedTexts = 4;
  std::string owned_[kOwnedTexts];
  size_t owned_next_ = 0;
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

}  // namespace

struct Writer::Impl {
  Impl(std::string* out, WriterOptions options)
      : out(out),
        emitter(out, emitter_internal::EmitterOptions{options.indent,
                                                      options.width}) {}
  std::string* out;
  emitter_internal::Emitter emitter;
};

Writer::Writer(std::string* out, WriterOptions options)
    : impl_(std::make_unique<Impl>(out, options)) {}

Writer::~Writer() = default;

Error Writer::Write(const Node& node) {
  // A document node with other than one root fails in the emitter; errors
  // of the tree anywhere in the document come first.
  if (node.kind() == kDocumentNode && node.content().size() != 1) {
    if (Error err = CheckTree(node)) return err;
  }
  TreeEvents events(node);
  size_t mark = impl_->out->size();
  Error err = impl_->emitter.EmitDocument(&events);
  // A document is written whole or not at all.
  if (err) impl_->out->resize(mark);
  return err;
}

Error Writer::Close() {
  impl_->emitter.FinishStream();
  return {};
}

}  // namespace appfn::yamlengine

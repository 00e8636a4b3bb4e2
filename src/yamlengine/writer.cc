// Writer: turns node trees into emitter events, one document at a time.
//
// Here the tree's intent is translated into presentation: which tags are
// implied and can be left out, which strings must be quoted so that they
// read back as strings, and where comments of keys travel so that a key's
// foot comment comes after the key's whole value.
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_set>
#include <vector>

#include "yamlengine/emitter.h"
#include "yamlengine/yamlengine.h"

namespace appfn::yamlengine {
namespace {

using emitter_internal::Event;
using emitter_internal::EventType;
using emitter_internal::ScalarStyle;
using errors::Error;

// Deeper trees are refused: they are almost certainly a node that contains
// itself, which would otherwise never finish.
constexpr size_t kMaxDepth = 10000;

constexpr std::string_view kCoreTagPrefix = "tag:yaml.org,2002:";

// Whether two tags name the same thing, one possibly in long form.
bool SameTag(std::string_view a, std::string_view b) {
  // Standard tags are usually the very same constant.
  if (a.data() == b.data() && a.size() == b.size()) return true;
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

// Builds the events of one document from a tree.
class EventBuilder {
 public:
  EventBuilder(std::vector<Event>* events,
               std::vector<emitter_internal::EventComments>* comments)
      : events_(events), comments_(comments) {}

  Error Document(const Node& node) {
    if (node.kind() == kDocumentNode) {
      SetComments(Push(EventType::kDocumentStart), node.head_comment(), {}, {},
                  {});
      for (const NodeRef& child : node.content()) {
        if (!child) return errors::New("yaml: document holds a null node");
        if (Error err = Add(*child)) return err;
      }
      SetComments(Push(EventType::kDocumentEnd), {}, {}, node.foot_comment(),
                  {});
      return {};
    }
    Push(EventType::kDocumentStart);
    if (Error err = Add(node)) return err;
    Push(EventType::kDocumentEnd);
    return {};
  }

  // Texts made here (base64 of binary data) live as long as the builder.
  std::deque<std::string> owned;

 private:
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
                                 bool force_quoting) {
    Style style = node.style();
    if (style & kDoubleQuotedStyle) return ScalarStyle::kDouble;
    if (style & kSingleQuotedStyle) return ScalarStyle::kSingle;
    if (style & kLiteralStyle) return ScalarStyle::kLiteral;
    if (style & kFoldedStyle) return ScalarStyle::kFolded;
    if (value.find('\n') != std::string_view::npos) {
      return ScalarStyle::kLiteral;
    }
    if (force_quoting) return ScalarStyle::kDouble;
    return ScalarStyle::kPlain;
  }

  // Walks the tree with an explicit stack, so that depth costs no native
  // stack.
  struct Frame {
    const Node* node;
    size_t next = 0;
    std::string_view pending_foot;  // mappings: foot comment of the last key
    bool is_key = false;
  };

  Error Add(const Node& root) {
    std::vector<Frame> stack;
    if (Error err = Open(root, {}, false, &stack)) return err;
    while (!stack.empty()) {
      Frame& frame = stack.back();
      const std::vector<NodeRef>& content = frame.node->content();
      if (frame.next >= content.size()) {
        Close(frame);
        stack.pop_back();
        continue;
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
      if (stack.size() >= kMaxDepth) {
        return errors::New("yaml: node tree too deep to write");
      }
      if (Error err = Open(*child, tail, is_key, &stack)) return err;
    }
    return {};
  }

  // Writes a leaf whole, or the start of a collection (pushing its frame).
  // A key's foot comment is held back until the key's value has been
  // written, and then goes out ahead of the next key (or at the end).
  Error Open(const Node& node, std::string_view tail, bool is_key,
             std::vector<Frame>* stack) {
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
        return AddScalar(node, tag, anchor, force_quoting, tail, is_key);
      case kAliasNode: {
        if (Error err = CheckAnchor(node.value(), true)) return err;
        // An alias ahead of its anchor (the anchored node was moved after
        // it or dropped) would not read back. An alias standing alone is
        // still written: its text names the node it stands for.
        if (!stack->empty() && !written_anchors_.contains(node.value())) {
          return errors::New("yaml: unknown anchor '" +
                             std::string(node.value()) + "' referenced");
        }
        Event& e = Push(EventType::kAlias);
        e.anchor = node.value();
        if (extras) {
          SetComments(e, node.head_comment(), node.line_comment(),
                      is_key ? std::string_view() : node.foot_comment(), {});
        }
        return {};
      }
      case kSequenceNode: {
        Event& e = Push(EventType::kSequenceStart);
        e.flow = (node.style() & kFlowStyle) != 0;
        e.anchor = anchor;
        e.tag = tag;
        if (extras) SetComments(e, node.head_comment(), {}, {}, {});
        stack->push_back(Frame{&node, 0, {}, is_key});
        return {};
      }
      case kMappingNode: {
        if (node.content().size() % 2 != 0) {
          return errors::New(
              "yaml: mapping node has an odd number of children");
        }
        Event& e = Push(EventType::kMappingStart);
        e.flow = (node.style() & kFlowStyle) != 0;
        e.anchor = anchor;
        e.tag = tag;
        SetComments(e, extras ? node.head_comment() : std::string_view(), {},
                    {}, tail);
        stack->push_back(Frame{&node, 0, {}, is_key});
        return {};
      }
      case kDocumentNode:
        return errors::New(
            "yaml: expected SCALAR, SEQUENCE-START, MAPPING-START, or ALIAS, "
            "but got document start");
      default:
        return errors::New("yaml: cannot encode node with unknown kind " +
                           std::to_string(static_cast<uint32_t>(node.kind())));
    }
  }

  void Close(const Frame& frame) {
    const Node& node = *frame.node;
    bool mapping = node.kind() == kMappingNode;
    Event& e = Push(mapping ? EventType::kMappingEnd : EventType::kSequenceEnd);
    if (node.has_extras()) {
      SetComments(e, {}, node.line_comment(),
                  frame.is_key ? std::string_view() : node.foot_comment(),
                  frame.pending_foot);
    } else {
      SetComments(e, {}, {}, {}, frame.pending_foot);
    }
  }

  Error AddScalar(const Node& node, std::string_view tag,
                  std::string_view anchor, bool force_quoting,
                  std::string_view tail, bool is_key) {
    std::string_view value = node.value();
    if (!ValidUtf8(value)) {
      if (!node.tag().empty()) {
        return errors::New("yaml: cannot marshal invalid UTF-8 data as " +
                           std::string(node.tag()));
      }
      owned.push_back(Base64(value));
      value = owned.back();
      tag = kBinaryTag;
    }
    Event& e = Push(EventType::kScalar);
    e.style = ChooseStyle(node, value, force_quoting);
    e.anchor = anchor;
    e.tag = tag;
    e.value = value;
    if (node.has_extras()) {
      SetComments(e, node.head_comment(), node.line_comment(),
                  is_key ? std::string_view() : node.foot_comment(), tail);
    } else {
      SetComments(e, {}, {}, {}, tail);
    }
    return {};
  }

  Event& Push(EventType type) {
    events_->emplace_back();
    events_->back().type = type;
    return events_->back();
  }

  void SetComments(Event& e, std::string_view head, std::string_view line,
                   std::string_view foot, std::string_view tail) {
    if (head.empty() && line.empty() && foot.empty() && tail.empty()) return;
    comments_->push_back({head, line, foot, tail});
    e.comments = static_cast<uint32_t>(comments_->size());
  }

  std::vector<Event>* events_;
  std::vector<emitter_internal::EventComments>* comments_;
  // Anchors met so far in the document, in writing order.
  std::unordered_set<std::string_view> written_anchors_;
};

}  // namespace

struct Writer::Impl {
  Impl(std::string* out, WriterOptions options)
      : out(out),
        emitter(out, emitter_internal::EmitterOptions{options.indent,
                                                      options.width}) {}
  std::string* out;
  emitter_internal::Emitter emitter;
  std::vector<Event> events;
  std::vector<emitter_internal::EventComments> comments;
};

Writer::Writer(std::string* out, WriterOptions options)
    : impl_(std::make_unique<Impl>(out, options)) {}

Writer::~Writer() = default;

Error Writer::Write(const Node& node) {
  impl_->events.clear();
  impl_->comments.clear();
  EventBuilder builder(&impl_->events, &impl_->comments);
  if (Error err = builder.Document(node)) return err;
  size_t mark = impl_->out->size();
  Error err = impl_->emitter.EmitDocument(impl_->events, impl_->comments);
  // A document is written whole or not at all.
  if (err) impl_->out->resize(mark);
  return err;
}

Error Writer::Close() {
  impl_->emitter.FinishStream();
  return {};
}

}  // namespace appfn::yamlengine

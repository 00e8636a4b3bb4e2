// Internal to the writer: the state and the text primitives the emitter's
// parts share.
#ifndef APPFN_YAMLENGINE_EMITTER_BASE_H_
#define APPFN_YAMLENGINE_EMITTER_BASE_H_

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "appfn/yamlengine/emitter_events.h"

namespace appfn::yamlengine::emitter_internal {

// Called between two events once the text has grown to a size the caller
// set (EmitterBase::CallWhenGrown), so that it may take finished text off
// the front while a document is still being written.
class GrowthHook {
 public:
  virtual void Grown() = 0;

 protected:
  ~GrowthHook() = default;
};

// What the emitter's parts share: the state of the stream and of the
// document being written, the window of events, indentation and the writing
// of text. The comment placer (comment_placer.h) and the layout
// (emitter.h) build on it; neither keeps state of its own.
class EmitterBase {
 protected:
  EmitterBase(std::string* out, EmitterOptions options);

  enum class State : uint8_t {
    kDocumentContent,
    kDocumentEnd,
    kFlowSequenceFirstItem,
    kFlowSequenceTrailItem,
    kFlowSequenceItem,
    kFlowMappingFirstKey,
    kFlowMappingTrailKey,
    kFlowMappingKey,
    kFlowMappingSimpleValue,
    kFlowMappingValue,
    kBlockSequenceFirstItem,
    kBlockSequenceItem,
    kBlockMappingFirstKey,
    kBlockMappingKey,
    kBlockMappingSimpleValue,
    kBlockMappingValue,
    kDone,
  };

  // What the analysis of a scalar's text allows.
  struct ScalarAnalysis {
    bool multiline = false;
    bool flow_plain_allowed = false;
    bool block_plain_allowed = false;
    bool single_quoted_allowed = false;
    bool block_allowed = false;
  };

  // Which entry of a flow collection comes: its first (the bracket opens),
  // one after an entry that wrote its comma already (to keep a comment
  // after it), or one whose comma is still to write.
  enum class FlowEntry : uint8_t { kFirst, kAfterComma, kNext };

  // Where the node being written stands. A simple key is a mapping key
  // written on its line before the ":"; kMapping is any other key or value.
  enum class NodeContext : uint8_t {
    kNone,
    kRoot,
    kSequence,
    kMapping,
    kSimpleKey,
  };

  // What lives for the whole stream: where the text written so far ends
  // and what it ends in, which the next document's first lines depend on.
  // Positions are counted from the stream's start (see End()). A document
  // that fails leaves it as it was before that document.
  struct StreamState {
    // How many bytes of the stream have been taken off *out_'s front.
    size_t base = 0;
    bool first_document = true;
    // Where the last block collection written ends.
    size_t block_end = std::string::npos;
    // Where the last "---" of a later document ends.
    size_t marker_end = std::string::npos;
    // Where the anchor or tag of the last block collection, or of a block
    // scalar written as nothing else, ends.
    size_t properties_end = std::string::npos;

    // Position and what was last written.
    int column = 0;
    int line_indent = 0;     // where the current line's text starts
    int64_t fold_bytes = 0;  // written to break long lines, in the stream
    // The indentation of the comment lines written, in the stream.
    int64_t comment_indent_bytes = 0;
    bool whitespace = true;
    bool indention = true;
    int foot_indent = -1;
    bool after_keep_block = false;  // the last thing written was a "+" block

    // The last scalar written would take a foot comment below it when read
    // (plain text, an alias, a block scalar; none with a line comment).
    bool last_token_takes_foot = false;
    // The last scalar was a block mapping value written as nothing.
    bool last_token_empty_value = false;
    // The last scalar was a block value or item written as nothing.
    bool last_token_bare_empty = false;
    int empty_value_indent = -1;  // the indentation of that value's block
    // The foot comment at the end of the last document written that the
    // end of the stream would make the document's, and where it stands.
    std::string stream_foot;
    size_t stream_foot_start = 0;
    size_t stream_foot_end = 0;
    // Where the first line break is, once one has been looked for
    // and found.
    size_t first_break = std::string::npos;
    size_t comment_lines_written = 0;
    // Comment lines written in column 0 rather than at their depth (see
    // WriteComment).
    size_t comment_lines_moved_left = 0;
    // Where the last foot comment written ends.
    size_t last_foot_end = std::string::npos;
    // Where the last foot comment of a node ends that a later document's
    // "---" right below would take from it (see WriteFootComment).
    size_t node_foot_end = std::string::npos;
    // Where the last line of content above the last foot comment starts.
    int indent_above_foot = 0;
  };

  // The state of the document being written, all of it set back by
  // Reset() when a document starts.
  struct DocumentFields {
    EventSource* source = nullptr;
    bool source_ended = false;  // the document's end is in the window
    bool reserved = false;      // the output was sized for this document
    Event window[2];
    unsigned window_front = 0;
    unsigned window_count = 0;
    State state = State::kDocumentContent;
    int indent = -1;
    int flow_level = 0;
    int flow_base_indent = 0;  // of the outermost flow collection
    NodeContext context = NodeContext::kNone;
    bool alias_key = false;  // the simple key being written is an alias

    // The current event, analysed.
    std::string_view anchor;
    bool anchor_is_alias = false;
    std::string_view tag_handle;
    std::string_view tag_suffix;
    std::string_view scalar_value;
    ScalarAnalysis scalar;
    bool scalar_simple = false;  // ASCII text with no special characters
    ScalarStyle scalar_style = ScalarStyle::kPlain;

    // Comments waiting for their place.
    std::string_view head_comment;
    std::string_view line_comment;
    std::string_view foot_comment;
    std::string_view tail_comment;
    std::string_view key_line_comment;
    // A block collection's anchor or tag stands alone on the line above it.
    bool properties_own_line = false;
    // The indentation of the last block item begun, when it is text with
    // no comments, else -1.
    int text_item_indent = -1;
    // A comment written where the document's foot goes: an empty
    // document's head, or the lines of a foot that would read back as the
    // document's.
    std::string_view document_head_as_foot;
    // Comment lines after an empty line below a flow collection's last
    // entry, written as the collection's foot.
    std::string_view held_for_close;
  };
  struct DocumentState : DocumentFields {
    // (The lists keep their room from one document to the next.)
    std::vector<State> states;
    std::vector<int> indents;
    // Comments joined here.
    std::deque<std::string> owned_comments;

    void Reset(EventSource* events) {
      static_cast<DocumentFields&>(*this) = DocumentFields{};
      source = events;
      states.clear();
      indents.clear();
      owned_comments.clear();
    }
  };

  // Where the text written so far ends, counted from the stream's start.
  // The positions the emitter keeps are counted the same way, so that they
  // stay true when the caller takes text off the front (ForgetFront).
  size_t End() const { return stream_.base + out_->size(); }
  // Where the text ends that nothing written later changes, nor the
  // stream's end: the layout looks back at the last byte, and the stream's
  // end may write the foot comment that it would move again, from the line
  // break before it.
  size_t FinalEnd() const;

  // Has hook->Grown() called between events once *out holds at least size
  // bytes; it sets the next size itself.
  void CallWhenGrown(GrowthHook* hook, size_t size) {
    growth_hook_ = hook;
    grown_size_ = size;
    watch_size_ = std::min(watch_size_, size);
  }

  // The window of events: the current one and the one after it.
  const Event& Current() const { return doc_.window[doc_.window_front]; }
  // The event after the current one, or null at the document's end.
  const Event* Following() const {
    return doc_.window_count > 1 ? &doc_.window[doc_.window_front ^ 1]
                                 : nullptr;
  }
  void DropCurrent() {
    doc_.window_front ^= 1;
    --doc_.window_count;
  }

  bool InRoot() const { return doc_.context == NodeContext::kRoot; }
  bool InSequence() const { return doc_.context == NodeContext::kSequence; }
  bool InMapping() const {
    return doc_.context == NodeContext::kMapping ||
           doc_.context == NodeContext::kSimpleKey;
  }
  bool InSimpleKey() const { return doc_.context == NodeContext::kSimpleKey; }

  static bool IsSimplePlainScalar(const Event& event) {
    return event.type == EventType::kScalar &&
           event.style == ScalarStyle::kPlain && event.tag.empty() &&
           event.anchor.empty() && !event.commented;
  }
  // Whether a block mapping key is written as "? " and a block collection.
  static bool IsBlockCollectionStart(const Event& event) {
    return !event.flow && (event.type == EventType::kMappingStart ||
                           event.type == EventType::kSequenceStart);
  }
  // Two comments as the reader joins those of consecutive lines, kept
  // until the document ends.
  std::string_view JoinComments(std::string_view first, std::string_view second,
                                std::string_view separator = "\n");

  // What the next level holds: block content, a block sequence that stands
  // in its key's column, or flow content (and a scalar's continuation
  // lines), which the top level indents too.
  enum class Nesting : uint8_t { kBlock, kIndentless, kFlow };
  void IncreaseIndent(Nesting nesting);
  // Past this column a space (or the gap before a flow entry) may become a
  // line break: the width. Lines indented deeper than half of it carry less
  // text than indentation, which deep nesting could repeat without end:
  // once folding has cost more than all the other text written, plus an
  // allowance, a line breaks only past twice its indentation. Comment
  // lines written deep draw on the same allowance (see
  // CommentIndentOutOfProportion): counted as other text here, they would
  // let the two costs add up.
  int BreakColumn() const {
    const int64_t layout = stream_.fold_bytes + stream_.comment_indent_bytes;
    const int64_t rest = static_cast<int64_t>(End()) - layout;
    // Counting the fold about to be made, whose indentation may be long.
    const int64_t next_fold = layout + doc_.indent + 1;
    if (next_fold <= rest + kFoldAllowance) return options_.width;
    return std::max(options_.width, 2 * stream_.line_indent);
  }
  // Breaks a line that is too long, counting what that costs.
  void FoldLine();
  // A comment line costs its indentation, which a deep node's comments
  // repeat on every line of them while the text read paid it once: whether
  // those written so far, with the folds, cost more than all the other text,
  // plus the folds' allowance (and more than a little).
  bool CommentIndentOutOfProportion() const {
    const int64_t comments = stream_.comment_indent_bytes;
    const int64_t layout = comments + stream_.fold_bytes;
    return comments > kCommentIndentAllowance &&
           layout > static_cast<int64_t>(End()) - layout + kFoldAllowance;
  }
  int IncreasedIndent(Nesting nesting) const;
  void PopIndent();
  void IndentClosingBracket();
  void PopState();
  void PushState(State state) { doc_.states.push_back(state); }

  // The line breaks and indentation of folded lines may take up to this
  // much more than the rest of the text (see BreakColumn): half of the 64
  // KiB that the output may exceed four times the input by, so that the
  // text around deep folds has room too.
  static constexpr int64_t kFoldAllowance = int64_t{32} << 10;
  // What comment lines may cost in indentation before they are weighed
  // against the rest of the text (see CommentIndentOutOfProportion): where
  // folds have used up their allowance, a few comment lines still stand
  // where they are.
  static constexpr int64_t kCommentIndentAllowance = int64_t{8} << 10;

  // Low-level writing.
  void Put(char c) {
    out_->push_back(c);
    ++stream_.column;
  }
  void PutBreak();
  // Notes where the stream's first line ends, if within *out's first size
  // bytes.
  void NoteFirstBreak(size_t size);
  static void NoteFirstBreak(const std::string& out, size_t size,
                             StreamState* stream);
  // Copies the character at text[*i] and advances *i past it.
  void WriteChar(std::string_view text, size_t* i);
  void WriteBreak(std::string_view text, size_t* i);
  void WriteIndent();
  // How an indicator stands: joined to what is before it ("," ":"), set
  // apart by a space, a block indicator that may still count as the line's
  // indentation ("- " "? "), or an opening bracket that a space may follow.
  enum class Spacing : uint8_t {
    kJoined,
    kSpaced,
    kBlockIndicator,
    kOpensFlow
  };
  void WriteIndicator(std::string_view indicator, Spacing spacing);
  // Writes comment lines, each from where the line stands.
  void WriteComment(std::string_view comment);
  void WriteCommentIndent();

  std::string* out_;
  EmitterOptions options_;
  GrowthHook* growth_hook_ = nullptr;
  size_t grown_size_ = std::string::npos;
  // The size of *out at which the layout looks at its size again.
  size_t watch_size_ = std::string::npos;
  StreamState stream_;
  DocumentState doc_;
};

}  // namespace appfn::yamlengine::emitter_internal

#endif  // APPFN_YAMLENGINE_EMITTER_BASE_H_

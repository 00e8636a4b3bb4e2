// Internal to the writer: a YAML emitter driven by a stream of events.
//
// The writer walks a node tree and hands out its events one at a time; the
// emitter turns them into text. The emitter keeps only the current event
// and the one after it (is the next collection empty? is this key's value a
// short scalar?), so writing takes memory bounded by the tree's depth, not
// by the document's size. The few questions about events further ahead are
// answered by the event source from the tree.
#ifndef APPFN_YAMLENGINE_EMITTER_H_
#define APPFN_YAMLENGINE_EMITTER_H_

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "appfn/errors/errors.h"

namespace appfn::yamlengine::emitter_internal {

enum class EventType : uint8_t {
  kDocumentStart,
  kDocumentEnd,
  kAlias,
  kScalar,
  kSequenceStart,
  kSequenceEnd,
  kMappingStart,
  kMappingEnd,
};

enum class ScalarStyle : uint8_t {
  kPlain,
  kSingle,
  kDouble,
  kLiteral,
  kFolded
};

// Most scalars are ASCII words and sentences that may stand plain as they
// are (no line breaks, no characters outside printable ASCII, no
// indicators that would change their meaning). kSimpleBlockOnly: such text
// that holds a flow indicator (",?[]{}:"), so not plain inside flow
// collections.
enum class TextClass : uint8_t { kNotSimple, kSimple, kSimpleBlockOnly };

// Classifies non-empty text in one tight pass.
TextClass ClassifySimpleText(std::string_view value);

// Whether a block scalar of this text ends in a line of only spaces and
// tabs: the reader takes that line for an empty one, and a comment below it
// for one set apart.
bool EndsInBlankLine(std::string_view value);

// Comments of one event; most events have none.
struct EventComments {
  std::string_view head;
  std::string_view line;
  std::string_view foot;
  std::string_view tail;  // foot comment of the previous key
};

// One event. Texts are views into the nodes being written (or into the
// source); they must stay valid until the next-but-one event is asked for.
struct Event {
  EventType type = EventType::kScalar;
  ScalarStyle style = ScalarStyle::kPlain;
  bool flow = false;       // collections: flow style
  bool commented = false;  // whether comments holds anything
  TextClass text_class = TextClass::kNotSimple;  // scalars: of value
  std::string_view anchor;  // anchor name; for an alias, the name referred to
  std::string_view tag;     // empty when implied; otherwise as in the node
  // Scalars whose tag is left out because their plain text implies it: that
  // tag, which must be written after all when the text ends up quoted.
  std::string_view plain_implied_tag;
  std::string_view value;  // scalars
  EventComments comments;  // meaningful only when commented
};

// Hands out the events of one document in order: its start, its content,
// its end.
class EventSource {
 public:
  virtual ~EventSource() = default;
  // Overwrites *event with the next event. Not called again after the
  // document's end has been handed out. An error ends the document.
  virtual errors::Error Next(Event* event) = 0;
  // Whether every event not yet handed out ends a collection or the
  // document and carries no comments (the document's end may carry some
  // when document_end_comments_allowed, and then so may the top-level block
  // mapping's end: its last key's foot).
  virtual bool OnlyBareEndsRemain(bool document_end_comments_allowed) const = 0;
  // Whether the document's end event carries comments.
  virtual bool DocumentEndCommented() const = 0;
  // About how many bytes the events not yet handed out will take as text,
  // written with the given indentation; 0 when unknown.
  virtual size_t RemainingTextEstimate(int indent) const = 0;
};

struct EmitterOptions {
  int indent = 2;
  int width = 80;
};

// Writes documents given as events, appending text to *out.
class Emitter {
 public:
  Emitter(std::string* out, EmitterOptions options);

  // Emits the document whose events *source hands out. An error (of the
  // source or of the emitter) leaves partial output and the emitter as it
  // was before the document.
  errors::Error EmitDocument(EventSource* source);
  // Whether a later document's marker would be set apart by an empty line
  // (a node's foot comment ends the text so far).
  bool MarkerSetApart() const { return stream_.node_foot_end == End(); }
  // How many comment lines have been written, all documents together.
  size_t comment_lines_written() const { return stream_.comment_lines_written; }

  // Where the text written so far ends, counted from the stream's start.
  // The positions the emitter keeps are counted the same way, so that they
  // stay true when the caller takes text off the front (ForgetFront).
  size_t End() const { return stream_.base + out_->size(); }

  // Counts the first size bytes of *out as taken off its front: called
  // just before the caller erases them (on this emitter and on any copy
  // kept to write again from), so that the text written from then on is
  // the same as had they stayed. The bytes must be ones that no later
  // document looks at or changes: those before the last document written.
  void ForgetFront(size_t size);

  // Ends the stream: a comment that only the end of the stream makes the
  // last document's foot comment is moved to where that foot is written.
  void FinishStream();

 private:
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

  errors::Error EmitEvents();
  void ReserveForRemainder();
  // The window of events: the current one and the one after it.
  errors::Error FillWindow();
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

  errors::Error Dispatch(const Event& event);
  void Analyze(const Event& event);
  void AnalyzeScalar(std::string_view value, TextClass text_class);
  errors::Error AnalyzeTag(std::string_view tag);

  errors::Error DocumentStart(const Event& event);
  errors::Error DocumentContent(const Event& event);
  errors::Error DocumentEnd(const Event& event);
  errors::Error FlowSequenceItem(const Event& event, FlowEntry entry);
  errors::Error FlowMappingKey(const Event& event, FlowEntry entry);
  errors::Error FlowMappingValue(const Event& event, bool simple);
  errors::Error BlockSequenceItem(const Event& event, bool first);
  errors::Error BlockMappingKey(const Event& event, bool first);
  errors::Error BlockMappingValue(const Event& event, bool simple);
  errors::Error Node(const Event& event, NodeContext context);
  errors::Error Alias();
  errors::Error Scalar(const Event& event);
  void SequenceStart(const Event& event);
  void MappingStart(const Event& event);

  void HoldLineCommentOfKey();
  // True when the comment went below a bare item inside the document.
  bool ProcessCollectionLineComment();
  void ProcessCollectionLineCommentAtEnd();
  void WriteKeyLineComment(bool whole = true);
  void BreakAfterExplicitKey();
  bool BelowBareEmptyItem() const;
  bool NoPendingComments() const;
  bool FootReadsAsDocumentFoot() const;
  bool FootReadsAsStreamFoot() const;
  bool FootReadsAsNextHead();
  bool OnlyBareEndsFollow(bool document_foot_allowed) const;
  static bool IsSimplePlainScalar(const Event& event);
  bool WriteSimplePair(const Event& key);
  bool WriteSimpleItem(const Event& item);
  bool WriteSimpleKey(const Event& key);
  bool CheckEmptySequence() const;
  bool CheckEmptyMapping() const;
  bool CheckSimpleKey() const;
  void SelectScalarStyle(const Event& event);
  bool IsEmptyFlowValue(const Event& event) const;
  bool FlowItemFootNeedsOwnLine(const Event& event) const;
  void SetFlowHeadApart();
  void WriteItemFootAsNextHead();

  // What the next level holds: block content, a block sequence that stands
  // in its key's column, or flow content (and a scalar's continuation
  // lines), which the top level indents too.
  enum class Nesting : uint8_t { kBlock, kIndentless, kFlow };
  void IncreaseIndent(Nesting nesting);
  // Past this column a space (or the gap before a flow entry) may become a
  // line break: the width. Lines indented deeper than half of it carry less
  // text than indentation, which deep nesting could repeat without end:
  // once folding has cost more than all the other text written, plus an
  // allowance, a line breaks only past twice its indentation.
  int BreakColumn() const;
  // Breaks a line that is too long, counting what that costs.
  void FoldLine();
  int IncreasedIndent(Nesting nesting) const;
  void PopIndent();
  void IndentClosingBracket();
  void PopState();
  void PushState(State state) { doc_.states.push_back(state); }

  void ProcessAnchor();
  void ProcessTag();
  void ProcessScalar();
  void ProcessHeadComment();
  void ProcessLineComment(bool line_break = false, bool whole = false);
  void ProcessFootComment();
  void WriteFootComment(std::string_view comment);
  std::string_view HoldLinesAfterEmptyLine(std::string_view comment);
  bool LastTokenOnFirstLine() const;
  void HoldCommentsBeforeBrace();
  void JoinHeldLinesToFoot();
  bool JustBelowLaterMarker() const;
  bool EndsBareLine() const;
  void NoteBlockProperties(const Event& event);

  // Low-level writing.
  void Put(char c) {
    out_->push_back(c);
    ++stream_.column;
  }
  void PutBreak();
  // Notes where the stream's first line ends, if within *out's first size
  // bytes.
  void NoteFirstBreak(size_t size);
  // Copies the character at text[*i] and advances *i past it.
  void WriteChar(std::string_view text, size_t* i);
  bool BreaksAtSpace(std::string_view value, size_t i, bool allow_breaks,
                     bool spaces) const;
  size_t WriteVerbatimRun(std::string_view value, size_t i, bool allow_breaks,
                          bool* spaces);
  void WriteBreak(std::string_view text, size_t* i);
  // Copies the characters up to the next line break.
  void WriteRun(std::string_view text, size_t* i);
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
  void WriteTagContent(std::string_view value, bool shorthand);
  void WriteComment(std::string_view comment);
  void WritePlain(std::string_view value, bool allow_breaks);
  void WritePlainFolded(std::string_view value);
  bool WriteQuotedAsItIs(std::string_view value, std::string_view quote,
                         std::string_view escaped);
  void WriteSingleQuoted(std::string_view value, bool allow_breaks);
  void WriteDoubleQuoted(std::string_view value, bool allow_breaks);
  // Writes the indentation and chomping indicators; true for keep ("+").
  bool WriteBlockScalarHints(std::string_view value);
  void WriteLiteral(std::string_view value);
  void WriteFolded(std::string_view value);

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
    // Where the last foot comment written ends.
    size_t last_foot_end = std::string::npos;
    // Where the last foot comment of a node written in column 0 ends.
    size_t node_foot_end = std::string::npos;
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

  bool InRoot() const { return doc_.context == NodeContext::kRoot; }
  bool InSequence() const { return doc_.context == NodeContext::kSequence; }
  bool InMapping() const {
    return doc_.context == NodeContext::kMapping ||
           doc_.context == NodeContext::kSimpleKey;
  }
  bool InSimpleKey() const { return doc_.context == NodeContext::kSimpleKey; }

  std::string* out_;
  EmitterOptions options_;
  StreamState stream_;
  DocumentState doc_;
};

}  // namespace appfn::yamlengine::emitter_internal

#endif  // APPFN_YAMLENGINE_EMITTER_H_

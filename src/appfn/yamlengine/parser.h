// The YAML parser: turns the scanner's tokens into a stream of events
// (stream, document, collection starts and ends, scalars, aliases), each with
// the comments that belong to it.
//
// Internal to the YAML engine; the composer (reader.cc) builds node trees from
// the events and yamltool's `events` mode prints them. The parser keeps its
// own explicit state stack, so nesting depth costs no native stack.
#ifndef APPFN_YAMLENGINE_PARSER_H_
#define APPFN_YAMLENGINE_PARSER_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "appfn/yamlengine/scanner.h"

namespace appfn::yamlengine::internal {

enum class EventKind : uint8_t {
  kNone,
  kStreamStart,
  kStreamEnd,
  kDocumentStart,
  kDocumentEnd,
  kAlias,
  kScalar,
  kSequenceStart,
  kSequenceEnd,
  kMappingStart,
  kMappingEnd,
};

struct Event {
  EventKind kind = EventKind::kNone;
  Mark start;
  Mark end;
  std::string_view anchor;  // alias: the anchor it names
  std::string_view tag;     // the full tag ("tag:yaml.org,2002:str", "!x")
  std::string_view value;
  ScalarStyle style = ScalarStyle::kAny;
  bool flow = false;      // collections: written in flow style
  bool implicit = false;  // documents: no "---" (start) or "..." (end)
  std::string head_comment;
  std::string line_comment;
  std::string foot_comment;
};

class Parser {
 public:
  // text must stay alive while the parser is used; decoded texts and
  // expanded tags are kept in storage. Unless checked (see InputCheck), the
  // whole text is checked for bytes no YAML text may hold first.
  Parser(std::string_view text, Storage* storage, bool checked = false);
  // As a new parser of text would be, with the buffers it has grown kept
  // for the next text.
  void Restart(std::string_view text, Storage* storage, bool checked);

  // Produces the next event. False on a syntax error (see error()); after
  // the stream end event it keeps returning stream end.
  bool Next(Event& event);
  // Next, with the commonest events (the key or the value of a block
  // mapping entry that follows its indicator, the mapping's end) made
  // inline. Such an event that would carry no comment, tag or anchor is
  // not made at all: *bare is its token then (null otherwise) and the
  // event is left as it was. For a scalar or a block end the caller makes
  // the node or closes the mapping and calls SkipBare; a block collection
  // starting as the value (its start token, or the first '-' of a sequence
  // that stays at the key's indentation) stays queued for the collection
  // to take.
  bool NextInline(Event& event, const Token** bare) {
    *bare = nullptr;
    const bool first = state_ == State::kBlockMappingFirstKey;
    const bool key = first || state_ == State::kBlockMappingKey;
    if ((!key && state_ != State::kBlockMappingValue) || scanner_.error().set) {
      if ((state_ == State::kBlockSequenceEntry ||
           state_ == State::kIndentlessSequenceEntry ||
           state_ == State::kBlockSequenceFirstEntry) &&
          !scanner_.error().set) {
        return NextSequenceEntry(event, bare);
      }
      return Next(event);
    }
    Token* token = PeekToken();
    if (first) {
      // The mapping's start, as ParseBlockMappingKey takes it; what follows
      // it is any other key's.
      if (!token) return Next(event);
      marks_.push_back(token->start);
      SkipToken();
      state_ = State::kBlockMappingKey;
      token = PeekToken();
    }
    if (!token || token->kind != (key ? TokenKind::kKey : TokenKind::kValue)) {
      if (key && token && token->kind == TokenKind::kBlockEnd &&
          NoCommentWaits()) {
        // As ParseBlockMappingKey ends the mapping.
        PopState();
        marks_.pop_back();
        *bare = token;
        return true;
      }
      return Next(event);
    }
    Mark mark = token->end;
    SkipToken();
    token = PeekToken();
    if (token && token->kind == TokenKind::kScalar) {
      state_ = key ? State::kBlockMappingValue : State::kBlockMappingKey;
      if (NoCommentWaits()) {
        *bare = token;
        return true;
      }
      ResetEvent(event);
      return ParseScalar(event, *token);
    }
    if (!key && token && stem_comment_.empty()) {
      // As ParseNode starts a block collection with no properties: the
      // comments waiting stay for its first entry.
      State start = State::kEnd;
      if (token->kind == TokenKind::kBlockMappingStart) {
        start = State::kBlockMappingFirstKey;
      } else if (token->kind == TokenKind::kBlockSequenceStart) {
        start = State::kBlockSequenceFirstEntry;
      } else if (token->kind == TokenKind::kBlockEntry) {
        start = State::kIndentlessSequenceEntry;
      }
      if (start != State::kEnd) {
        states_.push_back(State::kBlockMappingKey);
        state_ = start;
        *bare = token;
        return true;
      }
    }
    ResetEvent(event);
    return ParseEntryContent(event, mark, token, key);
  }
  void SkipBare() { SkipToken(); }

  const SyntaxError& error() const { return scanner_.error(); }

 private:
  // NextInline for the next entry of a block sequence: a scalar or a block
  // mapping after its '-', and the end of a sequence that is not
  // indentless, as ParseBlockSequenceEntry and ParseIndentlessSequenceEntry
  // make them.
  bool NextSequenceEntry(Event& event, const Token** bare) {
    const bool indentless = state_ == State::kIndentlessSequenceEntry;
    Token* token = PeekToken();
    if (!token) return Next(event);
    if (state_ == State::kBlockSequenceFirstEntry) {
      // The sequence's start, as ParseBlockSequenceEntry takes it; what
      // follows it is any other entry's.
      marks_.push_back(token->start);
      SkipToken();
      state_ = State::kBlockSequenceEntry;
      token = PeekToken();
      if (!token) return Next(event);
    }
    if (!head_comment_.empty()) return Next(event);
    if (token->kind != TokenKind::kBlockEntry) {
      if (indentless || token->kind != TokenKind::kBlockEnd) {
        return Next(event);
      }
      PopState();
      marks_.pop_back();
      *bare = token;
      return true;
    }
    Mark mark = token->end;
    // No head comment waits, so none is split (see SplitStemComment).
    SkipToken();
    token = PeekToken();
    if (!token) return false;
    if (token->kind == TokenKind::kScalar) {
      if (NoCommentWaits()) {
        *bare = token;
        return true;
      }
      ResetEvent(event);
      return ParseScalar(event, *token);
    }
    ResetEvent(event);
    if (token->kind != TokenKind::kBlockEntry &&
        token->kind != TokenKind::kBlockEnd &&
        (!indentless || (token->kind != TokenKind::kKey &&
                         token->kind != TokenKind::kValue))) {
      states_.push_back(state_);
      if (token->kind == TokenKind::kBlockMappingStart &&
          stem_comment_.empty()) {
        // As ParseNode starts a block mapping with no properties.
        state_ = State::kBlockMappingFirstKey;
        *bare = token;
        return true;
      }
      return ParseNode(event, true, false);
    }
    return EmptyScalar(event, mark);
  }

 public:
 private:
  enum class State : uint8_t {
    kStreamStart,
    kImplicitDocumentStart,
    kDocumentStart,
    kDocumentContent,
    kDocumentEnd,
    kBlockNode,
    kBlockNodeOrIndentlessSequence,
    kFlowNode,
    kBlockSequenceFirstEntry,
    kBlockSequenceEntry,
    kIndentlessSequenceEntry,
    kBlockMappingFirstKey,
    kBlockMappingKey,
    kBlockMappingValue,
    kFlowSequenceFirstEntry,
    kFlowSequenceEntry,
    kFlowSequenceEntryMappingKey,
    kFlowSequenceEntryMappingValue,
    kFlowSequenceEntryMappingEnd,
    kFlowMappingFirstKey,
    kFlowMappingKey,
    kFlowMappingValue,
    kFlowMappingEmptyValue,
    kEnd,
  };

  static void ResetEvent(Event& event) {
    // In place: the comment texts keep their buffers.
    event.kind = EventKind::kNone;
    event.anchor = {};
    event.tag = {};
    event.value = {};
    event.style = ScalarStyle::kAny;
    event.flow = false;
    event.implicit = false;
    event.head_comment.clear();
    event.line_comment.clear();
    event.foot_comment.clear();
  }
  Token* PeekToken() {
    Token* token = scanner_.Peek();
    // The queue is emptied once every comment in it is taken, so a queue
    // that holds any holds some not yet taken.
    if (token && !scanner_.comments().empty()) {
      UnfoldComments(token);
    }
    return token;
  }
  void UnfoldComments(const Token* token);
  void SkipToken() { scanner_.Skip(); }
  bool NoCommentWaits() const {
    // One test for the four: most tokens find them all empty.
    return (head_comment_.size() | line_comment_.size() |
            foot_comment_.size() | stem_comment_.size()) == 0;
  }
  void TakeComments(Event& event) {
    // Most events come with no comment at all.
    if (NoCommentWaits()) return;
    MoveCommentsTo(event);
  }
  void MoveCommentsTo(Event& event);
  void TakeEndComments(Event& event);
  void TakeLineCommentOfProperties(Event& event, Mark properties_end);
  void SplitStemComment(size_t stem_length);
  bool Fail(std::string_view problem, Mark problem_mark);
  bool FailWithContext(std::string_view context, Mark context_mark,
                       std::string_view problem, Mark problem_mark);
  void PopState() {
    state_ = states_.back();
    states_.pop_back();
  }

  bool ParseStreamStart(Event& event);
  bool ParseDocumentStart(Event& event, bool implicit);
  bool ParseDocumentContent(Event& event);
  bool ParseDocumentEnd(Event& event);
  bool ParseNode(Event& event, bool block, bool indentless_sequence);
  bool ParseBlockSequenceEntry(Event& event, bool first);
  bool ParseIndentlessSequenceEntry(Event& event);
  bool ParseBlockMappingKey(Event& event, bool first);
  bool ParseBlockMappingValue(Event& event);
  bool ParseEntryContent(Event& event, Mark mark, Token* token, bool key);
  bool ParseFlowSequenceEntry(Event& event, bool first);
  bool ParseFlowSequenceEntryMappingKey(Event& event);
  bool ParseFlowSequenceEntryMappingValue(Event& event);
  bool ParseFlowSequenceEntryMappingEnd(Event& event);
  bool ParseFlowMappingKey(Event& event, bool first);
  bool ParseFlowMappingValue(Event& event, bool empty);
  // A block entry's scalar with no anchor or tag, the bulk of most
  // documents: what ParseNode makes of it, without the round trip through
  // the state stack.
  bool ParseScalar(Event& event, const Token& token) {
    event.kind = EventKind::kScalar;
    event.start = token.start;
    event.end = token.end;
    event.value = token.value;
    event.style = token.style;
    TakeComments(event);
    SkipToken();
    return true;
  }
  bool EmptyScalar(Event& event, Mark mark);
  bool ProcessDirectives(bool* found);
  bool ResolveTag(std::string_view handle, std::string_view suffix,
                  Mark context_mark, Mark tag_mark, std::string_view* tag);

  void CheckText(std::string_view text);

  // Restart sets every member below as it is first set here.
  Storage* storage_;
  Scanner scanner_;
  State state_ = State::kStreamStart;
  std::vector<State> states_;
  std::vector<Mark> marks_;
  std::vector<std::pair<std::string_view, std::string_view>> tag_directives_;
  bool last_document_implicit_end_ = false;
  bool in_document_ = false;

  std::string head_comment_;
  std::string line_comment_;
  std::string foot_comment_;
  std::string stem_comment_;
  // Where the pending head and foot comments start in the input, so that
  // the two can be joined in the order they were written.
  size_t head_comment_at_ = 0;
  size_t foot_comment_at_ = 0;
  // The line of the pending line comment's first '#'.
  int line_comment_line_ = -1;
};

// The event in the notation of the YAML test suite ("+MAP {}", "=VAL :a").
std::string FormatEvent(const Event& event);

// For tests that hold the two ways of composing against each other: the
// readers made on this thread from now on compose their trees from the
// parser's events alone, with no token taken straight to the tree.
void ComposeFromEventsOnly(bool on);

}  // namespace appfn::yamlengine::internal

#endif  // APPFN_YAMLENGINE_PARSER_H_

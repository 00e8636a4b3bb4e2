/*
 * Turns the tokens of a YAML scanner into a flat run of events, one for each successful call of
 * Next. state_ names the step that Next runs; a step that enters a nested node first pushes the
 * state to come back to on states_, and the node's last event pops it. marks_ keeps the start of
 * open collections so that an error can point back to where they began. Comments gather in pending
 * fields until an event claims them, which is why the order of peeking, skipping and taking
 * matters. The first error is kept in the scanner's error record and ends the run. FormatEvent
 * writes an event as one line of text for tests.
 */
#include "appfn/yamlengine/parser.h"

#include <string>

#include "appfn/yamlengine/input.h"

namespace appfn::yamlengine::internal {

namespace {

bool IsDirective(TokenKind kind) {
  return kind == TokenKind::kVersionDirective ||
         kind == TokenKind::kTagDirective ||
         kind == TokenKind::kReservedDirective;
}
}  // namespace

// With checked true the input check is skipped, so bad input is not reported before the first
// token. The check returns nothing: a problem it finds is stored as the error, and the first call
// of Next then fails.
Parser::Parser(std::string_view text, Storage* storage, bool checked)
    : storage_(storage), scanner_(text, storage) {
  // Room for 32 levels up front; deeper nesting just makes the vectors grow.
  states_.reserve(32);
  marks_.reserve(32);
  if (!checked) CheckText(text);
}

// Puts a used parser back to its first state for a new text. The vectors are cleared rather than
// replaced, so the room they have grown to is used again. Any field added to the class that
// carries over between events has to be reset here too, or it leaks from one text into the next.
void Parser::Restart(std::string_view text, Storage* storage, bool checked) {
  storage_ = storage;
  scanner_.Restart(text, storage);
  state_ = State::kStreamStart;
  states_.clear();
  marks_.clear();
  tag_directives_.clear();
  last_document_implicit_end_ = false;
  in_document_ = false;
  head_comment_.clear();
  line_comment_.clear();
  foot_comment_.clear();
  stem_comment_.clear();
  head_comment_at_ = 0;
  foot_comment_at_ = 0;
  line_comment_line_ = -1;
  // Has to come after the scanner's restart, because CheckText stores what it finds in the
  // scanner's error record.
  if (!checked) CheckText(text);
}

// The whole input is checked before anything is read from it.
void Parser::CheckText(std::string_view text) {
  size_t at = 0;
  std::string_view problem = CheckInput(text, &at);
  if (!problem.empty()) {
    SyntaxError& error = scanner_.mutable_error();
    error.set = true;
    error.problem = std::string(problem);
    error.problem_mark.index = at;
    error.problem_mark.line = CountLineBreaks(text.substr(0, at));
  }
}

// Keeps the first error and ignores later ones, so a failure that follows from another cannot hide
// its cause. The result is false in both cases, which lets a parse step end with "return
// Fail(...)".
bool Parser::Fail(std::string_view problem, Mark problem_mark) {
  SyntaxError& error = scanner_.mutable_error();
  if (error.set) return false;
  error.set = true;
  error.from_scanner = false;
  error.problem = std::string(problem);
  error.problem_mark = problem_mark;
  return false;
}

bool Parser::FailWithContext(std::string_view context, Mark context_mark,
                             std::string_view problem, Mark problem_mark) {
  SyntaxError& error = scanner_.mutable_error();
  // Tested here as well as in Fail, whose result is the same whether it stored the error or not.
  // Without this test the context of a later failure would be attached to an earlier error.
  if (error.set) return false;
  Fail(problem, problem_mark);
  error.has_context = !context.empty();
  error.context_mark = context_mark;
  return false;
}

// Hands the parser the comments that belong before the head token.
void Parser::UnfoldComments(const Token* token) {
  // Both are references into the scanner, so progress through the queue lasts between calls.
  // Comments whose token starts at or before this one are taken: with token marks at 0, 12 and 30
  // and a token at 12, the first two are taken and the third waits.
  std::vector<Comment>& comments = scanner_.comments();
  size_t& head = scanner_.comments_head();
  while (head < comments.size() &&
         token->start.index >= comments[head].token_mark.index) {
    Comment& comment = comments[head];
    if (!comment.head.empty()) {
      // Block ends take no head comment; it waits for the next token.
      if (token->kind == TokenKind::kBlockEnd) break;
      // Several comments for one place are joined with a newline, and the position kept is that of
      // the first. TakeEndComments and ParseDocumentEnd compare it with the foot's position to
      // restore the written order; SplitStemComment relies on the one-character separator.
      if (head_comment_.empty()) {
        head_comment_at_ = comment.start_mark.index;
      } else {
        head_comment_ += '\n';
      }
      head_comment_ += comment.head;
    }
    if (!comment.foot.empty()) {
      if (foot_comment_.empty()) {
        foot_comment_at_ = comment.start_mark.index;
      } else {
        foot_comment_ += '\n';
      }
      foot_comment_ += comment.foot;
    }
    if (!comment.line.empty()) {
      if (line_comment_.empty()) {
        // The line is kept so that TakeLineCommentOfProperties can tell whether the comment stands
        // beside an anchor or tag.
        line_comment_line_ = comment.start_mark.line;
      } else {
        line_comment_ += '\n';
      }
      line_comment_ += comment.line;
    }
    // Empties the slot but leaves it in the vector, as erasing from the front would shift the
    // rest. The vector is cleared once the last slot has been read, together with the index, so
    // the index cannot point past the end.
    comment = Comment{};
    ++head;
  }
  if (head == comments.size() && head > 0) {
    comments.clear();
    head = 0;
  }
}

// Moves the pending comments into the event by swapping, without copying text. A pending field
// that is empty leaves the event's own field as it was. The stem comment is dropped and not moved:
// it is meant for the start of a block collection, and ParseNode hands it over there.
void Parser::MoveCommentsTo(Event& event) {
  if (!head_comment_.empty()) event.head_comment.swap(head_comment_);
  if (!line_comment_.empty()) event.line_comment.swap(line_comment_);
  if (!foot_comment_.empty()) event.foot_comment.swap(foot_comment_);
  head_comment_.clear();
  line_comment_.clear();
  foot_comment_.clear();
  stem_comment_.clear();
}

// A head comment with no node left to stand above (below a last entry
// written as nothing, or before the "]" of a flow collection) would be lost
// on a collection's end: it joins the collection's foot, in the order the
// two were written.
void Parser::TakeEndComments(Event& event) {
  // If one of the two comments is empty, its position may be left from an earlier one. That does
  // no harm, since joining with an empty string gives the same text in either order.
  const bool head_first = head_comment_at_ < foot_comment_at_;
  TakeComments(event);
  if (event.head_comment.empty()) return;
  std::string& first = head_first ? event.head_comment : event.foot_comment;
  std::string& second = head_first ? event.foot_comment : event.head_comment;
  // With head "a" at index 40 and foot "b" at index 55, the foot becomes "a\nb"; with the
  // positions exchanged it becomes "b\na".
  if (!first.empty() && !second.empty()) first += '\n';
  // The sum is built as a separate string before it is assigned, so it does not matter that one of
  // its parts is foot_comment itself.
  event.foot_comment = first + second;
  event.head_comment.clear();
}

// A collection that starts right under a sequence entry takes the comments
// above the entry as its own head, not its first entry's.
void Parser::SplitStemComment(size_t stem_length) {
  // stem_length is the size of head_comment_ before the "-" was skipped. Whatever UnfoldComments
  // added after that belongs to the token behind the "-". Zero means that nothing stood above the
  // entry, so there is nothing to split off.
  if (stem_length == 0) return;
  Token* token = PeekToken();
  // A missing token is not reported here; the callers peek again themselves and return false. For
  // other kinds of token the comment stays whole, and goes to the item itself.
  if (!token || (token->kind != TokenKind::kBlockSequenceStart &&
                 token->kind != TokenKind::kBlockMappingStart)) {
    return;
  }
  stem_comment_ = head_comment_.substr(0, stem_length);
  if (head_comment_.size() == stem_length) {
    head_comment_.clear();
  } else {
    // The extra character is the newline that UnfoldComments put between the parts. With stem
    // length 1 and "a\nb" pending, "a" becomes the stem and "b" stays for the first entry of the
    // inner collection.
    head_comment_.erase(0, stem_length + 1);
  }
}

// Produces the next event and returns false once an error is set, on this call and on later ones.
// The event is reset first, so the parse steps fill in just the fields that differ from the
// defaults, and nothing from the previous event survives in it.
bool Parser::Next(Event& event) {
  ResetEvent(event);
  if (scanner_.error().set) return false;
  switch (state_) {
    case State::kStreamStart:
      return ParseStreamStart(event);
    case State::kImplicitDocumentStart:
      return ParseDocumentStart(event, true);
    case State::kDocumentStart:
      return ParseDocumentStart(event, false);
    case State::kDocumentContent:
      return ParseDocumentContent(event);
    case State::kDocumentEnd:
      return ParseDocumentEnd(event);
    case State::kBlockNode:
      return ParseNode(event, true, false);
    case State::kBlockNodeOrIndentlessSequence:
      return ParseNode(event, true, true);
    case State::kFlowNode:
      return ParseNode(event, false, false);
    case State::kBlockSequenceFirstEntry:
      return ParseBlockSequenceEntry(event, true);
    case State::kBlockSequenceEntry:
      return ParseBlockSequenceEntry(event, false);
    case State::kIndentlessSequenceEntry:
      return ParseIndentlessSequenceEntry(event);
    case State::kBlockMappingFirstKey:
      return ParseBlockMappingKey(event, true);
    case State::kBlockMappingKey:
      return ParseBlockMappingKey(event, false);
    case State::kBlockMappingValue:
      return ParseBlockMappingValue(event);
    case State::kFlowSequenceFirstEntry:
      return ParseFlowSequenceEntry(event, true);
    case State::kFlowSequenceEntry:
      return ParseFlowSequenceEntry(event, false);
    case State::kFlowSequenceEntryMappingKey:
      return ParseFlowSequenceEntryMappingKey(event);
    case State::kFlowSequenceEntryMappingValue:
      return ParseFlowSequenceEntryMappingValue(event);
    case State::kFlowSequenceEntryMappingEnd:
      return ParseFlowSequenceEntryMappingEnd(event);
    case State::kFlowMappingFirstKey:
      return ParseFlowMappingKey(event, true);
    case State::kFlowMappingKey:
      return ParseFlowMappingKey(event, false);
    case State::kFlowMappingValue:
      return ParseFlowMappingValue(event, false);
    case State::kFlowMappingEmptyValue:
      return ParseFlowMappingValue(event, true);
    // Once the stream has ended, further calls go on giving a stream end event, so reading too far
    // is not an error.
    case State::kEnd:
      event.kind = EventKind::kStreamEnd;
      return true;
  }
  return false;
}

bool Parser::ParseStreamStart(Event& event) {
  Token* token = PeekToken();
  if (!token) return false;
  if (token->kind != TokenKind::kStreamStart) {
    return Fail("did not find expected <stream-start>", token->start);
  }
  // The first document may start without "---", as may one that follows "...".
  state_ = State::kImplicitDocumentStart;
  event.kind = EventKind::kStreamStart;
  event.start = token->start;
  event.end = token->end;
  SkipToken();
  return true;
}

// Has three outcomes: a document that starts with its content, one that starts with "---" and
// perhaps directives before it, or the end of the stream. With implicit false, bare content is
// refused: it falls through to the second case, where the missing "---" is the error.
bool Parser::ParseDocumentStart(Event& event, bool implicit) {
  Token* token = PeekToken();
  if (!token) return false;
  {
    // Repeated "..." markers give no events of their own. Passing one counts as an explicit end,
    // so directives may follow it.
    while (token->kind == TokenKind::kDocumentEnd) {
      last_document_implicit_end_ = false;
      SkipToken();
      token = PeekToken();
      if (!token) return false;
    }
  }
  if (implicit && !IsDirective(token->kind) &&
      token->kind != TokenKind::kDocumentStart &&
      token->kind != TokenKind::kStreamEnd) {
    bool found = false;
    // No directive stands here, since the condition above excludes them. The call matters because
    // it clears the tag handles that the previous document declared.
    if (!ProcessDirectives(&found)) return false;
    // The state that the root node pops when it is complete.
    states_.push_back(State::kDocumentEnd);
    state_ = State::kBlockNode;
    // Comments above the first content, up to the last empty line, belong
    // to the document; the rest heads the content.
    std::string document_head;
    // Walks back from the last character and stops before index 0, so i - 1 is a valid index. A
    // newline at the very end means that an empty line follows the whole comment: "a\n" goes to
    // the document and leaves nothing. Otherwise two newlines in a row mark the split: "a\n\nb"
    // gives "a" to the document and leaves "b" for the content. "a\nb" has no empty line and stays
    // with the content.
    for (size_t i = head_comment_.size(); i-- > 1;) {
      if (head_comment_[i] != '\n') continue;
      if (i == head_comment_.size() - 1) {
        document_head = head_comment_.substr(0, i);
        head_comment_.erase(0, i + 1);
        break;
      }
      if (head_comment_[i - 1] == '\n') {
        document_head = head_comment_.substr(0, i - 1);
        head_comment_.erase(0, i + 1);
        break;
      }
    }
    event.kind = EventKind::kDocumentStart;
    // The event borrows the position of the first content token, which is not skipped: ParseNode
    // still has to read it.
    event.start = token->start;
    event.end = token->end;
    event.implicit = true;
    event.head_comment = std::move(document_head);
    in_document_ = true;
    return true;
  }
  if (token->kind != TokenKind::kStreamEnd) {
    if (IsDirective(token->kind) && last_document_implicit_end_) {
      // Directives need the previous document closed with "...".
      return Fail("did not find expected <document start>", token->start);
    }
    // Taken before the directives are read, so the event reaches from the first directive to the
    // end of "---".
    Mark start = token->start;
    bool found = false;
    if (!ProcessDirectives(&found)) return false;
    token = PeekToken();
    if (!token) return false;
    if (token->kind != TokenKind::kDocumentStart) {
      return Fail("did not find expected <document start>", token->start);
    }
    states_.push_back(State::kDocumentEnd);
    // A state of its own and not kBlockNode, because after "---" there may be no content at all,
    // which ParseNode would report as an error.
    state_ = State::kDocumentContent;
    event.kind = EventKind::kDocumentStart;
    event.start = start;
    event.end = token->end;
    event.implicit = false;
    in_document_ = true;
    SkipToken();
    return true;
  }
  state_ = State::kEnd;
  event.kind = EventKind::kStreamEnd;
  event.start = token->start;
  event.end = token->end;
  SkipToken();
  return true;
}

bool Parser::ProcessDirectives(bool* found) {
  // Handles hold for one document, so those of the one before are dropped even when this one
  // declares none.
  tag_directives_.clear();
  bool have_version = false;
  Token* token = PeekToken();
  if (!token) return false;
  while (IsDirective(token->kind)) {
    *found = true;
    if (token->kind == TokenKind::kReservedDirective) {
      // Reserved for later versions of the language: nothing to keep.
    } else if (token->kind == TokenKind::kVersionDirective) {
      if (have_version) {
        return Fail("found duplicate %YAML directive", token->start);
      }
      have_version = true;
      std::string_view version = token->value;
      // Compares the first two characters, so "1.1" and "1.2" pass and "2.0" is refused.
      if (version.substr(0, 2) != "1.") {
        return Fail("found incompatible YAML document", token->start);
      }
    } else {
      for (const auto& [handle, prefix] : tag_directives_) {
        if (handle == token->value) {
          return Fail("found duplicate %TAG directive", token->start);
        }
      }
      tag_directives_.emplace_back(token->value, token->suffix);
    }
    SkipToken();
    token = PeekToken();
    if (!token) return false;
  }
  return true;
}

// The root node after "---". If the next token already ends this document or begins another, the
// root is an empty scalar and the token is left for the steps that follow. Thus "---" twice in a
// row gives two documents with an empty scalar in each.
bool Parser::ParseDocumentContent(Event& event) {
  Token* token = PeekToken();
  if (!token) return false;
  switch (token->kind) {
    case TokenKind::kVersionDirective:
    case TokenKind::kTagDirective:
    case TokenKind::kReservedDirective:
    case TokenKind::kDocumentStart:
    case TokenKind::kDocumentEnd:
    case TokenKind::kStreamEnd:
      PopState();
      return EmptyScalar(event, token->start);
    default:
      return ParseNode(event, true, false);
  }
}

bool Parser::ParseDocumentEnd(Event& event) {
  Token* token = PeekToken();
  if (!token) return false;
  // Without "..." nothing is consumed, and the event has no width: it stands at the start of the
  // next token.
  Mark start = token->start;
  Mark end = token->start;
  bool implicit = true;
  if (token->kind == TokenKind::kDocumentEnd) {
    end = token->end;
    SkipToken();
    implicit = false;
  }
  // Read by ParseDocumentStart, which refuses directives after a document that was not closed with
  // "...".
  last_document_implicit_end_ = implicit;
  // After "..." a bare document may follow.
  state_ = implicit ? State::kDocumentStart : State::kImplicitDocumentStart;
  event.kind = EventKind::kDocumentEnd;
  event.start = start;
  event.end = end;
  event.implicit = implicit;
  const bool head_first = head_comment_at_ < foot_comment_at_;
  TakeComments(event);
  // A head comment with no node left to stand above ends the document: it
  // joins the document's foot, in the order the two were written.
  if (!event.head_comment.empty()) {
    if (event.foot_comment.empty()) {
      event.foot_comment = std::move(event.head_comment);
    } else {
      // References, so the order is chosen without copying. With a first part "a\n" and a second
      // part "b" the foot becomes "a\n\nb".
      std::string& first = head_first ? event.head_comment : event.foot_comment;
      std::string& second =
          head_first ? event.foot_comment : event.head_comment;
      // One empty line between the two, however many the first ends with.
      while (!first.empty() && first.back() == '\n') first.pop_back();
      event.foot_comment = first + "\n\n" + second;
    }
    // Needed after the move as well, since a string that was moved from may hold anything.
    event.head_comment.clear();
  }
  // So does a line comment that no node took (one after the tag of an
  // empty item, "- !t # c"): it stands above the comments still pending.
  if (!event.line_comment.empty()) {
    if (!event.foot_comment.empty()) event.line_comment += '\n';
    // Put in at the front, with a newline between if there is a foot already: line comment "c" and
    // foot "a" give "c\na".
    event.foot_comment.insert(0, event.line_comment);
    event.line_comment.clear();
  }
  in_document_ = false;
  return true;
}

// Joins a tag's handle and suffix into the full tag. An empty handle means that the suffix is
// already the whole tag. Otherwise the prefix comes from the document's directives: handle "!e!"
// declared as "tag:x:" with suffix "foo" gives "tag:x:foo". A handle that is neither declared nor
// one of the two defaults is an error.
bool Parser::ResolveTag(std::string_view handle, std::string_view suffix,
                        Mark context_mark, Mark tag_mark,
                        std::string_view* tag) {
  if (handle.empty()) {
    *tag = suffix;
    return true;
  }
  std::string_view prefix;
  bool found = false;
  // The directives are searched before the defaults, so a document may give "!" and "!!" a meaning
  // of its own.
  for (const auto& [h, p] : tag_directives_) {
    if (h == handle) {
      prefix = p;
      found = true;
      break;
    }
  }
  if (!found) {
    if (handle == "!") {
      prefix = "!";
      found = true;
    } else if (handle == "!!") {
      prefix = kCoreTagPrefix;
      found = true;
    }
  }
  if (!found) {
    return FailWithContext("while parsing a node", context_mark,
                           "found undefined tag handle", tag_mark);
  }
  if (prefix == "!" && handle == "!") {
    std::string full = "!";
    full += suffix;
    *tag = storage_->Keep(full);
    return true;
  }
  // A local string, while the caller gets a view; the text is therefore put in storage_ so that
  // the view outlives this call.
  std::string full(prefix);
  full += suffix;
  *tag = storage_->Keep(full);
  return true;
}

// A comment on the line of a node's anchor or tag ("key: !tag # c") is that
// node's line comment, not that of the token after it, which may stand lines
// further on or not come at all.
void Parser::TakeLineCommentOfProperties(Event& event, Mark properties_end) {
  // If the lines differ, the comment stays pending for a later event to take.
  if (line_comment_.empty() || line_comment_line_ != properties_end.line) {
    return;
  }
  event.line_comment.swap(line_comment_);
  line_comment_.clear();
}

// Reads one node, with its anchor and tag. The state to return to must already be on states_: a
// scalar, an alias or an empty node pops it here, while a collection leaves it for its end event
// to pop. block permits collections made by indentation, and indentless_sequence permits "-"
// entries that have no start token of their own.
bool Parser::ParseNode(Event& event, bool block, bool indentless_sequence) {
  Token* token = PeekToken();
  if (!token) return false;
  // An alias takes no anchor or tag of its own, so it is handled before the loop that reads them.
  // The name it refers to goes in event.anchor.
  if (token->kind == TokenKind::kAlias) {
    PopState();
    event.kind = EventKind::kAlias;
    event.start = token->start;
    event.end = token->end;
    event.anchor = token->value;
    TakeComments(event);
    SkipToken();
    return true;
  }
  Mark start = token->start;
  Mark end = token->start;
  Mark tag_mark;
  std::string_view anchor, tag_handle, tag_suffix;
  bool has_tag = false, has_anchor = false;
  // Two rounds allow one anchor and one tag in either order; a second one of the same kind ends
  // the loop. The has_ tests keep start at whichever came first, so for "&a !t x" it is the "&",
  // and end is the end of "!t".
  for (int i = 0; i < 2; ++i) {
    if (token->kind == TokenKind::kAnchor && !has_anchor) {
      if (!has_tag) start = token->start;
      has_anchor = true;
      anchor = token->value;
      end = token->end;
    } else if (token->kind == TokenKind::kTag && !has_tag) {
      if (!has_anchor) start = token->start;
      has_tag = true;
      tag_handle = token->value;
      tag_suffix = token->suffix;
      tag_mark = token->start;
      end = token->end;
    } else {
      break;
    }
    SkipToken();
    token = PeekToken();
    if (!token) return false;
  }
  // Resolved straight into the event (reset by Next): a local view copied
  // in afterwards is a wide load of two narrow stores, which stalls.
  if (has_tag &&
      !ResolveTag(tag_handle, tag_suffix, start, tag_mark, &event.tag)) {
    return false;
  }
  event.anchor = anchor;
  event.start = start;
  // The "-" is left for ParseIndentlessSequenceEntry to skip. Pending comments are left too, so
  // they go to what follows and not to the sequence.
  if (indentless_sequence && token->kind == TokenKind::kBlockEntry) {
    state_ = State::kIndentlessSequenceEntry;
    event.kind = EventKind::kSequenceStart;
    event.end = token->end;
    return true;
  }
  switch (token->kind) {
    case TokenKind::kScalar:
      PopState();
      event.kind = EventKind::kScalar;
      event.end = token->end;
      event.value = token->value;
      event.style = token->style;
      TakeComments(event);
      SkipToken();
      return true;
    case TokenKind::kFlowSequenceStart:
      // The opening bracket is not skipped here. The first entry step needs its position for
      // marks_ and skips it then; the same goes for the other collection starts below.
      state_ = State::kFlowSequenceFirstEntry;
      event.kind = EventKind::kSequenceStart;
      event.end = token->end;
      event.flow = true;
      TakeComments(event);
      return true;
    case TokenKind::kFlowMappingStart:
      state_ = State::kFlowMappingFirstKey;
      event.kind = EventKind::kMappingStart;
      event.end = token->end;
      event.flow = true;
      TakeComments(event);
      return true;
    case TokenKind::kBlockSequenceStart:
    case TokenKind::kBlockMappingStart:
      // Inside a flow collection a block collection is not a node. What was read so far then
      // counts as an empty node if it had an anchor or tag, and as an error if not.
      if (!block) break;
      state_ = token->kind == TokenKind::kBlockSequenceStart
                   ? State::kBlockSequenceFirstEntry
                   : State::kBlockMappingFirstKey;
      event.kind = token->kind == TokenKind::kBlockSequenceStart
                       ? EventKind::kSequenceStart
                       : EventKind::kMappingStart;
      event.end = token->end;
      // Just the stem is handed over. A head comment that is still pending is left for the first
      // entry, unlike in the flow cases above.
      if (!stem_comment_.empty()) {
        event.head_comment = std::move(stem_comment_);
        stem_comment_.clear();
      }
      return true;
    default:
      break;
  }
  // An anchor or tag with nothing behind it, as in "key: !t", is an empty scalar that carries
  // them. The token that showed there is no content is not consumed.
  if (has_anchor || has_tag) {
    PopState();
    event.kind = EventKind::kScalar;
    event.end = end;
    event.style = ScalarStyle::kPlain;
    // An empty key with properties ("&a : v") takes the comment above it,
    // as an empty key without them does; so does such an item in a flow
    // collection ("[&a]").
    const bool flow_end = token->kind == TokenKind::kFlowEntry ||
                          token->kind == TokenKind::kFlowSequenceEnd ||
                          token->kind == TokenKind::kFlowMappingEnd;
    if ((token->kind == TokenKind::kValue || flow_end) &&
        !head_comment_.empty()) {
      event.head_comment.swap(head_comment_);
      head_comment_.clear();
    }
    TakeLineCommentOfProperties(event, end);
    return true;
  }
  return FailWithContext(
      block ? "while parsing a block node" : "while parsing a flow node", start,
      "did not find expected node content", token->start);
}

// Makes a scalar of no width at mark, for a place where a node is allowed but not written. It
// consumes no token and leaves state_ and the pending comments alone, so callers set the next
// state and deal with comments themselves.
bool Parser::EmptyScalar(Event& event, Mark mark) {
  event.kind = EventKind::kScalar;
  event.start = mark;
  event.end = mark;
  event.style = ScalarStyle::kPlain;
  event.value = {};
  return true;
}

bool Parser::ParseBlockSequenceEntry(Event& event, bool first) {
  if (first) {
    Token* token = PeekToken();
    if (!token) return false;
    // Each path that ends the sequence, with an end event or with the error below, has to pop this
    // again, or later errors would name the wrong collection.
    marks_.push_back(token->start);
    SkipToken();
  }
  Token* token = PeekToken();
  if (!token) return false;
  if (token->kind == TokenKind::kBlockEntry) {
    Mark mark = token->end;
    // Measured before the "-" is skipped: at this point the pending head comment is what stood
    // above the entry, and SplitStemComment needs to know where that part ends.
    size_t prior_head = head_comment_.size();
    SkipToken();
    SplitStemComment(prior_head);
    token = PeekToken();
    if (!token) return false;
    // A bare scalar ends within this one event, so the next state is set directly and nothing is
    // pushed for ParseNode to pop.
    if (token->kind == TokenKind::kScalar) {
      state_ = State::kBlockSequenceEntry;
      return ParseScalar(event, *token);
    }
    if (token->kind != TokenKind::kBlockEntry &&
        token->kind != TokenKind::kBlockEnd) {
      states_.push_back(State::kBlockSequenceEntry);
      return ParseNode(event, true, false);
    }
    // Another "-" or the end of the block follows at once, so the item is empty and is placed just
    // behind its own "-".
    state_ = State::kBlockSequenceEntry;
    return EmptyScalar(event, mark);
  }
  if (token->kind == TokenKind::kBlockEnd) {
    PopState();
    marks_.pop_back();
    event.kind = EventKind::kSequenceEnd;
    event.start = token->start;
    event.end = token->end;
    SkipToken();
    return true;
  }
  Mark context = marks_.back();
  marks_.pop_back();
  return FailWithContext("while parsing a block collection", context,
                         "did not find expected '-' indicator", token->start);
}

// Reads the entries of a sequence written at the indentation of its parent key, such as "k:" with
// "- a" on the next line. No token opens or closes it, so nothing goes on marks_, and the first
// token that is not a "-" ends it.
bool Parser::ParseIndentlessSequenceEntry(Event& event) {
  Token* token = PeekToken();
  if (!token) return false;
  if (token->kind == TokenKind::kBlockEntry) {
    Mark mark = token->end;
    size_t prior_head = head_comment_.size();
    SkipToken();
    SplitStemComment(prior_head);
    token = PeekToken();
    if (!token) return false;
    if (token->kind == TokenKind::kScalar) {
      state_ = State::kIndentlessSequenceEntry;
      return ParseScalar(event, *token);
    }
    // A key or ":" also means an empty item here, because it belongs to the enclosing mapping: in
    // "a:", "-", "b: 1" on three lines the item ends where key b begins.
    if (token->kind != TokenKind::kBlockEntry &&
        token->kind != TokenKind::kKey && token->kind != TokenKind::kValue &&
        token->kind != TokenKind::kBlockEnd) {
      states_.push_back(State::kIndentlessSequenceEntry);
      return ParseNode(event, true, false);
    }
    state_ = State::kIndentlessSequenceEntry;
    return EmptyScalar(event, mark);
  }
  PopState();
  event.kind = EventKind::kSequenceEnd;
  // Start and end are the same, and the token is left in place, since the enclosing mapping has
  // yet to read it.
  event.start = token->start;
  event.end = token->start;
  return true;
}

bool Parser::ParseBlockMappingKey(Event& event, bool first) {
  if (first) {
    Token* token = PeekToken();
    if (!token) return false;
    marks_.push_back(token->start);
    SkipToken();
  }
  Token* token = PeekToken();
  if (!token) return false;
  if (token->kind == TokenKind::kKey) {
    Mark mark = token->end;
    SkipToken();
    return ParseEntryContent(event, mark, PeekToken(), true);
  }
  if (token->kind == TokenKind::kValue) {
    // The ":" is not skipped, as ParseBlockMappingValue looks for it to find the value.
    state_ = State::kBlockMappingValue;
    // A head comment above a ':' with no key belongs to the empty key.
    EmptyScalar(event, token->start);
    event.head_comment.swap(head_comment_);
    head_comment_.clear();
    return true;
  }
  if (token->kind == TokenKind::kBlockEnd) {
    PopState();
    marks_.pop_back();
    event.kind = EventKind::kMappingEnd;
    event.start = token->start;
    event.end = token->end;
    // A comment still pending at this point has no further entry to go to, so it ends up in the
    // mapping's foot.
    TakeEndComments(event);
    SkipToken();
    return true;
  }
  Mark context = marks_.back();
  marks_.pop_back();
  return FailWithContext("while parsing a block mapping", context,
                         "did not find expected key", token->start);
}

bool Parser::ParseBlockMappingValue(Event& event) {
  Token* token = PeekToken();
  if (!token) return false;
  if (token->kind == TokenKind::kValue) {
    Mark mark = token->end;
    SkipToken();
    return ParseEntryContent(event, mark, PeekToken(), false);
  }
  // A key without ":", as in "? a" alone, gets an empty value. The token is left for the key step,
  // which decides whether it starts another entry or ends the mapping.
  state_ = State::kBlockMappingKey;
  return EmptyScalar(event, token->start);
}

// The key (after "?" or before ":") or the value (after ":") of a block
// mapping entry, token the one after the indicator that ended at mark.
bool Parser::ParseEntryContent(Event& event, Mark mark, Token* token,
                               bool key) {
  // Both callers pass the result of PeekToken unchecked, so it is tested here for them.
  if (!token) return false;
  const State next = key ? State::kBlockMappingValue : State::kBlockMappingKey;
  if (token->kind == TokenKind::kScalar) {
    state_ = next;
    return ParseScalar(event, *token);
  }
  // These tokens belong to the mapping itself, so the content is empty: in "a:" followed by "b:
  // 1", the key token of b comes right after the ":" of a. Anything else is a node, which may be a
  // sequence without indentation.
  if (token->kind != TokenKind::kKey && token->kind != TokenKind::kValue &&
      token->kind != TokenKind::kBlockEnd) {
    states_.push_back(next);
    return ParseNode(event, true, true);
  }
  state_ = next;
  return EmptyScalar(event, mark);
}

bool Parser::ParseFlowSequenceEntry(Event& event, bool first) {
  if (first) {
    Token* token = PeekToken();
    if (!token) return false;
    marks_.push_back(token->start);
    SkipToken();
  }
  Token* token = PeekToken();
  if (!token) return false;
  // A "]" right after "[" skips all of this and closes an empty sequence.
  if (token->kind != TokenKind::kFlowSequenceEnd) {
    if (!first) {
      if (token->kind == TokenKind::kFlowEntry) {
        SkipToken();
        token = PeekToken();
        if (!token) return false;
      } else {
        Mark context = marks_.back();
        marks_.pop_back();
        return FailWithContext("while parsing a flow sequence", context,
                               "did not find expected ',' or ']'",
                               token->start);
      }
    }
    // A single pair inside brackets, as in "[a: b]", becomes a mapping of its own with one entry.
    // If the pair has no key, as in "[: b]", the ":" is left in place and the next step gives an
    // empty key for it.
    if (token->kind == TokenKind::kKey || token->kind == TokenKind::kValue) {
      state_ = State::kFlowSequenceEntryMappingKey;
      event.kind = EventKind::kMappingStart;
      event.start = token->start;
      event.end = token->end;
      event.flow = true;
      if (token->kind == TokenKind::kKey) SkipToken();
      return true;
    }
    // Tested again because a comma may just have been skipped: in "[a, ]" the "]" closes the
    // sequence and the comma adds no empty item.
    if (token->kind != TokenKind::kFlowSequenceEnd) {
      states_.push_back(State::kFlowSequenceEntry);
      return ParseNode(event, false, false);
    }
  }
  PopState();
  marks_.pop_back();
  event.kind = EventKind::kSequenceEnd;
  event.start = token->start;
  event.end = token->end;
  TakeEndComments(event);
  SkipToken();
  return true;
}

bool Parser::ParseFlowSequenceEntryMappingKey(Event& event) {
  Token* token = PeekToken();
  if (!token) return false;
  if (token->kind != TokenKind::kValue &&
      token->kind != TokenKind::kFlowEntry &&
      token->kind != TokenKind::kFlowSequenceEnd) {
    states_.push_back(State::kFlowSequenceEntryMappingValue);
    return ParseNode(event, false, false);
  }
  Mark mark = token->start;
  state_ = State::kFlowSequenceEntryMappingValue;
  return EmptyScalar(event, mark);
}

// Gives the value of a pair inside brackets. It is empty if there is no ":", as in "[? a, b]", or
// if a "," or "]" follows the ":". The pair's end is a step of its own, so it gets an event in
// both cases.
bool Parser::ParseFlowSequenceEntryMappingValue(Event& event) {
  Token* token = PeekToken();
  if (!token) return false;
  if (token->kind == TokenKind::kValue) {
    SkipToken();
    token = PeekToken();
    if (!token) return false;
    if (token->kind != TokenKind::kFlowEntry &&
        token->kind != TokenKind::kFlowSequenceEnd) {
      states_.push_back(State::kFlowSequenceEntryMappingEnd);
      return ParseNode(event, false, false);
    }
  }
  state_ = State::kFlowSequenceEntryMappingEnd;
  return EmptyScalar(event, token->start);
}

bool Parser::ParseFlowSequenceEntryMappingEnd(Event& event) {
  Token* token = PeekToken();
  if (!token) return false;
  // Set directly and not popped: a pair like this occurs just inside a flow sequence, whose own
  // return state is still on the stack. No token closes the pair, so the event has no width.
  state_ = State::kFlowSequenceEntry;
  event.kind = EventKind::kMappingEnd;
  event.start = token->start;
  event.end = token->start;
  return true;
}

bool Parser::ParseFlowMappingKey(Event& event, bool first) {
  if (first) {
    Token* token = PeekToken();
    if (!token) return false;
    marks_.push_back(token->start);
    SkipToken();
  }
  Token* token = PeekToken();
  if (!token) return false;
  if (token->kind != TokenKind::kFlowMappingEnd) {
    if (!first) {
      if (token->kind == TokenKind::kFlowEntry) {
        SkipToken();
        token = PeekToken();
        if (!token) return false;
      } else {
        Mark context = marks_.back();
        marks_.pop_back();
        return FailWithContext("while parsing a flow mapping", context,
                               "did not find expected ',' or '}'",
                               token->start);
      }
    }
    if (token->kind == TokenKind::kKey) {
      SkipToken();
      token = PeekToken();
      if (!token) return false;
      // A "?" with nothing behind it stands for an empty key. The token is left for
      // ParseFlowMappingValue.
      if (token->kind != TokenKind::kValue &&
          token->kind != TokenKind::kFlowEntry &&
          token->kind != TokenKind::kFlowMappingEnd) {
        states_.push_back(State::kFlowMappingValue);
        return ParseNode(event, false, false);
      }
      state_ = State::kFlowMappingValue;
      return EmptyScalar(event, token->start);
    }
    if (token->kind == TokenKind::kValue) {
      state_ = State::kFlowMappingValue;
      // As in a block mapping, a head comment above a ':' with no key
      // belongs to the empty key.
      EmptyScalar(event, token->start);
      event.head_comment.swap(head_comment_);
      head_comment_.clear();
      return true;
    }
    if (token->kind != TokenKind::kFlowMappingEnd) {
      // An entry with neither "?" nor ":", such as a in "{a, b: c}". Its node is the key, and the
      // pushed state then supplies the empty value without looking for a ":".
      states_.push_back(State::kFlowMappingEmptyValue);
      return ParseNode(event, false, false);
    }
  }
  PopState();
  marks_.pop_back();
  event.kind = EventKind::kMappingEnd;
  event.start = token->start;
  event.end = token->end;
  TakeEndComments(event);
  SkipToken();
  return true;
}

// With empty true the token is needed for its position alone. Otherwise a ":" is skipped if there
// is one, and the value is empty when a "," or "}" follows, as in "{a: , b: 1}", or when the ":"
// is absent.
bool Parser::ParseFlowMappingValue(Event& event, bool empty) {
  Token* token = PeekToken();
  if (!token) return false;
  if (empty) {
    state_ = State::kFlowMappingKey;
    return EmptyScalar(event, token->start);
  }
  if (token->kind == TokenKind::kValue) {
    SkipToken();
    token = PeekToken();
    if (!token) return false;
    if (token->kind != TokenKind::kFlowEntry &&
        token->kind != TokenKind::kFlowMappingEnd) {
      states_.push_back(State::kFlowMappingKey);
      return ParseNode(event, false, false);
    }
  }
  state_ = State::kFlowMappingKey;
  return EmptyScalar(event, token->start);
}

// ---------------------------------------------------------------------------
// Test-suite notation

namespace {

// Writes line breaks and some other control characters as a backslash and a letter or digit, so
// that an event stays on one line. The backslash is doubled to keep the result unambiguous. Other
// bytes pass unchanged, so UTF-8 text stays as it is.
void AppendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\0':
        out += "\\0";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
        break;
    }
  }
}

// The anchor comes before the tag whichever was written first, so "&a !t x" and "!t &a x" read the
// same in the output.
void AppendProperties(std::string& out, const Event& event) {
  if (!event.anchor.empty()) {
    out += " &";
    out += event.anchor;
  }
  if (!event.tag.empty()) {
    out += " <";
    out += event.tag;
    out += '>';
  }
}

}  // namespace

// Neither positions nor comments appear in the result, so events that differ just in those give
// the same text. A plain scalar with anchor x and value "a" gives "=VAL &x :a".
std::string FormatEvent(const Event& event) {
  std::string out;
  switch (event.kind) {
    case EventKind::kStreamStart:
      return "+STR";
    case EventKind::kStreamEnd:
      return "-STR";
    case EventKind::kDocumentStart:
      return event.implicit ? "+DOC" : "+DOC ---";
    case EventKind::kDocumentEnd:
      return event.implicit ? "-DOC" : "-DOC ...";
    case EventKind::kMappingStart:
      // The braces, like the brackets for a sequence, tell flow style from block style.
      out = event.flow ? "+MAP {}" : "+MAP";
      AppendProperties(out, event);
      return out;
    case EventKind::kMappingEnd:
      return "-MAP";
    case EventKind::kSequenceStart:
      out = event.flow ? "+SEQ []" : "+SEQ";
      AppendProperties(out, event);
      return out;
    case EventKind::kSequenceEnd:
      return "-SEQ";
    case EventKind::kAlias:
      out = "=ALI *";
      out += event.anchor;
      return out;
    case EventKind::kScalar: {
      out = "=VAL";
      AppendProperties(out, event);
      switch (event.style) {
        case ScalarStyle::kSingleQuoted:
          out += " '";
          break;
        case ScalarStyle::kDoubleQuoted:
          out += " \"";
          break;
        case ScalarStyle::kLiteral:
          out += " |";
          break;
        case ScalarStyle::kFolded:
          out += " >";
          break;
        // Plain scalars come here. The mark that shows the style is followed at once by the value,
        // so an empty plain scalar is written "=VAL :".
        default:
          out += " :";
          break;
      }
      AppendEscaped(out, event.value);
      return out;
    }
    default:
      return out;
  }
}

}  // namespace appfn::yamlengine::internal

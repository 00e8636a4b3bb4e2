// Where comments go. Each function here is asked by the layout at one
// point where comments may be waiting; the reasons are given where the
// placement differs from the comment's own slot (see comment_slots.h).
#include "appfn/yamlengine/comment_placer.h"

#include <algorithm>
#include <string>

#include "appfn/yamlengine/comment_slots.h"

namespace appfn::yamlengine::emitter_internal {

using comment_slots::HasNoWrittenForm;
using comment_slots::Slot;

// A comment stays pending until some point of the layout places it.
// A comment still waiting for its place (a collection's line comment held
// for its first value, the lines after the first of a line comment held as
// a foot) goes first: taking the event's in its stead would lose it.
void CommentPlacer::TakeComments(const EventComments& c) {
  auto take = [this](std::string_view* waiting, std::string_view comment) {
    if (comment.empty()) return;
    *waiting = waiting->empty() ? comment : JoinComments(*waiting, comment);
  };
  take(&doc_.head_comment, c.head);
  take(&doc_.line_comment, c.line);
  take(&doc_.foot_comment, c.foot);
  take(&doc_.tail_comment, c.tail);
}

// Before a document's marker: a later document's head cannot stay above
// it, and an empty document's head reads back as its foot.
void CommentPlacer::PlaceAboveMarker(bool empty_root) {
  const Event* root = Following();
  // The comments of an empty document read back as its foot comment: one
  // that would read back that way is written that way.
  if (empty_root && !root->commented) {
    doc_.document_head_as_foot = doc_.head_comment;
    doc_.head_comment = {};
  }
  // A comment in column 0 right above "---" reads back as the document's
  // foot: a node's foot there is set apart by an empty line.
  if (!stream_.first_document && !doc_.head_comment.empty()) {
    // Below "---" no comment reads back as the document's head: it is
    // written where it will stay, as the foot of the document before.
    stream_.foot_indent = 0;
    WriteIndent();
    WriteComment(doc_.head_comment);
    doc_.head_comment = {};
  } else if (!stream_.first_document && stream_.node_foot_end == End()) {
    PutBreak();
  }
}

// At the top of the document (the first), set apart from its content.
void CommentPlacer::PlaceDocumentHead() {
  if (doc_.head_comment.empty()) return;
  ProcessHeadComment();
  PutBreak();
}

void CommentPlacer::PlaceDocumentFoot() {
  // A document's foot comment stands apart from the content above it.
  stream_.foot_indent = 0;
  if (!doc_.document_head_as_foot.empty()) {
    // Both read back as one foot, the head's lines first.
    if (doc_.foot_comment.empty()) {
      doc_.foot_comment = doc_.document_head_as_foot;
    } else {
      doc_.foot_comment =
          JoinComments(doc_.document_head_as_foot, doc_.foot_comment, "\n\n");
    }
    doc_.document_head_as_foot = {};
  }
  const size_t before_foot = End();
  ProcessFootComment();
  if (End() != before_foot) stream_.node_foot_end = std::string::npos;
}

// Above a block sequence's item.
void CommentPlacer::PlaceItemHead() {
  const Event& item = Current();
  doc_.text_item_indent =
      item.type == EventType::kScalar && !item.commented &&
              !item.value.empty() && item.style != ScalarStyle::kLiteral &&
              item.style != ScalarStyle::kFolded &&
              item.value.find('\n') == std::string_view::npos
          ? doc_.indent
          : -1;
  if ((End() == stream_.block_end || BelowBareEmptyItem()) &&
      HasNoWrittenForm(Slot::kHead, doc_.head_comment)) {
    // Right below a nested block collection, the comment lines that an
    // empty line ends read back as the foot of what follows: an empty line
    // first keeps the whole comment this item's head.
    stream_.foot_indent = doc_.indent < 0 ? 0 : doc_.indent;
  }
  ProcessHeadComment();
}

// Above a block mapping's key; explicit_collection_key: one written as
// "? " and a block collection.
void CommentPlacer::PlaceKeyHead(bool explicit_collection_key) {
  SetHeadApartBelowBareValue();
  std::string_view held_head;
  if (explicit_collection_key) {
    // Above "? " and a block collection, a comment reads back as the head
    // of the collection's first entry: it is written there, below the "?".
    // So is the foot of an empty value before, which would read back as it.
    if (!doc_.tail_comment.empty() && stream_.last_token_empty_value &&
        doc_.indent == stream_.empty_value_indent) {
      doc_.head_comment =
          doc_.head_comment.empty()
              ? doc_.tail_comment
              : JoinComments(doc_.tail_comment, doc_.head_comment);
      doc_.tail_comment = {};
    }
    std::swap(held_head, doc_.head_comment);
  }
  ProcessHeadComment();
  if (explicit_collection_key) doc_.head_comment = held_head;
}

void CommentPlacer::SetHeadApartBelowBareValue() {
  if (!doc_.head_comment.empty() &&
      HasNoWrittenForm(Slot::kHead, doc_.head_comment) &&
      (BelowBareEmptyItem() ||
       (stream_.last_token_empty_value && End() == stream_.block_end))) {
    // As below a nested collection (see PlaceItemHead), below a bare item
    // or a nested block that ends in a value written as nothing.
    stream_.foot_indent = doc_.indent < 0 ? 0 : doc_.indent;
  }
}

void CommentPlacer::PlaceAtBlockMappingEnd() {
  // The last key's foot right below its block value: directly followed by
  // a less indented line it would read back as the foot of that value's
  // last entry; an empty line keeps it the key's.
  const bool last_foot_below_block =
      !doc_.tail_comment.empty() && End() == stream_.block_end;
  // Below a block sequence, which stands in its key's column, it reads back
  // as the last item's foot all the same; when that item is text with no
  // comments, the foot is written as that item's is, with no empty line.
  const bool below_item_text =
      last_foot_below_block && doc_.text_item_indent == doc_.indent;
  SetHeadApartBelowBareValue();
  ProcessHeadComment();
  if (last_foot_below_block && !below_item_text && !OnlyBareEndsFollow(true)) {
    PutBreak();
    stream_.foot_indent = -1;
  }
  // Below a bare item the comment reads back as the last key's foot, and
  // is set apart from what follows as that foot is.
  if (ProcessCollectionLineComment() && !OnlyBareEndsFollow(true)) {
    PutBreak();
    stream_.foot_indent = -1;
  }
}

// A line comment on a block key is written after the colon, unless the
// value brings its own.
void CommentPlacer::HoldKeyLineComment() {
  if (doc_.line_comment.empty()) return;
  doc_.key_line_comment = doc_.line_comment;
  doc_.line_comment = {};
}

// A block key's line comment, once its value is known: at the end of the
// key's line or the value's. True when lines of it go below the value's
// first item instead of its foot (which the layout then leaves out).
bool CommentPlacer::PlaceKeyLineComment(const Event& value) {
  if (doc_.key_line_comment.empty()) return false;
  bool foot_after_first_item = false;
  const bool leaf =
      value.type == EventType::kScalar || value.type == EventType::kAlias;
  // After an anchor or tag with no text, a comment reads back as the one
  // of whatever follows.
  const bool bare_properties = value.type == EventType::kScalar &&
                               value.value.empty() &&
                               value.style == ScalarStyle::kPlain &&
                               (!value.anchor.empty() || !value.tag.empty());
  if (leaf && doc_.line_comment.empty() && !bare_properties) {
    doc_.line_comment = doc_.key_line_comment;
    doc_.key_line_comment = {};
  } else if (leaf || value.flow) {
    // The value has a line comment of its own, or is a flow collection
    // that would take the comment to its end: the key's comment ends the
    // key's line and the value starts the next one, one level deeper.
    // Above bare properties the comment's other lines would read back as
    // theirs, which have none: they follow the value instead.
    WriteKeyLineComment(/*whole=*/!bare_properties);
    if (doc_.head_comment.empty()) {  // else the head comment breaks
      doc_.indents.push_back(doc_.indent);
      doc_.indent = IncreasedIndent(Nesting::kBlock);
      WriteIndent();
      PopIndent();
    }
  } else if (value.type == EventType::kMappingStart ||
             value.type == EventType::kSequenceStart) {
    // A block collection follows on the next lines: the key's comment
    // goes at the end of the key's line. Above a first item written as a
    // bare "-", which keeps no head, its other lines follow that item.
    const Event* first = Following();
    foot_after_first_item = value.type == EventType::kSequenceStart &&
                            doc_.foot_comment.empty() && first &&
                            IsSimplePlainScalar(*first) && first->value.empty();
    const size_t end = doc_.key_line_comment.find('\n');
    if (end != std::string_view::npos && !value.flow &&
        value.type == EventType::kMappingStart && Following() != nullptr &&
        IsBlockCollectionStart(*Following())) {
      // Its lines after the first read back as the head of the first
      // key, which goes below that key's "?" when it has one.
      const std::string_view rest = doc_.key_line_comment.substr(end + 1);
      doc_.head_comment = doc_.head_comment.empty()
                              ? rest
                              : JoinComments(rest, doc_.head_comment);
      doc_.key_line_comment = doc_.key_line_comment.substr(0, end);
    }
    WriteKeyLineComment(/*whole=*/!foot_after_first_item);
    if (!value.anchor.empty() || !value.tag.empty()) {
      // The comment ended the key's line: the collection's anchor and
      // tag go on a line of their own at its indentation, not column 0.
      doc_.indents.push_back(doc_.indent);
      doc_.indent = IncreasedIndent(Nesting::kBlock);
      WriteIndent();
      PopIndent();
      doc_.properties_own_line = true;
    }
  }
  return foot_after_first_item;
}

void CommentPlacer::PlaceValueHead(const Event& value) {
  if ((value.type == EventType::kScalar || value.type == EventType::kAlias ||
       value.flow) &&
      !doc_.head_comment.empty()) {
    // A value with a head comment starts on its own line below the
    // comment, one level deeper than the key; written after the value, the
    // comment would read back as belonging to the next key.
    doc_.indents.push_back(doc_.indent);
    doc_.indent =
        doc_.indent < 0 ? options_.indent : doc_.indent + options_.indent;
    if (stream_.column > 0) PutBreak();
    ProcessHeadComment();
    WriteIndent();
    PopIndent();
  }
}

void CommentPlacer::PlaceAfterBlockValue(bool foot_after_first_item) {
  ProcessLineComment();
  if (!doc_.foot_comment.empty() && stream_.last_token_empty_value &&
      Following() != nullptr && IsBlockCollectionStart(*Following())) {
    // Below a value written as nothing the foot reads back as the next
    // key's head; that key may need it below its "?".
    doc_.head_comment = doc_.foot_comment;
    doc_.foot_comment = {};
  }
  if (!foot_after_first_item) ProcessFootComment();
}

// Whether comment lines follow the scalar being written below it, where
// they read back as the next node's head unless the scalar takes a foot.
bool CommentPlacer::FootFollowsScalar() const {
  const Event* next = Following();
  // (At the document's end it reads back as the document's foot.)
  return (!doc_.foot_comment.empty() ||
          HasNoWrittenForm(Slot::kLine, doc_.line_comment) ||
          (next != nullptr && next->commented &&
           !next->comments.tail.empty())) &&
         !OnlyBareEndsFollow(/*document_foot_allowed=*/true);
}

// Flow collections. A comment inside one stands on lines of its own, so
// where the entry's comma goes among them decides what they read back as.

void CommentPlacer::PlaceFlowItemHead() {
  SetFlowHeadApart();
  ProcessHeadComment();
}

void CommentPlacer::PlaceFlowKeyHead() {
  if (!doc_.tail_comment.empty() && !stream_.last_token_takes_foot &&
      stream_.last_foot_end != End()) {
    // After a line comment or a value that takes no foot, the last key's
    // foot reads back as this key's head: it is written as one.
    WriteFootComment(doc_.tail_comment);
    doc_.tail_comment = {};
    stream_.foot_indent = -1;
  }
  PlaceFlowItemHead();
}

// A key's foot set apart from the next key by an empty line reads back as
// that key's head: the comma goes below it, and holds it here.
void CommentPlacer::PlaceKeyFootBeforeComma() {
  if (!doc_.tail_comment.empty() && stream_.last_token_takes_foot) {
    WriteFootComment(doc_.tail_comment);
    doc_.tail_comment = {};
  }
}

bool CommentPlacer::NoCommentsAfterFlowEntry() const {
  return doc_.line_comment.empty() && doc_.foot_comment.empty() &&
         doc_.tail_comment.empty();
}

// With comments after it, an item takes its comma right after it, before
// them; but a foot comment set apart from the next item by an empty line
// reads back as that item's head: the comma goes below it, and holds it
// here.
bool CommentPlacer::CommaRightAfterFlowItem(const Event& event) const {
  const bool foot_before_comma =
      doc_.line_comment.empty() && doc_.tail_comment.empty() &&
      !doc_.foot_comment.empty() && event.type == EventType::kScalar &&
      Following() != nullptr && Following()->type != EventType::kSequenceEnd;
  return !NoCommentsAfterFlowEntry() && !foot_before_comma;
}

void CommentPlacer::PlaceAfterFlowEntry(const Event& event, bool comma,
                                        EventType closing) {
  // The lines after the first of a joined line comment go below the entry;
  // before the next entry they read back as its head, so they are written
  // as one, with no empty line between.
  const Event* next = Following();
  const bool joined_before_next =
      HasNoWrittenForm(Slot::kLine, doc_.line_comment) &&
      event.type == EventType::kScalar && next != nullptr &&
      next->type != closing;
  if (comma) WriteIndicator(",", Spacing::kJoined);
  ProcessLineComment();
  if (!doc_.foot_comment.empty() && next != nullptr && next->type == closing) {
    doc_.foot_comment = HoldLinesAfterEmptyLine(doc_.foot_comment);
  }
  ProcessFootComment();
  if (joined_before_next) stream_.foot_indent = -1;
}

// The mapping's own foot goes after the brace and takes no comma: a comma
// there would be gone once the foot reads back outside.
void CommentPlacer::PlaceBeforeBrace(bool comma_due) {
  if ((!doc_.head_comment.empty() || !doc_.tail_comment.empty()) && comma_due) {
    if (stream_.column == 0) WriteIndent();  // below a line comment
    WriteIndicator(",", Spacing::kJoined);
  }
  HoldCommentsBeforeBrace();
  ProcessHeadComment();
}

void CommentPlacer::PlaceAfterClosingBracket() {
  stream_.last_token_takes_foot = false;
  stream_.last_token_empty_value = false;
  stream_.last_token_bare_empty = false;
  HoldLineCommentOfKey();
  ProcessLineComment();
  JoinHeldLinesToFoot();
  WriteItemFootAsNextHead();
  ProcessFootComment();
}

// After "a: " with nothing there, the key's comment reads back as the next
// key's or the mapping's; a key alone ("a, #") keeps it. So does a key
// alone keep its foot: any key at the mapping's end, a plain one before
// another key. *key_foot_follows: the key's foot comes with the next event.
bool CommentPlacer::KeyStandsAlone(const Event& value,
                                   bool* key_foot_follows) const {
  const Event* next = Following();
  *key_foot_follows = next != nullptr && next->commented &&
                      !next->comments.tail.empty() &&
                      (stream_.last_token_takes_foot ||
                       (next->type == EventType::kMappingEnd &&
                        (!stream_.whitespace || stream_.column == 0)));
  return (!doc_.line_comment.empty() || *key_foot_follows) &&
         IsSimplePlainScalar(value) && value.value.empty();
}

void CommentPlacer::PlaceStreamFoot() {
  // Nothing else may have been appended since.
  if (stream_.stream_foot.empty() || End() != stream_.stream_foot_end) return;
  out_->resize(stream_.stream_foot_start - stream_.base);
  const bool line_open = !out_->empty() && out_->back() != '\n';
  stream_.column = line_open ? 1 : 0;
  stream_.line_indent = 0;
  stream_.indention = !line_open;
  doc_.indent = 0;
  stream_.foot_indent = 0;
  WriteIndent();
  WriteComment(stream_.stream_foot);
  stream_.stream_foot.clear();
}

// A collection in a flow sequence keeps its foot only when it starts its
// line, which its start does not tell; with an item after it, the foot
// reads back as that item's head and is written as one.
void CommentPlacer::WriteItemFootAsNextHead() {
  if (doc_.foot_comment.empty() || stream_.column == 0 || doc_.states.empty() ||
      doc_.states.back() != State::kFlowSequenceItem) {
    return;
  }
  const Event* next = Following();
  if (next == nullptr || next->type == EventType::kSequenceEnd) return;
  WriteIndicator(",", Spacing::kJoined);
  doc_.states.back() = State::kFlowSequenceTrailItem;
  ProcessFootComment();
  stream_.foot_indent = -1;
}

// Comment lines right below a flow entry or bracket, up to an empty line,
// read back as the foot of what is above: a head that holds an empty line
// is set apart by one, and then reads back whole.
void CommentPlacer::SetFlowHeadApart() {
  if (doc_.head_comment.find("\n\n") == std::string_view::npos ||
      !doc_.tail_comment.empty()) {
    return;
  }
  stream_.foot_indent = doc_.indent < 0 ? 0 : doc_.indent;
}

// Below an item that shares its line with what comes before, a comment
// reads back as the next item's head, unless the item is plain text with no
// line comment: an item with a foot then starts a line of its own.
bool CommentPlacer::FlowItemFootNeedsOwnLine(const Event& event) const {
  if (!event.commented || event.comments.foot.empty()) return false;
  if (event.type != EventType::kScalar && event.type != EventType::kAlias) {
    return false;
  }
  const Event* next = Following();
  if (next == nullptr || next->type == EventType::kSequenceEnd) return false;
  // The rest of a joined line comment goes on as the next item's head, and
  // the foot with it.
  if (doc_.line_comment.find('\n') != std::string_view::npos) return false;
  const bool plain_text =
      event.type == EventType::kScalar && event.style == ScalarStyle::kPlain &&
      !event.value.empty() && doc_.scalar.flow_plain_allowed;
  return !plain_text || !doc_.line_comment.empty();
}

bool CommentPlacer::NoPendingComments() const {
  return doc_.head_comment.empty() && doc_.line_comment.empty() &&
         doc_.foot_comment.empty() && doc_.tail_comment.empty() &&
         doc_.key_line_comment.empty();
}

// Below an item written as a bare "-", the comment lines that an empty line
// ends read back as the foot of the node after them.
bool CommentPlacer::BelowBareEmptyItem() const {
  return stream_.last_token_bare_empty && !stream_.last_token_empty_value;
}

// An empty flow collection that is a block key ("[]: v") takes its line
// comment after the colon, as a scalar key does; written before the colon,
// the comment would end the line and leave the colon behind.
void CommentPlacer::HoldLineCommentOfKey() {
  if (doc_.flow_level > 0 || doc_.states.empty() ||
      doc_.states.back() != State::kBlockMappingSimpleValue) {
    return;
  }
  if (!doc_.line_comment.empty()) {
    doc_.key_line_comment = doc_.line_comment;
    doc_.line_comment = {};
  }
}

// Right after "? " a comment reads back as a line comment: the head
// comment of an explicit key's first entry starts a line of its own. So
// does that of an explicit value's (after ": " at the start of a line).
void CommentPlacer::BreakAfterExplicitKey() {
  if (!doc_.head_comment.empty() && stream_.column > 0 &&
      !doc_.states.empty() &&
      (doc_.states.back() == State::kBlockMappingValue ||
       (doc_.states.back() == State::kBlockMappingKey && stream_.indention))) {
    PutBreak();
    // Right below "?", the comment lines that an empty line ends would
    // read back apart from the rest; an empty line first keeps them whole.
    if (doc_.states.back() == State::kBlockMappingValue &&
        doc_.head_comment.find("\n\n") != std::string_view::npos) {
      stream_.foot_indent = doc_.indent;
    }
  }
}

// A key's comment at the end of its line; lines after the first (the
// reader joins comments of several places) go at the value's indentation,
// or, not whole, follow the value as its foot.
void CommentPlacer::WriteKeyLineComment(bool whole) {
  std::swap(doc_.line_comment, doc_.key_line_comment);
  doc_.indents.push_back(doc_.indent);
  doc_.indent = IncreasedIndent(Nesting::kBlock);
  ProcessLineComment(false, whole);
  PopIndent();
  std::swap(doc_.line_comment, doc_.key_line_comment);
}

// A block collection's own line comment, where the collection ends: at the
// end of its last line, or as a foot when that line is closed already.
bool CommentPlacer::ProcessCollectionLineComment() {
  if (doc_.line_comment.empty()) return false;
  // After a value written as nothing at the very end of a top-level
  // collection, a comment on its line reads back as the document's foot:
  // it is written as one. Below a later document's "---" such a comment is
  // lost even when the document has a foot: it joins that foot.
  const bool document_foot =
      stream_.column > 0 && doc_.indent <= 0 && stream_.last_token_bare_empty &&
      OnlyBareEndsFollow(
          /*document_foot_allowed=*/stream_.marker_end != std::string::npos);
  // After a bare "-" a comment heads what follows, so it goes below, and at
  // the document's end it is the document's foot at any depth.
  const bool bare_item = stream_.column > 0 && BelowBareEmptyItem();
  if (stream_.column > 0 && !document_foot && !bare_item) {
    ProcessCollectionLineCommentAtEnd();
    return false;
  }
  if ((stream_.column == 0 || document_foot) && !doc_.states.empty() &&
      doc_.states.back() == State::kBlockMappingValue) {
    // An explicit key's: on a line of its own it would read back as the
    // foot of what ends there; after the ":" it is the key's again.
    doc_.key_line_comment = doc_.line_comment;
    doc_.line_comment = {};
    return false;
  }
  const int saved_indent = doc_.indent;
  const bool at_document_end =
      bare_item && OnlyBareEndsFollow(/*document_foot_allowed=*/true);
  if (at_document_end) {
    doc_.indent = 0;
  } else if (stream_.last_foot_end == End() &&
             stream_.foot_indent == doc_.indent &&
             !OnlyBareEndsFollow(/*document_foot_allowed=*/true)) {
    // Set apart from a foot just written, the comment would read back as
    // the foot of whatever comes next (of an empty key, below its value):
    // it joins that foot instead.
    stream_.foot_indent = -1;
  }
  WriteFootComment(doc_.line_comment);
  doc_.indent = saved_indent;
  doc_.line_comment = {};
  return bare_item && !at_document_end;
}

// At the end of the collection's last line. Only the first line of a joined
// comment fits there; held as a foot, the others would wait for the next
// node's value and read back as its head. Above a next node they go in the
// parent's column, as that node's head with no empty line between.
void CommentPlacer::ProcessCollectionLineCommentAtEnd() {
  const size_t end = doc_.line_comment.find('\n');
  const Event* next = Following();
  if (end == std::string_view::npos || doc_.indents.empty() || !next ||
      next->type == EventType::kSequenceEnd ||
      next->type == EventType::kMappingEnd ||
      next->type == EventType::kDocumentEnd) {
    return ProcessLineComment();
  }
  const std::string_view rest = doc_.line_comment.substr(end + 1);
  doc_.line_comment = doc_.line_comment.substr(0, end);
  ProcessLineComment();
  const int saved_indent = doc_.indent;
  doc_.indent = std::max(doc_.indents.back(), 0);
  WriteFootComment(rest);
  stream_.foot_indent = -1;
  doc_.indent = saved_indent;
}

bool CommentPlacer::EndsBareLine() const {
  return End() == stream_.properties_end ||
         (stream_.last_token_bare_empty && !out_->empty() &&
          out_->back() == '-');
}

void CommentPlacer::ProcessHeadComment() {
  if (!doc_.tail_comment.empty()) {
    // Right below the value's own foot, set apart by an empty line, the
    // key's would read back as the next node's head: the two go as one.
    if (stream_.last_foot_end == End() && stream_.block_end != End()) {
      stream_.foot_indent = -1;
    }
    WriteFootComment(doc_.tail_comment);
    doc_.tail_comment = {};
  }
  if (doc_.head_comment.empty()) return;
  if (doc_.head_comment.find("\n\n") != std::string_view::npos &&
      EndsBareLine()) {
    // Below a bare "-", or an anchor or tag with no text after it, the comment
    // lines that an empty line ends read back as a foot, which the reader
    // then gives to what follows: an empty line first keeps them the head.
    stream_.foot_indent = doc_.indent < 0 ? 0 : doc_.indent;
  }
  if (JustBelowLaterMarker() &&
      doc_.head_comment.find("\n\n") != std::string_view::npos) {
    // Below a later document's "---", the comment lines that an empty line
    // ends read back as the foot of the document before; begun on the
    // marker's line, they all stay this one's head.
    out_->resize(stream_.marker_end - stream_.base);
    stream_.column = 3;
    stream_.line_indent = 0;
    Put(' ');
  } else {
    WriteIndent();
  }
  WriteComment(doc_.head_comment);
  doc_.head_comment = {};
}

bool CommentPlacer::JustBelowLaterMarker() const {
  return stream_.marker_end != std::string::npos &&
         End() == stream_.marker_end + 1 && out_->back() == '\n';
}

void CommentPlacer::JoinHeldLinesToFoot() {
  if (!doc_.held_for_close.empty()) {
    if (doc_.foot_comment.empty()) {
      doc_.foot_comment = doc_.held_for_close;
    } else {
      doc_.foot_comment = JoinComments(doc_.held_for_close, doc_.foot_comment);
    }
    doc_.held_for_close = {};
  }
  // The last entry of an enclosing flow collection passes the rest on.
  const Event* next = Following();
  if (!doc_.foot_comment.empty() && doc_.flow_level > 0 && next != nullptr &&
      (next->type == EventType::kSequenceEnd ||
       next->type == EventType::kMappingEnd)) {
    doc_.foot_comment = HoldLinesAfterEmptyLine(doc_.foot_comment);
  }
}

void CommentPlacer::ProcessFootComment() {
  if (doc_.foot_comment.empty()) return;
  WriteFootComment(doc_.foot_comment);
  doc_.foot_comment = {};
}

void CommentPlacer::ProcessLineComment(bool line_break, bool whole) {
  if (doc_.line_comment.empty()) {
    if (line_break) PutBreak();
    return;
  }
  // Only one line can stand at the end of a line; the others (the reader
  // joins the comments of several places) follow the node as its foot.
  // (Whole where no foot could follow: the lines go on below.)
  if (size_t end =
          whole ? std::string_view::npos : doc_.line_comment.find('\n');
      end != std::string_view::npos) {
    std::string_view rest = doc_.line_comment.substr(end + 1);
    doc_.line_comment = doc_.line_comment.substr(0, end);
    if (doc_.foot_comment.empty()) {
      doc_.foot_comment = rest;
    } else if (!rest.empty()) {
      doc_.foot_comment = JoinComments(rest, doc_.foot_comment);
    }
  }
  if (!stream_.whitespace) Put(' ');
  WriteComment(doc_.line_comment);
  doc_.line_comment = {};
  // Below a line comment, a comment in column 0 is the document's.
  stream_.last_token_takes_foot = false;
}

// At the document's end, the lines after an empty line in a comment read
// back as the document's foot at any depth: they are written as one. True
// when the comment was written so.
bool CommentPlacer::WriteFootSplitAtDocumentEnd(std::string_view comment) {
  const size_t gap = doc_.indent > 0 && doc_.flow_level == 0
                         ? comment.find("\n\n")
                         : std::string::npos;
  const size_t rest = gap == std::string_view::npos
                          ? gap
                          : comment.find_first_not_of('\n', gap);
  if (rest != std::string_view::npos &&
      OnlyBareEndsFollow(/*document_foot_allowed=*/true)) {
    WriteFootComment(comment.substr(0, gap));
    const int saved_indent = doc_.indent;
    doc_.indent = 0;
    stream_.foot_indent = 0;
    WriteFootComment(comment.substr(rest));
    doc_.indent = saved_indent;
    return true;
  }
  return false;
}

// So do they above a last item written as a bare "-" (which keeps no head):
// they are held for where the document's foot goes, and the rest is
// returned.
std::string_view CommentPlacer::HoldLinesAboveBareLastItem(
    std::string_view comment) {
  if (const Event* next = Following();
      doc_.state == State::kBlockSequenceItem && next &&
      IsSimplePlainScalar(*next) && next->value.empty() &&
      doc_.document_head_as_foot.empty() &&
      doc_.source->OnlyBareEndsRemain(
          /*document_end_comments_allowed=*/false)) {
    const size_t at = comment.find("\n\n");
    const size_t from =
        at == std::string_view::npos ? at : comment.find_first_not_of('\n', at);
    if (from != std::string_view::npos) {
      doc_.document_head_as_foot = comment.substr(from);
      comment = comment.substr(0, at);
    }
  }
  return comment;
}

// Moves the indentation a foot is written at to where it reads back as
// the node's foot it is.
void CommentPlacer::IndentFootWhereItReadsBack() {
  // At the document's end, a comment that an empty line sets apart from a
  // foot just written reads back as the document's foot at any depth: it is
  // written as one.
  if (doc_.indent > 0 && stream_.foot_indent == doc_.indent &&
      stream_.last_foot_end == End() &&
      OnlyBareEndsFollow(/*document_foot_allowed=*/true)) {
    doc_.indent = 0;
    stream_.foot_indent = 0;
  } else if (stream_.last_token_empty_value && End() == stream_.block_end &&
             doc_.indent < stream_.empty_value_indent &&
             !OnlyBareEndsFollow(/*document_foot_allowed=*/true)) {
    // Right below a nested block that ends in a value written as nothing,
    // a less indented comment that more nodes follow reads back as the foot
    // of that value's key: it is written in that block.
    doc_.indent = stream_.empty_value_indent;
  }
}

void CommentPlacer::WriteFootComment(std::string_view comment) {
  // (Below a foot just written, the content above is the one above that.)
  if (stream_.last_foot_end != End()) {
    stream_.indent_above_foot = stream_.line_indent;
  }
  if (WriteFootSplitAtDocumentEnd(comment)) return;
  comment = HoldLinesAboveBareLastItem(comment);
  const int saved_indent = doc_.indent;
  IndentFootWhereItReadsBack();
  // Set apart from a foot just written, this one is as the lines after an
  // empty line inside a comment (below).
  const bool apart = stream_.last_foot_end == End() &&
                     stream_.foot_indent == std::max(doc_.indent, 0);
  // Set apart by the empty line that ends a "+" block, a comment reads
  // back as the head of what follows, whatever comes between.
  const bool below_keep_block = stream_.after_keep_block;
  const bool document_foot = FootReadsAsDocumentFoot();
  if (document_foot) stream_.foot_indent = 0;
  bool stream_foot = FootReadsAsStreamFoot();
  if (size_t gap = comment.find("\n\n"); !stream_foot && doc_.indent > 0 &&
                                         gap != std::string_view::npos &&
                                         OnlyBareEndsFollow(false)) {
    // At the end of the stream, indented lines after an empty line read
    // back as the document's foot: only those are moved there.
    WriteIndent();
    WriteComment(comment.substr(0, gap));
    stream_.foot_indent = doc_.indent;
    comment = comment.substr(gap + 2);
    stream_foot = true;
  }
  const bool next_head = !document_foot && FootReadsAsNextHead();
  const size_t start = End();
  const int indent = doc_.indent;
  if (document_foot && below_keep_block) doc_.indent = 0;
  WriteIndent();
  WriteComment(comment);
  doc_.indent = indent;
  if (stream_foot) {
    stream_.stream_foot_start = start;
    stream_.stream_foot_end = End();
    stream_.stream_foot.assign(comment);
  }
  // Right above a later document's "---", comment lines read back as the
  // foot of the deepest node above them, whatever their column: a node's
  // foot in column 0, or one less indented than the content above it, is
  // set apart from the marker by an empty line, where it reads back as the
  // foot it is.
  if (!document_foot &&
      (doc_.indent <= 0 || doc_.indent < stream_.indent_above_foot)) {
    stream_.node_foot_end = End();
  }
  // Remember the column: a key that follows there needs an empty line
  // first, or the comment would read back as that key's head comment.
  stream_.foot_indent = doc_.indent < 0 ? 0 : doc_.indent;
  stream_.last_foot_end = End();
  // Below a value written as nothing, a comment in the value's block reads
  // back as the next key's head whatever comes between: none is written.
  // Nor where the comment reads back as the next node's head anyway (see
  // FootReadsAsNextHead), nor after a comment with an empty line inside or
  // set apart from the foot above it, or below a "+" block: what follows
  // the empty line reads back as the head of what follows there.
  if ((stream_.last_token_empty_value &&
       doc_.indent == stream_.empty_value_indent) ||
      next_head || apart || below_keep_block ||
      comment.find("\n\n") != std::string_view::npos) {
    stream_.foot_indent = -1;
  }
  doc_.indent = saved_indent;
}

// Whether the last token written stands on the stream's first line, below
// which the reader keeps comment lines together across empty lines.
bool CommentPlacer::LastTokenOnFirstLine() const {
  const std::string& text = *out_;
  size_t end = text.size();  // of the line looked at, its break left out
  if (end > 0 && text[end - 1] == '\n') --end;
  while (true) {
    const size_t gap = end == 0 ? std::string::npos : text.rfind('\n', end - 1);
    const size_t start = gap == std::string::npos ? 0 : gap + 1;
    const size_t first = text.find_first_not_of(' ', start);
    const bool comment_only = first >= end || text[first] == '#';
    if (!comment_only || gap == std::string::npos) {
      // Text taken off the front may have held the first line's break.
      return gap == std::string::npos &&
             (stream_.first_break == std::string::npos ||
              stream_.first_break >= stream_.base);
    }
    end = gap;
  }
}

// The last key's foot and a value's head left for the mapping's end are
// written above the brace, the head after an empty line: what follows the
// first empty line is held for the mapping's foot.
void CommentPlacer::HoldCommentsBeforeBrace() {
  if (doc_.tail_comment.empty() && doc_.head_comment.empty()) return;
  if (LastTokenOnFirstLine()) return;
  std::string held;
  auto hold = [&held](std::string_view* comment) {
    if (comment->empty()) return;
    if (!held.empty()) held += '\n';
    held.append(*comment);
    *comment = {};
  };
  hold(&doc_.held_for_close);  // from the last value's foot
  if (stream_.foot_indent == (doc_.indent < 0 ? 0 : doc_.indent)) {
    hold(&doc_.tail_comment);
    hold(&doc_.head_comment);
  } else if (!doc_.tail_comment.empty()) {
    doc_.tail_comment = HoldLinesAfterEmptyLine(doc_.tail_comment);
    hold(&doc_.held_for_close);
    hold(&doc_.head_comment);
  } else {
    doc_.head_comment = HoldLinesAfterEmptyLine(doc_.head_comment);
    hold(&doc_.held_for_close);
  }
  if (held.empty()) return;
  doc_.owned_comments.push_back(std::move(held));
  doc_.held_for_close = doc_.owned_comments.back();
}

// Below a flow collection's last entry, the comment lines after an empty
// line read back as the collection's foot (but on the stream's first line,
// as the entry's): they are held, and written after the closing bracket.
std::string_view CommentPlacer::HoldLinesAfterEmptyLine(
    std::string_view comment) {
  const size_t gap = comment.find("\n\n");
  if (gap == std::string_view::npos) return comment;
  if (LastTokenOnFirstLine()) return comment;
  const size_t rest = comment.find_first_not_of('\n', gap);
  if (rest != std::string_view::npos)
    doc_.held_for_close = comment.substr(rest);
  return comment.substr(0, gap);
}

bool CommentPlacer::OnlyBareEndsFollow(bool document_foot_allowed) const {
  if (const Event* next = Following()) {
    EventType type = next->type;
    if (type != EventType::kSequenceEnd && type != EventType::kMappingEnd &&
        type != EventType::kDocumentEnd) {
      return false;
    }
    // A last key's foot, written after this one at the end of the top-level
    // mapping, reads back as the document's foot too.
    const bool only_key_foot =
        type == EventType::kMappingEnd && next->comments.head.empty() &&
        next->comments.line.empty() && next->comments.foot.empty();
    if (next->commented && !only_key_foot &&
        !(document_foot_allowed && type == EventType::kDocumentEnd)) {
      return false;
    }
  }
  return doc_.source->OnlyBareEndsRemain(document_foot_allowed);
}

// Below a block value written as nothing, an indented comment at the end of
// the last document has no token to hang on and reads back as the document's
// foot; followed by another document it stays where it is.
bool CommentPlacer::FootReadsAsStreamFoot() const {
  // So does one below a token that takes no foot or below another foot,
  // when the document is a block sequence.
  const bool root_sequence =
      doc_.states.size() > 1 && doc_.states[1] == State::kBlockSequenceItem;
  // And one set apart from the foot above it by an empty line.
  const bool after_empty_line =
      stream_.foot_indent == doc_.indent && !stream_.after_keep_block;
  return doc_.indent > 0 &&
         (stream_.last_token_empty_value || after_empty_line ||
          (root_sequence && (!stream_.last_token_takes_foot ||
                             stream_.last_foot_end == End()))) &&
         OnlyBareEndsFollow(false);
}

// At the very end of a document, a comment in column 0 below a quoted or
// empty scalar, a flow collection or a line comment reads back as the
// document's foot comment; it is written as one (after an empty line) so that a
// second round writes the same text.
bool CommentPlacer::FootReadsAsDocumentFoot() const {
  // (Or at any indentation below the empty line that ends a "+" block.)
  if ((doc_.indent > 0 && !stream_.after_keep_block) ||
      stream_.last_token_takes_foot) {
    return false;
  }
  // The document's own foot joins it there, unless another foot comment
  // just written holds this one to the node above.
  const bool first_foot = stream_.last_foot_end != End();
  if (OnlyBareEndsFollow(/*document_foot_allowed=*/first_foot)) return true;
  // The comments of the top-level collection's end go below this one in
  // column 0, and read back as the document's foot together with it.
  const Event* next = Following();
  return first_foot && next &&
         (next->type == EventType::kSequenceEnd ||
          next->type == EventType::kMappingEnd) &&
         doc_.source->OnlyBareEndsRemain(
             /*document_end_comments_allowed=*/true);
}

// Nothing on the stream's first line takes a foot comment unless it is plain
// text, an alias or a block scalar with no line comment: below anything else
// the comment reads back as the next node's head, and an empty line after
// it would come back as part of that head. (With a head of its own below,
// the next node keeps the empty line inside it.)
bool CommentPlacer::FootReadsAsNextHead() {
  if (stream_.last_token_takes_foot || End() == stream_.block_end ||
      !doc_.head_comment.empty() ||
      (Following() && Following()->commented &&
       !Following()->comments.head.empty())) {
    return false;
  }
  if (stream_.first_break == std::string::npos) NoteFirstBreak(out_->size());
  // (Below a foot of its own the first line's value still keeps them.)
  return stream_.first_break == std::string::npos ||
         stream_.first_break + 1 == End() ||
         (stream_.last_foot_end == End() && LastTokenOnFirstLine());
}

}  // namespace appfn::yamlengine::emitter_internal

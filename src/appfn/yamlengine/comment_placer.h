// Internal to the writer: where the emitter puts comments.
//
// The layout (emitter.h) writes nodes and asks the placer, at each point a
// comment may stand, to write the comments waiting there. The placer
// decides where each goes so that reading the text back attaches it as
// the slot table says (comment_slots.h): a comment whose slot keeps it is
// written in that slot; one that would read back elsewhere is written where
// it will read back, so a second write gives the same bytes.
#ifndef APPFN_YAMLENGINE_COMMENT_PLACER_H_
#define APPFN_YAMLENGINE_COMMENT_PLACER_H_

#include <string_view>

#include "appfn/yamlengine/emitter_base.h"

namespace appfn::yamlengine::emitter_internal {

class CommentPlacer : protected EmitterBase {
 protected:
  CommentPlacer(std::string* out, EmitterOptions options)
      : EmitterBase(out, options) {}

  // Ends the stream: a comment that only the end of the stream makes the
  // last document's foot comment is moved to where that foot is written.
  void PlaceStreamFoot();

  // The comments of the event being written, until they are placed.
  void TakeComments(const EventComments& comments);

  // A document's own comments: above its marker (empty_root: the document
  // is written as nothing but its marker), at its top, at its end.
  void PlaceAboveMarker(bool empty_root);
  void PlaceDocumentHead();
  void PlaceDocumentFoot();

  // Block collections: above an item, above a key (explicit_collection_key:
  // one written as "? " and a block collection), at a mapping's end, and
  // a key's line comment, which waits for the value.
  void PlaceItemHead();
  void PlaceKeyHead(bool explicit_collection_key);
  void PlaceAtBlockMappingEnd();
  void HoldKeyLineComment();
  // A block value's comments: its key's line comment, its own head, and
  // what follows it (foot_after_first_item: as PlaceKeyLineComment said).
  bool PlaceKeyLineComment(const Event& value);
  void PlaceValueHead(const Event& value);
  void PlaceAfterBlockValue(bool foot_after_first_item);
  // Whether comments go below the scalar being written (the layout then
  // picks a style below which they stay its foot).
  bool FootFollowsScalar() const;

  // Flow collections: above an item or a key, the last key's foot before
  // the next key's comma, after an entry (comma: its comma is written here,
  // before the comments; closing: the event that ends the collection),
  // before "}" (comma_due: an entry before still needs its comma) and
  // after the closing bracket.
  void PlaceFlowItemHead();
  void PlaceFlowKeyHead();
  void PlaceKeyFootBeforeComma();
  bool NoCommentsAfterFlowEntry() const;
  bool CommaRightAfterFlowItem(const Event& event) const;
  void PlaceAfterFlowEntry(const Event& event, bool comma, EventType closing);
  void PlaceBeforeBrace(bool comma_due);
  void PlaceAfterClosingBracket();
  bool KeyStandsAlone(const Event& value, bool* key_foot_follows) const;

  // Around the nodes themselves: a node's head above it, its line comment
  // after it (line_break: end the line anyway; whole: keep every line of a
  // joined comment there), its foot below it; a block collection's line
  // comment where it ends (true when it went below a bare item inside the
  // document); a head below an explicit key's "?" on a line of its own.
  void ProcessHeadComment();
  void ProcessLineComment(bool line_break = false, bool whole = false);
  void ProcessFootComment();
  bool ProcessCollectionLineComment();
  void BreakAfterExplicitKey();
  bool FlowItemFootNeedsOwnLine(const Event& event) const;
  // Whether no comment waits (the layout's fast paths need none).
  bool NoPendingComments() const;

 private:
  // Where a comment written here reads back, as the reader's rules give it
  // (comment_slots.h).
  bool FootReadsAsDocumentFoot() const;
  bool FootReadsAsStreamFoot() const;
  bool FootReadsAsNextHead();
  bool OnlyBareEndsFollow(bool document_foot_allowed) const;
  bool BelowBareEmptyItem() const;
  bool EndsBareLine() const;
  bool JustBelowLaterMarker() const;
  bool LastTokenOnFirstLine() const;

  // Writing and holding comments.
  void WriteFootComment(std::string_view comment);
  bool WriteFootSplitAtDocumentEnd(std::string_view comment);
  std::string_view HoldLinesAboveBareLastItem(std::string_view comment);
  void IndentFootWhereItReadsBack();
  std::string_view HoldLinesAfterEmptyLine(std::string_view comment);
  void HoldCommentsBeforeBrace();
  void JoinHeldLinesToFoot();
  void HoldLineCommentOfKey();
  void ProcessCollectionLineCommentAtEnd();
  void WriteKeyLineComment(bool whole = true);
  void SetFlowHeadApart();
  void SetHeadApartBelowBareValue();
  void WriteItemFootAsNextHead();
};

}  // namespace appfn::yamlengine::emitter_internal

#endif  // APPFN_YAMLENGINE_COMMENT_PLACER_H_

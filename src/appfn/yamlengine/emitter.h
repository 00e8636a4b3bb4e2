// Internal to the writer: a YAML emitter driven by a stream of events.
//
// The writer walks a node tree and hands out its events one at a time; the
// emitter turns them into text. The emitter keeps only the current event
// and the one after it (is the next collection empty? is this key's value a
// short scalar?), so writing takes memory bounded by the tree's depth, not
// by the document's size. The few questions about events further ahead are
// answered by the event source from the tree.
//
// The emitter is the layout: indentation, styles, line width, indicators.
// Where a comment goes it leaves to the comment placer it is built on
// (comment_placer.h), which shares its state (emitter_base.h).
#ifndef APPFN_YAMLENGINE_EMITTER_H_
#define APPFN_YAMLENGINE_EMITTER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "appfn/errors/errors.h"
#include "appfn/yamlengine/comment_placer.h"
#include "appfn/yamlengine/emitter_events.h"

namespace appfn::yamlengine::emitter_internal {

// Writes documents given as events, appending text to *out.
class Emitter : private CommentPlacer {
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
  // Whether the comment lines written cost out of proportion in
  // indentation: those of a deep node, many of them.
  using EmitterBase::CommentIndentOutOfProportion;
  // How many comment lines were written in column 0 instead, as that cost
  // was out of proportion, all documents together.
  size_t comment_lines_moved_left() const {
    return stream_.comment_lines_moved_left;
  }

  // Where the text written so far ends, counted from the stream's start
  // (see ForgetFront).
  using EmitterBase::End;
  // The text before this (counted the same way) no longer changes, so a
  // caller may take it off the front even while a document is being
  // written; the hook tells it when (see ForgetFront).
  using EmitterBase::CallWhenGrown;
  using EmitterBase::FinalEnd;

  // Counts the first size bytes of *out as taken off its front: called
  // just before the caller erases them (on this emitter and on any copy
  // kept to write again from), so that the text written from then on is
  // the same as had they stayed. The bytes must be ones that nothing
  // later looks at or changes: those before the last document written, or
  // before FinalEnd() when the document then cannot be written again.
  void ForgetFront(size_t size);

  // The state a document's writing starts from. Writing the same document
  // from a checkpoint again gives the same text: a document's own state
  // starts afresh each time, so the stream's is all there is to keep.
  class Checkpoint {
   public:
    size_t comment_lines_written() const {
      return stream_.comment_lines_written;
    }
    size_t comment_lines_moved_left() const {
      return stream_.comment_lines_moved_left;
    }
    bool first_document() const { return stream_.first_document; }
    // As Emitter::ForgetFront, for a checkpoint of the emitter on out.
    void ForgetFront(const std::string& out, size_t size) {
      Emitter::ForgetFront(out, size, &stream_);
    }

   private:
    friend class Emitter;
    explicit Checkpoint(const StreamState& stream) : stream_(stream) {}
    StreamState stream_;
  };
  Checkpoint Save() const { return Checkpoint(stream_); }
  void Restore(const Checkpoint& checkpoint) { stream_ = checkpoint.stream_; }

  // Ends the stream: a comment that only the end of the stream makes the
  // last document's foot comment is moved to where that foot is written.
  void FinishStream();

 private:
  static void ForgetFront(const std::string& out, size_t size,
                          StreamState* stream);
  errors::Error EmitEvents();
  void WatchSize();
  void ReserveForRemainder();
  // Fills the window of events: the current one and the one after it.
  errors::Error FillWindow();
  errors::Error Dispatch(const Event& event);
  void Analyze(const Event& event);
  void AnalyzeScalar(std::string_view value, TextClass text_class);
  void AnalyzeOtherScalar(std::string_view value, ScalarAnalysis* out);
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
  bool WriteSimpleKey(const Event& key);
  void WriteSimpleValue(const Event& value, size_t key_size);
  void WriteSimpleEntries();
  void WriteNothingValue();
  void RetakeHeldKey();
  void StartBlockMapping();
  void EndBlockMapping();
  void WriteTakenItem(SimpleItem& item);
  void WriteCommentedItem(SimpleItem* item);
  void EndBlockSequence();
  void ForgetAnalysis();
  void WriteSimpleEntry(SimpleEntry& entry);
  // The head of the key the source hands out next, placed as that key's.
  void PlaceTakenKeyHead(SimpleEntry* entry);
  // The foot of the key before, which the source hands out above the next
  // key when that key is still to come: placed as that key's tail; false
  // when a comment still waits after it.
  bool PlaceTakenKeyTail(SimpleEntry* entry);
  bool WritePlainEntryLine(std::string_view key, std::string_view value);
  void WriteStraightPlain(std::string_view value, int continuation_indent);
  void WritePlainValue(std::string_view value, size_t key_size);
  bool WriteSimpleItem(const Event& item);
  void RetakeHeldItem();
  void WritePlainItem(std::string_view value);
  void StartBlockSequence();
  bool CheckEmptySequence() const;
  bool CheckEmptyMapping() const;
  bool CheckSimpleKey() const;
  void SelectScalarStyle(const Event& event);
  bool IsEmptyFlowValue(const Event& event) const;
  void ProcessAnchor();
  void ProcessTag();
  void ProcessScalar();
  void NoteBlockProperties(const Event& event);
  bool BreaksAtSpace(std::string_view value, size_t i, bool allow_breaks,
                     bool spaces) const;
  size_t WriteVerbatimRun(std::string_view value, size_t i, bool allow_breaks,
                          bool* spaces);
  // Copies the characters up to the next line break.
  void WriteRun(std::string_view text, size_t* i);
  void WriteTagContent(std::string_view value, bool shorthand);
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

  // What the source hands out in runs, kept from run to run rather than
  // made anew for each (its foot is empty between them).
  SimpleEntry entry_;
  SimpleItem item_;
};

}  // namespace appfn::yamlengine::emitter_internal

#endif  // APPFN_YAMLENGINE_EMITTER_H_

// The emitter: a state machine over events, one state per position in the
// YAML grammar (document, flow or block collection, key or value). Layout
// decisions that are not obvious are explained where they are taken; at
// every point where comments may wait, the comment placer is asked.
#include "appfn/yamlengine/emitter.h"

#include <algorithm>
#include <cstring>

#include "appfn/yamlengine/emitter_text.h"
#include "appfn/yamlengine/yamlengine.h"

namespace appfn::yamlengine::emitter_internal {
namespace {

using errors::Error;

// Keys longer than this (with anchor and tag) are written as "? key".
constexpr size_t kMaxSimpleKeyLength = 128;
// Below this much text the output grows as strings do; past it, when less
// than the margin is free, it is sized for the rest of the document.
constexpr size_t kLargeOutput = size_t{1} << 20;
constexpr size_t kReserveMargin = size_t{64} << 10;

std::string_view EventName(EventType type) {
  switch (type) {
    case EventType::kDocumentStart:
      return "document start";
    case EventType::kDocumentEnd:
      return "document end";
    case EventType::kAlias:
      return "alias";
    case EventType::kScalar:
      return "scalar";
    case EventType::kSequenceStart:
      return "sequence start";
    case EventType::kSequenceEnd:
      return "sequence end";
    case EventType::kMappingStart:
      return "mapping start";
    case EventType::kMappingEnd:
      return "mapping end";
  }
  return "unknown event";
}

Error EmitterError(std::string_view problem) {
  return errors::New("yaml: " + std::string(problem));
}

bool simple_entries = true;

}  // namespace

void SetSimpleEntriesForTesting(bool on) { simple_entries = on; }

Emitter::Emitter(std::string* out, EmitterOptions options)
    : CommentPlacer(out, options) {}

Error Emitter::EmitDocument(EventSource* source) {
  doc_.Reset(source);
  watch_size_ = std::min(grown_size_, kLargeOutput);
  // A failed document is dropped by the writer, so the stream goes on from
  // where it was before it.
  const StreamState before = stream_;
  Error err = EmitEvents();
  if (err) stream_ = before;
  doc_.source = nullptr;
  return err;
}

Error Emitter::EmitEvents() {
  while (true) {
    // Right after an entry of a block mapping, the entries that follow are
    // mostly pairs of short texts, taken from the source without events.
    if (doc_.window_count == 0 &&
        (doc_.state == State::kBlockMappingKey ||
         doc_.state == State::kBlockMappingFirstKey)) {
      WriteSimpleEntries();
    } else if (doc_.window_count == 1 &&
               (doc_.state == State::kBlockMappingKey ||
                doc_.state == State::kBlockMappingFirstKey)) {
      // The key after a collection, a quoted value or the mapping's start
      // was fetched to look ahead: such an entry may start a run too.
      RetakeHeldKey();
    } else if (doc_.window_count == 1 &&
               (doc_.state == State::kBlockSequenceItem ||
                doc_.state == State::kBlockSequenceFirstItem)) {
      RetakeHeldItem();
    }
    if (Error err = FillWindow()) return err;
    if (doc_.window_count == 0) return {};
    if (out_->size() >= watch_size_) WatchSize();
    const Event& event = Current();
    Analyze(event);
    if (Error err = Dispatch(event)) return err;
    DropCurrent();
  }
}

// What the text's size calls for, checked per event against one size: the
// caller's hook, and room for the rest of a large document.
void Emitter::WatchSize() {
  if (out_->size() >= grown_size_) growth_hook_->Grown();
  size_t next = grown_size_;
  if (!doc_.reserved) {
    const size_t capacity = out_->capacity();
    if (out_->size() >= kLargeOutput &&
        capacity - out_->size() < kReserveMargin) {
      ReserveForRemainder();
    } else {
      next = std::min(next, capacity > kLargeOutput + kReserveMargin
                                ? capacity - kReserveMargin + 1
                                : kLargeOutput);
    }
  }
  watch_size_ = next;
}

// A large document's text is given room once, from what remains of its
// tree, rather than by doubling: each doubling copies all the text so far
// and holds both copies for a while, which for a document of many
// megabytes costs more memory than the text itself.
void Emitter::ReserveForRemainder() {
  doc_.reserved = true;
  size_t estimate = doc_.source->RemainingTextEstimate(options_.indent);
  if (out_->size() + estimate > out_->capacity()) {
    out_->reserve(out_->size() + estimate);
  }
}

Error Emitter::FillWindow() {
  while (doc_.window_count < 2 && !doc_.source_ended) {
    Event& slot = doc_.window[(doc_.window_front + doc_.window_count) & 1];
    if (Error err = doc_.source->Next(&slot)) return err;
    ++doc_.window_count;
    doc_.source_ended = slot.type == EventType::kDocumentEnd;
  }
  return {};
}

void Emitter::ForgetFront(size_t size) { ForgetFront(*out_, size, &stream_); }

void Emitter::ForgetFront(const std::string& out, size_t size,
                          StreamState* stream) {
  if (stream->first_break == std::string::npos) {
    NoteFirstBreak(out, size, stream);
  }
  stream->base += size;
}

void Emitter::FinishStream() { PlaceStreamFoot(); }

Error Emitter::Dispatch(const Event& event) {
  if (event.type == EventType::kDocumentStart) return DocumentStart(event);
  switch (doc_.state) {
    case State::kDocumentContent:
      return DocumentContent(event);
    case State::kDocumentEnd:
      return DocumentEnd(event);
    case State::kFlowSequenceFirstItem:
      return FlowSequenceItem(event, FlowEntry::kFirst);
    case State::kFlowSequenceTrailItem:
      return FlowSequenceItem(event, FlowEntry::kAfterComma);
    case State::kFlowSequenceItem:
      return FlowSequenceItem(event, FlowEntry::kNext);
    case State::kFlowMappingFirstKey:
      return FlowMappingKey(event, FlowEntry::kFirst);
    case State::kFlowMappingTrailKey:
      return FlowMappingKey(event, FlowEntry::kAfterComma);
    case State::kFlowMappingKey:
      return FlowMappingKey(event, FlowEntry::kNext);
    case State::kFlowMappingSimpleValue:
      return FlowMappingValue(event, true);
    case State::kFlowMappingValue:
      return FlowMappingValue(event, false);
    case State::kBlockSequenceFirstItem:
      return BlockSequenceItem(event, true);
    case State::kBlockSequenceItem:
      return BlockSequenceItem(event, false);
    case State::kBlockMappingFirstKey:
      return BlockMappingKey(event, true);
    case State::kBlockMappingKey:
      return BlockMappingKey(event, false);
    case State::kBlockMappingSimpleValue:
      return BlockMappingValue(event, true);
    case State::kBlockMappingValue:
      return BlockMappingValue(event, false);
    case State::kDone:
      break;
  }
  return EmitterError("expected nothing after the document");
}

// ---------------------------------------------------------------------------
// Analysis of the current event.

// Inline in Analyze, which runs for every event.
inline void Emitter::AnalyzeScalar(std::string_view value,
                                   TextClass text_class) {
  doc_.scalar_value = value;
  ScalarAnalysis& a = doc_.scalar;
  doc_.scalar_simple = false;
  if (value.empty()) {
    a = ScalarAnalysis();
    a.block_plain_allowed = true;
    a.single_quoted_allowed = true;
    return;
  }
  if (text_class != TextClass::kNotSimple) {
    a.multiline = false;
    a.flow_plain_allowed = text_class == TextClass::kSimple;
    a.block_plain_allowed = true;
    a.single_quoted_allowed = true;
    a.block_allowed = true;
    doc_.scalar_simple = true;
    return;
  }
  AnalyzeOtherScalar(value, &a);
}

void Emitter::Analyze(const Event& event) {
  doc_.anchor = {};
  doc_.anchor_is_alias = false;
  doc_.tag_handle = {};
  doc_.tag_suffix = {};
  doc_.scalar_value = {};
  // A comment stays pending until some state writes it.
  if (event.commented) TakeComments(event.comments);
  switch (event.type) {
    case EventType::kAlias:
      doc_.anchor = event.anchor;
      doc_.anchor_is_alias = true;
      break;
    case EventType::kScalar:
      doc_.anchor = event.anchor;
      if (!event.tag.empty()) AnalyzeTag(event.tag);
      AnalyzeScalar(event.value, event.text_class);
      break;
    case EventType::kSequenceStart:
    case EventType::kMappingStart:
      doc_.anchor = event.anchor;
      if (!event.tag.empty()) AnalyzeTag(event.tag);
      break;
    default:
      break;
  }
}

// Splits a tag into a handle and a suffix ("!!" + "str", "!" + "local");
// a tag that fits no handle is written verbatim as "!<...>".
Error Emitter::AnalyzeTag(std::string_view tag) {
  if (tag.empty()) return {};
  if (tag == "!") {  // the non-specific tag: "! 1" is the text "1"
    doc_.tag_handle = tag;
    return {};
  }
  if (tag.size() > 2 && tag.substr(0, 2) == "!!") {
    doc_.tag_handle = tag.substr(0, 2);
    doc_.tag_suffix = tag.substr(2);
  } else if (tag.size() > 1 && tag[0] == '!' && tag != "!!") {
    doc_.tag_handle = tag.substr(0, 1);
    doc_.tag_suffix = tag.substr(1);
  } else if (tag.size() > kCoreTagPrefix.size() &&
             tag.substr(0, kCoreTagPrefix.size()) == kCoreTagPrefix) {
    doc_.tag_handle = "!!";
    doc_.tag_suffix = tag.substr(kCoreTagPrefix.size());
  } else {
    doc_.tag_suffix = tag;
  }
  return {};
}

// ---------------------------------------------------------------------------
// Documents.

Error Emitter::DocumentStart(const Event& event) {
  (void)event;
  stream_.stream_foot.clear();  // another document follows: it stays as written
  // An empty first document still needs its marker: with nothing else
  // written it would read back as no document at all.
  bool empty_root = false;
  if (const Event* next = Following()) {
    const Event& root = *next;
    empty_root = root.type == EventType::kScalar && root.value.empty() &&
                 root.style == ScalarStyle::kPlain && root.tag.empty() &&
                 root.anchor.empty();
  }
  PlaceAboveMarker(empty_root);
  if (!stream_.first_document || empty_root) {
    WriteIndent();
    WriteIndicator("---", Spacing::kSpaced);
    stream_.marker_end = stream_.first_document ? std::string::npos : End();
    WriteIndent();
  }
  stream_.first_document = false;
  PlaceDocumentHead();
  doc_.state = State::kDocumentContent;
  return {};
}

Error Emitter::DocumentContent(const Event& event) {
  PushState(State::kDocumentEnd);
  ProcessHeadComment();
  if (Error err = Node(event, NodeContext::kRoot)) return err;
  ProcessLineComment();
  ProcessFootComment();
  return {};
}

Error Emitter::DocumentEnd(const Event& event) {
  if (event.type != EventType::kDocumentEnd) {
    return EmitterError("expected DOCUMENT-END");
  }
  PlaceDocumentFoot();
  stream_.foot_indent = -1;
  WriteIndent();
  doc_.state = State::kDone;
  return {};
}

// ---------------------------------------------------------------------------
// Flow collections.

Error Emitter::FlowSequenceItem(const Event& event, FlowEntry entry) {
  if (entry == FlowEntry::kFirst) {
    WriteIndicator("[", Spacing::kOpensFlow);
    IncreaseIndent(Nesting::kFlow);
    ++doc_.flow_level;
  }
  if (event.type == EventType::kSequenceEnd) {
    --doc_.flow_level;
    PopIndent();
    if (stream_.column == 0) IndentClosingBracket();
    WriteIndicator("]", Spacing::kJoined);
    PlaceAfterClosingBracket();
    PopState();
    return {};
  }
  if (entry == FlowEntry::kNext) {
    if (stream_.column == 0) WriteIndent();  // below a foot comment
    WriteIndicator(",", Spacing::kJoined);
  }
  PlaceFlowItemHead();
  if (stream_.column == 0 || FlowItemFootNeedsOwnLine(event)) WriteIndent();
  if (stream_.column > BreakColumn()) FoldLine();
  const bool comma_after = CommaRightAfterFlowItem(event);
  PushState(comma_after ? State::kFlowSequenceTrailItem
                        : State::kFlowSequenceItem);
  if (Error err = Node(event, NodeContext::kSequence)) return err;
  PlaceAfterFlowEntry(event, comma_after, EventType::kSequenceEnd);
  return {};
}

Error Emitter::FlowMappingKey(const Event& event, FlowEntry entry) {
  if (entry == FlowEntry::kFirst) {
    WriteIndicator("{", Spacing::kOpensFlow);
    IncreaseIndent(Nesting::kFlow);
    ++doc_.flow_level;
  }
  if (event.type == EventType::kMappingEnd) {
    PlaceBeforeBrace(/*comma_due=*/entry == FlowEntry::kNext);
    --doc_.flow_level;
    PopIndent();
    if (stream_.column == 0) IndentClosingBracket();
    WriteIndicator("}", Spacing::kJoined);
    PlaceAfterClosingBracket();
    PopState();
    return {};
  }
  if (entry == FlowEntry::kNext) {
    PlaceKeyFootBeforeComma();
    if (stream_.column == 0) WriteIndent();  // below a line comment
    WriteIndicator(",", Spacing::kJoined);
  }
  PlaceFlowKeyHead();
  if (stream_.column == 0) WriteIndent();
  if (stream_.column > BreakColumn()) FoldLine();
  if (CheckSimpleKey()) {
    PushState(State::kFlowMappingSimpleValue);
    return Node(event, NodeContext::kSimpleKey);
  }
  WriteIndicator("?", Spacing::kSpaced);
  PushState(State::kFlowMappingValue);
  return Node(event, NodeContext::kMapping);
}

Error Emitter::FlowMappingValue(const Event& event, bool simple) {
  bool key_foot_follows = false;
  const bool bare_key = KeyStandsAlone(event, &key_foot_follows);
  if (simple && !bare_key) {
    // "*a:" would read as an alias named "a:".
    WriteIndicator(":", doc_.alias_key ? Spacing::kSpaced : Spacing::kJoined);
  } else if (!simple && !bare_key) {
    if (stream_.column > BreakColumn()) FoldLine();
    WriteIndicator(":", Spacing::kSpaced);
  }
  const bool comma_after = !NoCommentsAfterFlowEntry();
  PushState(comma_after ? State::kFlowMappingTrailKey : State::kFlowMappingKey);
  if (Error err = Node(event, NodeContext::kMapping)) return err;
  if (bare_key && !out_->empty() && out_->back() == ' ') {
    out_->pop_back();  // the space that sets an empty value apart
    --stream_.column;
    stream_.whitespace = false;
    if (key_foot_follows) stream_.last_token_takes_foot = true;
  }
  PlaceAfterFlowEntry(event, comma_after, EventType::kMappingEnd);
  return {};
}

// ---------------------------------------------------------------------------
// Block collections.

void Emitter::StartBlockSequence() {
  // A sequence that is a mapping value and starts on a line of its own
  // stands in the key's column. Only a sequence that shares its line with
  // an explicit "? " or ": " indicator is indented past it.
  bool indentless = InMapping() && !(stream_.indention && stream_.column > 0) &&
                    !doc_.properties_own_line;
  doc_.properties_own_line = false;
  IncreaseIndent(indentless ? Nesting::kIndentless : Nesting::kBlock);
  BreakAfterExplicitKey();
}

Error Emitter::BlockSequenceItem(const Event& event, bool first) {
  if (first) StartBlockSequence();
  if (event.type == EventType::kSequenceEnd) {
    ProcessCollectionLineComment();
    PopIndent();
    PopState();
    stream_.block_end = End();
    return {};
  }
  PlaceItemHead();
  WriteIndent();
  if (WriteSimpleItem(event)) return {};
  WriteIndicator("-", Spacing::kBlockIndicator);
  PushState(State::kBlockSequenceItem);
  if (Error err = Node(event, NodeContext::kSequence)) return err;
  ProcessLineComment();
  ProcessFootComment();
  return {};
}

Error Emitter::BlockMappingKey(const Event& event, bool first) {
  // A key written as "? " and a block collection takes its head below the
  // "?" (see PlaceKeyHead).
  const bool explicit_collection_key =
      IsBlockCollectionStart(event) &&
      !(event.type == EventType::kMappingStart ? CheckEmptyMapping()
                                               : CheckEmptySequence());
  if (first) {
    IncreaseIndent(Nesting::kBlock);
    doc_.properties_own_line = false;
    // (A head held for this key's own first entry goes further down.)
    if (!explicit_collection_key) BreakAfterExplicitKey();
  }
  if (event.type == EventType::kMappingEnd) {
    PlaceAtBlockMappingEnd();
    PopIndent();
    PopState();
    stream_.block_end = End();
    return {};
  }
  PlaceKeyHead(explicit_collection_key);
  WriteIndent();
  if (WriteSimpleKey(event)) return {};
  HoldKeyLineComment();
  if (CheckSimpleKey()) {
    PushState(State::kBlockMappingSimpleValue);
    return Node(event, NodeContext::kSimpleKey);
  }
  WriteIndicator("?", Spacing::kBlockIndicator);
  PushState(State::kBlockMappingValue);
  return Node(event, NodeContext::kMapping);
}

// A simple plain key is written as the general path would (the key, and
// the value through it); with a simple plain value after it, the common
// "key: value" goes out in one go with exactly the effect of the general
// path (key, ":", value).
bool Emitter::WriteSimpleKey(const Event& key) {
  // A key's head and the foot of the key before it (its tail) are written
  // above it by now (PlaceKeyHead): with no line comment, it is written as
  // one of no comment.
  const bool placed_comments_only =
      !key.commented ||
      (key.comments.line.empty() && key.comments.foot.empty());
  if (key.type != EventType::kScalar || key.style != ScalarStyle::kPlain ||
      !key.tag.empty() || !key.anchor.empty() || !placed_comments_only ||
      !doc_.scalar_simple || key.value.size() > kMaxSimpleKeyLength ||
      !NoPendingComments()) {
    return false;
  }
  const Event* value = Following();
  const bool pair = value != nullptr && IsSimplePlainScalar(*value) &&
                    !value->value.empty() &&
                    value->text_class != TextClass::kNotSimple;
  if (!stream_.whitespace) Put(' ');
  out_->append(key.value);
  if (!pair) {
    stream_.column += static_cast<int>(key.value.size());
    stream_.whitespace = false;
    stream_.indention = false;
    stream_.after_keep_block = false;
    doc_.context = NodeContext::kSimpleKey;
    doc_.state = State::kBlockMappingSimpleValue;
    return true;
  }
  WriteSimpleValue(*value, key.value.size());
  return true;
}

// The rest of "key: value", after the key.
void Emitter::WriteSimpleValue(const Event& value, size_t key_size) {
  WritePlainValue(value.value, key_size);
  DropCurrent();  // the value's event is written too
}

// The entries the source hands out as simple, each written as
// BlockMappingKey and BlockMappingValue (or WriteSimpleKey) write it from
// its two events, with the text's size watched between entries as between
// events; the items of block sequences so opened, and the ends of what the
// run opened or reached, likewise. No comment waits between them: each
// comment the source hands out with an entry or item is placed with it.
void Emitter::WriteSimpleEntries() {
  if (!simple_entries || doc_.source_ended || !NoPendingComments()) return;
  SimpleEntry& entry = entry_;
  SimpleItem& item = item_;
  while (true) {
    if (out_->size() >= watch_size_) WatchSize();
    switch (doc_.state) {
      case State::kBlockMappingFirstKey:
      case State::kBlockMappingKey:
        if (doc_.source->TakeSimpleEntry(&entry)) {
          if (doc_.state == State::kBlockMappingFirstKey) StartBlockMapping();
          WriteSimpleEntry(entry);
          continue;
        }
        // A key's head, handed out first, goes above it as BlockMappingKey
        // places it, and the key is taken next.
        if (__builtin_expect(!entry.head.empty(), 0)) {
          PlaceTakenKeyHead(&entry);
          continue;
        }
        // The foot of the key before, held back until now, goes above the
        // next key as BlockMappingKey places that key's tail; the key is
        // taken next, or left to the events with nothing pending.
        if (__builtin_expect(!entry.foot.empty(), 0)) {
          if (PlaceTakenKeyTail(&entry)) continue;
          return;
        }
        // A nested mapping's end goes the same way, and the run goes on in
        // what holds it.
        if (doc_.state == State::kBlockMappingKey &&
            doc_.source->TakeMappingEnd()) {
          EndBlockMapping();
          continue;
        }
        return;
      case State::kBlockSequenceFirstItem:
      case State::kBlockSequenceItem:
        if (doc_.source->TakeSimpleItem(&item)) {
          if (doc_.state == State::kBlockSequenceFirstItem) {
            StartBlockSequence();
          }
          WriteTakenItem(item);
          continue;
        }
        if (doc_.state == State::kBlockSequenceItem &&
            doc_.source->TakeSequenceEnd()) {
          EndBlockSequence();
          continue;
        }
        return;
      default:
        return;
    }
  }
}

// As BlockMappingKey starts the mapping at a first key and places the
// key's head, which with no tail waiting leaves no comment pending. (Out of
// line: the run's loop stays small without it.)
[[gnu::noinline]] void Emitter::PlaceTakenKeyHead(SimpleEntry* entry) {
  doc_.head_comment = entry->head;
  entry->head = {};
  if (doc_.state == State::kBlockMappingFirstKey) {
    StartBlockMapping();
    BreakAfterExplicitKey();
  }
  PlaceKeyHead(/*explicit_collection_key=*/false);
}

// (Out of line: the run's loop stays small without it.)
[[gnu::noinline]] bool Emitter::PlaceTakenKeyTail(SimpleEntry* entry) {
  doc_.tail_comment = entry->foot;
  entry->foot = {};
  PlaceKeyHead(/*explicit_collection_key=*/false);
  return NoPendingComments();
}

// What Analyze leaves of an event with no anchor, tag or text.
void Emitter::ForgetAnalysis() {
  doc_.anchor = {};
  doc_.anchor_is_alias = false;
  doc_.tag_handle = {};
  doc_.tag_suffix = {};
  doc_.scalar_value = {};
}

// As BlockMappingKey takes a mapping's end of no comment.
void Emitter::EndBlockMapping() {
  ForgetAnalysis();
  PlaceAtBlockMappingEnd();
  PopIndent();
  PopState();
  stream_.block_end = End();
}

// As BlockSequenceItem writes an item of plain text (see RetakeHeldItem),
// or opens one that is a block mapping: its first key comes next, as
// MappingStart leaves it.
void Emitter::WriteTakenItem(SimpleItem& item) {
  if (!item.opens_mapping) {
    if (__builtin_expect(item.commented, 0)) {
      WriteCommentedItem(&item);
      return;
    }
    doc_.text_item_indent = doc_.indent;
    WriteIndent();
    WritePlainItem(item.text);
    return;
  }
  ForgetAnalysis();
  doc_.text_item_indent = -1;
  WriteIndent();
  WriteIndicator("-", Spacing::kBlockIndicator);
  PushState(State::kBlockSequenceItem);
  doc_.context = NodeContext::kSequence;
  doc_.alias_key = false;
  doc_.state = State::kBlockMappingFirstKey;
}

// As BlockSequenceItem writes an item of text with comments: PlaceItemHead
// (for an item with comments, whose head holds no empty line), then what
// Scalar writes and leaves, the line comment and the foot. (Out of line:
// few items have comments.)
[[gnu::noinline]] void Emitter::WriteCommentedItem(SimpleItem* item) {
  doc_.head_comment = item->head;
  doc_.line_comment = item->line;
  doc_.foot_comment = item->foot;
  item->head = {};
  item->line = {};
  item->foot = {};
  item->commented = false;
  doc_.text_item_indent = -1;
  ProcessHeadComment();
  WriteIndent();
  doc_.alias_key = false;
  WritePlainItem(item->text);
  stream_.empty_value_indent = doc_.indent;
  ProcessLineComment();
  ProcessFootComment();
}

// As BlockSequenceItem takes a sequence's end of no comment.
void Emitter::EndBlockSequence() {
  ForgetAnalysis();
  ProcessCollectionLineComment();
  PopIndent();
  PopState();
  stream_.block_end = End();
}

// As BlockMappingKey starts a mapping at a first key of no comment.
void Emitter::StartBlockMapping() {
  IncreaseIndent(Nesting::kBlock);
  doc_.properties_own_line = false;
  doc_.state = State::kBlockMappingKey;
}

// The key event held is given back to the source to be taken with its
// value as a simple entry, the mapping's start done as BlockMappingKey does
// it for a first key of no comment.
void Emitter::RetakeHeldKey() {
  const Event& key = Current();
  if (!simple_entries || key.type != EventType::kScalar || key.commented ||
      !NoPendingComments()) {
    return;
  }
  SimpleEntry& entry = entry_;
  if (!doc_.source->RetakeSimpleEntry(&entry)) return;
  DropCurrent();
  if (doc_.state == State::kBlockMappingFirstKey) StartBlockMapping();
  WriteSimpleEntry(entry);
  WriteSimpleEntries();
}

void Emitter::WriteSimpleEntry(SimpleEntry& entry) {
  const bool plain_value = entry.style == ScalarStyle::kPlain &&
                           !entry.value.empty() && !entry.opens_mapping &&
                           !entry.opens_sequence && !entry.key_only;
  if (plain_value && WritePlainEntryLine(entry.key, entry.value)) return;
  WriteIndent();
  out_->append(entry.key);
  if (entry.key_only) {
    // As WriteSimpleKey leaves a key whose value is an event to come.
    stream_.column += static_cast<int>(entry.key.size());
    stream_.whitespace = false;
    stream_.indention = false;
    stream_.after_keep_block = false;
    doc_.context = NodeContext::kSimpleKey;
    doc_.state = State::kBlockMappingSimpleValue;
    return;
  }
  if (plain_value) {
    WritePlainValue(entry.value, entry.key.size());
    return;
  }
  stream_.column += static_cast<int>(entry.key.size());
  WriteIndicator(":", Spacing::kJoined);
  doc_.alias_key = false;
  doc_.context = NodeContext::kMapping;
  if (entry.opens_mapping || entry.opens_sequence) {
    // As BlockMappingValue and MappingStart or SequenceStart leave it: the
    // collection's first entry comes next.
    PushState(State::kBlockMappingKey);
    doc_.state = entry.opens_mapping ? State::kBlockMappingFirstKey
                                     : State::kBlockSequenceFirstItem;
    return;
  }
  const int saved_indent = doc_.indent;
  if (entry.style == ScalarStyle::kPlain) {
    // Written as nothing.
    stream_.last_token_takes_foot = false;
    stream_.last_token_empty_value = true;
    stream_.last_token_bare_empty = true;
    stream_.empty_value_indent = saved_indent;
    // As PlaceAfterBlockValue places it, with the next key still to come.
    // (The source sets a foot on the few entries that have one: it is
    // cleared here, once placed.)
    if (__builtin_expect(!entry.foot.empty(), 0)) {
      doc_.foot_comment = entry.foot;
      entry.foot = {};
      ProcessFootComment();
    }
    return;
  }
  // The value's own level, for its continuation lines.
  doc_.indent =
      options_.indent * ((doc_.indent + options_.indent) / options_.indent);
  doc_.scalar_value = entry.value;
  doc_.scalar_simple = !entry.value.empty();
  if (entry.style == ScalarStyle::kSingle) {
    WriteSingleQuoted(entry.value, true);
  } else {
    WriteDoubleQuoted(entry.value, true);
  }
  doc_.indent = saved_indent;
  stream_.last_token_takes_foot = false;
  stream_.last_token_empty_value = false;
  stream_.last_token_bare_empty = false;
  stream_.empty_value_indent = saved_indent;
}

// "key: value" on a line of its own, when the value fits the line: what
// WriteIndent, the key and WritePlainValue write, in one append (the
// indentation's spaces are the append's fill), and the state they leave.
// False, with nothing written, when the value would be folded.
bool Emitter::WritePlainEntryLine(std::string_view key,
                                  std::string_view value) {
  const int indent = doc_.indent < 0 ? 0 : doc_.indent;
  int breaks = 0;
  int column = stream_.column;
  if (!stream_.indention || column > indent ||
      (column == indent && !stream_.whitespace)) {
    breaks = 1;
    column = 0;
  }
  // After a keep ("+") block an empty line would become part of its text.
  if (stream_.foot_indent == indent && !stream_.after_keep_block) {
    ++breaks;
    column = 0;
  }
  const int line_indent = column == 0 ? indent : stream_.line_indent;
  const size_t spaces =
      column < indent ? static_cast<size_t>(indent - column) : 0;
  // BreakColumn as WriteStraightPlain asks it, with the value's
  // continuation indentation, once the key and ": " are written.
  const size_t before_value = breaks + spaces + key.size() + 2;
  const int continuation =
      options_.indent * ((doc_.indent + options_.indent) / options_.indent);
  const int64_t rest =
      static_cast<int64_t>(End() + before_value) - stream_.fold_bytes;
  const int break_column =
      stream_.fold_bytes + continuation + 1 <= rest + kFoldAllowance
          ? options_.width
          : std::max(options_.width, 2 * line_indent);
  const int value_column = indent + static_cast<int>(key.size()) + 2;
  if (value_column + static_cast<int64_t>(value.size()) > break_column + 1) {
    return false;
  }
  const size_t at = out_->size();
  out_->append(before_value + value.size(), ' ');
  char* p = out_->data() + at;
  for (int i = 0; i < breaks; ++i) p[i] = '\n';
  p += breaks + spaces;
  std::memcpy(p, key.data(), key.size());
  p[key.size()] = ':';
  std::memcpy(p + key.size() + 2, value.data(), value.size());
  stream_.column = value_column + static_cast<int>(value.size());
  stream_.line_indent = line_indent;
  stream_.foot_indent = -1;
  stream_.whitespace = false;
  stream_.indention = false;
  stream_.after_keep_block = false;
  stream_.last_token_takes_foot = true;
  stream_.last_token_empty_value = false;
  stream_.last_token_bare_empty = false;
  doc_.context = NodeContext::kMapping;
  doc_.state = State::kBlockMappingKey;
  return true;
}

// Simple plain text written straight, in one piece where it fits the line,
// else folded with its lines at continuation_indent; then what plain text
// leaves for the next token, as the events' path leaves it.
inline void Emitter::WriteStraightPlain(std::string_view value,
                                        int continuation_indent) {
  const int saved_indent = doc_.indent;
  doc_.indent = continuation_indent;
  if (stream_.column + static_cast<int64_t>(value.size()) <=
      BreakColumn() + 1) {
    out_->append(value);
    stream_.column += static_cast<int>(value.size());
  } else {
    WritePlainFolded(value);
  }
  doc_.indent = saved_indent;
  stream_.whitespace = false;
  stream_.indention = false;
  stream_.last_token_takes_foot = true;
  stream_.last_token_empty_value = false;
  stream_.last_token_bare_empty = false;
}

// ": value" after a key of key_size bytes, the key not yet counted in the
// column.
inline void Emitter::WritePlainValue(std::string_view value, size_t key_size) {
  out_->append(": ");
  stream_.column += static_cast<int>(key_size) + 2;
  WriteStraightPlain(value, options_.indent * ((doc_.indent + options_.indent) /
                                               options_.indent));
  stream_.after_keep_block = false;
  doc_.context = NodeContext::kMapping;
  doc_.state = State::kBlockMappingKey;
}

// "- value" for a simple plain scalar, as the general path writes it.
bool Emitter::WriteSimpleItem(const Event& item) {
  if (!IsSimplePlainScalar(item) || !doc_.scalar_simple ||
      !NoPendingComments()) {
    return false;
  }
  WritePlainItem(item.value);
  return true;
}

// The item event held and the plain items after it, taken from the source
// as BlockSequenceItem and WriteSimpleItem write them from their events.
void Emitter::RetakeHeldItem() {
  const Event& item = Current();
  if (!simple_entries || item.type != EventType::kScalar || item.commented ||
      !NoPendingComments()) {
    return;
  }
  std::string_view text;
  if (!doc_.source->RetakePlainItem(&text)) return;
  DropCurrent();
  if (doc_.state == State::kBlockSequenceFirstItem) StartBlockSequence();
  do {
    // As PlaceItemHead notes for an item of text with no comments.
    doc_.text_item_indent =
        text.empty() || text.find('\n') != std::string_view::npos ? -1
                                                                  : doc_.indent;
    WriteIndent();
    WritePlainItem(text);
    if (out_->size() >= watch_size_) WatchSize();
  } while (doc_.source->TakePlainItem(&text));
}

void Emitter::WritePlainItem(std::string_view value) {
  WriteIndicator("-", Spacing::kBlockIndicator);
  Put(' ');
  WriteStraightPlain(value, doc_.indent + 2);
  doc_.context = NodeContext::kSequence;
  doc_.state = State::kBlockSequenceItem;
}

Error Emitter::BlockMappingValue(const Event& event, bool simple) {
  if (simple) {
    // "*a:" would read as an alias named "a:".
    WriteIndicator(":", doc_.alias_key ? Spacing::kSpaced : Spacing::kJoined);
  } else {
    WriteIndent();
    WriteIndicator(":", Spacing::kBlockIndicator);
  }
  const bool foot_after_first_item = PlaceKeyLineComment(event);
  PlaceValueHead(event);
  if (event.type == EventType::kScalar && event.value.empty() &&
      event.style == ScalarStyle::kPlain && event.tag.empty() &&
      event.anchor.empty() && doc_.flow_level == 0) {
    WriteNothingValue();
  } else {
    PushState(State::kBlockMappingKey);
    if (Error err = Node(event, NodeContext::kMapping)) return err;
  }
  PlaceAfterBlockValue(foot_after_first_item);
  return {};
}

// A block value written as nothing: what Node and Scalar leave for it (no
// text, and the state the comments below it look at).
void Emitter::WriteNothingValue() {
  doc_.context = NodeContext::kMapping;
  doc_.alias_key = false;
  doc_.scalar_style = ScalarStyle::kPlain;
  stream_.after_keep_block = false;
  stream_.indention = false;
  stream_.last_token_takes_foot = false;
  stream_.last_token_empty_value = true;
  stream_.last_token_bare_empty = true;
  stream_.empty_value_indent = doc_.indent;
  doc_.state = State::kBlockMappingKey;
}

// ---------------------------------------------------------------------------
// Nodes.

Error Emitter::Node(const Event& event, NodeContext context) {
  doc_.context = context;
  doc_.alias_key = InSimpleKey() && event.type == EventType::kAlias;
  switch (event.type) {
    case EventType::kAlias:
      return Alias();
    case EventType::kScalar:
      return Scalar(event);
    case EventType::kSequenceStart:
      SequenceStart(event);
      return {};
    case EventType::kMappingStart:
      MappingStart(event);
      return {};
    default:
      return EmitterError(
          "expected SCALAR, SEQUENCE-START, MAPPING-START, or ALIAS, but got " +
          std::string(EventName(event.type)));
  }
}

Error Emitter::Alias() {
  stream_.last_token_takes_foot = true;
  stream_.last_token_empty_value = false;
  stream_.last_token_bare_empty = false;
  ProcessAnchor();
  PopState();
  return {};
}

Error Emitter::Scalar(const Event& event) {
  SelectScalarStyle(event);
  ProcessAnchor();
  ProcessTag();
  // The scalar's own level, for its continuation lines; restored after.
  int saved_indent = doc_.indent;
  doc_.indent = IncreasedIndent(Nesting::kFlow);
  ProcessScalar();
  doc_.indent = saved_indent;
  stream_.empty_value_indent = saved_indent;
  // An empty flow value, or an empty key after its anchor ("&a : v"; "&a:"
  // would name the anchor "a:"), is set apart from what follows.
  if ((IsEmptyFlowValue(event) || (InSimpleKey() && doc_.scalar_value.empty() &&
                                   doc_.scalar_style == ScalarStyle::kPlain)) &&
      !stream_.whitespace) {
    Put(' ');
    stream_.whitespace = true;
  }
  if (doc_.scalar_value.empty() && doc_.scalar_style == ScalarStyle::kPlain &&
      !InSimpleKey() && doc_.flow_level == 0 &&
      (!doc_.anchor.empty() || !doc_.tag_handle.empty() ||
       !doc_.tag_suffix.empty())) {
    stream_.properties_end = End();
  }
  PopState();
  return {};
}

void Emitter::SequenceStart(const Event& event) {
  ProcessAnchor();
  ProcessTag();
  doc_.state = (doc_.flow_level > 0 || event.flow || CheckEmptySequence())
                   ? State::kFlowSequenceFirstItem
                   : State::kBlockSequenceFirstItem;
  NoteBlockProperties(event);
}

void Emitter::MappingStart(const Event& event) {
  ProcessAnchor();
  ProcessTag();
  doc_.state = (doc_.flow_level > 0 || event.flow || CheckEmptyMapping())
                   ? State::kFlowMappingFirstKey
                   : State::kBlockMappingFirstKey;
  NoteBlockProperties(event);
}

void Emitter::NoteBlockProperties(const Event& event) {
  if ((!event.anchor.empty() || !event.tag.empty()) &&
      (doc_.state == State::kBlockSequenceFirstItem ||
       doc_.state == State::kBlockMappingFirstKey)) {
    stream_.properties_end = End();
  }
}

bool Emitter::CheckEmptySequence() const {
  return Current().type == EventType::kSequenceStart && Following() &&
         Following()->type == EventType::kSequenceEnd;
}

bool Emitter::CheckEmptyMapping() const {
  return Current().type == EventType::kMappingStart && Following() &&
         Following()->type == EventType::kMappingEnd;
}

bool Emitter::CheckSimpleKey() const {
  const Event& event = Current();
  size_t length =
      doc_.anchor.size() + doc_.tag_handle.size() + doc_.tag_suffix.size();
  switch (event.type) {
    case EventType::kAlias:
      length = doc_.anchor.size();
      break;
    case EventType::kScalar:
      if (doc_.scalar.multiline) return false;
      length += doc_.scalar_value.size();
      break;
    case EventType::kSequenceStart:
      if (!CheckEmptySequence()) return false;
      break;
    case EventType::kMappingStart:
      if (!CheckEmptyMapping()) return false;
      break;
    default:
      return false;
  }
  return length <= kMaxSimpleKeyLength;
}

bool Emitter::IsEmptyFlowValue(const Event& event) const {
  return event.style == ScalarStyle::kPlain && event.value.empty() &&
         event.tag.empty() && doc_.flow_level > 0 && InMapping() &&
         !InSimpleKey();
}

void Emitter::SelectScalarStyle(const Event& event) {
  ScalarStyle style = event.style;
  if (InSimpleKey() && doc_.scalar.multiline) style = ScalarStyle::kDouble;
  // An empty null key is written as nothing too (": v", "{: v}"), and so
  // is an anchored empty null in a flow sequence ("[&a]").
  const bool empty_null = style == ScalarStyle::kPlain && event.tag.empty() &&
                          doc_.scalar_value.empty();
  const bool empty_null_key = empty_null && InSimpleKey();
  const bool anchored_flow_item =
      empty_null && doc_.flow_level > 0 && InSequence() && !doc_.anchor.empty();
  if (IsEmptyFlowValue(event) || empty_null_key || anchored_flow_item) {
    // An empty null value of a flow mapping is written as nothing at all
    // ("{a: , b: }"); quotes would make it an empty string.
    doc_.scalar_style = ScalarStyle::kPlain;
    return;
  }
  if (empty_null && doc_.flow_level > 0 && InSequence()) {
    // Nothing at all cannot stand for an item, and '' alone would read back
    // as a string: the tag keeps it null.
    doc_.tag_handle = "!!";
    doc_.tag_suffix = "null";
    doc_.scalar_style = ScalarStyle::kSingle;
    return;
  }
  if (style == ScalarStyle::kPlain) {
    if ((doc_.flow_level > 0 && !doc_.scalar.flow_plain_allowed) ||
        (doc_.flow_level == 0 && !doc_.scalar.block_plain_allowed)) {
      style = ScalarStyle::kSingle;
    }
    if (doc_.scalar_value.empty() && (doc_.flow_level > 0 || InSimpleKey())) {
      style = ScalarStyle::kSingle;
    }
  }
  if (style == ScalarStyle::kSingle && !doc_.scalar.single_quoted_allowed) {
    style = ScalarStyle::kDouble;
  }
  // Below a quoted scalar a foot comment (or the lines after the first of
  // a joined line comment) reads back as the next node's head; below a
  // block scalar it stays the foot it was, unless the block's last line is
  // blank. Only a literal keeps spaces at the ends of lines, and "|-" is an
  // empty text too.
  // (Not an empty text at the top level: there the comment in column 0
  // below "|-" would read back as its text.)
  auto EmptyAtTopLevel = [&] {
    return InRoot() &&
           doc_.scalar_value.find_first_not_of('\n') == std::string_view::npos;
  };
  if ((style == ScalarStyle::kLiteral || style == ScalarStyle::kFolded) &&
      !doc_.scalar.block_allowed && doc_.flow_level == 0 && !InSimpleKey() &&
      FootFollowsScalar() && LiteralHolds(doc_.scalar_value) &&
      !EmptyAtTopLevel() && !EndsInBlankLine(doc_.scalar_value)) {
    style = ScalarStyle::kLiteral;
  } else if ((style == ScalarStyle::kLiteral ||
              style == ScalarStyle::kFolded) &&
             (!doc_.scalar.block_allowed || doc_.flow_level > 0 ||
              InSimpleKey())) {
    style = ScalarStyle::kDouble;
  }
  doc_.scalar_style = style;
  // Quoted text reads back as a string: a tag that only the plain text
  // implied (a time in a flow collection, "[2001-12-14 21:59:43]", must be
  // quoted for its colons) is written after all.
  if (style != ScalarStyle::kPlain && !event.plain_implied_tag.empty()) {
    AnalyzeTag(event.plain_implied_tag);
  }
}

// ---------------------------------------------------------------------------
// Anchors, tags, scalars, comments.

void Emitter::ProcessAnchor() {
  if (doc_.anchor.empty()) return;
  WriteIndicator(doc_.anchor_is_alias ? "*" : "&", Spacing::kSpaced);
  out_->append(doc_.anchor);
  stream_.column += static_cast<int>(doc_.anchor.size());
  stream_.whitespace = false;
  stream_.indention = false;
}

void Emitter::ProcessTag() {
  if (doc_.tag_handle.empty() && doc_.tag_suffix.empty()) return;
  if (!doc_.tag_handle.empty()) {
    if (!stream_.whitespace) Put(' ');
    out_->append(doc_.tag_handle);
    stream_.column += static_cast<int>(doc_.tag_handle.size());
    stream_.whitespace = false;
    stream_.indention = false;
    if (!doc_.tag_suffix.empty()) WriteTagContent(doc_.tag_suffix, true);
  } else {
    WriteIndicator("!<", Spacing::kSpaced);
    WriteTagContent(doc_.tag_suffix, false);
    WriteIndicator(">", Spacing::kJoined);
  }
}

void Emitter::WriteTagContent(std::string_view value, bool shorthand) {
  static constexpr std::string_view kUriSafe = ";/?:@&=+$,_.~*'()[]";
  // After a tag handle, a flow indicator would end the tag (or the flow
  // collection around it), so it is escaped like any other octet.
  static constexpr std::string_view kFlowIndicators = ",[]{}";
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < value.size();) {
    unsigned char c = value[i];
    bool safe =
        IsAlpha(c) || kUriSafe.find(static_cast<char>(c)) != kUriSafe.npos;
    if (shorthand &&
        kFlowIndicators.find(static_cast<char>(c)) != kFlowIndicators.npos) {
      safe = false;
    }
    if (safe) {
      WriteChar(value, &i);
      continue;
    }
    int w = Width(c);
    for (int k = 0; k < w && i < value.size(); ++k) {
      unsigned char octet = value[i++];
      Put('%');
      Put(kHex[octet >> 4]);
      Put(kHex[octet & 0x0F]);
    }
  }
  stream_.whitespace = false;
  stream_.indention = false;
}

void Emitter::ProcessScalar() {
  const bool takes_foot =
      doc_.scalar_style == ScalarStyle::kLiteral ||
      doc_.scalar_style == ScalarStyle::kFolded ||
      (doc_.scalar_style == ScalarStyle::kPlain && !doc_.scalar_value.empty());
  switch (doc_.scalar_style) {
    case ScalarStyle::kPlain:
      WritePlain(doc_.scalar_value, !InSimpleKey());
      break;
    case ScalarStyle::kSingle:
      WriteSingleQuoted(doc_.scalar_value, !InSimpleKey());
      break;
    case ScalarStyle::kDouble:
      WriteDoubleQuoted(doc_.scalar_value, !InSimpleKey());
      break;
    case ScalarStyle::kLiteral:
      WriteLiteral(doc_.scalar_value);
      break;
    case ScalarStyle::kFolded:
      WriteFolded(doc_.scalar_value);
      break;
  }
  // Below the empty line that ends a "+" block no comment is its foot.
  stream_.last_token_takes_foot = takes_foot && !stream_.after_keep_block;
  stream_.last_token_empty_value =
      doc_.scalar_style == ScalarStyle::kPlain && doc_.scalar_value.empty() &&
      doc_.anchor.empty() && doc_.tag_handle.empty() &&
      doc_.tag_suffix.empty() && InMapping() && !InSimpleKey() &&
      doc_.flow_level == 0;
  stream_.last_token_bare_empty =
      doc_.scalar_style == ScalarStyle::kPlain && doc_.scalar_value.empty() &&
      doc_.anchor.empty() && doc_.tag_handle.empty() &&
      doc_.tag_suffix.empty() && !InSimpleKey() && doc_.flow_level == 0;
}

// ---------------------------------------------------------------------------
// Low-level writing.

}  // namespace appfn::yamlengine::emitter_internal

// Internal to the writer: what the emitter is given, one event at a time.
#ifndef APPFN_YAMLENGINE_EMITTER_EVENTS_H_
#define APPFN_YAMLENGINE_EMITTER_EVENTS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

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
// Whether ClassifySimpleText(value) is other than kNotSimple, for a block,
// where flow indicators mean nothing: fewer bytes need a closer look.
bool SimpleInBlock(std::string_view value);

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

// A block mapping's entry of two scalars with no anchor, comment or tag to
// write: the key non-empty plain text that may stand plain in a block
// (TextClass other than kNotSimple); the value the same, or empty plain
// text (written as nothing), or single- or double-quoted text that is
// empty or of that class and whose tag is the string one.
// Or the value is a block mapping of entries or a block sequence of items
// (no anchor, comment or tag to write, not empty), which the entry opens:
// its entries or items follow. Or the value is anything else, left to the
// events: the entry is its key alone.
// A value written as nothing may carry a foot, its only comment, when a
// scalar key with no head follows it: placed right after the value, it is
// placed as the value's event would place it, that key still to come.
// The key may carry a head (with no foot of the key before to place above
// it): see EventSource::TakeSimpleEntry.
struct SimpleEntry {
  std::string_view key;
  std::string_view value;
  // The head of an entry not taken yet; set by the source only when there
  // is one, and cleared by the emitter once placed.
  std::string_view head;
  // Of a value written as nothing (or, when the entry is not taken, the
  // key's tail: see EventSource::TakeSimpleEntry); set by the source only
  // when there is one, and cleared by the emitter once it is placed.
  std::string_view foot;
  ScalarStyle style = ScalarStyle::kPlain;  // of the value
  bool opens_mapping = false;
  bool opens_sequence = false;
  bool key_only = false;
};

// A block sequence's item that the emitter writes without events: plain
// text as a simple entry's key is, or a block mapping of entries as a
// simple entry's value may be, which the item opens.
// Text may carry comments: a head with no empty line, a line comment of one
// line and, on the sequence's last item when the sequence's end carries no
// comment, a foot. Placed as the item's event would place them, with what
// follows answered as that end's event would answer it (the end still in
// the source, nothing after it in the window); set by the source only when
// there are some, and cleared by the emitter once placed.
struct SimpleItem {
  std::string_view text;
  std::string_view head;
  std::string_view line;
  std::string_view foot;
  bool opens_mapping = false;
  bool commented = false;  // any of the three is set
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
  // Asked in a block mapping after an entry, with no event held: when the
  // next entry is one the emitter writes without events (see
  // SimpleEntry), sets it, takes it as handed out and returns true.
  // Anything else is left to Next; but when the next key waits only for the
  // foot of the key before it (its tail), is a scalar with no head or line
  // comment and its value has no head, that foot is handed out in
  // entry->foot (false is returned, the key and its value left to come).
  // Placed then, it is placed as the key's event would place it: the key
  // still to come answers OnlyBareEndsRemain as the value's event would,
  // and neither has a head to join. The emitter clears entry->foot.
  // So is an entry's key with a head (and no foot waiting above it) handed
  // out: its head first, in entry->head (false is returned), which the
  // emitter places as the key's event would place it and clears; the next
  // call takes the entry.
  virtual bool TakeSimpleEntry(SimpleEntry* entry) {
    (void)entry;
    return false;
  }
  // The same, for the entry whose key was the last event handed out (a
  // scalar with no comments, held by the emitter and not yet written): when
  // it is simple, the key counts as not handed out and the entry is taken.
  virtual bool RetakeSimpleEntry(SimpleEntry* entry) {
    (void)entry;
    return false;
  }
  // Asked in a block mapping after its last entry, with no event held:
  // when the mapping's end carries no comment (its own, or its last key's
  // foot) and what holds it goes on after it (neither the document nor a
  // key), takes the end as handed out and returns true.
  virtual bool TakeMappingEnd() { return false; }
  // The same in a block sequence: its next item when it is a SimpleItem,
  // and its end.
  virtual bool TakeSimpleItem(SimpleItem* item) {
    (void)item;
    return false;
  }
  virtual bool TakeSequenceEnd() { return false; }
  // The same for a block sequence whose next item is plain text as a
  // simple entry's key is; sets *text to it.
  virtual bool TakePlainItem(std::string_view* text) {
    (void)text;
    return false;
  }
  virtual bool RetakePlainItem(std::string_view* text) {
    (void)text;
    return false;
  }
};

// Whether the emitter asks for simple entries at all; tests turn it off to
// compare the bytes with those of events alone.
void SetSimpleEntriesForTesting(bool on);

// Whether the writer, where it judges a node's comments by a quick answer,
// makes the full judgment too and counts the answers it gives and those
// that differ (tests: none may). Turning it on or off sets both to 0.
struct QuickJudgments {
  size_t answered = 0;
  size_t wrong = 0;
};
void CheckQuickJudgmentsForTesting(bool on);
QuickJudgments QuickJudgmentsForTesting();

struct EmitterOptions {
  int indent = 2;
  int width = 80;
};

}  // namespace appfn::yamlengine::emitter_internal

#endif  // APPFN_YAMLENGINE_EMITTER_EVENTS_H_

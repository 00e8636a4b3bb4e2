// The emitter: a state machine over events, one state per position in the
// YAML grammar (document, flow or block collection, key or value). Layout
// decisions that are not obvious are explained where they are taken.
#include "appfn/yamlengine/emitter.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace appfn::yamlengine::emitter_internal {
namespace {

using errors::Error;

constexpr std::string_view kCoreTagPrefix = "tag:yaml.org,2002:";
// The line breaks and indentation of folded lines may take up to this much
// more than the rest of the text (see BreakColumn): half of the 64 KiB that
// the output may exceed four times the input by, so that the text around
// deep folds has room too.
constexpr int64_t kFoldAllowance = int64_t{32} << 10;
// How far nested flow collections are indented past the outermost one.
constexpr int kFlowIndentRoom = 32;
// Keys longer than this (with anchor and tag) are written as "? key".
constexpr size_t kMaxSimpleKeyLength = 128;
// Below this much text the output grows as strings do; past it, when less
// than the margin is free, it is sized for the rest of the document.
constexpr size_t kLargeOutput = size_t{1} << 20;
constexpr size_t kReserveMargin = size_t{64} << 10;

inline unsigned char At(std::string_view s, size_t i) {
  return i < s.size() ? static_cast<unsigned char>(s[i]) : 0;
}

inline int Width(unsigned char b) {
  if ((b & 0x80) == 0x00) return 1;
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 1;
}

inline bool IsSpace(std::string_view s, size_t i) { return At(s, i) == ' '; }
inline bool IsTab(std::string_view s, size_t i) { return At(s, i) == '\t'; }
inline bool IsBlank(std::string_view s, size_t i) {
  return IsSpace(s, i) || IsTab(s, i);
}

// Only LF and CR break lines; NEL, LS and PS are ordinary content.
inline bool IsBreak(std::string_view s, size_t i) {
  unsigned char b = At(s, i);
  return b == '\r' || b == '\n';
}

// NEL, LS and PS: content, but older readers take them for line breaks,
// so scalars holding them are written double-quoted with them escaped.
inline bool IsUnicodeBreak(std::string_view s, size_t i) {
  unsigned char b = At(s, i);
  if (b == 0xC2) return At(s, i + 1) == 0x85;
  if (b == 0xE2) {
    return At(s, i + 1) == 0x80 &&
           (At(s, i + 2) == 0xA8 || At(s, i + 2) == 0xA9);
  }
  return false;
}

// Blank, break or the end of the text.
inline bool IsBlankOrEnd(std::string_view s, size_t i) {
  return i >= s.size() || At(s, i) == 0 || IsBlank(s, i) || IsBreak(s, i);
}

inline bool IsAlpha(unsigned char b) {
  return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') ||
         (b >= 'a' && b <= 'z') || b == '_' || b == '-';
}

// Printable characters may be written as they are. Outside the basic plane
// everything is printable; U+FEFF and the non-characters U+FFFE/U+FFFF are
// not.
inline bool IsPrintable(std::string_view s, size_t i) {
  unsigned char b = At(s, i);
  unsigned char b1 = At(s, i + 1);
  unsigned char b2 = At(s, i + 2);
  return b == 0x0A || (b >= 0x20 && b <= 0x7E) || (b == 0xC2 && b1 >= 0xA0) ||
         (b > 0xC2 && b < 0xED) || (b == 0xED && b1 < 0xA0) || b == 0xEE ||
         (b == 0xEF && !(b1 == 0xBB && b2 == 0xBF) &&
          !(b1 == 0xBF && (b2 == 0xBE || b2 == 0xBF))) ||
         (b >= 0xF0 && b <= 0xF4);
}

inline bool IsBom(std::string_view s, size_t i) {
  return At(s, i) == 0xEF && At(s, i + 1) == 0xBB && At(s, i + 2) == 0xBF;
}

// The bytes of the character at s[i] when double quotes hold it as it is,
// or zero when it must be escaped. A sequence cut short by the end of the
// text is taken whole.
#if defined(__SSE2__)
// How many of the sixteen bytes at p, from the first on, are printable
// ASCII other than the space and the characters double quotes escape.
inline unsigned PlainAsciiPrefix(const char* p) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Bytes >= 0x80 are negative as signed: cmpgt against 0x20 fails.
  __m128i stop =
      _mm_or_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x20)) ^ _mm_set1_epi8(-1),
                   _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)));
  stop = _mm_or_si128(stop, _mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
  stop = _mm_or_si128(stop, _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
  unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stop)) | 0x10000u;
  return static_cast<unsigned>(__builtin_ctz(mask));
}
#endif

// The index of the first line feed, carriage return or non-ASCII byte in s
// from start on, or s.size().
inline size_t AsciiLineEnd(std::string_view s, size_t start) {
  size_t k = start;
#if defined(__SSE2__)
  for (; k + 16 <= s.size(); k += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + k));
    __m128i stop = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')),
                                _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
    // The sign bit marks the non-ASCII bytes.
    unsigned mask =
        static_cast<unsigned>(_mm_movemask_epi8(stop) | _mm_movemask_epi8(v));
    if (mask != 0) return k + static_cast<size_t>(__builtin_ctz(mask));
  }
#endif
  while (k < s.size() && static_cast<unsigned char>(s[k]) < 0x80 &&
         s[k] != '\n' && s[k] != '\r') {
    ++k;
  }
  return k;
}

inline size_t VerbatimWidth(std::string_view s, size_t i) {
  unsigned char b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return b >= 0x20 && b < 0x7F && b != '"' && b != '\\';
  if (!IsPrintable(s, i) || IsBom(s, i) || IsUnicodeBreak(s, i)) return 0;
  return std::min<size_t>(Width(b), s.size() - i);
}

// Printable ASCII characters that mean nothing special after the first
// character of a scalar: long runs of them are skipped in one go.
// Also: characters a plain scalar may start with that make it no indicator
// ("-", "." and the like may, but need a closer look).
struct OrdinaryTable {
  bool ordinary[256] = {};
  bool ordinary_or_space[256] = {};
  bool safe_start[256] = {};
  constexpr OrdinaryTable() {
    for (int c = 0x21; c < 0x7F; ++c) ordinary[c] = true;
    for (unsigned char c : std::string_view(",?[]{}:#")) ordinary[c] = false;
    for (int c = 0; c < 256; ++c) ordinary_or_space[c] = ordinary[c];
    ordinary_or_space[static_cast<unsigned char>(' ')] = true;
    for (int c = '0'; c <= '9'; ++c) safe_start[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) safe_start[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) safe_start[c] = true;
    for (unsigned char c : std::string_view("_/$(=+^~;<\\)")) {
      safe_start[c] = true;
    }
  }
};
constexpr OrdinaryTable kOrdinary;

inline bool IsOrdinary(unsigned char c) { return kOrdinary.ordinary[c]; }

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

// Whether a literal block holds the text as it is: it escapes nothing.
bool LiteralHolds(std::string_view value) {
  for (size_t i = 0; i < value.size(); i += Width(At(value, i))) {
    if (value[i] == '\t') continue;
    if (!IsPrintable(value, i) || IsUnicodeBreak(value, i)) return false;
  }
  return true;
}

// Two comments as the reader joins those of consecutive lines.
std::string_view JoinComments(std::deque<std::string>* owned,
                              std::string_view first, std::string_view second,
                              std::string_view separator = "\n") {
  std::string joined;
  joined.reserve(first.size() + separator.size() + second.size());
  joined.append(first).append(separator).append(second);
  owned->push_back(std::move(joined));
  return owned->back();
}

// Whether a block mapping key is written as "? " and a block collection.
bool IsBlockCollectionStart(const Event& event) {
  return !event.flow && (event.type == EventType::kMappingStart ||
                         event.type == EventType::kSequenceStart);
}

}  // namespace

// Whether a block scalar's last line holds only spaces and tabs: the reader
// takes it for an empty line, and a comment below for one set apart.
bool EndsInBlankLine(std::string_view value) {
  if (value.empty()) return false;
  if (value.back() == '\n') value.remove_suffix(1);
  if (value.empty()) return true;  // one line break: an empty line
  const size_t start = value.find_last_of('\n');
  const size_t from = start == std::string_view::npos ? 0 : start + 1;
  return value.find_first_not_of(" \t", from) == std::string_view::npos;
}

Emitter::Emitter(std::string* out, EmitterOptions options)
    : out_(out), options_(options) {
  if (options_.indent < 2 || options_.indent > 9) options_.indent = 2;
  if (options_.width <= options_.indent * 2) options_.width = 80;
  if (options_.width < 0) options_.width = 1 << 30;
}

Error Emitter::EmitDocument(EventSource* source) {
  source_ = source;
  source_ended_ = false;
  reserved_ = false;
  window_front_ = 0;
  window_count_ = 0;
  owned_comments_.clear();
  states_.clear();
  indents_.clear();
  indent_ = -1;
  flow_level_ = 0;
  // A failed document is dropped by the writer, so the position it started
  // from is where the next one continues.
  const int column = column_;
  const bool whitespace = whitespace_;
  const bool indention = indention_;
  const bool first_document = first_document_;
  const bool last_token_takes_foot = last_token_takes_foot_;
  const int64_t fold_bytes = fold_bytes_;
  const size_t start = End();
  Error err = EmitEvents();
  if (err) {
    column_ = column;
    whitespace_ = whitespace;
    indention_ = indention;
    first_document_ = first_document;
    last_token_takes_foot_ = last_token_takes_foot;
    fold_bytes_ = fold_bytes;
    ResetAfterError(start);
  }
  source_ = nullptr;
  return err;
}

Error Emitter::EmitEvents() {
  while (true) {
    if (Error err = FillWindow()) return err;
    if (window_count_ == 0) return {};
    if (!reserved_ && out_->size() >= kLargeOutput &&
        out_->capacity() - out_->size() < kReserveMargin) {
      ReserveForRemainder();
    }
    const Event& event = Current();
    Analyze(event);
    if (Error err = Dispatch(event)) return err;
    DropCurrent();
  }
}

// A large document's text is given room once, from what remains of its
// tree, rather than by doubling: each doubling copies all the text so far
// and holds both copies for a while, which for a document of many
// megabytes costs more memory than the text itself.
void Emitter::ReserveForRemainder() {
  reserved_ = true;
  size_t estimate = source_->RemainingTextEstimate(options_.indent);
  if (out_->size() + estimate > out_->capacity()) {
    out_->reserve(out_->size() + estimate);
  }
}

void Emitter::ResetAfterError(size_t start) {
  foot_indent_ = -1;
  after_keep_block_ = false;
  head_comment_ = line_comment_ = foot_comment_ = tail_comment_ = {};
  key_line_comment_ = {};
  properties_own_line_ = false;
  document_head_as_foot_ = {};
  held_for_close_ = {};
  // The document's text is dropped.
  if (first_break_ != std::string::npos && first_break_ >= start) {
    first_break_ = std::string::npos;
  }
  properties_end_ = std::string::npos;
  state_ = State::kDocumentContent;
}

Error Emitter::FillWindow() {
  while (window_count_ < 2 && !source_ended_) {
    Event& slot = window_[(window_front_ + window_count_) & 1];
    if (Error err = source_->Next(&slot)) return err;
    ++window_count_;
    source_ended_ = slot.type == EventType::kDocumentEnd;
  }
  return {};
}

void Emitter::NoteFirstBreak(size_t size) {
  const void* found = std::memchr(out_->data(), '\n', size);
  if (found) {
    first_break_ = base_ + (static_cast<const char*>(found) - out_->data());
  }
}

void Emitter::ForgetFront(size_t size) {
  if (first_break_ == std::string::npos) NoteFirstBreak(size);
  base_ += size;
}

void Emitter::FinishStream() {
  // Nothing else may have been appended since.
  if (stream_foot_.empty() || End() != stream_foot_end_) return;
  out_->resize(stream_foot_start_ - base_);
  const bool line_open = !out_->empty() && out_->back() != '\n';
  column_ = line_open ? 1 : 0;
  line_indent_ = 0;
  indention_ = !line_open;
  indent_ = 0;
  foot_indent_ = 0;
  WriteIndent();
  WriteComment(stream_foot_);
  stream_foot_.clear();
}

Error Emitter::Dispatch(const Event& event) {
  if (event.type == EventType::kDocumentStart) return DocumentStart(event);
  switch (state_) {
    case State::kDocumentContent:
      return DocumentContent(event);
    case State::kDocumentEnd:
      return DocumentEnd(event);
    case State::kFlowSequenceFirstItem:
      return FlowSequenceItem(event, true, false);
    case State::kFlowSequenceTrailItem:
      return FlowSequenceItem(event, false, true);
    case State::kFlowSequenceItem:
      return FlowSequenceItem(event, false, false);
    case State::kFlowMappingFirstKey:
      return FlowMappingKey(event, true, false);
    case State::kFlowMappingTrailKey:
      return FlowMappingKey(event, false, true);
    case State::kFlowMappingKey:
      return FlowMappingKey(event, false, false);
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

void Emitter::Analyze(const Event& event) {
  anchor_ = {};
  anchor_is_alias_ = false;
  tag_handle_ = {};
  tag_suffix_ = {};
  scalar_value_ = {};
  // A comment stays pending until some state writes it.
  if (event.commented) {
    const EventComments& c = event.comments;
    if (!c.head.empty()) {
      // A comment held for an explicit key's first entry goes first.
      head_comment_ =
          head_comment_.empty()
              ? c.head
              : JoinComments(&owned_comments_, head_comment_, c.head);
    }
    if (!c.line.empty()) line_comment_ = c.line;
    if (!c.foot.empty()) foot_comment_ = c.foot;
    if (!c.tail.empty()) tail_comment_ = c.tail;
  }
  switch (event.type) {
    case EventType::kAlias:
      anchor_ = event.anchor;
      anchor_is_alias_ = true;
      break;
    case EventType::kScalar:
      anchor_ = event.anchor;
      AnalyzeTag(event.tag);
      AnalyzeScalar(event.value, event.text_class);
      break;
    case EventType::kSequenceStart:
    case EventType::kMappingStart:
      anchor_ = event.anchor;
      AnalyzeTag(event.tag);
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
    tag_handle_ = tag;
    return {};
  }
  if (tag.size() > 2 && tag.substr(0, 2) == "!!") {
    tag_handle_ = tag.substr(0, 2);
    tag_suffix_ = tag.substr(2);
  } else if (tag.size() > 1 && tag[0] == '!' && tag != "!!") {
    tag_handle_ = tag.substr(0, 1);
    tag_suffix_ = tag.substr(1);
  } else if (tag.size() > kCoreTagPrefix.size() &&
             tag.substr(0, kCoreTagPrefix.size()) == kCoreTagPrefix) {
    tag_handle_ = "!!";
    tag_suffix_ = tag.substr(kCoreTagPrefix.size());
  } else {
    tag_suffix_ = tag;
  }
  return {};
}

// "-" and "." start plain text too ("-Xmx1g", ".5") unless they make an
// item indicator ("- ", a lone "-") or a document marker ("---", "...").
bool IsPlainDashOrDotStart(std::string_view value) {
  if (value.size() >= 3 &&
      (value.substr(0, 3) == "---" || value.substr(0, 3) == "...")) {
    return false;
  }
  if (value[0] == '.') return true;
  return value[0] == '-' && value.size() >= 2 && value[1] != ' ';
}

TextClass ClassifySimpleText(std::string_view value) {
  if (!kOrdinary.safe_start[static_cast<unsigned char>(value[0])] &&
      !IsPlainDashOrDotStart(value)) {
    return TextClass::kNotSimple;
  }
  const size_t n = value.size();
  bool flow_ok = true;
  // A character that is neither ordinary nor a space: true when it leaves
  // the text simple.
  auto special = [&](size_t i) {
    switch (value[i]) {
      case ',':
      case '?':
      case '[':
      case ']':
      case '{':
      case '}':
        flow_ok = false;
        return true;
      case ':':  // ": " or a final ':' would start a mapping value
        flow_ok = false;
        return i + 1 < n && value[i + 1] != ' ';
      case '#':  // " #" would start a comment
        return value[i - 1] != ' ';
      default:
        return false;
    }
  };
  size_t i = 1;
#if defined(__SSE2__)
  // Sixteen bytes at a time: only bytes outside printable ASCII and the
  // indicators ",?[]{}:#" need a closer look. With the 0x20 bit set, "["
  // and "]" read as "{" and "}"; the other bytes that bit merges with an
  // indicator are control characters, looked at anyway.
  const __m128i low = _mm_set1_epi8(0x1F);
  const __m128i high = _mm_set1_epi8(0x7F);
  const __m128i case_bit = _mm_set1_epi8(0x20);
  const __m128i indicators[] = {_mm_set1_epi8('{'), _mm_set1_epi8('}'),
                                _mm_set1_epi8(','), _mm_set1_epi8('?'),
                                _mm_set1_epi8(':'), _mm_set1_epi8('#')};
  auto looks_at = [&](__m128i v) {
    // Bytes >= 0x80 are negative as signed: cmpgt against 0x1F fails.
    __m128i look = _mm_or_si128(_mm_cmpgt_epi8(v, low) ^ _mm_set1_epi8(-1),
                                _mm_cmpeq_epi8(v, high));
    __m128i folded = _mm_or_si128(v, case_bit);
    for (const __m128i& indicator : indicators) {
      look = _mm_or_si128(look, _mm_cmpeq_epi8(folded, indicator));
    }
    return static_cast<unsigned>(_mm_movemask_epi8(look));
  };
  auto looks = [&](size_t at) {
    return looks_at(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(value.data() + at)));
  };
  auto simple_lanes = [&](size_t at, unsigned mask) {
    for (; mask != 0; mask &= mask - 1) {
      if (!special(at + __builtin_ctz(mask))) return false;
    }
    return true;
  };
  if (n >= 8 && n <= 16) {
    // The first eight bytes and the last eight, which may overlap: a lane
    // looked at twice gives the same answer.
    const char* p = value.data();
    unsigned lanes = looks_at(_mm_unpacklo_epi64(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + n - 8))));
    if (!simple_lanes(0, lanes & 0xFEu) ||
        !simple_lanes(n - 8, (lanes >> 8) & 0xFFu)) {
      return TextClass::kNotSimple;
    }
    i = n;
  } else if (n >= 17) {
    for (; i + 16 <= n; i += 16) {
      if (!simple_lanes(i, looks(i))) return TextClass::kNotSimple;
    }
    // The rest: the last sixteen bytes, less those already looked at.
    if (i < n) {
      const size_t at = n - 16;
      if (!simple_lanes(at, looks(at) & (~0u << (i - at)))) {
        return TextClass::kNotSimple;
      }
      i = n;
    }
  }
#endif
  for (; i < n; ++i) {
    if (kOrdinary.ordinary_or_space[static_cast<unsigned char>(value[i])]) {
      continue;
    }
    if (!special(i)) return TextClass::kNotSimple;
  }
  if (value.back() == ' ') return TextClass::kNotSimple;
  return flow_ok ? TextClass::kSimple : TextClass::kSimpleBlockOnly;
}

void Emitter::AnalyzeScalar(std::string_view value, TextClass text_class) {
  scalar_value_ = value;
  ScalarAnalysis& a = scalar_;
  scalar_simple_ = false;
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
    scalar_simple_ = true;
    return;
  }
  bool block_indicators = false;
  bool flow_indicators = false;
  bool line_breaks = false;
  bool special_characters = false;
  bool tab_characters = false;
  bool leading_space = false;
  bool leading_break = false;
  bool trailing_space = false;
  bool trailing_break = false;
  bool break_space = false;
  bool space_break = false;
  bool previous_space = false;
  bool previous_break = false;

  if (value.size() >= 3 &&
      (value.substr(0, 3) == "---" || value.substr(0, 3) == "...")) {
    block_indicators = true;
    flow_indicators = true;
  }
  bool preceded_by_whitespace = true;
  for (size_t i = 0; i < value.size();) {
    if (i > 0 && IsOrdinary(static_cast<unsigned char>(value[i]))) {
      do {
        ++i;
      } while (i < value.size() &&
               IsOrdinary(static_cast<unsigned char>(value[i])));
      previous_space = false;
      previous_break = false;
      preceded_by_whitespace = false;
      continue;
    }
    unsigned char c = value[i];
    if (i > 0 && c == ' ') {
      // A space is no indicator; only its neighbours matter.
      if (i + 1 == value.size()) trailing_space = true;
      if (previous_break) break_space = true;
      previous_space = true;
      previous_break = false;
      preceded_by_whitespace = true;
      ++i;
      continue;
    }
    if (i > 0 && c == '\n') {
      line_breaks = true;
      if (i + 1 == value.size()) trailing_break = true;
      if (previous_space) space_break = true;
      previous_space = false;
      previous_break = true;
      preceded_by_whitespace = true;
      ++i;
      continue;
    }
    size_t w = Width(c);
    bool followed_by_whitespace = IsBlankOrEnd(value, i + w);
    if (i == 0) {
      switch (c) {
        case '#':
        case ',':
        case '[':
        case ']':
        case '{':
        case '}':
        case '&':
        case '*':
        case '!':
        case '|':
        case '>':
        case '\'':
        case '"':
        case '%':
        case '@':
        case '`':
          flow_indicators = true;
          block_indicators = true;
          break;
        case '?':
        case ':':
          flow_indicators = true;
          if (followed_by_whitespace) block_indicators = true;
          break;
        case '-':
          if (followed_by_whitespace) {
            flow_indicators = true;
            block_indicators = true;
          }
          break;
        default:
          break;
      }
    } else {
      switch (c) {
        case ',':
        case '?':
        case '[':
        case ']':
        case '{':
        case '}':
          flow_indicators = true;
          break;
        case ':':
          flow_indicators = true;
          if (followed_by_whitespace) block_indicators = true;
          break;
        case '#':
          if (preceded_by_whitespace) {
            flow_indicators = true;
            block_indicators = true;
          }
          break;
        default:
          break;
      }
    }
    if (c == '\t') {
      tab_characters = true;
    } else if (!IsPrintable(value, i) || IsUnicodeBreak(value, i)) {
      special_characters = true;
    }
    if (c == ' ') {
      if (i == 0) leading_space = true;
      if (i + w == value.size()) trailing_space = true;
      if (previous_break) break_space = true;
      previous_space = true;
      previous_break = false;
    } else if (IsBreak(value, i)) {
      line_breaks = true;
      if (i == 0) leading_break = true;
      if (i + w == value.size()) trailing_break = true;
      if (previous_space) space_break = true;
      previous_space = false;
      previous_break = true;
    } else {
      previous_space = false;
      previous_break = false;
    }
    preceded_by_whitespace = IsBlankOrEnd(value, i);
    i += w;
  }

  a.multiline = line_breaks;
  a.flow_plain_allowed = true;
  a.block_plain_allowed = true;
  a.single_quoted_allowed = true;
  a.block_allowed = true;
  if (leading_space || leading_break || trailing_space || trailing_break) {
    a.flow_plain_allowed = false;
    a.block_plain_allowed = false;
  }
  if (trailing_space) a.block_allowed = false;
  if (break_space || space_break || tab_characters || special_characters) {
    a.flow_plain_allowed = false;
    a.block_plain_allowed = false;
    a.single_quoted_allowed = false;
  }
  if (space_break || special_characters) a.block_allowed = false;
  if (line_breaks) {
    a.flow_plain_allowed = false;
    a.block_plain_allowed = false;
  }
  if (flow_indicators) a.flow_plain_allowed = false;
  if (block_indicators) a.block_plain_allowed = false;
}

// ---------------------------------------------------------------------------
// Documents.

Error Emitter::DocumentStart(const Event& event) {
  (void)event;
  stream_foot_.clear();  // another document follows: it stays as written
  // An empty first document still needs its marker: with nothing else
  // written it would read back as no document at all.
  bool empty_root = false;
  bool root_commented = false;
  if (const Event* next = Following()) {
    const Event& root = *next;
    empty_root = root.type == EventType::kScalar && root.value.empty() &&
                 root.style == ScalarStyle::kPlain && root.tag.empty() &&
                 root.anchor.empty();
    root_commented = root.commented;
  }
  // The comments of an empty document read back as its foot comment: one
  // that would read back that way is written that way.
  if (empty_root && !root_commented) {
    document_head_as_foot_ = head_comment_;
    head_comment_ = {};
  }
  // A comment in column 0 right above "---" reads back as the document's
  // foot: a node's foot there is set apart by an empty line.
  if (!first_document_ && !head_comment_.empty()) {
    // Below "---" no comment reads back as the document's head: it is
    // written where it will stay, as the foot of the document before.
    foot_indent_ = 0;
    WriteIndent();
    WriteComment(head_comment_);
    head_comment_ = {};
  } else if (!first_document_ && node_foot_end_ == End()) {
    PutBreak();
  }
  if (!first_document_ || empty_root) {
    WriteIndent();
    WriteIndicator("---", true, false, false);
    marker_end_ = first_document_ ? std::string::npos : End();
    WriteIndent();
  }
  first_document_ = false;
  if (!head_comment_.empty()) {
    ProcessHeadComment();
    PutBreak();
  }
  state_ = State::kDocumentContent;
  return {};
}

Error Emitter::DocumentContent(const Event& event) {
  PushState(State::kDocumentEnd);
  ProcessHeadComment();
  if (Error err = Node(event, true, false, false, false)) return err;
  ProcessLineComment();
  ProcessFootComment();
  return {};
}

Error Emitter::DocumentEnd(const Event& event) {
  if (event.type != EventType::kDocumentEnd) {
    return EmitterError("expected DOCUMENT-END");
  }
  // A document's foot comment stands apart from the content above it.
  foot_indent_ = 0;
  if (!document_head_as_foot_.empty()) {
    // Both read back as one foot, the head's lines first.
    if (foot_comment_.empty()) {
      foot_comment_ = document_head_as_foot_;
    } else {
      foot_comment_ = JoinComments(&owned_comments_, document_head_as_foot_,
                                   foot_comment_, "\n\n");
    }
    document_head_as_foot_ = {};
  }
  const size_t before_foot = End();
  ProcessFootComment();
  if (End() != before_foot) node_foot_end_ = std::string::npos;
  foot_indent_ = -1;
  WriteIndent();
  state_ = State::kDone;
  return {};
}

// ---------------------------------------------------------------------------
// Flow collections.

Error Emitter::FlowSequenceItem(const Event& event, bool first, bool trail) {
  if (first) {
    WriteIndicator("[", true, true, false);
    IncreaseIndent(true, false);
    ++flow_level_;
  }
  if (event.type == EventType::kSequenceEnd) {
    --flow_level_;
    PopIndent();
    if (column_ == 0) IndentClosingBracket();
    WriteIndicator("]", false, false, false);
    last_token_takes_foot_ = false;
    last_token_empty_value_ = false;
    last_token_bare_empty_ = false;
    HoldLineCommentOfKey();
    ProcessLineComment();
    JoinHeldLinesToFoot();
    WriteItemFootAsNextHead();
    ProcessFootComment();
    PopState();
    return {};
  }
  if (!first && !trail) {
    if (column_ == 0) WriteIndent();  // below a foot comment
    WriteIndicator(",", false, false, false);
  }
  SetFlowHeadApart();
  ProcessHeadComment();
  if (column_ == 0 || FlowItemFootNeedsOwnLine(event)) WriteIndent();
  if (column_ > BreakColumn()) FoldLine();
  // A foot comment set apart from the next item by an empty line reads
  // back as that item's head: the comma goes below it, and holds it here.
  const bool foot_before_comma =
      line_comment_.empty() && tail_comment_.empty() &&
      !foot_comment_.empty() && event.type == EventType::kScalar &&
      Following() != nullptr && Following()->type != EventType::kSequenceEnd;
  bool commented = !line_comment_.empty() || !foot_comment_.empty() ||
                   !tail_comment_.empty();
  PushState(commented && !foot_before_comma ? State::kFlowSequenceTrailItem
                                            : State::kFlowSequenceItem);
  if (Error err = Node(event, false, true, false, false)) return err;
  // The lines after the first of a joined line comment go below the item;
  // before the next item they read back as its head, so they are written
  // as one, with no empty line between.
  const bool joined_before_item =
      line_comment_.find('\n') != std::string_view::npos &&
      event.type == EventType::kScalar && Following() != nullptr &&
      Following()->type != EventType::kSequenceEnd;
  if (commented && !foot_before_comma) WriteIndicator(",", false, false, false);
  ProcessLineComment();
  if (!foot_comment_.empty() && Following() != nullptr &&
      Following()->type == EventType::kSequenceEnd) {
    foot_comment_ = HoldLinesAfterEmptyLine(foot_comment_);
  }
  ProcessFootComment();
  if (joined_before_item) foot_indent_ = -1;
  return {};
}

// A collection in a flow sequence keeps its foot only when it starts its
// line, which its start does not tell; with an item after it, the foot
// reads back as that item's head and is written as one.
void Emitter::WriteItemFootAsNextHead() {
  if (foot_comment_.empty() || column_ == 0 || states_.empty() ||
      states_.back() != State::kFlowSequenceItem) {
    return;
  }
  const Event* next = Following();
  if (next == nullptr || next->type == EventType::kSequenceEnd) return;
  WriteIndicator(",", false, false, false);
  states_.back() = State::kFlowSequenceTrailItem;
  ProcessFootComment();
  foot_indent_ = -1;
}

// Comment lines right below a flow entry or bracket, up to an empty line,
// read back as the foot of what is above: a head that holds an empty line
// is set apart by one, and then reads back whole.
void Emitter::SetFlowHeadApart() {
  if (head_comment_.find("\n\n") == std::string_view::npos ||
      !tail_comment_.empty()) {
    return;
  }
  foot_indent_ = indent_ < 0 ? 0 : indent_;
}

// Below an item that shares its line with what comes before, a comment
// reads back as the next item's head, unless the item is plain text with no
// line comment: an item with a foot then starts a line of its own.
bool Emitter::FlowItemFootNeedsOwnLine(const Event& event) const {
  if (!event.commented || event.comments.foot.empty()) return false;
  if (event.type != EventType::kScalar && event.type != EventType::kAlias) {
    return false;
  }
  const Event* next = Following();
  if (next == nullptr || next->type == EventType::kSequenceEnd) return false;
  // The rest of a joined line comment goes on as the next item's head, and
  // the foot with it.
  if (line_comment_.find('\n') != std::string_view::npos) return false;
  const bool plain_text = event.type == EventType::kScalar &&
                          event.style == ScalarStyle::kPlain &&
                          !event.value.empty() && scalar_.flow_plain_allowed;
  return !plain_text || !line_comment_.empty();
}

Error Emitter::FlowMappingKey(const Event& event, bool first, bool trail) {
  if (first) {
    WriteIndicator("{", true, true, false);
    IncreaseIndent(true, false);
    ++flow_level_;
  }
  if (event.type == EventType::kMappingEnd) {
    // The mapping's own foot goes after the brace and takes no comma: a
    // comma there would be gone once the foot reads back outside.
    if ((!head_comment_.empty() || !tail_comment_.empty()) && !first &&
        !trail) {
      if (column_ == 0) WriteIndent();  // below a line comment
      WriteIndicator(",", false, false, false);
    }
    HoldCommentsBeforeBrace();
    ProcessHeadComment();
    --flow_level_;
    PopIndent();
    if (column_ == 0) IndentClosingBracket();
    WriteIndicator("}", false, false, false);
    last_token_takes_foot_ = false;
    last_token_empty_value_ = false;
    last_token_bare_empty_ = false;
    HoldLineCommentOfKey();
    ProcessLineComment();
    JoinHeldLinesToFoot();
    WriteItemFootAsNextHead();
    ProcessFootComment();
    PopState();
    return {};
  }
  if (!first && !trail) {
    // A key's foot set apart from the next key by an empty line reads back
    // as that key's head: the comma goes below it, and holds it here.
    if (!tail_comment_.empty() && last_token_takes_foot_) {
      WriteFootComment(tail_comment_);
      tail_comment_ = {};
    }
    if (column_ == 0) WriteIndent();  // below a line comment
    WriteIndicator(",", false, false, false);
  }
  if (!tail_comment_.empty() && !last_token_takes_foot_ &&
      last_foot_end_ != End()) {
    // After a line comment or a value that takes no foot, the last key's
    // foot reads back as this key's head: it is written as one.
    WriteFootComment(tail_comment_);
    tail_comment_ = {};
    foot_indent_ = -1;
  }
  SetFlowHeadApart();
  ProcessHeadComment();
  if (column_ == 0) WriteIndent();
  if (column_ > BreakColumn()) FoldLine();
  if (CheckSimpleKey()) {
    PushState(State::kFlowMappingSimpleValue);
    return Node(event, false, false, true, true);
  }
  WriteIndicator("?", true, false, false);
  PushState(State::kFlowMappingValue);
  return Node(event, false, false, true, false);
}

Error Emitter::FlowMappingValue(const Event& event, bool simple) {
  // After "a: " with nothing there, the key's comment reads back as the
  // next key's or the mapping's; a key alone ("a, #") keeps it. So does a
  // key alone keep its foot: any key at the mapping's end, a plain one
  // before another key.
  const bool key_takes_foot = last_token_takes_foot_;
  const Event* next = Following();
  const bool key_foot_follows =
      next != nullptr && next->commented && !next->comments.tail.empty() &&
      (key_takes_foot || (next->type == EventType::kMappingEnd &&
                          (!whitespace_ || column_ == 0)));
  const bool bare_key = (!line_comment_.empty() || key_foot_follows) &&
                        IsSimplePlainScalar(event) && event.value.empty();
  if (simple && !bare_key) {
    // "*a:" would read as an alias named "a:".
    WriteIndicator(":", alias_key_, false, false);
  } else if (!simple && !bare_key) {
    if (column_ > BreakColumn()) FoldLine();
    WriteIndicator(":", true, false, false);
  }
  bool commented = !line_comment_.empty() || !foot_comment_.empty() ||
                   !tail_comment_.empty();
  PushState(commented ? State::kFlowMappingTrailKey : State::kFlowMappingKey);
  if (Error err = Node(event, false, false, true, false)) return err;
  if (bare_key && !out_->empty() && out_->back() == ' ') {
    out_->pop_back();  // the space that sets an empty value apart
    --column_;
    whitespace_ = false;
    if (key_foot_follows) last_token_takes_foot_ = true;
  }
  // As in a flow sequence, the lines after the first of a joined line
  // comment read back as the next key's head: no empty line before it.
  const bool joined_before_key =
      line_comment_.find('\n') != std::string_view::npos &&
      event.type == EventType::kScalar && next != nullptr &&
      next->type != EventType::kMappingEnd;
  if (commented) WriteIndicator(",", false, false, false);
  ProcessLineComment();
  if (!foot_comment_.empty() && Following() != nullptr &&
      Following()->type == EventType::kMappingEnd) {
    foot_comment_ = HoldLinesAfterEmptyLine(foot_comment_);
  }
  ProcessFootComment();
  if (joined_before_key) foot_indent_ = -1;
  return {};
}

// ---------------------------------------------------------------------------
// Block collections.

Error Emitter::BlockSequenceItem(const Event& event, bool first) {
  if (first) {
    // A sequence that is a mapping value and starts on a line of its own
    // stands in the key's column. Only a sequence that shares its line with
    // an explicit "? " or ": " indicator is indented past it.
    bool indentless = mapping_context_ && !(indention_ && column_ > 0) &&
                      !properties_own_line_;
    properties_own_line_ = false;
    IncreaseIndent(false, indentless);
    BreakAfterExplicitKey();
  }
  if (event.type == EventType::kSequenceEnd) {
    ProcessCollectionLineComment();
    PopIndent();
    PopState();
    block_end_ = End();
    return {};
  }
  if ((End() == block_end_ || BelowBareEmptyItem()) &&
      head_comment_.find("\n\n") != std::string_view::npos) {
    // Right below a nested block collection, the comment lines that an
    // empty line ends read back as the foot of what follows: an empty line
    // first keeps the whole comment this item's head.
    foot_indent_ = indent_ < 0 ? 0 : indent_;
  }
  ProcessHeadComment();
  WriteIndent();
  if (WriteSimpleItem(event)) return {};
  WriteIndicator("-", true, false, true);
  PushState(State::kBlockSequenceItem);
  if (Error err = Node(event, false, true, false, false)) return err;
  ProcessLineComment();
  ProcessFootComment();
  return {};
}

Error Emitter::BlockMappingKey(const Event& event, bool first) {
  // Above "? " and a block collection, a comment reads back as the head of
  // the collection's first entry: it is written there, below the "?". So
  // is the foot of an empty value before, which would read back as it.
  const bool explicit_collection_key =
      IsBlockCollectionStart(event) &&
      !(event.type == EventType::kMappingStart ? CheckEmptyMapping()
                                               : CheckEmptySequence());
  if (first) {
    IncreaseIndent(false, false);
    properties_own_line_ = false;
    // (A head held for this key's own first entry goes further down.)
    if (!explicit_collection_key) BreakAfterExplicitKey();
  }
  // The last key's foot right below its block value: directly followed by
  // a less indented line it would read back as the foot of that value's
  // last entry; an empty line keeps it the key's.
  const bool last_foot_below_block = event.type == EventType::kMappingEnd &&
                                     !tail_comment_.empty() &&
                                     End() == block_end_;
  if (!head_comment_.empty() &&
      head_comment_.find("\n\n") != std::string_view::npos &&
      (BelowBareEmptyItem() ||
       (last_token_empty_value_ && End() == block_end_))) {
    // As below a nested collection (see BlockSequenceItem), below a bare
    // item or a nested block that ends in a value written as nothing.
    foot_indent_ = indent_ < 0 ? 0 : indent_;
  }
  std::string_view held_head;
  if (explicit_collection_key) {
    if (!tail_comment_.empty() && last_token_empty_value_ &&
        indent_ == empty_value_indent_) {
      head_comment_ =
          head_comment_.empty()
              ? tail_comment_
              : JoinComments(&owned_comments_, tail_comment_, head_comment_);
      tail_comment_ = {};
    }
    std::swap(held_head, head_comment_);
  }
  ProcessHeadComment();
  if (explicit_collection_key) head_comment_ = held_head;
  if (event.type == EventType::kMappingEnd) {
    if (last_foot_below_block && !OnlyBareEndsFollow(true)) {
      PutBreak();
      foot_indent_ = -1;
    }
    // Below a bare item the comment reads back as the last key's foot, and
    // is set apart from what follows as that foot is.
    if (ProcessCollectionLineComment() && !OnlyBareEndsFollow(true)) {
      PutBreak();
      foot_indent_ = -1;
    }
    PopIndent();
    PopState();
    block_end_ = End();
    return {};
  }
  WriteIndent();
  if (WriteSimplePair(event) || WriteSimpleKey(event)) return {};
  if (!line_comment_.empty()) {
    // A line comment on a key is written after the colon, unless the value
    // brings its own.
    key_line_comment_ = line_comment_;
    line_comment_ = {};
  }
  if (CheckSimpleKey()) {
    PushState(State::kBlockMappingSimpleValue);
    return Node(event, false, false, true, true);
  }
  WriteIndicator("?", true, false, true);
  PushState(State::kBlockMappingValue);
  return Node(event, false, false, true, false);
}

// An empty flow collection that is a block key ("[]: v") takes its line
// comment after the colon, as a scalar key does; written before the colon,
// the comment would end the line and leave the colon behind.
void Emitter::HoldLineCommentOfKey() {
  if (flow_level_ > 0 || states_.empty() ||
      states_.back() != State::kBlockMappingSimpleValue) {
    return;
  }
  if (!line_comment_.empty()) {
    key_line_comment_ = line_comment_;
    line_comment_ = {};
  }
}

// Right after "? " a comment reads back as a line comment: the head
// comment of an explicit key's first entry starts a line of its own. So
// does that of an explicit value's (after ": " at the start of a line).
void Emitter::BreakAfterExplicitKey() {
  if (!head_comment_.empty() && column_ > 0 && !states_.empty() &&
      (states_.back() == State::kBlockMappingValue ||
       (states_.back() == State::kBlockMappingKey && indention_))) {
    PutBreak();
    // Right below "?", the comment lines that an empty line ends would
    // read back apart from the rest; an empty line first keeps them whole.
    if (states_.back() == State::kBlockMappingValue &&
        head_comment_.find("\n\n") != std::string_view::npos) {
      foot_indent_ = indent_;
    }
  }
}

// A key's comment at the end of its line; lines after the first (the
// reader joins comments of several places) go at the value's indentation,
// or, not whole, follow the value as its foot.
void Emitter::WriteKeyLineComment(bool whole) {
  std::swap(line_comment_, key_line_comment_);
  indents_.push_back(indent_);
  indent_ = IncreasedIndent(false, false);
  ProcessLineComment(false, whole);
  PopIndent();
  std::swap(line_comment_, key_line_comment_);
}

// A block collection's own line comment, where the collection ends: at the
// end of its last line, or as a foot when that line is closed already.
bool Emitter::ProcessCollectionLineComment() {
  if (line_comment_.empty()) return false;
  // After a value written as nothing at the very end of a top-level
  // collection, a comment on its line reads back as the document's foot:
  // it is written as one. Below a later document's "---" such a comment is
  // lost even when the document has a foot: it joins that foot.
  const bool document_foot =
      column_ > 0 && indent_ <= 0 && last_token_bare_empty_ &&
      OnlyBareEndsFollow(
          /*document_foot_allowed=*/marker_end_ != std::string::npos);
  // After a bare "-" a comment heads what follows, so it goes below, and at
  // the document's end it is the document's foot at any depth.
  const bool bare_item = column_ > 0 && BelowBareEmptyItem();
  if (column_ > 0 && !document_foot && !bare_item) {
    ProcessCollectionLineCommentAtEnd();
    return false;
  }
  if ((column_ == 0 || document_foot) && !states_.empty() &&
      states_.back() == State::kBlockMappingValue) {
    // An explicit key's: on a line of its own it would read back as the
    // foot of what ends there; after the ":" it is the key's again.
    key_line_comment_ = line_comment_;
    line_comment_ = {};
    return false;
  }
  const int saved_indent = indent_;
  const bool at_document_end =
      bare_item && OnlyBareEndsFollow(/*document_foot_allowed=*/true);
  if (at_document_end) {
    indent_ = 0;
  } else if (last_foot_end_ == End() && foot_indent_ == indent_ &&
             !OnlyBareEndsFollow(/*document_foot_allowed=*/true)) {
    // Set apart from a foot just written, the comment would read back as
    // the foot of whatever comes next (of an empty key, below its value):
    // it joins that foot instead.
    foot_indent_ = -1;
  }
  WriteFootComment(line_comment_);
  indent_ = saved_indent;
  line_comment_ = {};
  return bare_item && !at_document_end;
}

// At the end of the collection's last line. Only the first line of a joined
// comment fits there; held as a foot, the others would wait for the next
// node's value and read back as its head. Above a next node they go in the
// parent's column, as that node's head with no empty line between.
void Emitter::ProcessCollectionLineCommentAtEnd() {
  const size_t end = line_comment_.find('\n');
  const Event* next = Following();
  if (end == std::string_view::npos || indents_.empty() || !next ||
      next->type == EventType::kSequenceEnd ||
      next->type == EventType::kMappingEnd ||
      next->type == EventType::kDocumentEnd) {
    return ProcessLineComment();
  }
  const std::string_view rest = line_comment_.substr(end + 1);
  line_comment_ = line_comment_.substr(0, end);
  ProcessLineComment();
  const int saved_indent = indent_;
  indent_ = std::max(indents_.back(), 0);
  WriteFootComment(rest);
  foot_indent_ = -1;
  indent_ = saved_indent;
}

// Below an item written as a bare "-", the comment lines that an empty line
// ends read back as the foot of the node after them.
bool Emitter::BelowBareEmptyItem() const {
  return last_token_bare_empty_ && !last_token_empty_value_;
}

bool Emitter::NoPendingComments() const {
  return head_comment_.empty() && line_comment_.empty() &&
         foot_comment_.empty() && tail_comment_.empty() &&
         key_line_comment_.empty();
}

bool Emitter::IsSimplePlainScalar(const Event& event) {
  return event.type == EventType::kScalar &&
         event.style == ScalarStyle::kPlain && event.tag.empty() &&
         event.anchor.empty() && !event.commented;
}

// The common "key: value" of two simple plain scalars, written in one go
// with exactly the effect of the general path (key, ":", value).
bool Emitter::WriteSimplePair(const Event& key) {
  if (!IsSimplePlainScalar(key) || !scalar_simple_ ||
      key.value.size() > kMaxSimpleKeyLength || !NoPendingComments() ||
      Following() == nullptr) {
    return false;
  }
  const Event& value = *Following();
  if (!IsSimplePlainScalar(value) || value.value.empty() ||
      value.text_class == TextClass::kNotSimple) {
    return false;
  }
  if (!whitespace_) Put(' ');
  out_->append(key.value);
  out_->append(": ");
  column_ += static_cast<int>(key.value.size()) + 2;
  int saved_indent = indent_;
  indent_ = options_.indent * ((indent_ + options_.indent) / options_.indent);
  if (column_ + static_cast<int64_t>(value.value.size()) <= BreakColumn() + 1) {
    out_->append(value.value);
    column_ += static_cast<int>(value.value.size());
  } else {
    WritePlainFolded(value.value);
  }
  indent_ = saved_indent;
  whitespace_ = false;
  indention_ = false;
  after_keep_block_ = false;
  last_token_takes_foot_ = true;
  last_token_empty_value_ = false;
  last_token_bare_empty_ = false;
  root_context_ = false;
  sequence_context_ = false;
  mapping_context_ = true;
  simple_key_context_ = false;
  state_ = State::kBlockMappingKey;
  DropCurrent();  // the value's event is written too
  return true;
}

// A simple plain key whose value is no simple scalar: the key is written as
// the general path would, and the value follows through it.
bool Emitter::WriteSimpleKey(const Event& key) {
  if (!IsSimplePlainScalar(key) || !scalar_simple_ ||
      key.value.size() > kMaxSimpleKeyLength || !NoPendingComments()) {
    return false;
  }
  if (!whitespace_) Put(' ');
  out_->append(key.value);
  column_ += static_cast<int>(key.value.size());
  whitespace_ = false;
  indention_ = false;
  after_keep_block_ = false;
  root_context_ = false;
  sequence_context_ = false;
  mapping_context_ = true;
  simple_key_context_ = true;
  state_ = State::kBlockMappingSimpleValue;
  return true;
}

// "- value" for a simple plain scalar, as the general path writes it.
bool Emitter::WriteSimpleItem(const Event& item) {
  if (!IsSimplePlainScalar(item) || !scalar_simple_ || !NoPendingComments()) {
    return false;
  }
  WriteIndicator("-", true, false, true);
  Put(' ');
  int saved_indent = indent_;
  indent_ += 2;
  if (column_ + static_cast<int64_t>(item.value.size()) <= BreakColumn() + 1) {
    out_->append(item.value);
    column_ += static_cast<int>(item.value.size());
  } else {
    WritePlainFolded(item.value);
  }
  indent_ = saved_indent;
  whitespace_ = false;
  indention_ = false;
  last_token_takes_foot_ = true;
  last_token_empty_value_ = false;
  last_token_bare_empty_ = false;
  root_context_ = false;
  sequence_context_ = true;
  mapping_context_ = false;
  simple_key_context_ = false;
  state_ = State::kBlockSequenceItem;
  return true;
}

Error Emitter::BlockMappingValue(const Event& event, bool simple) {
  if (simple) {
    // "*a:" would read as an alias named "a:".
    WriteIndicator(":", alias_key_, false, false);
  } else {
    WriteIndent();
    WriteIndicator(":", true, false, true);
  }
  bool foot_after_first_item = false;
  if (!key_line_comment_.empty()) {
    const bool leaf =
        event.type == EventType::kScalar || event.type == EventType::kAlias;
    // After an anchor or tag with no text, a comment reads back as the one
    // of whatever follows.
    const bool bare_properties = event.type == EventType::kScalar &&
                                 event.value.empty() &&
                                 event.style == ScalarStyle::kPlain &&
                                 (!event.anchor.empty() || !event.tag.empty());
    if (leaf && line_comment_.empty() && !bare_properties) {
      line_comment_ = key_line_comment_;
      key_line_comment_ = {};
    } else if (leaf || event.flow) {
      // The value has a line comment of its own, or is a flow collection
      // that would take the comment to its end: the key's comment ends the
      // key's line and the value starts the next one, one level deeper.
      // Above bare properties the comment's other lines would read back as
      // theirs, which have none: they follow the value instead.
      WriteKeyLineComment(/*whole=*/!bare_properties);
      if (head_comment_.empty()) {  // else the head comment breaks
        indents_.push_back(indent_);
        indent_ = IncreasedIndent(false, false);
        WriteIndent();
        PopIndent();
      }
    } else if (event.type == EventType::kMappingStart ||
               event.type == EventType::kSequenceStart) {
      // A block collection follows on the next lines: the key's comment
      // goes at the end of the key's line. Above a first item written as a
      // bare "-", which keeps no head, its other lines follow that item.
      const Event* first = Following();
      foot_after_first_item =
          event.type == EventType::kSequenceStart && foot_comment_.empty() &&
          first && IsSimplePlainScalar(*first) && first->value.empty();
      const size_t end = key_line_comment_.find('\n');
      if (end != std::string_view::npos && !event.flow &&
          event.type == EventType::kMappingStart && Following() != nullptr &&
          IsBlockCollectionStart(*Following())) {
        // Its lines after the first read back as the head of the first
        // key, which goes below that key's "?" when it has one.
        const std::string_view rest = key_line_comment_.substr(end + 1);
        head_comment_ =
            head_comment_.empty()
                ? rest
                : JoinComments(&owned_comments_, rest, head_comment_);
        key_line_comment_ = key_line_comment_.substr(0, end);
      }
      WriteKeyLineComment(/*whole=*/!foot_after_first_item);
      if (!event.anchor.empty() || !event.tag.empty()) {
        // The comment ended the key's line: the collection's anchor and
        // tag go on a line of their own at its indentation, not column 0.
        indents_.push_back(indent_);
        indent_ = IncreasedIndent(false, false);
        WriteIndent();
        PopIndent();
        properties_own_line_ = true;
      }
    }
  }
  if ((event.type == EventType::kScalar || event.type == EventType::kAlias ||
       event.flow) &&
      !head_comment_.empty()) {
    // A value with a head comment starts on its own line below the
    // comment, one level deeper than the key; written after the value, the
    // comment would read back as belonging to the next key.
    indents_.push_back(indent_);
    indent_ = indent_ < 0 ? options_.indent : indent_ + options_.indent;
    if (column_ > 0) PutBreak();
    ProcessHeadComment();
    WriteIndent();
    PopIndent();
  }
  PushState(State::kBlockMappingKey);
  if (Error err = Node(event, false, false, true, false)) return err;
  ProcessLineComment();
  if (!foot_comment_.empty() && last_token_empty_value_ &&
      Following() != nullptr && IsBlockCollectionStart(*Following())) {
    // Below a value written as nothing the foot reads back as the next
    // key's head; that key may need it below its "?".
    head_comment_ = foot_comment_;
    foot_comment_ = {};
  }
  if (!foot_after_first_item) ProcessFootComment();
  return {};
}

// ---------------------------------------------------------------------------
// Nodes.

Error Emitter::Node(const Event& event, bool root, bool sequence, bool mapping,
                    bool simple_key) {
  root_context_ = root;
  sequence_context_ = sequence;
  mapping_context_ = mapping;
  simple_key_context_ = simple_key;
  alias_key_ = simple_key && event.type == EventType::kAlias;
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
  last_token_takes_foot_ = true;
  last_token_empty_value_ = false;
  last_token_bare_empty_ = false;
  ProcessAnchor();
  PopState();
  return {};
}

Error Emitter::Scalar(const Event& event) {
  SelectScalarStyle(event);
  ProcessAnchor();
  ProcessTag();
  // The scalar's own level, for its continuation lines; restored after.
  int saved_indent = indent_;
  indent_ = IncreasedIndent(true, false);
  ProcessScalar();
  indent_ = saved_indent;
  empty_value_indent_ = saved_indent;
  // An empty flow value, or an empty key after its anchor ("&a : v"; "&a:"
  // would name the anchor "a:"), is set apart from what follows.
  if ((IsEmptyFlowValue(event) ||
       (simple_key_context_ && scalar_value_.empty() &&
        scalar_style_ == ScalarStyle::kPlain)) &&
      !whitespace_) {
    Put(' ');
    whitespace_ = true;
  }
  if (scalar_value_.empty() && scalar_style_ == ScalarStyle::kPlain &&
      !simple_key_context_ && flow_level_ == 0 &&
      (!anchor_.empty() || !tag_handle_.empty() || !tag_suffix_.empty())) {
    properties_end_ = End();
  }
  PopState();
  return {};
}

void Emitter::SequenceStart(const Event& event) {
  ProcessAnchor();
  ProcessTag();
  state_ = (flow_level_ > 0 || event.flow || CheckEmptySequence())
               ? State::kFlowSequenceFirstItem
               : State::kBlockSequenceFirstItem;
  NoteBlockProperties(event);
}

void Emitter::MappingStart(const Event& event) {
  ProcessAnchor();
  ProcessTag();
  state_ = (flow_level_ > 0 || event.flow || CheckEmptyMapping())
               ? State::kFlowMappingFirstKey
               : State::kBlockMappingFirstKey;
  NoteBlockProperties(event);
}

void Emitter::NoteBlockProperties(const Event& event) {
  if ((!event.anchor.empty() || !event.tag.empty()) &&
      (state_ == State::kBlockSequenceFirstItem ||
       state_ == State::kBlockMappingFirstKey)) {
    properties_end_ = End();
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
  size_t length = anchor_.size() + tag_handle_.size() + tag_suffix_.size();
  switch (event.type) {
    case EventType::kAlias:
      length = anchor_.size();
      break;
    case EventType::kScalar:
      if (scalar_.multiline) return false;
      length += scalar_value_.size();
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
         event.tag.empty() && flow_level_ > 0 && mapping_context_ &&
         !simple_key_context_;
}

void Emitter::SelectScalarStyle(const Event& event) {
  ScalarStyle style = event.style;
  if (simple_key_context_ && scalar_.multiline) style = ScalarStyle::kDouble;
  // An empty null key is written as nothing too (": v", "{: v}"), and so
  // is an anchored empty null in a flow sequence ("[&a]").
  const bool empty_null = style == ScalarStyle::kPlain && event.tag.empty() &&
                          scalar_value_.empty();
  const bool empty_null_key = empty_null && simple_key_context_;
  const bool anchored_flow_item =
      empty_null && flow_level_ > 0 && sequence_context_ && !anchor_.empty();
  if (IsEmptyFlowValue(event) || empty_null_key || anchored_flow_item) {
    // An empty null value of a flow mapping is written as nothing at all
    // ("{a: , b: }"); quotes would make it an empty string.
    scalar_style_ = ScalarStyle::kPlain;
    return;
  }
  if (empty_null && flow_level_ > 0 && sequence_context_) {
    // Nothing at all cannot stand for an item, and '' alone would read back
    // as a string: the tag keeps it null.
    tag_handle_ = "!!";
    tag_suffix_ = "null";
    scalar_style_ = ScalarStyle::kSingle;
    return;
  }
  if (style == ScalarStyle::kPlain) {
    if ((flow_level_ > 0 && !scalar_.flow_plain_allowed) ||
        (flow_level_ == 0 && !scalar_.block_plain_allowed)) {
      style = ScalarStyle::kSingle;
    }
    if (scalar_value_.empty() && (flow_level_ > 0 || simple_key_context_)) {
      style = ScalarStyle::kSingle;
    }
  }
  if (style == ScalarStyle::kSingle && !scalar_.single_quoted_allowed) {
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
    return root_context_ &&
           scalar_value_.find_first_not_of('\n') == std::string_view::npos;
  };
  auto foot_follows = [&] {
    const Event* next = Following();
    // (At the document's end it reads back as the document's foot.)
    return (!foot_comment_.empty() ||
            line_comment_.find('\n') != std::string_view::npos ||
            (next != nullptr && next->commented &&
             !next->comments.tail.empty())) &&
           !OnlyBareEndsFollow(/*document_foot_allowed=*/true);
  };
  if ((style == ScalarStyle::kLiteral || style == ScalarStyle::kFolded) &&
      !scalar_.block_allowed && flow_level_ == 0 && !simple_key_context_ &&
      foot_follows() && LiteralHolds(scalar_value_) && !EmptyAtTopLevel() &&
      !EndsInBlankLine(scalar_value_)) {
    style = ScalarStyle::kLiteral;
  } else if ((style == ScalarStyle::kLiteral ||
              style == ScalarStyle::kFolded) &&
             (!scalar_.block_allowed || flow_level_ > 0 ||
              simple_key_context_)) {
    style = ScalarStyle::kDouble;
  }
  scalar_style_ = style;
  // Quoted text reads back as a string: a tag that only the plain text
  // implied (a time in a flow collection, "[2001-12-14 21:59:43]", must be
  // quoted for its colons) is written after all.
  if (style != ScalarStyle::kPlain && !event.plain_implied_tag.empty()) {
    AnalyzeTag(event.plain_implied_tag);
  }
}

int Emitter::IncreasedIndent(bool flow, bool indentless) const {
  if (indent_ < 0) return flow ? options_.indent : 0;
  if (indentless) return indent_;
  // Inside a block sequence the content just clears the "- ".
  if (!states_.empty() && states_.back() == State::kBlockSequenceItem) {
    return indent_ + 2;
  }
  return options_.indent * ((indent_ + options_.indent) / options_.indent);
}

void Emitter::IncreaseIndent(bool flow, bool indentless) {
  indents_.push_back(indent_);
  indent_ = IncreasedIndent(flow, indentless);
  // Deeply nested flow collections stop moving right: indenting each level
  // further would make the text grow with the square of the depth. Their
  // lines need only stand right of the block they are in.
  if (flow && flow_level_ == 0) flow_base_indent_ = indent_;
  if (flow && flow_level_ > 0) {
    indent_ = std::min(indent_, flow_base_indent_ + kFlowIndentRoom);
  }
}

// A closing bracket that starts a line (after a comment) stands at the
// enclosing block's indentation, but never at column 0 below a block key,
// where it would end that block instead of the flow collection.
void Emitter::IndentClosingBracket() {
  if (indent_ < 0) return;  // the collection is the document's root
  if (indent_ > 0) return WriteIndent();
  indent_ = options_.indent;
  WriteIndent();
  indent_ = 0;
}

void Emitter::PopIndent() {
  indent_ = indents_.back();
  indents_.pop_back();
}

void Emitter::PopState() {
  state_ = states_.back();
  states_.pop_back();
}

// ---------------------------------------------------------------------------
// Anchors, tags, scalars, comments.

void Emitter::ProcessAnchor() {
  if (anchor_.empty()) return;
  WriteIndicator(anchor_is_alias_ ? "*" : "&", true, false, false);
  out_->append(anchor_);
  column_ += static_cast<int>(anchor_.size());
  whitespace_ = false;
  indention_ = false;
}

void Emitter::ProcessTag() {
  if (tag_handle_.empty() && tag_suffix_.empty()) return;
  if (!tag_handle_.empty()) {
    if (!whitespace_) Put(' ');
    out_->append(tag_handle_);
    column_ += static_cast<int>(tag_handle_.size());
    whitespace_ = false;
    indention_ = false;
    if (!tag_suffix_.empty()) WriteTagContent(tag_suffix_, true);
  } else {
    WriteIndicator("!<", true, false, false);
    WriteTagContent(tag_suffix_, false);
    WriteIndicator(">", false, false, false);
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
  whitespace_ = false;
  indention_ = false;
}

void Emitter::ProcessScalar() {
  const bool takes_foot =
      scalar_style_ == ScalarStyle::kLiteral ||
      scalar_style_ == ScalarStyle::kFolded ||
      (scalar_style_ == ScalarStyle::kPlain && !scalar_value_.empty());
  switch (scalar_style_) {
    case ScalarStyle::kPlain:
      WritePlain(scalar_value_, !simple_key_context_);
      break;
    case ScalarStyle::kSingle:
      WriteSingleQuoted(scalar_value_, !simple_key_context_);
      break;
    case ScalarStyle::kDouble:
      WriteDoubleQuoted(scalar_value_, !simple_key_context_);
      break;
    case ScalarStyle::kLiteral:
      WriteLiteral(scalar_value_);
      break;
    case ScalarStyle::kFolded:
      WriteFolded(scalar_value_);
      break;
  }
  // Below the empty line that ends a "+" block no comment is its foot.
  last_token_takes_foot_ = takes_foot && !after_keep_block_;
  last_token_empty_value_ =
      scalar_style_ == ScalarStyle::kPlain && scalar_value_.empty() &&
      anchor_.empty() && tag_handle_.empty() && tag_suffix_.empty() &&
      mapping_context_ && !simple_key_context_ && flow_level_ == 0;
  last_token_bare_empty_ = scalar_style_ == ScalarStyle::kPlain &&
                           scalar_value_.empty() && anchor_.empty() &&
                           tag_handle_.empty() && tag_suffix_.empty() &&
                           !simple_key_context_ && flow_level_ == 0;
}

// At the very end of a document, a comment in column 0 below a quoted or
// empty scalar, a flow collection or a line comment reads back as the
// document's foot comment; it is written as one (after an empty line) so that a
// second round writes the same text.
bool Emitter::FootReadsAsDocumentFoot() const {
  // (Or at any indentation below the empty line that ends a "+" block.)
  if ((indent_ > 0 && !after_keep_block_) || last_token_takes_foot_) {
    return false;
  }
  // The document's own foot joins it there, unless another foot comment
  // just written holds this one to the node above.
  const bool first_foot = last_foot_end_ != End();
  if (OnlyBareEndsFollow(/*document_foot_allowed=*/first_foot)) return true;
  // The comments of the top-level collection's end go below this one in
  // column 0, and read back as the document's foot together with it.
  const Event* next = Following();
  return first_foot && next &&
         (next->type == EventType::kSequenceEnd ||
          next->type == EventType::kMappingEnd) &&
         source_->OnlyBareEndsRemain(/*document_end_comments_allowed=*/true);
}

// Below a block value written as nothing, an indented comment at the end of
// the last document has no token to hang on and reads back as the document's
// foot; followed by another document it stays where it is.
bool Emitter::FootReadsAsStreamFoot() const {
  // So does one below a token that takes no foot or below another foot,
  // when the document is a block sequence.
  const bool root_sequence =
      states_.size() > 1 && states_[1] == State::kBlockSequenceItem;
  // And one set apart from the foot above it by an empty line.
  const bool after_empty_line = foot_indent_ == indent_ && !after_keep_block_;
  return indent_ > 0 &&
         (last_token_empty_value_ || after_empty_line ||
          (root_sequence &&
           (!last_token_takes_foot_ || last_foot_end_ == End()))) &&
         OnlyBareEndsFollow(false);
}

bool Emitter::OnlyBareEndsFollow(bool document_foot_allowed) const {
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
  return source_->OnlyBareEndsRemain(document_foot_allowed);
}

void Emitter::ProcessHeadComment() {
  if (!tail_comment_.empty()) {
    // Right below the value's own foot, set apart by an empty line, the
    // key's would read back as the next node's head: the two go as one.
    if (last_foot_end_ == End() && block_end_ != End()) {
      foot_indent_ = -1;
    }
    WriteFootComment(tail_comment_);
    tail_comment_ = {};
  }
  if (head_comment_.empty()) return;
  if (head_comment_.find("\n\n") != std::string_view::npos && EndsBareLine()) {
    // Below a bare "-", or an anchor or tag with no text after it, the comment
    // lines that an empty line ends read back as a foot, which the reader
    // then gives to what follows: an empty line first keeps them the head.
    foot_indent_ = indent_ < 0 ? 0 : indent_;
  }
  if (JustBelowLaterMarker() &&
      head_comment_.find("\n\n") != std::string_view::npos) {
    // Below a later document's "---", the comment lines that an empty line
    // ends read back as the foot of the document before; begun on the
    // marker's line, they all stay this one's head.
    out_->resize(marker_end_ - base_);
    column_ = 3;
    line_indent_ = 0;
    Put(' ');
  } else {
    WriteIndent();
  }
  WriteComment(head_comment_);
  head_comment_ = {};
}

bool Emitter::EndsBareLine() const {
  return End() == properties_end_ ||
         (last_token_bare_empty_ && !out_->empty() && out_->back() == '-');
}

bool Emitter::JustBelowLaterMarker() const {
  return marker_end_ != std::string::npos && End() == marker_end_ + 1 &&
         out_->back() == '\n';
}

void Emitter::ProcessLineComment(bool line_break, bool whole) {
  if (line_comment_.empty()) {
    if (line_break) PutBreak();
    return;
  }
  // Only one line can stand at the end of a line; the others (the reader
  // joins the comments of several places) follow the node as its foot.
  // (Whole where no foot could follow: the lines go on below.)
  if (size_t end = whole ? std::string_view::npos : line_comment_.find('\n');
      end != std::string_view::npos) {
    std::string_view rest = line_comment_.substr(end + 1);
    line_comment_ = line_comment_.substr(0, end);
    if (foot_comment_.empty()) {
      foot_comment_ = rest;
    } else if (!rest.empty()) {
      foot_comment_ = JoinComments(&owned_comments_, rest, foot_comment_);
    }
  }
  if (!whitespace_) Put(' ');
  WriteComment(line_comment_);
  line_comment_ = {};
  // Below a line comment, a comment in column 0 is the document's.
  last_token_takes_foot_ = false;
}

void Emitter::ProcessFootComment() {
  if (foot_comment_.empty()) return;
  WriteFootComment(foot_comment_);
  foot_comment_ = {};
}

void Emitter::WriteFootComment(std::string_view comment) {
  // At the document's end, the lines after an empty line in a comment read
  // back as the document's foot at any depth: they are written as one.
  const size_t gap = indent_ > 0 && flow_level_ == 0 ? comment.find("\n\n")
                                                     : std::string::npos;
  const size_t rest = gap == std::string_view::npos
                          ? gap
                          : comment.find_first_not_of('\n', gap);
  if (rest != std::string_view::npos &&
      OnlyBareEndsFollow(/*document_foot_allowed=*/true)) {
    WriteFootComment(comment.substr(0, gap));
    const int saved_indent = indent_;
    indent_ = 0;
    foot_indent_ = 0;
    WriteFootComment(comment.substr(rest));
    indent_ = saved_indent;
    return;
  }
  // So do they above a last item written as a bare "-" (which keeps no
  // head): they are written where the document's foot goes.
  if (const Event* next = Following();
      state_ == State::kBlockSequenceItem && next &&
      IsSimplePlainScalar(*next) && next->value.empty() &&
      document_head_as_foot_.empty() &&
      source_->OnlyBareEndsRemain(/*document_end_comments_allowed=*/false)) {
    const size_t at = comment.find("\n\n");
    const size_t from =
        at == std::string_view::npos ? at : comment.find_first_not_of('\n', at);
    if (from != std::string_view::npos) {
      document_head_as_foot_ = comment.substr(from);
      comment = comment.substr(0, at);
    }
  }
  // At the document's end, a comment that an empty line sets apart from a
  // foot just written reads back as the document's foot at any depth: it is
  // written as one.
  const int saved_indent = indent_;
  if (indent_ > 0 && foot_indent_ == indent_ && last_foot_end_ == End() &&
      OnlyBareEndsFollow(/*document_foot_allowed=*/true)) {
    indent_ = 0;
    foot_indent_ = 0;
  } else if (last_token_empty_value_ && End() == block_end_ &&
             indent_ < empty_value_indent_ &&
             !OnlyBareEndsFollow(/*document_foot_allowed=*/true)) {
    // Right below a nested block that ends in a value written as nothing,
    // a less indented comment that more nodes follow reads back as the foot
    // of that value's key: it is written in that block.
    indent_ = empty_value_indent_;
  }
  // Set apart from a foot just written, this one is as the lines after an
  // empty line inside a comment (below).
  const bool apart =
      last_foot_end_ == End() && foot_indent_ == std::max(indent_, 0);
  // Set apart by the empty line that ends a "+" block, a comment reads
  // back as the head of what follows, whatever comes between.
  const bool below_keep_block = after_keep_block_;
  const bool document_foot = FootReadsAsDocumentFoot();
  if (document_foot) foot_indent_ = 0;
  bool stream_foot = FootReadsAsStreamFoot();
  if (size_t gap = comment.find("\n\n"); !stream_foot && indent_ > 0 &&
                                         gap != std::string_view::npos &&
                                         OnlyBareEndsFollow(false)) {
    // At the end of the stream, indented lines after an empty line read
    // back as the document's foot: only those are moved there.
    WriteIndent();
    WriteComment(comment.substr(0, gap));
    foot_indent_ = indent_;
    comment = comment.substr(gap + 2);
    stream_foot = true;
  }
  const bool next_head = !document_foot && FootReadsAsNextHead();
  const size_t start = End();
  const int indent = indent_;
  if (document_foot && below_keep_block) indent_ = 0;
  WriteIndent();
  WriteComment(comment);
  indent_ = indent;
  if (stream_foot) {
    stream_foot_start_ = start;
    stream_foot_end_ = End();
    stream_foot_.assign(comment);
  }
  if (!document_foot && indent_ <= 0) node_foot_end_ = End();
  // Remember the column: a key that follows there needs an empty line
  // first, or the comment would read back as that key's head comment.
  foot_indent_ = indent_ < 0 ? 0 : indent_;
  last_foot_end_ = End();
  // Below a value written as nothing, a comment in the value's block reads
  // back as the next key's head whatever comes between: none is written.
  // Nor where the comment reads back as the next node's head anyway (see
  // FootReadsAsNextHead), nor after a comment with an empty line inside or
  // set apart from the foot above it, or below a "+" block: what follows
  // the empty line reads back as the head of what follows there.
  if ((last_token_empty_value_ && indent_ == empty_value_indent_) ||
      next_head || apart || below_keep_block ||
      comment.find("\n\n") != std::string_view::npos) {
    foot_indent_ = -1;
  }
  indent_ = saved_indent;
}

// Below a flow collection's last entry, the comment lines after an empty
// line read back as the collection's foot (but on the stream's first line,
// as the entry's): they are held, and written after the closing bracket.
std::string_view Emitter::HoldLinesAfterEmptyLine(std::string_view comment) {
  const size_t gap = comment.find("\n\n");
  if (gap == std::string_view::npos) return comment;
  if (LastTokenOnFirstLine()) return comment;
  const size_t rest = comment.find_first_not_of('\n', gap);
  if (rest != std::string_view::npos) held_for_close_ = comment.substr(rest);
  return comment.substr(0, gap);
}

// Whether the last token written stands on the stream's first line, below
// which the reader keeps comment lines together across empty lines.
bool Emitter::LastTokenOnFirstLine() const {
  const std::string& text = *out_;
  size_t end = text.size();  // of the line looked at, its break left out
  if (end > 0 && text[end - 1] == '\n') --end;
  while (true) {
    const size_t gap = end == 0 ? std::string::npos : text.rfind('\n', end - 1);
    const size_t start = gap == std::string::npos ? 0 : gap + 1;
    const size_t first = text.find_first_not_of(' ', start);
    const bool comment_only = first >= end || text[first] == '#';
    if (!comment_only || gap == std::string::npos) {
      // (Text taken off the front held the first line.)
      return gap == std::string::npos && base_ == 0;
    }
    end = gap;
  }
}

// The last key's foot and a value's head left for the mapping's end are
// written above the brace, the head after an empty line: what follows the
// first empty line is held for the mapping's foot.
void Emitter::HoldCommentsBeforeBrace() {
  if (tail_comment_.empty() && head_comment_.empty()) return;
  if (LastTokenOnFirstLine()) return;
  std::string held;
  auto hold = [&held](std::string_view* comment) {
    if (comment->empty()) return;
    if (!held.empty()) held += '\n';
    held.append(*comment);
    *comment = {};
  };
  hold(&held_for_close_);  // from the last value's foot
  if (foot_indent_ == (indent_ < 0 ? 0 : indent_)) {
    hold(&tail_comment_);
    hold(&head_comment_);
  } else if (!tail_comment_.empty()) {
    tail_comment_ = HoldLinesAfterEmptyLine(tail_comment_);
    hold(&held_for_close_);
    hold(&head_comment_);
  } else {
    head_comment_ = HoldLinesAfterEmptyLine(head_comment_);
    hold(&held_for_close_);
  }
  if (held.empty()) return;
  owned_comments_.push_back(std::move(held));
  held_for_close_ = owned_comments_.back();
}

void Emitter::JoinHeldLinesToFoot() {
  if (!held_for_close_.empty()) {
    if (foot_comment_.empty()) {
      foot_comment_ = held_for_close_;
    } else {
      foot_comment_ =
          JoinComments(&owned_comments_, held_for_close_, foot_comment_);
    }
    held_for_close_ = {};
  }
  // The last entry of an enclosing flow collection passes the rest on.
  const Event* next = Following();
  if (!foot_comment_.empty() && flow_level_ > 0 && next != nullptr &&
      (next->type == EventType::kSequenceEnd ||
       next->type == EventType::kMappingEnd)) {
    foot_comment_ = HoldLinesAfterEmptyLine(foot_comment_);
  }
}

// Nothing on the stream's first line takes a foot comment unless it is plain
// text, an alias or a block scalar with no line comment: below anything else
// the comment reads back as the next node's head, and an empty line after
// it would come back as part of that head. (With a head of its own below,
// the next node keeps the empty line inside it.)
bool Emitter::FootReadsAsNextHead() {
  if (last_token_takes_foot_ || End() == block_end_ || !head_comment_.empty() ||
      (Following() && Following()->commented &&
       !Following()->comments.head.empty())) {
    return false;
  }
  if (first_break_ == std::string::npos) NoteFirstBreak(out_->size());
  return first_break_ == std::string::npos || first_break_ + 1 == End();
}

// ---------------------------------------------------------------------------
// Low-level writing.

void Emitter::PutBreak() {
  out_->push_back('\n');
  column_ = 0;
  line_indent_ = 0;
  indention_ = true;
}

void Emitter::WriteChar(std::string_view text, size_t* i) {
  unsigned char c = static_cast<unsigned char>(text[*i]);
  if (c < 0x80) {
    out_->push_back(static_cast<char>(c));
    ++*i;
    ++column_;
    return;
  }
  int w = Width(c);
  size_t n = std::min<size_t>(w, text.size() - *i);
  out_->append(text.data() + *i, n);
  *i += n;
  ++column_;
}

void Emitter::WriteBreak(std::string_view text, size_t* i) {
  if (text[*i] == '\n') {
    PutBreak();
    ++*i;
    return;
  }
  WriteChar(text, i);
  column_ = 0;
  line_indent_ = 0;
  indention_ = true;
}

int Emitter::BreakColumn() const {
  const int64_t rest = static_cast<int64_t>(End()) - fold_bytes_;
  // Counting the fold about to be made, whose indentation may be long.
  const int64_t next_fold = fold_bytes_ + indent_ + 1;
  if (next_fold <= rest + kFoldAllowance) return options_.width;
  return std::max(options_.width, 2 * line_indent_);
}

void Emitter::FoldLine() {
  const size_t before = End();
  WriteIndent();
  fold_bytes_ += static_cast<int64_t>(End() - before);
}

void Emitter::WriteIndent() {
  int indent = indent_ < 0 ? 0 : indent_;
  if (!indention_ || column_ > indent || (column_ == indent && !whitespace_)) {
    PutBreak();
  }
  // After a keep ("+") block an empty line would become part of its text.
  if (foot_indent_ == indent && !after_keep_block_) PutBreak();
  if (column_ == 0) line_indent_ = indent;
  if (column_ < indent) {
    out_->append(indent - column_, ' ');
    column_ = indent;
  }
  whitespace_ = true;
  foot_indent_ = -1;
}

void Emitter::WriteIndicator(std::string_view indicator, bool need_whitespace,
                             bool is_whitespace, bool is_indention) {
  if (need_whitespace && !whitespace_) Put(' ');
  out_->append(indicator);
  column_ += static_cast<int>(indicator.size());
  after_keep_block_ = false;
  whitespace_ = is_whitespace;
  indention_ = indention_ && is_indention;
}

void Emitter::WriteComment(std::string_view comment) {
  after_keep_block_ = false;
  bool breaks = false;
  bool pound = false;
  for (size_t i = 0; i < comment.size();) {
    if (IsBreak(comment, i)) {
      WriteBreak(comment, &i);
      breaks = true;
      pound = false;
      continue;
    }
    if (breaks) WriteIndent();
    if (!pound) {
      if (comment[i] != '#') {
        Put('#');
        Put(' ');
      }
      pound = true;
      ++comment_lines_written_;
    }
    size_t start = i;
    while (i < comment.size() && !IsBreak(comment, i)) {
      i += Width(static_cast<unsigned char>(comment[i]));
      ++column_;
    }
    if (i > comment.size()) i = comment.size();
    out_->append(comment.data() + start, i - start);
    indention_ = false;
    breaks = false;
  }
  if (!breaks) PutBreak();
  whitespace_ = true;
}

void Emitter::WritePlain(std::string_view value, bool allow_breaks) {
  after_keep_block_ = false;
  if (!value.empty() && !whitespace_) Put(' ');
  // Simple text is ASCII without breaks: unless it may need folding, it
  // goes out in one piece.
  if (scalar_simple_ && value.data() == scalar_value_.data()) {
    if (!allow_breaks ||
        column_ + static_cast<int64_t>(value.size()) <= BreakColumn() + 1) {
      out_->append(value);
      column_ += static_cast<int>(value.size());
    } else {
      WritePlainFolded(value);
    }
    whitespace_ = false;
    indention_ = false;
    return;
  }
  bool spaces = false;
  bool breaks = false;
  for (size_t i = 0; i < value.size();) {
    if (IsSpace(value, i)) {
      if (allow_breaks && !spaces && column_ > BreakColumn() &&
          !IsSpace(value, i + 1)) {
        FoldLine();
        ++i;
      } else {
        WriteChar(value, &i);
      }
      spaces = true;
    } else if (IsBreak(value, i)) {
      if (!breaks && value[i] == '\n') PutBreak();
      WriteBreak(value, &i);
      breaks = true;
    } else {
      if (breaks) WriteIndent();
      // Copy the run of ordinary characters up to the next space or break.
      size_t start = i;
      int chars = 0;
      while (i < value.size() && !IsSpace(value, i) && !IsBreak(value, i)) {
        i += Width(static_cast<unsigned char>(value[i]));
        ++chars;
      }
      if (i > value.size()) i = value.size();
      out_->append(value.data() + start, i - start);
      column_ += chars;
      indention_ = false;
      spaces = false;
      breaks = false;
    }
  }
  if (!value.empty()) whitespace_ = false;
  indention_ = false;
}

// Simple ASCII text, folded: a single space met past the width becomes a
// line break. Each character takes one column, so the first space that may
// break a line is known from the column alone, and the text up to it goes
// out in one piece.
void Emitter::WritePlainFolded(std::string_view value) {
  const size_t n = value.size();
  size_t start = 0;  // the text before it has been written
  while (start < n) {
    int64_t room = static_cast<int64_t>(BreakColumn()) - column_;
    size_t j = start + static_cast<size_t>(std::max<int64_t>(room + 1, 0));
    // A space right after another one, or before another one, stays.
    while (j < n) {
      const void* space = std::memchr(value.data() + j, ' ', n - j);
      if (!space) {
        j = n;
        break;
      }
      j = static_cast<const char*>(space) - value.data();
      if (value[j - 1] != ' ' && j + 1 < n && value[j + 1] != ' ') break;
      ++j;
    }
    if (j >= n) {
      out_->append(value.data() + start, n - start);
      column_ += static_cast<int>(n - start);
      return;
    }
    out_->append(value.data() + start, j - start);
    column_ += static_cast<int>(j - start);
    FoldLine();
    start = j + 1;
  }
}

// Simple text that reaches no space past the width and holds nothing to
// escape goes out as it is, closing quote included. False: nothing written.
bool Emitter::WriteQuotedAsItIs(std::string_view value, std::string_view quote,
                                std::string_view escaped) {
  if (!scalar_simple_ || value.data() != scalar_value_.data() ||
      column_ + static_cast<int64_t>(value.size()) > options_.width ||
      value.find_first_of(escaped) != std::string_view::npos) {
    return false;
  }
  out_->append(value);
  column_ += static_cast<int>(value.size());
  WriteIndicator(quote, false, false, false);
  whitespace_ = false;
  indention_ = false;
  return true;
}

void Emitter::WriteSingleQuoted(std::string_view value, bool allow_breaks) {
  WriteIndicator("'", true, false, false);
  if (WriteQuotedAsItIs(value, "'", "'")) return;
  bool spaces = false;
  bool breaks = false;
  for (size_t i = 0; i < value.size();) {
    if (IsSpace(value, i)) {
      if (allow_breaks && !spaces && column_ > BreakColumn() && i > 0 &&
          i < value.size() - 1 && !IsSpace(value, i + 1)) {
        FoldLine();
        ++i;
      } else {
        WriteChar(value, &i);
      }
      spaces = true;
    } else if (IsBreak(value, i)) {
      if (!breaks && value[i] == '\n') PutBreak();
      WriteBreak(value, &i);
      breaks = true;
    } else {
      if (breaks) WriteIndent();
      if (value[i] == '\'') Put('\'');
      WriteChar(value, &i);
      indention_ = false;
      spaces = false;
      breaks = false;
    }
  }
  // A closing quote that starts a line still belongs inside the scalar's
  // indentation; in column 0 it would not read back.
  if (breaks) WriteIndent();
  WriteIndicator("'", false, false, false);
  whitespace_ = false;
  indention_ = false;
}

// A double-quoted line is broken at a single space past the width, never
// at the first or the last character.
bool Emitter::BreaksAtSpace(std::string_view value, size_t i, bool allow_breaks,
                            bool spaces) const {
  return allow_breaks && !spaces && column_ > BreakColumn() && i > 0 &&
         i < value.size() - 1;
}

// Copies the characters from value[i] on that double quotes hold as they
// are, up to one that needs an escape or a line break, in one append: most
// text, non-ASCII included, is such characters. Returns the index past them.
size_t Emitter::WriteVerbatimRun(std::string_view value, size_t i,
                                 bool allow_breaks, bool* spaces) {
  const size_t start = i;
  int column = column_;
  bool after_space = *spaces;
  while (i < value.size()) {
#if defined(__SSE2__)
    if (i + 16 <= value.size()) {
      if (unsigned plain = PlainAsciiPrefix(value.data() + i)) {
        i += plain;
        column += static_cast<int>(plain);
        after_space = false;
        continue;
      }
    }
#endif
    if (value[i] == ' ') {
      column_ = column;
      if (BreaksAtSpace(value, i, allow_breaks, after_space)) break;
      after_space = true;
      ++i;
      ++column;
      continue;
    }
    size_t width = VerbatimWidth(value, i);
    if (width == 0) break;
    i += width;
    ++column;
    after_space = false;
  }
  out_->append(value.data() + start, i - start);
  column_ = column;
  *spaces = after_space;
  return i;
}

void Emitter::WriteDoubleQuoted(std::string_view value, bool allow_breaks) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  WriteIndicator("\"", true, false, false);
  if (WriteQuotedAsItIs(value, "\"", "\"\\")) return;
  bool spaces = false;
  for (size_t i = 0; i < value.size();) {
    unsigned char c = value[i];
    if (!IsPrintable(value, i) || IsBom(value, i) || IsBreak(value, i) ||
        IsUnicodeBreak(value, i) || c == '"' || c == '\\') {
      int w = Width(c);
      uint32_t v = w == 1   ? c & 0x7F
                   : w == 2 ? c & 0x1F
                   : w == 3 ? c & 0x0F
                            : c & 0x07;
      for (int k = 1; k < w; ++k) v = (v << 6) + (At(value, i + k) & 0x3F);
      i += w;
      Put('\\');
      switch (v) {
        case 0x00:
          Put('0');
          break;
        case 0x07:
          Put('a');
          break;
        case 0x08:
          Put('b');
          break;
        case 0x09:
          Put('t');
          break;
        case 0x0A:
          Put('n');
          break;
        case 0x0B:
          Put('v');
          break;
        case 0x0C:
          Put('f');
          break;
        case 0x0D:
          Put('r');
          break;
        case 0x1B:
          Put('e');
          break;
        case 0x22:
          Put('"');
          break;
        case 0x5C:
          Put('\\');
          break;
        case 0x85:
          Put('N');
          break;
        case 0xA0:
          Put('_');
          break;
        case 0x2028:
          Put('L');
          break;
        case 0x2029:
          Put('P');
          break;
        default: {
          int digits = 2;
          if (v <= 0xFF) {
            Put('x');
          } else if (v <= 0xFFFF) {
            Put('u');
            digits = 4;
          } else {
            Put('U');
            digits = 8;
          }
          for (int k = (digits - 1) * 4; k >= 0; k -= 4) {
            Put(kHex[(v >> k) & 0x0F]);
          }
        }
      }
      spaces = false;
    } else if (c == ' ' && BreaksAtSpace(value, i, allow_breaks, spaces)) {
      FoldLine();
      if (IsSpace(value, i + 1)) Put('\\');
      ++i;
      spaces = true;
    } else {
      i = WriteVerbatimRun(value, i, allow_breaks, &spaces);
    }
  }
  WriteIndicator("\"", false, false, false);
  whitespace_ = false;
  indention_ = false;
}

bool Emitter::WriteBlockScalarHints(std::string_view value) {
  if (IsSpace(value, 0) || IsBreak(value, 0)) {
    char hint = static_cast<char>('0' + options_.indent);
    WriteIndicator(std::string_view(&hint, 1), false, false, false);
  }
  std::string_view chomp;
  if (value.empty()) {
    chomp = "-";
  } else {
    size_t i = value.size() - 1;
    while (i > 0 && (At(value, i) & 0xC0) == 0x80) --i;
    if (!IsBreak(value, i)) {
      chomp = "-";
    } else if (i == 0) {
      chomp = "+";
    } else {
      --i;
      while (i > 0 && (At(value, i) & 0xC0) == 0x80) --i;
      if (IsBreak(value, i)) chomp = "+";
    }
  }
  if (!chomp.empty()) WriteIndicator(chomp, false, false, false);
  return chomp == "+";
}

void Emitter::WriteLiteral(std::string_view value) {
  WriteIndicator("|", true, false, false);
  bool keep = WriteBlockScalarHints(value);
  ProcessLineComment(true);
  whitespace_ = true;
  bool breaks = true;
  for (size_t i = 0; i < value.size();) {
    if (IsBreak(value, i)) {
      WriteBreak(value, &i);
      breaks = true;
    } else {
      if (breaks) WriteIndent();
      WriteRun(value, &i);
      indention_ = false;
      breaks = false;
    }
  }
  after_keep_block_ = keep;
}

void Emitter::WriteRun(std::string_view text, size_t* i) {
  size_t start = *i;
  int chars = 0;
  // Plain ASCII up to a line feed goes in one piece.
  size_t end = AsciiLineEnd(text, start);
  if (end == text.size() || text[end] == '\n') {
    out_->append(text.data() + start, end - start);
    column_ += static_cast<int>(end - start);
    *i = end;
    return;
  }
  while (*i < text.size() && !IsBreak(text, *i)) {
    *i += Width(static_cast<unsigned char>(text[*i]));
    ++chars;
  }
  if (*i > text.size()) *i = text.size();
  out_->append(text.data() + start, *i - start);
  column_ += chars;
}

void Emitter::WriteFolded(std::string_view value) {
  WriteIndicator(">", true, false, false);
  bool keep = WriteBlockScalarHints(value);
  ProcessLineComment(true);
  whitespace_ = true;
  bool breaks = true;
  bool leading_spaces = true;
  for (size_t i = 0; i < value.size();) {
    if (IsBreak(value, i)) {
      if (!breaks && !leading_spaces && value[i] == '\n') {
        // Between two lines of text a single break would fold into a
        // space, so it takes an empty line to keep it.
        size_t k = i;
        while (IsBreak(value, k)) k += Width(At(value, k));
        if (!IsBlankOrEnd(value, k)) PutBreak();
      }
      WriteBreak(value, &i);
      breaks = true;
    } else {
      if (breaks) {
        WriteIndent();
        leading_spaces = IsBlank(value, i);
      }
      // A more-indented line is kept as it is: its breaks do not fold. Nor
      // may a line start with a tab, which would make it one.
      if (!breaks && !leading_spaces && IsSpace(value, i) &&
          !IsBlank(value, i + 1) && column_ > BreakColumn()) {
        FoldLine();
        ++i;
      } else {
        WriteChar(value, &i);
      }
      indention_ = false;
      breaks = false;
    }
  }
  after_keep_block_ = keep;
}

}  // namespace appfn::yamlengine::emitter_internal

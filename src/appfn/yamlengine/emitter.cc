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
// more than the rest of the text (see BreakColumn).
constexpr int64_t kFoldAllowance = int64_t{64} << 10;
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

EmitterBase::EmitterBase(std::string* out, EmitterOptions options)
    : out_(out), options_(options) {
  if (options_.indent < 2 || options_.indent > 9) options_.indent = 2;
  if (options_.width <= options_.indent * 2) options_.width = 80;
  if (options_.width < 0) options_.width = 1 << 30;
}

std::string_view EmitterBase::JoinComments(std::string_view first,
                                           std::string_view second,
                                           std::string_view separator) {
  std::string joined;
  joined.reserve(first.size() + separator.size() + second.size());
  joined.append(first).append(separator).append(second);
  doc_.owned_comments.push_back(std::move(joined));
  return doc_.owned_comments.back();
}

Emitter::Emitter(std::string* out, EmitterOptions options)
    : CommentPlacer(out, options) {}

Error Emitter::EmitDocument(EventSource* source) {
  doc_.Reset(source);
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
    if (Error err = FillWindow()) return err;
    if (doc_.window_count == 0) return {};
    if (!doc_.reserved && out_->size() >= kLargeOutput &&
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

void EmitterBase::NoteFirstBreak(size_t size) {
  NoteFirstBreak(*out_, size, &stream_);
}

void EmitterBase::NoteFirstBreak(const std::string& out, size_t size,
                                 StreamState* stream) {
  const void* found = std::memchr(out.data(), '\n', size);
  if (found) {
    stream->first_break =
        stream->base + (static_cast<const char*>(found) - out.data());
  }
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
      AnalyzeTag(event.tag);
      AnalyzeScalar(event.value, event.text_class);
      break;
    case EventType::kSequenceStart:
    case EventType::kMappingStart:
      doc_.anchor = event.anchor;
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

Error Emitter::BlockSequenceItem(const Event& event, bool first) {
  if (first) {
    // A sequence that is a mapping value and starts on a line of its own
    // stands in the key's column. Only a sequence that shares its line with
    // an explicit "? " or ": " indicator is indented past it.
    bool indentless = InMapping() &&
                      !(stream_.indention && stream_.column > 0) &&
                      !doc_.properties_own_line;
    doc_.properties_own_line = false;
    IncreaseIndent(indentless ? Nesting::kIndentless : Nesting::kBlock);
    BreakAfterExplicitKey();
  }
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
  if (WriteSimplePair(event) || WriteSimpleKey(event)) return {};
  HoldKeyLineComment();
  if (CheckSimpleKey()) {
    PushState(State::kBlockMappingSimpleValue);
    return Node(event, NodeContext::kSimpleKey);
  }
  WriteIndicator("?", Spacing::kBlockIndicator);
  PushState(State::kBlockMappingValue);
  return Node(event, NodeContext::kMapping);
}

bool EmitterBase::IsSimplePlainScalar(const Event& event) {
  return event.type == EventType::kScalar &&
         event.style == ScalarStyle::kPlain && event.tag.empty() &&
         event.anchor.empty() && !event.commented;
}

// The common "key: value" of two simple plain scalars, written in one go
// with exactly the effect of the general path (key, ":", value).
bool Emitter::WriteSimplePair(const Event& key) {
  if (!IsSimplePlainScalar(key) || !doc_.scalar_simple ||
      key.value.size() > kMaxSimpleKeyLength || !NoPendingComments() ||
      Following() == nullptr) {
    return false;
  }
  const Event& value = *Following();
  if (!IsSimplePlainScalar(value) || value.value.empty() ||
      value.text_class == TextClass::kNotSimple) {
    return false;
  }
  if (!stream_.whitespace) Put(' ');
  out_->append(key.value);
  out_->append(": ");
  stream_.column += static_cast<int>(key.value.size()) + 2;
  int saved_indent = doc_.indent;
  doc_.indent =
      options_.indent * ((doc_.indent + options_.indent) / options_.indent);
  if (stream_.column + static_cast<int64_t>(value.value.size()) <=
      BreakColumn() + 1) {
    out_->append(value.value);
    stream_.column += static_cast<int>(value.value.size());
  } else {
    WritePlainFolded(value.value);
  }
  doc_.indent = saved_indent;
  stream_.whitespace = false;
  stream_.indention = false;
  stream_.after_keep_block = false;
  stream_.last_token_takes_foot = true;
  stream_.last_token_empty_value = false;
  stream_.last_token_bare_empty = false;
  doc_.context = NodeContext::kMapping;
  doc_.state = State::kBlockMappingKey;
  DropCurrent();  // the value's event is written too
  return true;
}

// A simple plain key whose value is no simple scalar: the key is written as
// the general path would, and the value follows through it.
bool Emitter::WriteSimpleKey(const Event& key) {
  if (!IsSimplePlainScalar(key) || !doc_.scalar_simple ||
      key.value.size() > kMaxSimpleKeyLength || !NoPendingComments()) {
    return false;
  }
  if (!stream_.whitespace) Put(' ');
  out_->append(key.value);
  stream_.column += static_cast<int>(key.value.size());
  stream_.whitespace = false;
  stream_.indention = false;
  stream_.after_keep_block = false;
  doc_.context = NodeContext::kSimpleKey;
  doc_.state = State::kBlockMappingSimpleValue;
  return true;
}

// "- value" for a simple plain scalar, as the general path writes it.
bool Emitter::WriteSimpleItem(const Event& item) {
  if (!IsSimplePlainScalar(item) || !doc_.scalar_simple ||
      !NoPendingComments()) {
    return false;
  }
  WriteIndicator("-", Spacing::kBlockIndicator);
  Put(' ');
  int saved_indent = doc_.indent;
  doc_.indent += 2;
  if (stream_.column + static_cast<int64_t>(item.value.size()) <=
      BreakColumn() + 1) {
    out_->append(item.value);
    stream_.column += static_cast<int>(item.value.size());
  } else {
    WritePlainFolded(item.value);
  }
  doc_.indent = saved_indent;
  stream_.whitespace = false;
  stream_.indention = false;
  stream_.last_token_takes_foot = true;
  stream_.last_token_empty_value = false;
  stream_.last_token_bare_empty = false;
  doc_.context = NodeContext::kSequence;
  doc_.state = State::kBlockSequenceItem;
  return true;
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
  PushState(State::kBlockMappingKey);
  if (Error err = Node(event, NodeContext::kMapping)) return err;
  PlaceAfterBlockValue(foot_after_first_item);
  return {};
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

int EmitterBase::IncreasedIndent(Nesting nesting) const {
  const bool flow = nesting == Nesting::kFlow;
  if (doc_.indent < 0) return flow ? options_.indent : 0;
  if (nesting == Nesting::kIndentless) return doc_.indent;
  // Inside a block sequence the content just clears the "- ".
  if (!doc_.states.empty() && doc_.states.back() == State::kBlockSequenceItem) {
    return doc_.indent + 2;
  }
  return options_.indent * ((doc_.indent + options_.indent) / options_.indent);
}

void EmitterBase::IncreaseIndent(Nesting nesting) {
  const bool flow = nesting == Nesting::kFlow;
  doc_.indents.push_back(doc_.indent);
  doc_.indent = IncreasedIndent(nesting);
  // Deeply nested flow collections stop moving right: indenting each level
  // further would make the text grow with the square of the depth. Their
  // lines need only stand right of the block they are in.
  if (flow && doc_.flow_level == 0) doc_.flow_base_indent = doc_.indent;
  if (flow && doc_.flow_level > 0) {
    doc_.indent =
        std::min(doc_.indent, doc_.flow_base_indent + kFlowIndentRoom);
  }
}

// A closing bracket that starts a line (after a comment) stands at the
// enclosing block's indentation, but never at column 0 below a block key,
// where it would end that block instead of the flow collection.
void EmitterBase::IndentClosingBracket() {
  if (doc_.indent < 0) return;  // the collection is the document's root
  if (doc_.indent > 0) return WriteIndent();
  doc_.indent = options_.indent;
  WriteIndent();
  doc_.indent = 0;
}

void EmitterBase::PopIndent() {
  doc_.indent = doc_.indents.back();
  doc_.indents.pop_back();
}

void EmitterBase::PopState() {
  doc_.state = doc_.states.back();
  doc_.states.pop_back();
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

void EmitterBase::PutBreak() {
  out_->push_back('\n');
  stream_.column = 0;
  stream_.line_indent = 0;
  stream_.indention = true;
}

void EmitterBase::WriteChar(std::string_view text, size_t* i) {
  unsigned char c = static_cast<unsigned char>(text[*i]);
  if (c < 0x80) {
    out_->push_back(static_cast<char>(c));
    ++*i;
    ++stream_.column;
    return;
  }
  int w = Width(c);
  size_t n = std::min<size_t>(w, text.size() - *i);
  out_->append(text.data() + *i, n);
  *i += n;
  ++stream_.column;
}

void EmitterBase::WriteBreak(std::string_view text, size_t* i) {
  if (text[*i] == '\n') {
    PutBreak();
    ++*i;
    return;
  }
  WriteChar(text, i);
  stream_.column = 0;
  stream_.line_indent = 0;
  stream_.indention = true;
}

int EmitterBase::BreakColumn() const {
  const int64_t rest = static_cast<int64_t>(End()) - stream_.fold_bytes;
  if (stream_.fold_bytes <= rest + kFoldAllowance) return options_.width;
  return std::max(options_.width, 2 * stream_.line_indent);
}

void EmitterBase::FoldLine() {
  const size_t before = End();
  WriteIndent();
  stream_.fold_bytes += static_cast<int64_t>(End() - before);
}

void EmitterBase::WriteIndent() {
  int indent = doc_.indent < 0 ? 0 : doc_.indent;
  if (!stream_.indention || stream_.column > indent ||
      (stream_.column == indent && !stream_.whitespace)) {
    PutBreak();
  }
  // After a keep ("+") block an empty line would become part of its text.
  if (stream_.foot_indent == indent && !stream_.after_keep_block) PutBreak();
  if (stream_.column == 0) stream_.line_indent = indent;
  if (stream_.column < indent) {
    out_->append(indent - stream_.column, ' ');
    stream_.column = indent;
  }
  stream_.whitespace = true;
  stream_.foot_indent = -1;
}

void EmitterBase::WriteIndicator(std::string_view indicator, Spacing spacing) {
  if (spacing != Spacing::kJoined && !stream_.whitespace) Put(' ');
  out_->append(indicator);
  stream_.column += static_cast<int>(indicator.size());
  stream_.after_keep_block = false;
  stream_.whitespace = spacing == Spacing::kOpensFlow;
  stream_.indention = stream_.indention && spacing == Spacing::kBlockIndicator;
}

void EmitterBase::WriteComment(std::string_view comment) {
  stream_.after_keep_block = false;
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
      ++stream_.comment_lines_written;
    }
    size_t start = i;
    // ASCII up to the line's end in one go, one column a byte.
    const size_t ascii_end = AsciiLineEnd(comment, i);
    stream_.column += static_cast<int>(ascii_end - i);
    i = ascii_end;
    while (i < comment.size() && !IsBreak(comment, i)) {
      i += Width(static_cast<unsigned char>(comment[i]));
      ++stream_.column;
    }
    if (i > comment.size()) i = comment.size();
    out_->append(comment.data() + start, i - start);
    stream_.indention = false;
    breaks = false;
  }
  if (!breaks) PutBreak();
  stream_.whitespace = true;
}

void Emitter::WritePlain(std::string_view value, bool allow_breaks) {
  stream_.after_keep_block = false;
  if (!value.empty() && !stream_.whitespace) Put(' ');
  // Simple text is ASCII without breaks: unless it may need folding, it
  // goes out in one piece.
  if (doc_.scalar_simple && value.data() == doc_.scalar_value.data()) {
    if (!allow_breaks || stream_.column + static_cast<int64_t>(value.size()) <=
                             BreakColumn() + 1) {
      out_->append(value);
      stream_.column += static_cast<int>(value.size());
    } else {
      WritePlainFolded(value);
    }
    stream_.whitespace = false;
    stream_.indention = false;
    return;
  }
  bool spaces = false;
  bool breaks = false;
  for (size_t i = 0; i < value.size();) {
    if (IsSpace(value, i)) {
      if (allow_breaks && !spaces && stream_.column > BreakColumn() &&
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
      stream_.column += chars;
      stream_.indention = false;
      spaces = false;
      breaks = false;
    }
  }
  if (!value.empty()) stream_.whitespace = false;
  stream_.indention = false;
}

// Simple ASCII text, folded: a single space met past the width becomes a
// line break. Each character takes one column, so the first space that may
// break a line is known from the column alone, and the text up to it goes
// out in one piece.
void Emitter::WritePlainFolded(std::string_view value) {
  const size_t n = value.size();
  size_t start = 0;  // the text before it has been written
  while (start < n) {
    int64_t room = static_cast<int64_t>(BreakColumn()) - stream_.column;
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
      stream_.column += static_cast<int>(n - start);
      return;
    }
    out_->append(value.data() + start, j - start);
    stream_.column += static_cast<int>(j - start);
    FoldLine();
    start = j + 1;
  }
}

// Simple text that reaches no space past the width and holds nothing to
// escape goes out as it is, closing quote included. False: nothing written.
bool Emitter::WriteQuotedAsItIs(std::string_view value, std::string_view quote,
                                std::string_view escaped) {
  if (!doc_.scalar_simple || value.data() != doc_.scalar_value.data() ||
      stream_.column + static_cast<int64_t>(value.size()) > options_.width ||
      value.find_first_of(escaped) != std::string_view::npos) {
    return false;
  }
  out_->append(value);
  stream_.column += static_cast<int>(value.size());
  WriteIndicator(quote, Spacing::kJoined);
  stream_.whitespace = false;
  stream_.indention = false;
  return true;
}

void Emitter::WriteSingleQuoted(std::string_view value, bool allow_breaks) {
  WriteIndicator("'", Spacing::kSpaced);
  if (WriteQuotedAsItIs(value, "'", "'")) return;
  bool spaces = false;
  bool breaks = false;
  for (size_t i = 0; i < value.size();) {
    if (IsSpace(value, i)) {
      if (allow_breaks && !spaces && stream_.column > BreakColumn() && i > 0 &&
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
      stream_.indention = false;
      spaces = false;
      breaks = false;
    }
  }
  // A closing quote that starts a line still belongs inside the scalar's
  // indentation; in column 0 it would not read back.
  if (breaks) WriteIndent();
  WriteIndicator("'", Spacing::kJoined);
  stream_.whitespace = false;
  stream_.indention = false;
}

// A double-quoted line is broken at a single space past the width, never
// at the first or the last character.
bool Emitter::BreaksAtSpace(std::string_view value, size_t i, bool allow_breaks,
                            bool spaces) const {
  return allow_breaks && !spaces && stream_.column > BreakColumn() && i > 0 &&
         i < value.size() - 1;
}

// Copies the characters from value[i] on that double quotes hold as they
// are, up to one that needs an escape or a line break, in one append: most
// text, non-ASCII included, is such characters. Returns the index past them.
size_t Emitter::WriteVerbatimRun(std::string_view value, size_t i,
                                 bool allow_breaks, bool* spaces) {
  const size_t start = i;
  int column = stream_.column;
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
      stream_.column = column;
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
  stream_.column = column;
  *spaces = after_space;
  return i;
}

void Emitter::WriteDoubleQuoted(std::string_view value, bool allow_breaks) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  WriteIndicator("\"", Spacing::kSpaced);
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
  WriteIndicator("\"", Spacing::kJoined);
  stream_.whitespace = false;
  stream_.indention = false;
}

bool Emitter::WriteBlockScalarHints(std::string_view value) {
  if (IsSpace(value, 0) || IsBreak(value, 0)) {
    char hint = static_cast<char>('0' + options_.indent);
    WriteIndicator(std::string_view(&hint, 1), Spacing::kJoined);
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
  if (!chomp.empty()) WriteIndicator(chomp, Spacing::kJoined);
  return chomp == "+";
}

void Emitter::WriteLiteral(std::string_view value) {
  WriteIndicator("|", Spacing::kSpaced);
  bool keep = WriteBlockScalarHints(value);
  ProcessLineComment(true);
  stream_.whitespace = true;
  bool breaks = true;
  for (size_t i = 0; i < value.size();) {
    if (IsBreak(value, i)) {
      WriteBreak(value, &i);
      breaks = true;
    } else {
      if (breaks) WriteIndent();
      WriteRun(value, &i);
      stream_.indention = false;
      breaks = false;
    }
  }
  stream_.after_keep_block = keep;
}

void Emitter::WriteRun(std::string_view text, size_t* i) {
  size_t start = *i;
  int chars = 0;
  // Plain ASCII up to a line feed goes in one piece.
  size_t end = AsciiLineEnd(text, start);
  if (end == text.size() || text[end] == '\n') {
    out_->append(text.data() + start, end - start);
    stream_.column += static_cast<int>(end - start);
    *i = end;
    return;
  }
  while (*i < text.size() && !IsBreak(text, *i)) {
    *i += Width(static_cast<unsigned char>(text[*i]));
    ++chars;
  }
  if (*i > text.size()) *i = text.size();
  out_->append(text.data() + start, *i - start);
  stream_.column += chars;
}

void Emitter::WriteFolded(std::string_view value) {
  WriteIndicator(">", Spacing::kSpaced);
  bool keep = WriteBlockScalarHints(value);
  ProcessLineComment(true);
  stream_.whitespace = true;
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
          !IsBlank(value, i + 1) && stream_.column > BreakColumn()) {
        FoldLine();
        ++i;
      } else {
        WriteChar(value, &i);
      }
      stream_.indention = false;
      breaks = false;
    }
  }
  stream_.after_keep_block = keep;
}

}  // namespace appfn::yamlengine::emitter_internal

#include "appfn/yamlengine/scanner.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string>

#include "appfn/yamlengine/comment_slots.h"
#include "appfn/yamlengine/input.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace appfn::yamlengine::internal {

namespace {

constexpr int kMaxDepth = 10000;

// Bytes at which a run of plain text must stop and look closer.
struct PlainStopTable {
  uint8_t block[256] = {};
  uint8_t flow[256] = {};
  constexpr PlainStopTable() {
    for (unsigned char c : {' ', '\t', '\n', '\r', ':', '#'}) {
      block[c] = flow[c] = 1;
    }
    for (unsigned char c : {',', '[', ']', '{', '}'}) flow[c] = 1;
  }
};
constexpr PlainStopTable kPlainStops;

constexpr uint64_t kLowBits = 0x0101010101010101ULL;
constexpr uint64_t kHighBits = 0x8080808080808080ULL;
// True when one of the eight bytes of w equals c.
inline uint64_t HasByte(uint64_t w, unsigned char c) {
  uint64_t x = w ^ (kLowBits * c);
  return (x - kLowBits) & ~x & kHighBits;
}
// Like HasByte, but flags exactly the bytes equal to c, with no false
// flags above a match: no borrow crosses from one byte to the next.
inline uint64_t ExactByteFlags(uint64_t w, unsigned char c) {
  uint64_t x = w ^ (kLowBits * c);
  uint64_t nonzero = ((x & ~kHighBits) + ~kHighBits) | x;
  return ~nonzero & kHighBits;
}
// The number of bytes flagged (high bit) in a word of HasByte-style flags.
// A multiply adds them up; a popcount is a library call on the baseline
// instruction set.
inline int CountByteFlags(uint64_t flags) {
  return static_cast<int>(((flags >> 7) * kLowBits) >> 56);
}
// The first byte at or after i in p[0, n) that is not a space: eight bytes
// at a time, as indentation runs long in deep blocks.
inline size_t SkipSpaces(const char* p, size_t i, size_t n) {
  if constexpr (std::endian::native == std::endian::little) {
    while (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      uint64_t other = w ^ (kLowBits * ' ');
      if (other != 0) {
        return i + static_cast<size_t>(__builtin_ctzll(other)) / 8;
      }
      i += 8;
    }
  }
  while (i < n && p[i] == ' ') ++i;
  return i;
}
// The end of the text of a one-line quoted scalar starting at i: the first
// quote, line break or (double quoted) backslash. Advances *column by the
// characters passed, eight bytes at a time while none of them stops it.
inline size_t ScanQuotedRun(const char* text, size_t i, size_t n, bool single,
                            int* column_io) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char quote = single ? '\'' : '"';
  int column = *column_io;
  if constexpr (std::endian::native == std::endian::little) {
    while (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      uint64_t stops = HasByte(w, quote) | HasByte(w, '\n') | HasByte(w, '\r');
      if (!single) stops |= HasByte(w, '\\');
      uint64_t continuation = w & ~(w << 1) & kHighBits;
      if (stops) {
        // The lowest flag is exact.
        int passed = __builtin_ctzll(stops) / 8;
        uint64_t below = (uint64_t{1} << (passed * 8)) - 1;
        column += passed - CountByteFlags(continuation & below);
        i += static_cast<size_t>(passed);
        *column_io = column;
        return i;
      }
      column += 8 - CountByteFlags(continuation);
      i += 8;
    }
  }
  for (; i < n; ++i) {
    unsigned char c = p[i];
    if (c == quote || c == '\n' || c == '\r' || (c == '\\' && !single)) break;
    column += (c & 0xC0) != 0x80;
  }
  *column_io = column;
  return i;
}
// The number of bits set in a 16-bit mask, without the library call a
// popcount is on the baseline instruction set.
inline int CountMaskBits(unsigned x) {
  x = x - ((x >> 1) & 0x5555);
  x = (x & 0x3333) + ((x >> 2) & 0x3333);
  x = (x + (x >> 4)) & 0x0F0F;
  return static_cast<int>((x + (x >> 8)) & 0x1F);
}
// The end of a run of block plain text starting at i, as ScanPlainRun
// finds it, when blocks of sixteen bytes settle it: the first byte that
// needs a look is a line break, or a ':' before a blank or line break, with
// no blank right before it and no UTF-8 continuation byte (columns are then
// bytes) on the way. False for anything else, which ScanPlainRun takes.
// Keys and values of manifests often pass sixteen bytes (label names,
// image references, checksums), so the blocks go on while none stops.
inline bool QuickPlainRun(const char* text, size_t i, size_t n, size_t* end) {
#if defined(__SSE2__)
  if (i + 16 > n) return false;
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
  __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
  unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(
      _mm_or_si128(low, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(':')),
                                     _mm_cmpeq_epi8(v, _mm_set1_epi8('#'))))));
  unsigned continuation;
  if (stops != 0) [[likely]] {
    continuation = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(0xC0)))));
    if ((stops & 1) != 0) return false;
  } else {
    // Out of the common short run's way: the next blocks one by one.
    for (;;) {
      continuation = static_cast<unsigned>(_mm_movemask_epi8(
          _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(0xC0)))));
      if (continuation != 0) return false;
      i += 16;
      if (i + 16 > n) return false;
      v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
      low = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
      stops = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
          low, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(':')),
                            _mm_cmpeq_epi8(v, _mm_set1_epi8('#'))))));
      if (stops != 0) break;
    }
    continuation = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(0xC0)))));
  }
  unsigned passed = static_cast<unsigned>(__builtin_ctz(stops));
  if ((continuation & ((1u << passed) - 1)) != 0) return false;
  size_t at = i + passed;
  char before = text[at - 1];
  if (before == ' ' || before == '\t') return false;
  char c = text[at];
  if (c == ':') {
    if (at + 1 >= n) return false;
    char next = text[at + 1];
    if (next != ' ' && next != '\t' && next != '\n' && next != '\r') {
      return false;
    }
  } else if (c != '\n' && c != '\r') {
    return false;
  }
  *end = at;
  return true;
#else
  (void)text;
  (void)i;
  (void)n;
  (void)end;
  return false;
#endif
}
constexpr const uint8_t* kBlockPlainStop = kPlainStops.block;
constexpr const uint8_t* kFlowPlainStop = kPlainStops.flow;
constexpr size_t kSimpleKeyLimit = 1024;
// The most tokens queued by taking simple entries ahead of the parser.
constexpr size_t kSimpleEntryBatch = 32;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Printable ASCII that starts plain text wherever it stands in a block
// line: no indicator, and '-', '?' and ':' only before a blank.
struct PlainStartTable {
  uint8_t always[256] = {};
  constexpr PlainStartTable() {
    for (int c = 0x21; c < 0x7F; ++c) always[c] = 1;
    for (unsigned char c : {'-', '?', ':', ',', '[', ']', '{', '}', '#', '&',
                            '*', '!', '|', '>', '\'', '"', '%', '@', '`'}) {
      always[c] = 0;
    }
  }
};
constexpr PlainStartTable kPlainStarts;
// True when the byte at i starts plain text in a block (as FetchNextToken
// would send it to FetchPlainScalar): the common values of manifests start
// with a letter, a digit, '/' or '.', some with "-" ("--flag", "-1").
inline bool StartsBlockPlain(const char* p, size_t i, size_t n) {
  unsigned char c = static_cast<unsigned char>(p[i]);
  if (kPlainStarts.always[c]) return true;
  if (c != '-' && c != '?' && c != ':') return false;
  if (i + 1 >= n) return false;
  char next = p[i + 1];
  return next != ' ' && next != '\t' && next != '\n' && next != '\r';
}
bool IsWordChar(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         c == '_';
}
bool IsAlpha(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         c == '_' || c == '-';
}
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
bool IsUriChar(char c) {
  if (IsAlpha(c)) return true;
  switch (c) {
    case ';':
    case '/':
    case '?':
    case ':':
    case '@':
    case '&':
    case '=':
    case '+':
    case '$':
    case ',':
    case '.':
    case '!':
    case '~':
    case '*':
    case '\'':
    case '(':
    case ')':
    case '[':
    case ']':
    case '#':
    case '%':
      return true;
    default:
      return false;
  }
}

// Folds the line breaks between two pieces of a flow or plain scalar: one
// break becomes a space, more breaks keep all but the first.
void AppendFold(std::string& out, const std::string& leading_break,
                const std::string& trailing_breaks) {
  if (!leading_break.empty() && leading_break[0] == '\n') {
    if (trailing_breaks.empty()) {
      out += ' ';
    } else {
      out += trailing_breaks;
    }
  } else {
    out += leading_break;
    out += trailing_breaks;
  }
}

}  // namespace

std::string SyntaxError::Message(std::string_view text, int first_line) const {
  // The line of the problem, unless the text ended before the construct of
  // the context was finished (an open quote, bracket or block): its start
  // is what the user has to look at.
  bool at_end = problem_mark.index >= text.size();
  const Mark& mark = has_context && at_end ? context_mark : problem_mark;
  int line = mark.line;
  // The end of the text is on its last line, not on the empty line below
  // it where the scanner puts the end of the stream.
  if (line > 0 && mark.column == 0 && mark.index >= text.size()) --line;
  return "yaml: line " + std::to_string(first_line + line) + ": " + problem;
}

TokenQueue::~TokenQueue() {
  if (data_ != nullptr) std::allocator<Token>().deallocate(data_, capacity_);
}

void TokenQueue::Grow(size_t at_least) {
  size_t capacity = std::max(at_least, 2 * capacity_);
  Token* slots = std::allocator<Token>().allocate(capacity);
  if (data_ != nullptr) {
    std::uninitialized_copy(data_, data_ + size_, slots);
    std::allocator<Token>().deallocate(data_, capacity_);
  }
  data_ = slots;
  capacity_ = capacity;
}

void TokenQueue::DropFront(size_t n) {
  std::move(data_ + n, data_ + size_, data_);
  size_ -= n;
}

Scanner::Scanner(std::string_view text, Storage* storage)
    : text_(text), storage_(storage) {
  tokens_.reserve(16);
}

void Scanner::Restart(std::string_view text, Storage* storage) {
  text_ = text;
  storage_ = storage;
  pos_ = 0;
  mark_ = Mark{};
  tokens_.clear();
  head_ = 0;
  tokens_parsed_ = 0;
  ready_end_ = 0;
  stream_start_produced_ = false;
  stream_end_produced_ = false;
  indent_ = -1;
  indents_.clear();
  simple_key_allowed_ = false;
  simple_keys_.clear();
  possible_simple_keys_ = 0;
  flow_level_ = 0;
  flow_kinds_.clear();
  newlines_ = 0;
  tab_in_indent_ = false;
  document_start_line_ = -1;
  json_end_ = static_cast<size_t>(-1);
  document_end_line_ = -1;
  comments_.clear();
  comments_head_ = 0;
  error_ = SyntaxError{};
  scratch_.clear();
  scratch2_.clear();
  scratch3_.clear();
}

// ---------------------------------------------------------------------------
// Characters

bool Scanner::IsFlowIndicator(size_t offset) const {
  char c = At(offset);
  return c == ',' || c == '[' || c == ']' || c == '{' || c == '}';
}

void Scanner::SkipToLineEnd() {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text_.data());
  size_t n = text_.size();
  size_t i = pos_;
  int column = mark_.column;
  // Whether only blanks lie before the line break. Most lines start with
  // text (a comment's '#', a block scalar line at its indentation): no
  // blank needs looking for then.
  bool blank_only =
      i >= n || p[i] == ' ' || p[i] == '\t' || p[i] == '\n' || p[i] == '\r';
#if defined(__SSE2__)
  // Sixteen bytes at a time up to the line break: comment and block scalar
  // lines are long.
  {
    const __m128i line_feed = _mm_set1_epi8('\n');
    const __m128i carriage_return = _mm_set1_epi8('\r');
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    // Signed, UTF-8 continuation bytes (0x80 to 0xBF) are the ones below
    // 0xC0.
    const __m128i lead_min = _mm_set1_epi8(static_cast<char>(0xC0));
    while (i + 16 <= n) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      unsigned breaks = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
          _mm_cmpeq_epi8(v, line_feed), _mm_cmpeq_epi8(v, carriage_return))));
      unsigned continuation =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, lead_min)));
      int passed = 16;
      unsigned below = 0xFFFF;
      if (breaks != 0) {
        passed = __builtin_ctz(breaks);
        below = (1u << passed) - 1;
      }
      if (blank_only) {
        unsigned blanks = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, tab))));
        if ((blanks & below) != below) blank_only = false;
      }
      column += passed;
      if ((continuation & below) != 0) {
        column -= CountMaskBits(continuation & below);
      }
      i += static_cast<size_t>(passed);
      if (breaks != 0) break;
    }
  }
#endif
  // Eight bytes at a time up to the word that holds the line break.
  while (i + 8 <= n) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (HasByte(w, '\n') | HasByte(w, '\r')) break;
    if (blank_only &&
        (ExactByteFlags(w, ' ') | ExactByteFlags(w, '\t')) != kHighBits) {
      blank_only = false;
    }
    column += 8 - CountByteFlags(w & ~(w << 1) & kHighBits);
    i += 8;
  }
  while (i < n && p[i] != '\n' && p[i] != '\r') {
    unsigned char c = p[i];
    if (c != ' ' && c != '\t') blank_only = false;
    column += (c & 0xC0) != 0x80;
    ++i;
  }
  if (!blank_only) newlines_ = 0;
  pos_ = i;
  mark_.index = i;
  mark_.column = column;
}

void Scanner::SkipBreak() {
  if (At(0) == '\r' && At(1) == '\n') {
    pos_ += 2;
  } else if (IsBreak()) {
    pos_ += 1;
  } else {
    return;
  }
  mark_.index = pos_;
  mark_.column = 0;
  ++mark_.line;
  ++newlines_;
}

void Scanner::ReadChar(std::string& out) {
  int w = Width();
  out.append(text_.data() + pos_, std::min<size_t>(w, text_.size() - pos_));
  SkipChar();
}

void Scanner::ReadBreak(std::string& out) {
  if (!IsBreak()) return;
  out += '\n';
  SkipBreak();
}

bool Scanner::Fail(std::string_view context, Mark context_mark,
                   std::string_view problem) {
  if (error_.set) return false;
  error_.set = true;
  error_.from_scanner = true;
  error_.has_context = !context.empty();
  error_.context_mark = context_mark;
  error_.problem = std::string(problem);
  error_.problem_mark = mark_;
  return false;
}

bool Scanner::FailAt(Mark mark, std::string_view problem) {
  if (error_.set) return false;
  error_.set = true;
  error_.from_scanner = true;
  error_.problem = std::string(problem);
  error_.problem_mark = mark;
  return false;
}

// ---------------------------------------------------------------------------
// Token queue

Token* Scanner::PeekSlow() {
  if (error_.set) return nullptr;
  if (!FetchMoreTokens()) return nullptr;
  size_t ready = tokens_.size() - 2;
  if (error_.set) {
    ready = 0;
  } else if (possible_simple_keys_ != 0) {
    // In a block the one key candidate is the bound; in a flow collection
    // every token waits for the slow path, as the candidates are many.
    ready = head_;
    if (flow_level_ == 0) {
      size_t candidate = simple_keys_[0].token_number - tokens_parsed_ + head_;
      if (simple_keys_[0].token_number >= tokens_parsed_ &&
          candidate < tokens_.size() - 2) {
        ready = candidate;
      } else if (simple_keys_[0].token_number >= tokens_parsed_) {
        ready = tokens_.size() - 2;
      }
    }
  }
  ready_end_ = QueuedCount() >= 3 ? ready : 0;
  return &tokens_[head_];
}

void Scanner::DropSkippedTokens() {
  // Keep the last token: comment scanning looks back at it.
  size_t drop = head_ - 1;
  tokens_.DropFront(drop);
  head_ -= drop;
  ready_end_ = ready_end_ > drop ? ready_end_ - drop : 0;
}

// Indicator tokens are built in place, for the reason given in
// FetchPlainScalar.
void Scanner::AppendIndicator(TokenKind kind) {
  Token& token = tokens_.emplace_back();
  token.kind = kind;
  token.start = mark_;
  token.end = SkipIndicator();
}

// Shifts the queue by hand and fills the new token in place, for the
// reason given in FetchPlainScalar.
void Scanner::InsertAt(size_t queue_offset, TokenKind kind, Mark mark) {
  size_t at = head_ + queue_offset;
  if (at + 1 == tokens_.size()) {
    // Before the last token, the common case (a key's text just scanned).
    tokens_.push_back(tokens_.back());
    Token& token = tokens_[at];
    token.kind = kind;
    token.style = ScalarStyle::kAny;
    token.start = mark;
    token.end = mark;
    token.value = {};
    token.suffix = {};
    return;
  }
  tokens_.emplace_back();
  std::move_backward(tokens_.begin() + static_cast<std::ptrdiff_t>(at),
                     tokens_.end() - 1, tokens_.end());
  Token& token = tokens_[at];
  token = Token{};
  token.kind = kind;
  token.start = mark;
  token.end = mark;
}

inline bool Scanner::NeedMoreTokens() {
  if (stream_end_produced_) return false;
  // Two tokens of lookahead beyond the head let trailing comments be
  // attached before the parser moves on.
  if (QueuedCount() < 3) return true;
  if (possible_simple_keys_ == 0) return false;
  for (SimpleKey& key : simple_keys_) {
    if (!key.possible || key.token_number != tokens_parsed_) continue;
    bool valid = false;
    if (!SimpleKeyValid(key, &valid)) return false;
    return valid;
  }
  return false;
}

inline bool Scanner::FetchMoreTokens() {
  while (NeedMoreTokens()) {
    if (error_.set) return false;
    if (!FetchNextToken()) return false;
  }
  return !error_.set && QueuedCount() > 0;
}

bool Scanner::SimpleKeyValid(SimpleKey& key, bool* valid) {
  *valid = false;
  if (!key.possible) return true;
  // Keys of flow mappings may span lines; all others stay on one line.
  bool multi_line_ok =
      flow_level_ > 0 && !flow_kinds_.empty() && flow_kinds_.back() == '{';
  if ((key.mark.line < mark_.line && !multi_line_ok) ||
      key.mark.index + kSimpleKeyLimit < mark_.index) {
    if (key.required) {
      return FailAt(key.mark, "could not find expected ':'");
    }
    key.possible = false;
    --possible_simple_keys_;
    return true;
  }
  *valid = true;
  return true;
}

bool Scanner::SaveSimpleKey() {
  bool required = flow_level_ == 0 && indent_ == mark_.column;
  if (!simple_key_allowed_) return true;
  if (!RemoveSimpleKey()) return false;
  SimpleKey& key = simple_keys_.back();
  key.possible = true;
  key.required = required;
  key.after_tab = tab_in_indent_;
  key.token_number = tokens_parsed_ + QueuedCount();
  key.mark = mark_;
  ++possible_simple_keys_;
  return true;
}

bool Scanner::RemoveSimpleKey() {
  SimpleKey& key = simple_keys_.back();
  if (key.possible) {
    if (key.required) {
      return FailAt(key.mark, "could not find expected ':'");
    }
    key.possible = false;
    --possible_simple_keys_;
  }
  return true;
}

bool Scanner::IncreaseFlowLevel() {
  simple_keys_.push_back(SimpleKey{});
  ++flow_level_;
  if (flow_level_ > kMaxDepth) {
    return Fail("while increasing flow level", simple_keys_.back().mark,
                "exceeded max depth of " + std::to_string(kMaxDepth));
  }
  return true;
}

void Scanner::DecreaseFlowLevel() {
  if (flow_level_ > 0) {
    --flow_level_;
    if (simple_keys_.back().possible) --possible_simple_keys_;
    simple_keys_.pop_back();
    if (!flow_kinds_.empty()) flow_kinds_.pop_back();
  }
}

bool Scanner::RollIndent(int column, long number, TokenKind kind, Mark mark,
                         bool after_tab) {
  if (flow_level_ > 0) return true;
  if (indent_ >= column) return true;
  if (after_tab) {
    return FailAt(mark, "found character that cannot start any token");
  }
  if (kind == TokenKind::kBlockMappingStart &&
      mark.line == document_start_line_) {
    return FailAt(mark, "mapping values are not allowed in this context");
  }
  indents_.push_back(indent_);
  indent_ = column;
  if (indents_.size() > static_cast<size_t>(kMaxDepth)) {
    return Fail("while increasing indent level", simple_keys_.back().mark,
                "exceeded max depth of " + std::to_string(kMaxDepth));
  }
  if (number >= 0) {
    InsertAt(static_cast<size_t>(number) - tokens_parsed_, kind, mark);
  } else {
    Token& token = tokens_.emplace_back();
    token.kind = kind;
    token.start = mark;
    token.end = mark;
  }
  return true;
}

// Closes the block collections deeper than column. The end token of each
// is placed before the comments at that collection's own indentation that
// were just scanned, so that those comments stay with the collection as its
// foot rather than moving on to what follows.
void Scanner::UnrollIndent(int column, Mark scan_mark) {
  if (flow_level_ > 0) return;
  Mark block_mark = scan_mark;
  if (block_mark.index > 0) --block_mark.index;
  while (indent_ > column) {
    size_t stop_index = block_mark.index;
    for (size_t i = comments_.size(); i-- > comments_head_;) {
      const Comment& comment = comments_[i];
      if (comment.end_mark.index < stop_index) break;
      if (comment.start_mark.column == indent_ + 1) {
        block_mark = comment.start_mark;
      }
      stop_index = comment.scan_mark.index;
    }
    Token& token = tokens_.emplace_back();
    token.kind = TokenKind::kBlockEnd;
    token.start = block_mark;
    token.end = block_mark;
    indent_ = indents_.back();
    indents_.pop_back();
  }
}

// ---------------------------------------------------------------------------
// Dispatch

// The entries below a simple entry in the same mapping, while they are as
// simple: such a line leaves the scanner at the next line's text with
// nothing (no comment, no empty line, no block to close) for the general
// scan to do first, and brings no error and no comment, so taking it now
// rather than when the parser gets there changes nothing else.
[[gnu::always_inline]] inline void Scanner::FetchSimpleEntriesBelow() {
  while (newlines_ == 1 && simple_key_allowed_ && mark_.column == indent_ &&
         QueuedCount() < kSimpleEntryBatch && !IsZ() &&
         mark_.line != document_end_line_ && IsWordChar(At(0)) &&
         FetchSimpleEntry()) {
  }
}

bool Scanner::FetchNextToken() {
  if (!stream_start_produced_) return FetchStreamStart();
  Mark scan_mark = mark_;
  // Text right here (as after a simple entry, which takes the next line's
  // indentation) and no comment waiting: nothing for the scan to do.
  const char here = At(0);
  if (here != ' ' && here != '\t' && here != '#' && here != '\n' &&
      here != '\r' && here != '\xEF' && comments_.empty()) {
    tab_in_indent_ = false;
  } else if (!ScanToNextToken()) {
    return false;
  }
  // Most tokens close no block: skip the call for them.
  if (indent_ > mark_.column) UnrollIndent(mark_.column, scan_mark);

  if (IsZ()) return FetchStreamEnd();
  if (mark_.line == document_end_line_) {
    return FailAt(mark_, "did not find expected <document start>");
  }
  char c = At(0);
  if (mark_.column == 0) {
    if (c == '%' && flow_level_ == 0) return FetchDirective();
    if (AtDocumentIndicator()) {
      return FetchDocumentIndicator(c == '-' ? TokenKind::kDocumentStart
                                             : TokenKind::kDocumentEnd);
    }
  }
  if (flow_level_ > 0 && indent_ >= 0 && FlowLineTooShallow()) {
    return FailAt(mark_, "found a flow collection line with wrong indentation");
  }

  // The next entry of the block mapping being read, the bulk of most
  // documents.
  if (flow_level_ == 0 && mark_.column >= indent_ && simple_key_allowed_ &&
      IsWordChar(c) && !simple_keys_.back().possible && FetchSimpleEntry()) {
    FetchSimpleEntriesBelow();
    return true;
  }

  Mark comment_mark = mark_;
  if (!tokens_.empty() &&
      ((flow_level_ == 0 && c == ':') || (flow_level_ > 0 && c == ','))) {
    comment_mark = tokens_.back().start;
  }
  bool ok = false;
  bool plain_start = false;
  bool flow = flow_level_ > 0;
  switch (c) {
    case '[':
      ok = FetchFlowCollectionStart(TokenKind::kFlowSequenceStart);
      break;
    case '{':
      ok = FetchFlowCollectionStart(TokenKind::kFlowMappingStart);
      break;
    case ']':
      ok = FetchFlowCollectionEnd(TokenKind::kFlowSequenceEnd);
      break;
    case '}':
      ok = FetchFlowCollectionEnd(TokenKind::kFlowMappingEnd);
      break;
    case ',':
      ok = FetchFlowEntry();
      break;
    case '-':
      if (IsBlankZ(1) || (flow && IsFlowIndicator(1))) {
        if (!FetchBlockEntry()) return false;
        if (!flow && At(0) == ' ' && comments_.empty()) {
          // "- key: value": the entry's line as the next call would take
          // it (the spaces as ScanToNextToken skips them, then the simple
          // entry), as the parser asks for it right away.
          size_t i = SkipSpaces(text_.data(), pos_ + 1, text_.size());
          if (i < text_.size() && IsWordChar(text_[i])) {
            mark_.column += static_cast<int>(i - pos_);
            pos_ = i;
            mark_.index = i;
            if (FetchSimpleEntry()) FetchSimpleEntriesBelow();
          }
        }
        return true;
      } else {
        plain_start = true;
      }
      break;
    case '?':
      if (IsBlankZ(1) || (flow && IsFlowIndicator(1))) {
        ok = FetchKey();
      } else {
        plain_start = true;
      }
      break;
    case ':':
      if (IsBlankZ(1) || (flow && IsFlowIndicator(1)) ||
          (flow && json_end_ == tokens_parsed_ + QueuedCount())) {
        ok = FetchValue();
      } else {
        // Plain text that starts with ':' owns its line comment.
        comment_mark = mark_;
        plain_start = true;
      }
      break;
    case '*':
      ok = FetchAnchor(TokenKind::kAlias);
      break;
    case '&':
      ok = FetchAnchor(TokenKind::kAnchor);
      break;
    case '!':
      ok = FetchTag();
      break;
    case '|':
      if (!flow) {
        ok = FetchBlockScalar(true);
      } else {
        return Fail("while scanning for the next token", mark_,
                    "found character that cannot start any token");
      }
      break;
    case '>':
      if (!flow) {
        ok = FetchBlockScalar(false);
      } else {
        return Fail("while scanning for the next token", mark_,
                    "found character that cannot start any token");
      }
      break;
    case '\'':
      ok = FetchFlowScalar(true);
      break;
    case '"':
      ok = FetchFlowScalar(false);
      break;
    case '#':
    case '%':
    case '@':
    case '`':
    case '\t':
      return Fail("while scanning for the next token", mark_,
                  "found character that cannot start any token");
    default:
      plain_start = true;
      break;
  }
  if (plain_start) ok = FetchPlainScalar();
  if (!ok) return false;
  // Sequence indicators carry no line comment of their own: a comment after
  // a bare "-" heads whatever follows.
  if (tokens_.back().kind == TokenKind::kBlockEntry) return true;
  return ScanLineComment(comment_mark);
}

// Inside a flow collection nested in a block, every line must stand deeper
// than the block. True when the current token is the first of its line and
// its line is indented by too few spaces.
bool Scanner::FlowLineTooShallow() const {
  size_t i = pos_;
  while (i > 0 && (text_[i - 1] == ' ' || text_[i - 1] == '\t')) --i;
  if (i > 0 && text_[i - 1] != '\n' && text_[i - 1] != '\r') return false;
  int spaces = 0;
  while (text_[i + spaces] == ' ') ++spaces;
  // Lines at the block's own column are let through, as common writers
  // produce them ("key: [" ... "]"); only column 0 inside a block is refused.
  return spaces < std::max(indent_, 1);
}

bool Scanner::AtDocumentIndicator() const {
  char c = At(0);
  if (c != '-' && c != '.') return false;
  return At(1) == c && At(2) == c && IsBlankZ(3);
}

// ---------------------------------------------------------------------------
// Fetchers

bool Scanner::FetchStreamStart() {
  indent_ = -1;
  simple_keys_.push_back(SimpleKey{});
  simple_key_allowed_ = true;
  stream_start_produced_ = true;
  // A byte order mark at the very start is no content.
  if (text_.substr(0, 3) == "\xEF\xBB\xBF") {
    pos_ = 3;
    mark_.index = 3;
  }
  Token token;
  token.kind = TokenKind::kStreamStart;
  token.start = mark_;
  token.end = mark_;
  Append(token);
  return true;
}

bool Scanner::FetchStreamEnd() {
  if (mark_.column != 0) {
    mark_.column = 0;
    ++mark_.line;
  }
  UnrollIndent(-1, mark_);
  if (!RemoveSimpleKey()) return false;
  simple_key_allowed_ = false;
  Token token;
  token.kind = TokenKind::kStreamEnd;
  token.start = mark_;
  token.end = mark_;
  Append(token);
  stream_end_produced_ = true;
  return true;
}

bool Scanner::FetchDirective() {
  UnrollIndent(-1, mark_);
  if (!RemoveSimpleKey()) return false;
  simple_key_allowed_ = false;
  Token token;
  if (!ScanDirective(token)) return false;
  Append(token);
  return true;
}

bool Scanner::FetchDocumentIndicator(TokenKind kind) {
  UnrollIndent(-1, mark_);
  if (!RemoveSimpleKey()) return false;
  simple_key_allowed_ = false;
  Token token;
  token.kind = kind;
  token.start = mark_;
  SkipChar();
  SkipChar();
  token.end = SkipIndicator();
  if (kind == TokenKind::kDocumentStart) {
    document_start_line_ = mark_.line;
  } else {
    document_end_line_ = mark_.line;
  }
  Append(token);
  return true;
}

bool Scanner::FetchFlowCollectionStart(TokenKind kind) {
  if (!SaveSimpleKey()) return false;
  if (!IncreaseFlowLevel()) return false;
  flow_kinds_.push_back(kind == TokenKind::kFlowSequenceStart ? '[' : '{');
  simple_key_allowed_ = true;
  AppendIndicator(kind);
  return true;
}

bool Scanner::FetchFlowCollectionEnd(TokenKind kind) {
  if (!RemoveSimpleKey()) return false;
  DecreaseFlowLevel();
  simple_key_allowed_ = false;
  AppendIndicator(kind);
  json_end_ = tokens_parsed_ + QueuedCount();
  return true;
}

bool Scanner::FetchFlowEntry() {
  if (!RemoveSimpleKey()) return false;
  simple_key_allowed_ = true;
  AppendIndicator(TokenKind::kFlowEntry);
  return true;
}

bool Scanner::FetchBlockEntry() {
  if (flow_level_ == 0) {
    if (!simple_key_allowed_) {
      return FailAt(mark_,
                    "block sequence entries are not allowed in this context");
    }
    if (tab_in_indent_) {
      return FailAt(mark_, "found character that cannot start any token");
    }
    if (!RollIndent(mark_.column, -1, TokenKind::kBlockSequenceStart, mark_,
                    false)) {
      return false;
    }
  }
  if (!RemoveSimpleKey()) return false;
  simple_key_allowed_ = true;
  AppendIndicator(TokenKind::kBlockEntry);
  return true;
}

bool Scanner::FetchKey() {
  if (flow_level_ == 0) {
    if (!simple_key_allowed_) {
      return FailAt(mark_, "mapping keys are not allowed in this context");
    }
    if (tab_in_indent_) {
      return FailAt(mark_, "found character that cannot start any token");
    }
    if (!RollIndent(mark_.column, -1, TokenKind::kBlockMappingStart, mark_,
                    false)) {
      return false;
    }
  }
  if (!RemoveSimpleKey()) return false;
  simple_key_allowed_ = flow_level_ == 0;
  AppendIndicator(TokenKind::kKey);
  return true;
}

bool Scanner::FetchValue() {
  SimpleKey& key = simple_keys_.back();
  bool valid = false;
  bool was_possible = key.possible;
  if (!SimpleKeyValid(key, &valid)) return false;
  if (valid) {
    InsertAt(key.token_number - tokens_parsed_, TokenKind::kKey, key.mark);
    if (!RollIndent(key.mark.column, static_cast<long>(key.token_number),
                    TokenKind::kBlockMappingStart, key.mark, key.after_tab)) {
      return false;
    }
    key.possible = false;
    --possible_simple_keys_;
    simple_key_allowed_ = false;
  } else {
    if (flow_level_ == 0) {
      if (!simple_key_allowed_) {
        return FailAt(mark_, "mapping values are not allowed in this context");
      }
      if (tab_in_indent_) {
        return FailAt(mark_, "found character that cannot start any token");
      }
      if (!RollIndent(mark_.column, -1, TokenKind::kBlockMappingStart, mark_,
                      false)) {
        return false;
      }
    } else if (was_possible && !flow_kinds_.empty() &&
               flow_kinds_.back() == '[') {
      // An implicit key inside a flow sequence must stay on one line.
      return FailAt(key.mark, "could not find expected ':'");
    }
    simple_key_allowed_ = flow_level_ == 0;
  }
  AppendIndicator(TokenKind::kValue);
  return true;
}

bool Scanner::FetchAnchor(TokenKind kind) {
  if (!SaveSimpleKey()) return false;
  simple_key_allowed_ = false;
  Token token;
  token.kind = kind;
  token.start = mark_;
  SkipChar();
  size_t start = pos_;
  while (!IsBlankZ() && !IsFlowIndicator()) SkipChar();
  if (pos_ == start) {
    return Fail(kind == TokenKind::kAnchor ? "while scanning an anchor"
                                           : "while scanning an alias",
                token.start,
                "did not find expected alphabetic or numeric character");
  }
  token.value = text_.substr(start, pos_ - start);
  token.end = mark_;
  Append(token);
  return true;
}

bool Scanner::FetchTag() {
  if (!SaveSimpleKey()) return false;
  simple_key_allowed_ = false;
  Token token;
  token.kind = TokenKind::kTag;
  token.start = mark_;
  Mark start = mark_;
  std::string& handle = scratch_;
  std::string& suffix = scratch2_;
  handle.clear();
  suffix.clear();
  if (At(1) == '<') {
    SkipChar();
    SkipChar();
    if (!ScanTagUri(true, false, {}, start, suffix)) return false;
    if (At(0) != '>') {
      return Fail("while scanning a tag", start,
                  "did not find the expected '>'");
    }
    SkipChar();
  } else {
    if (!ScanTagHandle(false, start, handle)) return false;
    if (handle.size() > 1 && handle.front() == '!' && handle.back() == '!') {
      if (!ScanTagUri(false, false, {}, start, suffix)) return false;
    } else {
      if (!ScanTagUri(false, false, std::string_view(handle).substr(1), start,
                      suffix)) {
        return false;
      }
      handle = "!";
      if (suffix.empty()) {
        handle.clear();
        suffix = "!";
      }
    }
  }
  if (!IsBlankZ() && !(flow_level_ > 0 && IsFlowIndicator())) {
    return Fail("while scanning a tag", start,
                "did not find expected whitespace or line break");
  }
  token.value = Keep(handle);
  if (token.value.empty() && !handle.empty()) token.value = "!";
  if (handle == "!") token.value = "!";
  if (handle == "!!") token.value = "!!";
  token.suffix = Keep(suffix);
  token.end = mark_;
  Append(token);
  return true;
}

bool Scanner::FetchBlockScalar(bool literal) {
  if (!RemoveSimpleKey()) return false;
  simple_key_allowed_ = true;
  Token token;
  if (!ScanBlockScalar(token, literal)) return false;
  Append(token);
  return true;
}

bool Scanner::FetchFlowScalar(bool single) {
  if (!SaveSimpleKey()) return false;
  simple_key_allowed_ = false;
  if (!ScanFlowScalar(tokens_.emplace_back(), single)) {
    tokens_.pop_back();
    return false;
  }
  json_end_ = tokens_parsed_ + QueuedCount();
  return true;
}

// A line "key: value" (or "key:" alone) at the indentation of the block
// mapping being read or starting a deeper one, the key plain and the value
// plain or quoted on this line, with no comment: its tokens at once, leaving
// the scanner exactly as fetching them one by one would (the key as a simple
// key found valid, the value as FetchPlainScalar or FetchFlowScalar leave
// it). False, with nothing consumed, for any other line.
bool Scanner::FetchSimpleEntry() {
  // A deeper mapping starts here, unless starting it would fail.
  const bool start = mark_.column > indent_;
  if (start && (tab_in_indent_ || mark_.line == document_start_line_ ||
                indents_.size() >= static_cast<size_t>(kMaxDepth))) {
    return false;
  }
  const int indent = start ? mark_.column : indent_;
  const char* p = text_.data();
  const size_t n = text_.size();
  const size_t key_start = pos_;
  int key_end_column = mark_.column;
  size_t key_end;
  if (QuickPlainRun(p, key_start, n, &key_end)) {
    key_end_column += static_cast<int>(key_end - key_start);
  } else {
    key_end = ScanPlainRun(key_start, &key_end_column, false);
  }
  if (key_end + 1 >= n || p[key_end] != ':') return false;
  if (key_start + kSimpleKeyLimit < key_end) return false;
  char after = p[key_end + 1];
  if (after != ' ' && after != '\n' && after != '\r') return false;
  size_t value_start = key_end + 1;
  while (value_start < n && p[value_start] == ' ') ++value_start;
  if (value_start >= n) return false;
  const int value_column =
      key_end_column + 1 + static_cast<int>(value_start - key_end - 1);
  char first = p[value_start];
  enum { kNoValue, kPlainValue, kQuotedValue } value_kind;
  size_t value_end = 0;      // plain: end of text; quoted: the closing quote
  int value_end_column = 0;  // the column at value_end
  size_t next_line = 0;
  int next_indent = 0;
  if (first == '\n' || first == '\r') {
    value_kind = kNoValue;
  } else if (StartsBlockPlain(p, value_start, n)) {
    // As ScanSimplePlainScalar takes it: ending the line, the next line no
    // deeper than this mapping and no comment or empty line.
    value_kind = kPlainValue;
    value_end_column = value_column;
    if (QuickPlainRun(p, value_start, n, &value_end)) {
      value_end_column += static_cast<int>(value_end - value_start);
    } else {
      value_end = ScanPlainRun(value_start, &value_end_column, false);
    }
    if (value_end >= n) return false;
    char c = p[value_end];
    if (c != '\n' && c != '\r') return false;
    next_line =
        value_end +
        (c == '\r' && value_end + 1 < n && p[value_end + 1] == '\n' ? 2 : 1);
    size_t k = SkipSpaces(p, next_line, n);
    if (k >= n) return false;
    char next = p[k];
    if (next == '\n' || next == '\r' || next == '\t' || next == '#') {
      return false;
    }
    next_indent = static_cast<int>(k - next_line);
    if (next_indent >= indent + 1) return false;
  } else if (first == '\'' || first == '"') {
    // As ScanSimpleQuotedScalar takes it, with only blanks after it.
    value_kind = kQuotedValue;
    const bool single = first == '\'';
    int column = value_column + 1;
    size_t i = ScanQuotedRun(p, value_start + 1, n, single, &column);
    if (i >= n || p[i] != first) return false;
    if (single && i + 1 < n && p[i + 1] == '\'') return false;
    value_end = i;
    value_end_column = column;
    size_t k = i + 1;
    while (k < n && p[k] == ' ') ++k;
    if (k >= n || (p[k] != '\n' && p[k] != '\r')) return false;
  } else {
    return false;
  }

  const int line = mark_.line;
  const Mark key_mark = mark_;
  const Mark colon{key_end, line, key_end_column};
  // A key no longer possible is read for its mark alone (the context of a
  // depth error): the other fields wait for the next key saved.
  SimpleKey& key = simple_keys_.back();
  key.possible = false;
  key.mark = key_mark;
  // References into the queue stay valid while the tokens go in.
  if (tokens_.capacity() < tokens_.size() + 5) {
    tokens_.reserve(2 * tokens_.size() + 5);
  }
  // Of these tokens only the fields their kind carries are written: an
  // indicator's kind and marks, a scalar's style and text too. Nothing
  // reads the others (a value or suffix is read only from scalars, tags,
  // anchors, aliases and directives), and a whole token is twice the
  // stores.
  const auto append = [&](TokenKind kind, const Mark& from, const Mark& to) {
    Token& token = tokens_.AppendUnset();
    token.kind = kind;
    token.start = from;
    token.end = to;
    return &token;
  };
  const auto append_scalar = [&](ScalarStyle style, const Mark& from,
                                 const Mark& to, std::string_view text) {
    Token* token = append(TokenKind::kScalar, from, to);
    token->style = style;
    token->value = text;
  };
  if (start) {
    indents_.push_back(indent_);
    indent_ = indent;
    append(TokenKind::kBlockMappingStart, key_mark, key_mark);
  }
  append(TokenKind::kKey, key_mark, key_mark);
  append_scalar(ScalarStyle::kPlain, key_mark, colon,
                std::string_view(p + key_start, key_end - key_start));
  append(TokenKind::kValue, colon, Mark{key_end + 1, line, key_end_column + 1});
  tab_in_indent_ = false;
  simple_key_allowed_ = false;
  newlines_ = 0;
  if (value_kind == kNoValue) {
    pos_ = key_end + 1;
    mark_ = Mark{pos_, line, key_end_column + 1};
    return true;
  }
  const Mark value_mark{value_start, line, value_column};
  if (value_kind == kQuotedValue) {
    pos_ = value_end + 1;
    mark_ = Mark{pos_, line, value_end_column + 1};
    append_scalar(
        first == '\'' ? ScalarStyle::kSingleQuoted : ScalarStyle::kDoubleQuoted,
        value_mark, mark_,
        std::string_view(p + value_start + 1, value_end - value_start - 1));
    json_end_ = tokens_parsed_ + QueuedCount();
    return true;
  }
  append_scalar(ScalarStyle::kPlain, value_mark,
                Mark{value_end, line, value_end_column},
                std::string_view(p + value_start, value_end - value_start));
  // The line break and the next line's indentation, as the general scan
  // consumes them.
  pos_ = next_line + static_cast<size_t>(next_indent);
  mark_ = Mark{pos_, line + 1, next_indent};
  newlines_ = 1;
  simple_key_allowed_ = true;
  return true;
}

bool Scanner::FetchPlainScalar() {
  if (!SaveSimpleKey()) return false;
  simple_key_allowed_ = false;
  // Scanned in place: a token built aside and copied in costs a stall on
  // the copy, as its fields were just written one by one.
  if (!ScanPlainScalar(tokens_.emplace_back())) {
    tokens_.pop_back();
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Whitespace and comments

bool Scanner::CheckCommentSeparation() {
  if (pos_ == 0) return true;
  char prev = text_[pos_ - 1];
  if (prev == ' ' || prev == '\t' || prev == '\n' || prev == '\r') return true;
  if (pos_ == 3 && text_.substr(0, 3) == "\xEF\xBB\xBF") return true;
  return FailAt(mark_,
                "comments must be separated from other tokens by white space");
}

inline bool Scanner::ScanToNextToken() {
  Mark scan_mark = mark_;
  tab_in_indent_ = false;
  for (;;) {
    if (mark_.column == 0 && At(0) == '\xEF' && At(1) == '\xBB' &&
        At(2) == '\xBF') {
      // A byte order mark may open a document, never stand inside one; in
      // a flow collection, where columns do not count, skipping it would
      // let it pass unnoticed (and lose the comment lines above it).
      if (flow_level_ > 0) {
        return FailAt(mark_, "found a byte order mark inside a document");
      }
      SkipChar();
    }
    const char* p = text_.data();
    const size_t size = text_.size();
    for (;;) {
      char c = At(0);
      if (c == ' ') {
        size_t i = SkipSpaces(p, pos_ + 1, size);
        mark_.column += static_cast<int>(i - pos_);
        pos_ = i;
        mark_.index = i;
      } else if (c == '\t') {
        if (flow_level_ == 0 ? simple_key_allowed_ : mark_.column <= indent_) {
          tab_in_indent_ = true;
        }
        SkipChar();
      } else {
        break;
      }
    }
    // A line comment after a bare sequence indicator ("- # c") heads the
    // content that follows on the next lines.
    // (The parser empties the comment queue once it has taken them all.)
    if (!comments_.empty() && tokens_.size() > 1) {
      const Token& a = tokens_[tokens_.size() - 2];
      const Token& b = tokens_.back();
      Comment& comment = comments_.back();
      if (a.kind == TokenKind::kBlockSequenceStart &&
          b.kind == TokenKind::kBlockEntry && !comment.line.empty() &&
          !IsBreak()) {
        comment.head = std::move(comment.line);
        comment.line.clear();
        if (comment.start_mark.line == mark_.line - 1) {
          comment.token_mark = mark_;
        }
      }
    }
    if (At(0) == '#') {
      if (!CheckCommentSeparation()) return false;
      if (!ScanComments(scan_mark)) return false;
    }
    if (IsBreak()) {
      SkipBreak();
      tab_in_indent_ = false;
      if (flow_level_ == 0) simple_key_allowed_ = true;
    } else {
      break;
    }
  }
  return true;
}

bool Scanner::ScanLineComment(Mark token_mark) {
  if (newlines_ > 0) return true;
  size_t peek = 0;
  while (IsBlank(peek)) ++peek;
  if (At(peek) != '#') return true;
  if (peek == 0) {
    if (!CheckCommentSeparation()) return false;
  }
  while (peek-- > 0) SkipChar();
  Comment comment;
  comment.token_mark = token_mark;
  comment.start_mark = mark_;
  size_t start = pos_;
  SkipToLineEnd();
  comment.line.assign(text_.data() + start, pos_ - start);
  comments_.push_back(std::move(comment));
  return true;
}

// Collects the comment lines starting here and splits them into the foot of
// what came before and the head of what follows: comments up to the first
// empty line that start where the previous content could continue (or that
// are less indented than the current block) are a foot; the rest is a head.
bool Scanner::ScanComments(Mark scan_mark) {
  const Token* last = tokens_.empty() ? nullptr : &tokens_.back();
  if (last && last->kind == TokenKind::kFlowEntry && tokens_.size() > 1) {
    last = &tokens_[tokens_.size() - 2];
  }
  TokenKind last_kind = last ? last->kind : TokenKind::kNone;
  Mark token_mark = last ? last->start : Mark{};
  Mark start_mark;
  int next_indent = std::max(indent_, 0);
  bool recent_empty = false;
  bool first_empty = newlines_ <= 1;
  int line = mark_.line;
  int column = mark_.column;
  std::string text;

  int foot_line = -1;
  if (scan_mark.line > 0) {
    foot_line = mark_.line - newlines_ + 1;
    if (newlines_ == 0 && mark_.column > 1) ++foot_line;
  }

  auto push = [&](Mark end, bool head) {
    Comment comment;
    comment.scan_mark = scan_mark;
    comment.token_mark = head ? start_mark : token_mark;
    comment.start_mark = start_mark;
    comment.end_mark = end;
    (head ? comment.head : comment.foot) = std::move(text);
    comments_.push_back(std::move(comment));
    text.clear();
  };

  size_t peek = 0;
  for (;; ++peek) {
    ++column;
    if (IsBlank(peek)) continue;
    char c = At(peek);
    bool close_flow = flow_level_ > 0 && (c == ']' || c == '}');
    if (close_flow || IsBreakZ(peek)) {
      if (close_flow || !recent_empty) {
        if (comment_slots::ReadsAsFoot(close_flow, first_empty,
                                       start_mark.line == foot_line,
                                       last_kind == TokenKind::kValue,
                                       start_mark.column - 1 < next_indent)) {
          if (!text.empty()) {
            if (start_mark.column - 1 < next_indent) token_mark = start_mark;
            Mark end{pos_ + peek, line, column};
            push(end, false);
            scan_mark = end;
            token_mark = end;
          }
        } else if (!text.empty() && !IsZ(peek)) {
          text += '\n';
        }
      }
      if (!IsBreak(peek)) break;
      first_empty = false;
      recent_empty = true;
      column = 0;
      ++line;
      continue;
    }
    if (!text.empty() &&
        comment_slots::EndsFootRun(close_flow, column - 1, next_indent,
                                   start_mark.column - 1)) {
      Mark end{pos_ + peek, line, column};
      push(end, false);
      scan_mark = end;
      token_mark = end;
    }
    if (c != '#') break;
    if (text.empty()) {
      start_mark = Mark{pos_ + peek, line, column};
    } else {
      text += '\n';
    }
    recent_empty = false;
    // Consume through the comment line, up to its line break.
    size_t seen = pos_ + peek;
    while (!(IsBreakZ() && pos_ >= seen)) {
      if (IsBreakZ()) {
        SkipBreak();
      } else if (pos_ >= seen) {
        size_t from = pos_;
        SkipToLineEnd();
        text.append(text_.data() + from, pos_ - from);
      } else {
        SkipChar();
      }
    }
    peek = 0;
    column = 0;
    line = mark_.line;
    next_indent = std::max(indent_, 0);
  }
  if (!text.empty()) {
    Mark end{pos_ + peek - 1, line, column};
    push(end, true);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Directives

bool Scanner::ScanDirective(Token& token) {
  Mark start = mark_;
  SkipChar();
  size_t name_start = pos_;
  while (IsAlpha(At(0))) SkipChar();
  std::string_view name = text_.substr(name_start, pos_ - name_start);
  if (name.empty()) {
    return Fail("while scanning a directive", start,
                "could not find expected directive name");
  }
  if (!IsBlankZ()) {
    return Fail("while scanning a directive", start,
                "found unexpected non-alphabetical character");
  }
  if (name == "YAML") {
    while (IsBlank()) SkipChar();
    size_t v = pos_;
    while (IsDigit(At(0))) SkipChar();
    if (pos_ == v || At(0) != '.') {
      return Fail("while scanning a %YAML directive", start,
                  "did not find expected digit or '.' character");
    }
    SkipChar();
    size_t minor = pos_;
    while (IsDigit(At(0))) SkipChar();
    if (pos_ == minor) {
      return Fail("while scanning a %YAML directive", start,
                  "did not find expected version number");
    }
    token.kind = TokenKind::kVersionDirective;
    token.value = text_.substr(v, pos_ - v);
  } else if (name == "TAG") {
    while (IsBlank()) SkipChar();
    std::string handle;
    if (!ScanTagHandle(true, start, handle)) return false;
    if (!IsBlank()) {
      return Fail("while scanning a %TAG directive", start,
                  "did not find expected whitespace");
    }
    while (IsBlank()) SkipChar();
    std::string prefix;
    if (!ScanTagUri(true, true, {}, start, prefix)) return false;
    if (prefix.empty()) {
      return Fail("while parsing a tag", start,
                  "did not find expected tag URI");
    }
    if (!IsBlankZ()) {
      return Fail("while scanning a %TAG directive", start,
                  "did not find expected whitespace or line break");
    }
    token.kind = TokenKind::kTagDirective;
    token.value = Keep(handle);
    token.suffix = Keep(prefix);
  } else {
    // A reserved directive: ignored up to the end of its line.
    while (!IsBreakZ()) {
      if (At(0) == '#' && (text_[pos_ - 1] == ' ' || text_[pos_ - 1] == '\t')) {
        break;
      }
      SkipChar();
    }
    token.kind = TokenKind::kReservedDirective;
  }
  token.start = start;
  token.end = mark_;
  while (IsBlank()) SkipChar();
  if (At(0) == '#') {
    if (!ScanLineComment(start)) return false;
    SkipToLineEnd();
  }
  if (!IsBreakZ()) {
    return Fail("while scanning a directive", start,
                "did not find expected comment or line break");
  }
  SkipBreak();
  return true;
}

bool Scanner::ScanTagHandle(bool directive, Mark start, std::string& handle) {
  handle.clear();
  if (At(0) != '!') {
    return Fail(
        directive ? "while scanning a tag directive" : "while scanning a tag",
        start, "did not find expected '!'");
  }
  handle += '!';
  SkipChar();
  while (IsAlpha(At(0))) {
    handle += At(0);
    SkipChar();
  }
  if (At(0) == '!') {
    handle += '!';
    SkipChar();
  } else if (directive && handle != "!") {
    return Fail("while parsing a tag directive", start,
                "did not find expected '!'");
  }
  return true;
}

bool Scanner::ScanUriEscapes(bool directive, Mark start, std::string& out) {
  int h1 = HexValue(At(1));
  int h2 = HexValue(At(2));
  if (h1 < 0 || h2 < 0) {
    return Fail(
        directive ? "while parsing a %TAG directive" : "while parsing a tag",
        start, "did not find URI escaped octet");
  }
  out += static_cast<char>(h1 * 16 + h2);
  SkipChar();
  SkipChar();
  SkipChar();
  return true;
}

bool Scanner::ScanTagUri(bool verbatim, bool directive, std::string_view head,
                         Mark start, std::string& uri) {
  uri.assign(head);
  for (;;) {
    char c = At(0);
    if (!IsUriChar(c)) break;
    if (!verbatim && (c == '!' || c == ',' || c == '[' || c == ']' ||
                      c == '{' || c == '}')) {
      if (!directive) break;
    }
    if (c == '%') {
      if (!ScanUriEscapes(directive, start, uri)) return false;
      continue;
    }
    uri += c;
    SkipChar();
  }
  if (uri.empty() && verbatim) {
    return Fail(
        directive ? "while parsing a %TAG directive" : "while parsing a tag",
        start, "did not find expected tag URI");
  }
  return true;
}

// ---------------------------------------------------------------------------
// Block scalars

bool Scanner::ScanBlockScalarBreaks(int* indent, std::string& breaks,
                                    Mark start, Mark* end,
                                    bool* tab_in_indent) {
  int max_indent = 0;
  int min_indent = indent_ + 1;
  *end = mark_;
  for (;;) {
    {
      // The indentation in one go, up to the scalar's own indentation once
      // that is known.
      size_t bound = text_.size();
      if (*indent >= 0) {
        size_t room = mark_.column < *indent
                          ? static_cast<size_t>(*indent - mark_.column)
                          : 0;
        bound = std::min(bound, pos_ + room);
      }
      size_t i = SkipSpaces(text_.data(), pos_, bound);
      mark_.column += static_cast<int>(i - pos_);
      pos_ = i;
      mark_.index = i;
    }
    if (mark_.column > max_indent && IsBreak()) max_indent = mark_.column;
    if (At(0) == '\t' &&
        (*indent < 0 ? mark_.column < min_indent : mark_.column < *indent)) {
      *tab_in_indent = true;
      return Fail("while scanning a block scalar", start,
                  "found a tab character where an indentation space is "
                  "expected");
    }
    if (!IsBreak()) {
      // A last line of spaces ends as if it had its line break.
      if (IsZ() && mark_.column > 0 &&
          (*indent < 0 || mark_.column <= *indent)) {
        breaks += '\n';
      }
      break;
    }
    ReadBreak(breaks);
    *end = mark_;
  }
  if (*indent < 0) {
    int detected = std::max(mark_.column, min_indent);
    if (max_indent > detected && !IsZ() && mark_.column >= min_indent) {
      return Fail("while scanning a block scalar", start,
                  "found a block scalar with leading empty lines more "
                  "indented than its first line");
    }
    *indent = std::max(detected, max_indent);
  }
  return true;
}

bool Scanner::ScanBlockScalar(Token& token, bool literal) {
  Mark start = mark_;
  SkipChar();
  int chomping = 0;
  int increment = 0;
  for (int i = 0; i < 2; ++i) {
    char c = At(0);
    if ((c == '+' || c == '-') && chomping == 0) {
      chomping = c == '+' ? 1 : -1;
      SkipChar();
    } else if (IsDigit(c) && increment == 0) {
      if (c == '0') {
        return Fail("while scanning a block scalar", start,
                    "found an indentation indicator equal to 0");
      }
      increment = c - '0';
      SkipChar();
    }
  }
  bool blank_before = false;
  while (IsBlank()) {
    SkipChar();
    blank_before = true;
  }
  if (At(0) == '#') {
    if (!blank_before) {
      return Fail("while scanning a block scalar", start,
                  "did not find expected comment or line break");
    }
    if (!ScanLineComment(start)) return false;
    SkipToLineEnd();
  }
  if (!IsBreakZ()) {
    return Fail("while scanning a block scalar", start,
                "did not find expected comment or line break");
  }
  SkipBreak();
  Mark end = mark_;

  int indent = -1;
  if (increment > 0) {
    indent = indent_ >= 0 ? indent_ + increment : increment;
  }
  std::string& out = scratch_;
  std::string& leading_break = scratch2_;
  std::string& trailing_breaks = scratch3_;
  out.clear();
  leading_break.clear();
  trailing_breaks.clear();
  bool tab_seen = false;
  if (!ScanBlockScalarBreaks(&indent, trailing_breaks, start, &end,
                             &tab_seen)) {
    return false;
  }
  bool leading_blank = false;
  bool trailing_blank = false;
  while (mark_.column == indent && !IsZ()) {
    // A document marker ends the scalar even inside its lines.
    if (mark_.column == 0 && AtDocumentIndicator()) break;
    trailing_blank = IsBlank();
    if (!literal && !leading_break.empty() && leading_break[0] == '\n' &&
        !leading_blank && !trailing_blank) {
      if (trailing_breaks.empty()) out += ' ';
      leading_break.clear();
    } else if (!leading_break.empty()) {
      out += leading_break;
      leading_break.clear();
    }
    if (!trailing_breaks.empty()) {
      out += trailing_breaks;
      trailing_breaks.clear();
    }
    leading_blank = IsBlank();
    size_t from = pos_;
    SkipToLineEnd();
    out.append(text_.data() + from, pos_ - from);
    if (IsZ()) {
      // A text line cut off by the end of input has no line break; a line
      // of blanks there still counts as a line.
      if (text_.find_first_not_of(" \t", from) == std::string_view::npos) {
        leading_break = "\n";
      }
      break;
    }
    ReadBreak(leading_break);
    // The common next line, indented as the scalar with text on it, is
    // taken here as ScanBlockScalarBreaks would take it.
    const size_t text_at = pos_ + static_cast<size_t>(indent);
    if (indent > 0 && text_at < text_.size() && text_[text_at] != '\n' &&
        text_[text_at] != '\r' &&
        SkipSpaces(text_.data(), pos_, text_at) == text_at) {
      end = mark_;
      pos_ = text_at;
      mark_.index = text_at;
      mark_.column = indent;
      continue;
    }
    if (!ScanBlockScalarBreaks(&indent, trailing_breaks, start, &end,
                               &tab_seen)) {
      return false;
    }
  }
  if (chomping != -1) out += leading_break;
  if (chomping == 1) out += trailing_breaks;
  token.kind = TokenKind::kScalar;
  token.style = literal ? ScalarStyle::kLiteral : ScalarStyle::kFolded;
  token.start = start;
  token.end = end;
  token.value = Keep(out);
  return true;
}

// ---------------------------------------------------------------------------
// Quoted scalars

// The common quoted text: on one line, without escapes or doubled quotes.
// Leaves the scanner exactly where the general scan would. False (nothing
// consumed) for anything else.
bool Scanner::ScanSimpleQuotedScalar(Token& token, bool single) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text_.data());
  size_t n = text_.size();
  unsigned char quote = single ? '\'' : '"';
  int column = mark_.column + 1;
  size_t i = ScanQuotedRun(text_.data(), pos_ + 1, n, single, &column);
  if (i >= n || p[i] != quote) return false;
  if (single && i + 1 < n && p[i + 1] == quote) return false;
  token.kind = TokenKind::kScalar;
  token.style =
      single ? ScalarStyle::kSingleQuoted : ScalarStyle::kDoubleQuoted;
  token.start = mark_;
  token.value = text_.substr(pos_ + 1, i - pos_ - 1);
  pos_ = i + 1;
  mark_.index = pos_;
  mark_.column = column + 1;
  newlines_ = 0;
  token.end = mark_;
  return true;
}

bool Scanner::ScanFlowScalar(Token& token, bool single) {
  if (ScanSimpleQuotedScalar(token, single)) return true;
  Mark start = mark_;
  SkipChar();
  size_t content_start = pos_;
  bool simple = true;
  std::string& out = scratch_;
  std::string& leading_break = scratch2_;
  std::string& trailing_breaks = scratch3_;
  out.clear();
  std::string whitespaces;
  const char* context = "while scanning a quoted scalar";
  for (;;) {
    if (mark_.column == 0 && AtDocumentIndicator()) {
      return Fail(context, start, "found unexpected document indicator");
    }
    if (IsZ()) return Fail(context, start, "found unexpected end of stream");
    bool leading_blanks = false;
    while (!IsBlankZ()) {
      char c = At(0);
      if (single && c == '\'' && At(1) == '\'') {
        out += '\'';
        simple = false;
        SkipChar();
        SkipChar();
      } else if (c == (single ? '\'' : '"')) {
        break;
      } else if (!single && c == '\\' && IsBreak(1)) {
        SkipChar();
        SkipBreak();
        leading_blanks = true;
        simple = false;
        break;
      } else if (!single && c == '\\') {
        simple = false;
        int code_length = 0;
        char e = At(1);
        switch (e) {
          case '0':
            out += '\0';
            break;
          case 'a':
            out += '\x07';
            break;
          case 'b':
            out += '\x08';
            break;
          case 't':
          case '\t':
            out += '\t';
            break;
          case 'n':
            out += '\n';
            break;
          case 'v':
            out += '\x0B';
            break;
          case 'f':
            out += '\x0C';
            break;
          case 'r':
            out += '\r';
            break;
          case 'e':
            out += '\x1B';
            break;
          case ' ':
            out += ' ';
            break;
          case '"':
            out += '"';
            break;
          case '/':
            out += '/';
            break;
          case '\\':
            out += '\\';
            break;
          case 'N':
            out += "\xC2\x85";
            break;
          case '_':
            out += "\xC2\xA0";
            break;
          case 'L':
            out += "\xE2\x80\xA8";
            break;
          case 'P':
            out += "\xE2\x80\xA9";
            break;
          case 'x':
            code_length = 2;
            break;
          case 'u':
            code_length = 4;
            break;
          case 'U':
            code_length = 8;
            break;
          default:
            return Fail("while parsing a quoted scalar", start,
                        "found unknown escape character");
        }
        SkipChar();
        SkipChar();
        if (code_length > 0) {
          uint32_t value = 0;
          for (int k = 0; k < code_length; ++k) {
            int h = HexValue(At(k));
            if (h < 0) {
              return Fail("while parsing a quoted scalar", start,
                          "did not find expected hexdecimal number");
            }
            value = value * 16 + static_cast<uint32_t>(h);
          }
          if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
            return Fail("while parsing a quoted scalar", start,
                        "found invalid Unicode character escape code");
          }
          AppendUtf8(out, value);
          for (int k = 0; k < code_length; ++k) SkipChar();
        }
      } else {
        // A run of ordinary characters at once.
        size_t from = pos_;
        const unsigned char* p =
            reinterpret_cast<const unsigned char*>(text_.data());
        size_t n = text_.size();
        size_t i = pos_;
        int column = mark_.column;
        char quote = single ? '\'' : '"';
        while (i < n) {
          unsigned char d = p[i];
          if (d == ' ' || d == '\t' || d == '\n' || d == '\r' || d == quote ||
              d == '\\') {
            break;
          }
          column += (d & 0xC0) != 0x80;
          ++i;
        }
        if (i == from) {
          ReadChar(out);
          continue;
        }
        pos_ = i;
        mark_.index = i;
        mark_.column = column;
        newlines_ = 0;
        out.append(text_.data() + from, i - from);
      }
    }
    if (At(0) == (single ? '\'' : '"')) break;
    // Blanks and line breaks between the pieces.
    whitespaces.clear();
    leading_break.clear();
    trailing_breaks.clear();
    while (IsBlank() || IsBreak()) {
      if (IsBlank()) {
        if (!leading_blanks) {
          whitespaces += At(0);
        }
        SkipChar();
      } else {
        simple = false;
        if (!leading_blanks) {
          whitespaces.clear();
          ReadBreak(leading_break);
          leading_blanks = true;
        } else {
          ReadBreak(trailing_breaks);
        }
        // Continuation lines stand deeper than the enclosing block.
        if (indent_ >= 0) {
          size_t k = 0;
          while (At(k) == ' ') ++k;
          size_t j = k;
          while (IsBlank(j)) ++j;
          if (!IsBreakZ(j) && static_cast<int>(k) < std::max(indent_, 1)) {
            for (size_t s = 0; s < k; ++s) SkipChar();
            return Fail(context, start,
                        "found a quoted scalar line with wrong indentation");
          }
        }
      }
    }
    if (leading_blanks) {
      AppendFold(out, leading_break, trailing_breaks);
    } else {
      out += whitespaces;
    }
  }
  size_t content_end = pos_;
  SkipChar();
  token.kind = TokenKind::kScalar;
  token.style =
      single ? ScalarStyle::kSingleQuoted : ScalarStyle::kDoubleQuoted;
  token.start = start;
  token.end = mark_;
  if (simple) {
    token.value = text_.substr(content_start, content_end - content_start);
  } else {
    token.value = Keep(out);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Plain scalars

// The end of the run of plain text starting at i: the first blank, line
// break, end of input, or ':' (or flow indicator) that ends plain text.
// Advances *column by the characters passed.
size_t Scanner::ScanPlainRun(size_t i, int* column_io, bool flow) const {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text_.data());
  size_t n = text_.size();
  size_t start = i;
  int column = *column_io;
  const uint8_t* stop = flow ? kFlowPlainStop : kBlockPlainStop;
  while (i < n) {
    if (!flow) {
      bool stopped = false;
#if defined(__SSE2__)
      // Sixteen bytes at a time while none of them needs a closer look.
      {
        const __m128i colon = _mm_set1_epi8(':');
        const __m128i hash = _mm_set1_epi8('#');
        const __m128i below_space = _mm_set1_epi8(0x1F);
        const __m128i lead_min = _mm_set1_epi8(static_cast<char>(0xC0));
        while (i + 16 <= n) {
          __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
          // As below: spaces pass, bytes under 0x20 stop.
          __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, below_space), v);
          unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(
              _mm_or_si128(low, _mm_or_si128(_mm_cmpeq_epi8(v, colon),
                                             _mm_cmpeq_epi8(v, hash)))));
          unsigned continuation = static_cast<unsigned>(
              _mm_movemask_epi8(_mm_cmplt_epi8(v, lead_min)));
          int passed = 16;
          if (stops != 0) {
            passed = __builtin_ctz(stops);
            continuation &= (1u << passed) - 1;
          }
          column += passed;
          if (continuation != 0) column -= CountMaskBits(continuation);
          i += static_cast<size_t>(passed);
          if (stops != 0) {
            stopped = true;
            break;
          }
        }
      }
#endif
      // Eight bytes at a time while none of them needs a closer look.
      while (!stopped && i + 8 <= n) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        // Spaces pass; tabs and line breaks are the only bytes below 0x20
        // that the input check lets through.
        uint64_t low = (w - kLowBits * 0x20) & ~w & kHighBits;
        uint64_t stops = low | HasByte(w, ':') | HasByte(w, '#');
        // Columns count characters: UTF-8 continuation bytes add none.
        uint64_t continuation = w & ~(w << 1) & kHighBits;
        if (stops) {
          // Straight to the first byte that needs a look (the lowest flag
          // is exact; only flags above a real one can be false).
          int passed = std::endian::native == std::endian::little
                           ? __builtin_ctzll(stops) / 8
                           : 0;
          uint64_t below = (uint64_t{1} << (passed * 8)) - 1;
          column += passed - CountByteFlags(continuation & below);
          i += static_cast<size_t>(passed);
          break;
        }
        column += 8;
        if (continuation) column -= CountByteFlags(continuation);
        i += 8;
      }
      if (i >= n) break;
    }
    unsigned char c = p[i];
    if (stop[c]) {
      if (c == '#') {
        // A comment starts only after a blank.
        if (i > start && (p[i - 1] == ' ' || p[i - 1] == '\t')) break;
        ++column;
        ++i;
        continue;
      }
      if (c == ' ' || c == '\t') {
        // Blanks inside a line stay as they are, so the run goes on through
        // them unless what follows them ends the text.
        size_t j = i + 1;
        while (j < n && (p[j] == ' ' || p[j] == '\t')) ++j;
        if (j >= n) break;
        unsigned char d = p[j];
        if (d == '\n' || d == '\r' || d == '#') break;
        if (flow &&
            (d == ',' || d == '[' || d == ']' || d == '{' || d == '}')) {
          break;
        }
        if (d == ':') {
          unsigned char after = j + 1 < n ? p[j + 1] : 0;
          if (after == 0 || after == ' ' || after == '\t' || after == '\n' ||
              after == '\r') {
            break;
          }
          if (flow && (after == ',' || after == '[' || after == ']' ||
                       after == '{' || after == '}')) {
            break;
          }
        }
        column += static_cast<int>(j - i);
        i = j;
        continue;
      }
      if (c != ':') break;
      // A ':' ends the text only before a blank (or a flow indicator).
      unsigned char next = i + 1 < n ? p[i + 1] : 0;
      if (next == 0 || next == ' ' || next == '\t' || next == '\n' ||
          next == '\r') {
        break;
      }
      if (flow && (next == ',' || next == '[' || next == ']' || next == '{' ||
                   next == '}')) {
        break;
      }
    }
    column += (c & 0xC0) != 0x80;
    ++i;
  }
  // Blanks passed in bulk before the stop belong to no text.
  while (i > start && (p[i - 1] == ' ' || p[i - 1] == '\t')) {
    --i;
    --column;
  }
  *column_io = column;
  return i;
}

// The common one-line plain text of block context: a key before ": ", or a
// value whose next line is less indented. Leaves the scanner exactly where
// the general scan would. False (nothing consumed) for anything else.
bool Scanner::ScanSimplePlainScalar(Token& token) {
  if (flow_level_ > 0 || indent_ < 0) return false;
  int column = mark_.column;
  size_t end;
  if (QuickPlainRun(text_.data(), pos_, text_.size(), &end)) {
    column += static_cast<int>(end - pos_);
  } else {
    end = ScanPlainRun(pos_, &column, false);
  }
  if (end == pos_) return false;
  size_t n = text_.size();
  char c = end < n ? text_[end] : '\0';
  size_t next_line = 0;
  int next_indent = 0;
  if (c == '\n' || c == '\r') {
    next_line =
        end + (c == '\r' && end + 1 < n && text_[end + 1] == '\n' ? 2 : 1);
    size_t k = SkipSpaces(text_.data(), next_line, n);
    if (k >= n) return false;
    char first = text_[k];
    if (first == '\n' || first == '\r' || first == '\t' || first == '#') {
      return false;
    }
    next_indent = static_cast<int>(k - next_line);
    if (next_indent >= indent_ + 1) return false;
  } else if (c != ':' && end < n) {
    return false;
  }
  token.kind = TokenKind::kScalar;
  token.style = ScalarStyle::kPlain;
  token.start = mark_;
  token.value = text_.substr(pos_, end - pos_);
  pos_ = end;
  mark_.index = end;
  mark_.column = column;
  newlines_ = 0;
  token.end = mark_;
  if (next_line != 0) {
    // The line break and the next line's indentation, as the general scan
    // consumes them.
    pos_ = next_line + static_cast<size_t>(next_indent);
    mark_.index = pos_;
    ++mark_.line;
    mark_.column = next_indent;
    newlines_ = 1;
    simple_key_allowed_ = true;
  }
  return true;
}

bool Scanner::ScanPlainScalar(Token& token) {
  if (ScanSimplePlainScalar(token)) return true;
  Mark start = mark_;
  Mark end = mark_;
  int indent = indent_ + 1;
  bool flow = flow_level_ > 0;
  bool leading_blanks = false;
  bool multi = false;
  size_t first_start = pos_;
  size_t last_end = pos_;
  std::string& out = scratch_;
  std::string& leading_break = scratch2_;
  std::string& trailing_breaks = scratch3_;
  out.clear();
  leading_break.clear();
  trailing_breaks.clear();
  size_t ws_start = 0, ws_end = 0;
  for (;;) {
    if (mark_.column == 0 && AtDocumentIndicator()) break;
    if (At(0) == '#') break;
    size_t run_start = pos_;
    pos_ = ScanPlainRun(pos_, &mark_.column, flow);
    mark_.index = pos_;
    if (pos_ == run_start) break;
    newlines_ = 0;
    // Join this run to the text so far.
    if (run_start != first_start) {
      if (!multi) {
        multi = true;
        out.assign(text_.data() + first_start, last_end - first_start);
      }
      if (leading_blanks) {
        AppendFold(out, leading_break, trailing_breaks);
      } else {
        out.append(text_.data() + ws_start, ws_end - ws_start);
      }
      out.append(text_.data() + run_start, pos_ - run_start);
    }
    leading_blanks = false;
    leading_break.clear();
    trailing_breaks.clear();
    last_end = pos_;
    end = mark_;
    if (!IsBlank() && !IsBreak()) break;
    ws_start = pos_;
    while (IsBlank() || IsBreak()) {
      if (At(0) == ' ') {
        size_t n = 1;
        while (At(n) == ' ') ++n;
        pos_ += n;
        mark_.index = pos_;
        mark_.column += static_cast<int>(n);
        if (!leading_blanks) ws_end = pos_;
      } else if (IsBlank()) {
        if (leading_blanks && mark_.column < indent && At(0) == '\t') {
          size_t k = 0;
          while (IsBlank(k)) ++k;
          if (!IsBreakZ(k) && At(k) != '#') {
            return Fail("while scanning a plain scalar", start,
                        "found a tab character that violates indentation");
          }
        }
        SkipChar();
        if (!leading_blanks) ws_end = pos_;
      } else {
        if (!leading_blanks) {
          ws_end = pos_;
          ReadBreak(leading_break);
          leading_blanks = true;
        } else {
          ReadBreak(trailing_breaks);
        }
      }
    }
    if (!flow && mark_.column < indent) break;
    if (flow && indent_ >= 0 && leading_blanks &&
        mark_.column < std::max(indent_, 1) && !IsBreakZ()) {
      break;
    }
  }
  token.kind = TokenKind::kScalar;
  token.style = ScalarStyle::kPlain;
  token.start = start;
  token.end = end;
  if (multi) {
    token.value = Keep(out);
  } else {
    token.value = text_.substr(first_start, last_end - first_start);
  }
  if (leading_blanks) simple_key_allowed_ = true;
  return true;
}

}  // namespace appfn::yamlengine::internal

// Scalars: what a text allows (plain, quoted, block) and writing it in
// the style chosen, folding long lines at spaces.
#include <cstdint>
#include <cstring>

#include "appfn/yamlengine/emitter.h"
#include "appfn/yamlengine/emitter_text.h"

namespace appfn::yamlengine::emitter_internal {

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

#if defined(__SSE2__)
namespace {

// Whether every lane that mask marks, from at on, leaves the text simple.
template <typename Special>
inline bool SimpleLanes(size_t at, unsigned mask, Special& special) {
  for (; mask != 0; mask &= mask - 1) {
    if (!special(at + __builtin_ctz(mask))) return false;
  }
  return true;
}

// Looks at a text of eight bytes or more from *i on, sixteen bytes at a
// time, asking special only of the bytes that looks_at marks (a mask of
// sixteen lanes), and sets *i past the end. False when a byte leaves the
// text not simple. Shorter texts are left as they are.
template <typename LooksAt, typename Special>
inline bool SimpleInLanes(std::string_view value, size_t* i, LooksAt looks_at,
                          Special& special) {
  const size_t n = value.size();
  const char* p = value.data();
  if (n >= 8 && n <= 16) {
    // The first eight bytes and the last eight, which may overlap: a lane
    // looked at twice gives the same answer.
    unsigned lanes = looks_at(_mm_unpacklo_epi64(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + n - 8))));
    if (!SimpleLanes(0, lanes & 0xFEu, special) ||
        !SimpleLanes(n - 8, (lanes >> 8) & 0xFFu, special)) {
      return false;
    }
    *i = n;
  } else if (n >= 17) {
    auto looks = [&](size_t at) {
      return looks_at(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)));
    };
    for (; *i + 16 <= n; *i += 16) {
      if (!SimpleLanes(*i, looks(*i), special)) return false;
    }
    // The rest: the last sixteen bytes, less those already looked at.
    if (*i < n) {
      const size_t at = n - 16;
      if (!SimpleLanes(at, looks(at) & (~0u << (*i - at)), special)) {
        return false;
      }
      *i = n;
    }
  }
  return true;
}

}  // namespace
#endif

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
  // Only bytes outside printable ASCII and the indicators ",?[]{}:#" need a
  // closer look. With the 0x20 bit set, "[" and "]" read as "{" and "}";
  // the other bytes that bit merges with an indicator are control
  // characters, looked at anyway.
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
  if (!SimpleInLanes(value, &i, looks_at, special)) {
    return TextClass::kNotSimple;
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

bool SimpleInBlock(std::string_view value) {
  if (!kOrdinary.safe_start[static_cast<unsigned char>(value[0])] &&
      !IsPlainDashOrDotStart(value)) {
    return false;
  }
  const size_t n = value.size();
  // A byte neither ordinary, nor a space, nor a flow indicator: true when
  // it leaves the text simple.
  auto special = [&](size_t i) {
    switch (value[i]) {
      case ':':  // ": " or a final ':' would start a mapping value
        return i + 1 < n && value[i + 1] != ' ';
      case '#':  // " #" would start a comment
        return value[i - 1] != ' ';
      default:
        return false;
    }
  };
  size_t i = 1;
#if defined(__SSE2__)
  // As in ClassifySimpleText, with ':' and '#' the only indicators.
  auto looks_at = [](__m128i v) {
    // Bytes >= 0x80 are negative as signed: cmpgt against 0x1F fails.
    __m128i look =
        _mm_or_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x1F)) ^ _mm_set1_epi8(-1),
                     _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)));
    look = _mm_or_si128(look, _mm_cmpeq_epi8(v, _mm_set1_epi8(':')));
    look = _mm_or_si128(look, _mm_cmpeq_epi8(v, _mm_set1_epi8('#')));
    return static_cast<unsigned>(_mm_movemask_epi8(look));
  };
  if (n >= 4 && n < 8) {
    // Most keys: the first four bytes and the last four, which may overlap.
    uint32_t first;
    uint32_t last;
    std::memcpy(&first, value.data(), 4);
    std::memcpy(&last, value.data() + n - 4, 4);
    const unsigned lanes = looks_at(
        _mm_cvtsi64_si128(static_cast<int64_t>(first | uint64_t{last} << 32)));
    if (!SimpleLanes(0, lanes & 0x0Eu, special) ||
        !SimpleLanes(n - 4, (lanes >> 4) & 0x0Fu, special)) {
      return false;
    }
    i = n;
  } else if (!SimpleInLanes(value, &i, looks_at, special)) {
    return false;
  }
#endif
  for (; i < n; ++i) {
    if (kOrdinary.block_ordinary[static_cast<unsigned char>(value[i])]) {
      continue;
    }
    if (!special(i)) return false;
  }
  return value.back() != ' ';
}

// Out of line: its many flags would otherwise cost every simple scalar the
// saving and restoring of registers.
[[gnu::noinline]] void Emitter::AnalyzeOtherScalar(std::string_view value,
                                                   ScalarAnalysis* out) {
  ScalarAnalysis& a = *out;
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
    if (i > 0 &&
        kOrdinary.ordinary_or_space[static_cast<unsigned char>(value[i])]) {
      // Words, spaces and flow indicators: only a space matters, by its
      // neighbours, and within the run only the first byte can follow a
      // break.
      const size_t end = TextRunEnd(value, i + 1, &flow_indicators);
      if (value[i] == ' ' && previous_break) break_space = true;
      const bool space_last = value[end - 1] == ' ';
      if (space_last && end == value.size()) trailing_space = true;
      previous_space = space_last;
      previous_break = false;
      preceded_by_whitespace = space_last;
      i = end;
      continue;
    }
    unsigned char c = value[i];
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
    // An indicator inside the text (punctuation in sentences) as the
    // character-by-character steps below take it, without them.
    if (i > 0 && (c == ',' || c == ':' || c == '#' || c == '?' || c == '[' ||
                  c == ']' || c == '{' || c == '}')) {
      if (c == '#') {
        if (preceded_by_whitespace) {
          flow_indicators = true;
          block_indicators = true;
        }
      } else {
        flow_indicators = true;
        if (c == ':' && IsBlankOrEnd(value, i + 1)) block_indicators = true;
      }
      previous_space = false;
      previous_break = false;
      preceded_by_whitespace = false;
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

// Whether text holds one of the one or two characters of set; a search
// per character of the text, as find_first_of makes, would cost more than
// the copy.
static bool HoldsAny(std::string_view text, std::string_view set) {
  for (char c : set) {
    if (std::memchr(text.data(), c, text.size()) != nullptr) return true;
  }
  return false;
}

// Simple text that reaches no space past the width and holds nothing to
// escape goes out as it is, closing quote included. False: nothing written.
// (Inline in both quoted writers, which most quoted texts leave here.)
[[gnu::always_inline]] inline bool Emitter::WriteQuotedAsItIs(
    std::string_view value, std::string_view quote, std::string_view escaped) {
  if (!doc_.scalar_simple || value.data() != doc_.scalar_value.data() ||
      stream_.column + static_cast<int64_t>(value.size()) > options_.width ||
      HoldsAny(value, escaped)) {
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
      // The printable ASCII after it, up to a space or quote, in one piece.
      size_t end = i;
      while (end < value.size() && value[end] > ' ' && value[end] < 0x7F &&
             value[end] != '\'') {
        ++end;
      }
      out_->append(value.data() + i, end - i);
      stream_.column += static_cast<int>(end - i);
      i = end;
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
#if defined(__SSE2__)
  // Nothing is written before the end of the run, so the column a space
  // breaks past stays the same; sixteen bytes that all stand left of it
  // break at none of their spaces.
  const int64_t no_break_before =
      allow_breaks ? static_cast<int64_t>(BreakColumn()) - 15 : INT64_MAX;
#endif
  while (i < value.size()) {
#if defined(__SSE2__)
    if (i + 16 <= value.size()) {
      if (column <= no_break_before) {
        if (unsigned plain = PlainAsciiOrSpacePrefix(value.data() + i)) {
          i += plain;
          column += static_cast<int>(plain);
          after_space = value[i - 1] == ' ';
          continue;
        }
      } else if (unsigned plain = PlainAsciiPrefix(value.data() + i)) {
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
  const int indent = doc_.indent < 0 ? 0 : doc_.indent;
  for (size_t i = 0; i < value.size();) {
    if (value[i] == '\n') {
      PutBreak();  // (as WriteBreak)
      ++i;
      breaks = true;
    } else if (IsBreak(value, i)) {
      WriteBreak(value, &i);
      breaks = true;
    } else {
      if (breaks) {
        // Most lines start right after a line break, where WriteIndent
        // only indents.
        if (stream_.column == 0 && stream_.indention && stream_.whitespace &&
            stream_.foot_indent != indent) {
          stream_.line_indent = indent;
          out_->append(static_cast<size_t>(indent), ' ');
          stream_.column = indent;
          stream_.whitespace = true;
          stream_.foot_indent = -1;
        } else {
          WriteIndent();
        }
      }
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

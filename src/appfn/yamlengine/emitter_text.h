// Internal to the writer: the character tests the emitter's parts share.
// Texts are UTF-8; a test past the end of a text sees a zero byte.
#ifndef APPFN_YAMLENGINE_EMITTER_TEXT_H_
#define APPFN_YAMLENGINE_EMITTER_TEXT_H_

#include <algorithm>
#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace appfn::yamlengine::emitter_internal {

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
// How many of the sixteen bytes at p, from the first on, are ASCII from
// `lowest` to '~' other than the characters double quotes escape.
inline unsigned QuotableAsciiPrefix(const char* p, char lowest) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Bytes >= 0x80 are negative as signed: cmpgt against lowest - 1 fails.
  __m128i stop = _mm_or_si128(
      _mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(lowest - 1))) ^
          _mm_set1_epi8(-1),
      _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)));
  stop = _mm_or_si128(stop, _mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
  stop = _mm_or_si128(stop, _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
  unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stop)) | 0x10000u;
  return static_cast<unsigned>(__builtin_ctz(mask));
}

// Printable ASCII other than the space and what double quotes escape.
inline unsigned PlainAsciiPrefix(const char* p) {
  return QuotableAsciiPrefix(p, '!');
}

// The same, with the space counted among them.
inline unsigned PlainAsciiOrSpacePrefix(const char* p) {
  return QuotableAsciiPrefix(p, ' ');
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
  // Bytes that leave a text simple in a block wherever they stand after
  // its first: ordinary ones, the space and the flow indicators ",?[]{}".
  bool block_ordinary[256] = {};
  constexpr OrdinaryTable() {
    for (int c = 0x21; c < 0x7F; ++c) ordinary[c] = true;
    for (unsigned char c : std::string_view(",?[]{}:#")) ordinary[c] = false;
    for (int c = 0; c < 256; ++c) ordinary_or_space[c] = ordinary[c];
    ordinary_or_space[static_cast<unsigned char>(' ')] = true;
    for (int c = 0; c < 256; ++c) block_ordinary[c] = ordinary_or_space[c];
    for (unsigned char c : std::string_view(",?[]{}")) block_ordinary[c] = true;
    for (int c = '0'; c <= '9'; ++c) safe_start[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) safe_start[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) safe_start[c] = true;
    for (unsigned char c : std::string_view("_/$(=+^~;<\\)")) {
      safe_start[c] = true;
    }
  }
};
inline constexpr OrdinaryTable kOrdinary;

inline bool IsOrdinary(unsigned char c) { return kOrdinary.ordinary[c]; }

// The index of the first byte from start on that is neither ordinary, nor
// a space, nor a flow indicator (",?[]{}"), or s.size(); *flow is set when
// the bytes before it hold a flow indicator. The words, spaces and
// punctuation of a sentence go sixteen bytes at a time.
inline size_t TextRunEnd(std::string_view s, size_t start, bool* flow) {
  size_t k = start;
#if defined(__SSE2__)
  for (; k + 16 <= s.size(); k += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + k));
    // Bytes >= 0x80 are negative as signed: cmpgt against 0x1F fails.
    __m128i stop =
        _mm_or_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x1F)) ^ _mm_set1_epi8(-1),
                     _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)));
    stop = _mm_or_si128(stop, _mm_cmpeq_epi8(v, _mm_set1_epi8(':')));
    stop = _mm_or_si128(stop, _mm_cmpeq_epi8(v, _mm_set1_epi8('#')));
    // With the 0x20 bit set, "[" and "]" read as "{" and "}"; the other
    // bytes that bit merges with a flow indicator are control characters,
    // which stop the run first.
    __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
    __m128i indicators = _mm_setzero_si128();
    for (char indicator : {'{', '}', ',', '?'}) {
      indicators = _mm_or_si128(
          indicators, _mm_cmpeq_epi8(folded, _mm_set1_epi8(indicator)));
    }
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stop));
    const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(indicators));
    if (mask != 0) {
      const unsigned at = static_cast<unsigned>(__builtin_ctz(mask));
      if ((found & ((1u << at) - 1)) != 0) *flow = true;
      return k + at;
    }
    if (found != 0) *flow = true;
  }
#endif
  for (; k < s.size(); ++k) {
    const unsigned char c = static_cast<unsigned char>(s[k]);
    if (kOrdinary.ordinary_or_space[c]) continue;
    if (!kOrdinary.block_ordinary[c]) break;
    *flow = true;  // the other bytes a block takes as ordinary
  }
  return k;
}

// Whether a literal block holds the text as it is: it escapes nothing.
inline bool LiteralHolds(std::string_view value) {
  for (size_t i = 0; i < value.size(); i += Width(At(value, i))) {
    if (value[i] == '\t') continue;
    if (!IsPrintable(value, i) || IsUnicodeBreak(value, i)) return false;
  }
  return true;
}

}  // namespace appfn::yamlengine::emitter_internal

#endif  // APPFN_YAMLENGINE_EMITTER_TEXT_H_

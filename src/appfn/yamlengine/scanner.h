// The YAML scanner: turns one text into a queue of tokens, together with the
// comments it passed on the way, in a single pass.
//
// Internal to the YAML engine. The scanner keeps a short queue of tokens so
// that a plain text can still become a mapping key when its ':' follows
// (simple keys), and an indentation stack that produces the block start and
// end tokens. Comments are collected into a queue of their own; each one
// names the token position from which on it belongs to the parser (see
// Comment::token_mark), which decides where it finally lands in the tree.
#ifndef APPFN_YAMLENGINE_SCANNER_H_
#define APPFN_YAMLENGINE_SCANNER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "appfn/platform/platform.h"
#include "appfn/yamlengine/yamlengine.h"

namespace appfn::yamlengine::internal {

// A position in the text: byte offset, line and column counted from 0.
// Columns count characters, not bytes.
struct Mark {
  size_t index = 0;
  int line = 0;
  int column = 0;
};

enum class TokenKind : uint8_t {
  kNone,
  kStreamStart,
  kStreamEnd,
  kVersionDirective,
  kTagDirective,
  kReservedDirective,  // any other directive: ignored, but it still needs "---"
  kDocumentStart,
  kDocumentEnd,
  kBlockSequenceStart,
  kBlockMappingStart,
  kBlockEnd,
  kFlowSequenceStart,
  kFlowSequenceEnd,
  kFlowMappingStart,
  kFlowMappingEnd,
  kBlockEntry,
  kFlowEntry,
  kKey,
  kValue,
  kAlias,
  kAnchor,
  kTag,
  kScalar,
};

enum class ScalarStyle : uint8_t {
  kAny,
  kPlain,
  kSingleQuoted,
  kDoubleQuoted,
  kLiteral,
  kFolded,
};

struct Token {
  TokenKind kind = TokenKind::kNone;
  ScalarStyle style = ScalarStyle::kAny;
  Mark start;
  Mark end;
  // Scalar: the decoded text. Alias and anchor: the name. Tag: the handle
  // ("!", "!!", "!e!" or empty for a verbatim tag). Tag directive: the
  // handle. Version directive: the version text ("1.2").
  std::string_view value;
  // Tag: the decoded suffix (or the verbatim tag). Tag directive: the prefix.
  std::string_view suffix;
};

static_assert(std::is_trivially_copyable_v<Token> &&
              std::is_trivially_destructible_v<Token>);

// The scanner's token queue: a vector whose append stays inline. An append
// is a check, a reset and a count, with no call into the library's growth
// path on every token; growing copies the tokens into new raw slots.
class TokenQueue {
 public:
  TokenQueue() = default;
  TokenQueue(const TokenQueue&) = delete;
  TokenQueue& operator=(const TokenQueue&) = delete;
  ~TokenQueue();
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t capacity() const { return capacity_; }
  Token& operator[](size_t i) { return data_[i]; }
  const Token& operator[](size_t i) const { return data_[i]; }
  Token& back() { return data_[size_ - 1]; }
  Token* begin() { return data_; }
  Token* end() { return data_ + size_; }
  // A new token at the end, reset; references into the queue stay valid
  // unless the queue grows (see reserve).
  Token& emplace_back() {
    if (size_ == capacity_) [[unlikely]] {
      Grow(size_ + 1);
    }
    Token& token = data_[size_++];
    token = Token{};
    return token;
  }
  // A new token at the end whose every field the caller sets: the reset
  // is left out. The queue must have room (see reserve).
  Token& AppendUnset() { return data_[size_++]; }
  void push_back(const Token& token) {
    Token copy = token;
    emplace_back() = copy;
  }
  void pop_back() { --size_; }
  void clear() { size_ = 0; }
  void reserve(size_t n) {
    if (n > capacity_) Grow(n);
  }
  // Drops the first n tokens.
  void DropFront(size_t n);

 private:
  void Grow(size_t at_least);

  // Slots are raw memory: a token is made when it is appended.
  Token* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// A comment block seen by the scanner. Exactly one of head, line and foot
// is set. The parser takes it when it looks at the first token that starts
// at or after token_mark.
struct Comment {
  Mark scan_mark;   // where the scan that found it began
  Mark token_mark;  // the token position it belongs to
  Mark start_mark;  // the '#' of its first line; column counted from 1
  Mark end_mark;
  std::string head;
  std::string line;
  std::string foot;
};

// A failure of the scanner or the parser, in the form the reader reports.
struct SyntaxError {
  bool set = false;
  bool from_scanner = false;
  bool has_context = false;
  std::string problem;
  Mark problem_mark;
  Mark context_mark;
  // "yaml: line N: problem", N counted from first_line at the first line of
  // text, the text the marks lie in.
  std::string Message(std::string_view text, int first_line = 1) const;
};

class Scanner {
 public:
  // text must stay alive while the scanner is used; decoded scalar texts are
  // kept in storage.
  Scanner(std::string_view text, Storage* storage);

  // As a new scanner of text would be, with the buffers it has grown kept
  // for the next text.
  void Restart(std::string_view text, Storage* storage);

  // The token at the head of the queue, fetching more as needed; null on
  // error (see error()).
  Token* Peek() {
    // Fast path: a token PeekSlow last found ready.
    if (head_ < ready_end_) return &tokens_[head_];
    return PeekSlow();
  }
  // Drops the head token (after Peek returned it).
  void Skip() {
    ++head_;
    ++tokens_parsed_;
    if (head_ > kDropAfter && head_ * 2 > tokens_.size()) DropSkippedTokens();
  }

  const SyntaxError& error() const { return error_; }
  SyntaxError& mutable_error() {
    // The caller is about to set it: no token may be handed out after.
    ready_end_ = 0;
    return error_;
  }

  // The comment queue, consumed by the parser from comments_head().
  std::vector<Comment>& comments() { return comments_; }
  size_t& comments_head() { return comments_head_; }

 private:
  struct SimpleKey {
    bool possible = false;
    bool required = false;
    bool after_tab = false;
    size_t token_number = 0;
    Mark mark;
  };

  // Skipped tokens are dropped from the queue's front once there are this
  // many: a small document's tokens fit in the queue without it.
  static constexpr size_t kDropAfter = 64;
  Token* PeekSlow();
  void DropSkippedTokens();

  // Characters.
  char At(size_t offset) const {
    size_t i = pos_ + offset;
    return i < text_.size() ? text_[i] : '\0';
  }
  bool IsZ(size_t offset = 0) const { return pos_ + offset >= text_.size(); }
  bool IsBlank(size_t offset = 0) const {
    char c = At(offset);
    return c == ' ' || c == '\t';
  }
  bool IsBreak(size_t offset = 0) const {
    char c = At(offset);
    return c == '\n' || c == '\r';
  }
  bool IsBreakZ(size_t offset = 0) const {
    return IsBreak(offset) || IsZ(offset);
  }
  bool IsBlankZ(size_t offset = 0) const {
    return IsBlank(offset) || IsBreakZ(offset);
  }
  bool IsFlowIndicator(size_t offset = 0) const;
  int Width(size_t offset = 0) const {
    return platform::Utf8Width(static_cast<unsigned char>(At(offset)));
  }
  void SkipChar() {
    char c = At(0);
    if (c != ' ' && c != '\t') newlines_ = 0;
    pos_ += Width();
    if (pos_ > text_.size()) pos_ = text_.size();
    mark_.index = pos_;
    ++mark_.column;
  }
  // Skips a one-character indicator and returns the mark after it, built
  // field by field: a copy of mark_ as a whole right after SkipChar's
  // narrower stores would have to wait for them (no store forwarding).
  Mark SkipIndicator() {
    SkipChar();
    return Mark{pos_, mark_.line, mark_.column};
  }
  void SkipBreak();
  void SkipToLineEnd();
  void ReadChar(std::string& out);
  void ReadBreak(std::string& out);

  bool Fail(std::string_view context, Mark context_mark,
            std::string_view problem);
  bool FailAt(Mark mark, std::string_view problem);

  // Token queue.
  bool FetchMoreTokens();
  bool NeedMoreTokens();
  bool FetchNextToken();
  void Append(const Token& token) { tokens_.push_back(token); }
  void AppendIndicator(TokenKind kind);
  void InsertAt(size_t queue_offset, TokenKind kind, Mark mark);
  size_t QueuedCount() const { return tokens_.size() - head_; }

  // Simple keys and indentation.
  bool StaleSimpleKeys();
  bool SimpleKeyValid(SimpleKey& key, bool* valid);
  bool SaveSimpleKey();
  bool RemoveSimpleKey();
  bool IncreaseFlowLevel();
  void DecreaseFlowLevel();
  bool RollIndent(int column, long number, TokenKind kind, Mark mark,
                  bool after_tab);
  void UnrollIndent(int column, Mark scan_mark);

  // Fetchers.
  bool FetchStreamStart();
  bool FetchStreamEnd();
  bool FetchDirective();
  bool FetchDocumentIndicator(TokenKind kind);
  bool FetchFlowCollectionStart(TokenKind kind);
  bool FetchFlowCollectionEnd(TokenKind kind);
  bool FetchFlowEntry();
  bool FetchBlockEntry();
  bool FetchKey();
  bool FetchValue();
  bool FetchAnchor(TokenKind kind);
  bool FetchTag();
  bool FetchBlockScalar(bool literal);
  bool FetchFlowScalar(bool single);
  bool FetchPlainScalar();
  bool FetchSimpleEntry();
  void FetchSimpleEntriesBelow();

  // Scanners.
  bool ScanToNextToken();
  bool ScanLineComment(Mark token_mark);
  bool ScanComments(Mark scan_mark);
  bool ScanDirective(Token& token);
  bool ScanTagHandle(bool directive, Mark start, std::string& handle);
  bool ScanTagUri(bool verbatim, bool directive, std::string_view head,
                  Mark start, std::string& uri);
  bool ScanUriEscapes(bool directive, Mark start, std::string& out);
  bool ScanBlockScalar(Token& token, bool literal);
  bool ScanBlockScalarBreaks(int* indent, std::string& breaks, Mark start,
                             Mark* end, bool* tab_in_indent);
  bool ScanFlowScalar(Token& token, bool single);
  bool ScanSimpleQuotedScalar(Token& token, bool single);
  bool ScanPlainScalar(Token& token);
  bool ScanSimplePlainScalar(Token& token);
  size_t ScanPlainRun(size_t i, int* column, bool flow) const;
  bool CheckCommentSeparation();
  bool AtDocumentIndicator() const;
  bool FlowLineTooShallow() const;

  std::string_view Keep(std::string_view text) { return storage_->Keep(text); }

  // Restart sets every member below as it is first set here.
  std::string_view text_;
  Storage* storage_;
  size_t pos_ = 0;
  Mark mark_;

  TokenQueue tokens_;
  size_t head_ = 0;
  size_t tokens_parsed_ = 0;
  // Queue positions before this one hold tokens Peek may hand out without
  // a fetch: two more are queued behind each (so that trailing comments
  // are attached first), none is a simple key still undecided, and no
  // error is set. Set by PeekSlow; what the fetches add later does not
  // change those tokens (a key token goes in at its candidate, which lies
  // at or past this position).
  size_t ready_end_ = 0;
  bool stream_start_produced_ = false;
  bool stream_end_produced_ = false;

  int indent_ = -1;
  std::vector<int> indents_;
  bool simple_key_allowed_ = false;
  std::vector<SimpleKey> simple_keys_;
  size_t possible_simple_keys_ = 0;
  int flow_level_ = 0;
  std::vector<char> flow_kinds_;  // '[' or '{' per open flow collection
  int newlines_ = 0;
  // A tab met in the indentation of the current line, or right after a
  // block indicator: no block collection may start after it.
  bool tab_in_indent_ = false;
  // The line of the last '---' marker, where no block collection may start.
  int document_start_line_ = -1;
  // The end of the last quoted scalar or flow collection: in a flow
  // collection a ':' right after it is a value indicator.
  size_t json_end_ = static_cast<size_t>(-1);
  // The line of the last '...' marker: only comments may follow on it.
  int document_end_line_ = -1;

  std::vector<Comment> comments_;
  size_t comments_head_ = 0;
  SyntaxError error_;

  std::string scratch_;
  std::string scratch2_;
  std::string scratch3_;
};

}  // namespace appfn::yamlengine::internal

#endif  // APPFN_YAMLENGINE_SCANNER_H_

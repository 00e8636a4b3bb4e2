// The state and text primitives the emitter's parts share: indentation,
// line breaks, indicators and comment text.
#include "appfn/yamlengine/emitter_base.h"

#include <algorithm>
#include <cstring>

#include "appfn/yamlengine/emitter_text.h"

namespace appfn::yamlengine::emitter_internal {
namespace {

// How far nested flow collections are indented past the outermost one.
constexpr int kFlowIndentRoom = 32;

}  // namespace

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

size_t EmitterBase::FinalEnd() const {
  size_t end = End();
  if (!stream_.stream_foot.empty()) {
    end = std::min(end, stream_.stream_foot_start);
  }
  return end > stream_.base ? end - 1 : stream_.base;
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
  // Most indicators are one character, cheaper to add than to append.
  if (indicator.size() == 1) {
    out_->push_back(indicator[0]);
  } else {
    out_->append(indicator);
  }
  stream_.column += static_cast<int>(indicator.size());
  stream_.after_keep_block = false;
  stream_.whitespace = spacing == Spacing::kOpensFlow;
  stream_.indention = stream_.indention && spacing == Spacing::kBlockIndicator;
}

// A comment's further lines go to column 0 while its indentation is out
// of proportion: a deep node's comment of many lines would otherwise
// repeat its depth on every line, and a document too large to be written
// again (one handed on while written) could not be set right afterwards.
// In column 0 the lines are still comment lines, whatever the depth, and
// the lines cost their depth again once the rest of the text has caught
// up. Its first line stands where the placer put it.
void EmitterBase::WriteCommentIndent() {
  if (doc_.indent > 0 && stream_.indention && stream_.column == 0 &&
      CommentIndentOutOfProportion()) {
    stream_.line_indent = 0;
    stream_.whitespace = true;
    stream_.foot_indent = -1;
    ++stream_.comment_lines_moved_left;
    return;
  }
  WriteIndent();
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
    if (breaks) WriteCommentIndent();
    if (!pound) {
      if (stream_.indention) stream_.comment_indent_bytes += stream_.column;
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

}  // namespace appfn::yamlengine::emitter_internal

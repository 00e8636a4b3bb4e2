// Reader, writer, reader again: what we write must read back as the same
// tree, and writing that tree again must give the same bytes. Also: the
// text is in proportion to the input, the same when taken off in pieces
// document by document (as the byte writer hands it on), and every
// comment line of the input is in the tree read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tree_compare.h"
#include "appfn/yamlengine/yamlengine.h"

namespace {

using namespace appfn::yamlengine;

// Reads every document; false on a read error.
bool ReadAll(std::string_view text, std::vector<NodeRef>* docs) {
  Reader reader(text);
  for (;;) {
    auto [doc, err] = reader.Next();
    if (err == ErrEOF()) return true;
    if (err) return false;
    docs->push_back(doc);
  }
}

bool WriteAll(const std::vector<NodeRef>& docs, std::string* out) {
  Writer writer(out);
  for (const NodeRef& doc : docs) {
    if (writer.Write(*doc)) return false;
  }
  return !writer.Close();
}

// The same, taking the finished bytes off after every document.
std::string WriteInPieces(const std::vector<NodeRef>& docs) {
  std::string buffer;
  std::string pieces;
  Writer writer(&buffer);
  for (const NodeRef& doc : docs) {
    if (writer.Write(*doc)) return "(failed)";
    pieces.append(writer.Finished());
    writer.DropFinished();
  }
  writer.Close();
  pieces.append(writer.Finished());
  return pieces;
}

// The number of lines of text that hold a comment, or -1 when the text
// may hold a '#' that starts none (in a quoted or block scalar): outside
// those, a '#' at the start of a line or after a blank always starts one.
// (Also -1 where the reader has no node to keep one on: after "...", among
// directives.)
long CommentLinesOfText(std::string_view text) {
  if (text.find_first_of("'\"|>\r%") != std::string_view::npos ||
      text.find("...") != std::string_view::npos) {
    return -1;
  }
  // UTF-16 text is converted before it is read: its bytes say nothing here.
  if (text.substr(0, 2) == "\xFE\xFF" || text.substr(0, 2) == "\xFF\xFE") {
    return -1;
  }
  // A byte order mark is no text: a '#' right after it starts a line.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  long lines = 0;
  bool counted = false;  // this line's comment
  char before = '\n';
  for (char c : text) {
    if (c == '\n') {
      counted = false;
    } else if (c == '#' && !counted &&
               (before == '\n' || before == ' ' || before == '\t')) {
      ++lines;
      counted = true;
    }
    before = c;
  }
  return lines;
}

[[noreturn]] void Fail(const char* what, const std::string& a,
                       const std::string& b) {
  std::fprintf(stderr, "%s\n--- first\n%s\n--- second\n%s\n", what, a.c_str(),
               b.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<NodeRef> first;
  if (!ReadAll(input, &first)) return 0;
  const long comment_lines = first.empty() ? -1 : CommentLinesOfText(input);
  if (comment_lines >= 0 && appfn::fuzz::CommentLines(first).size() !=
                                static_cast<size_t>(comment_lines)) {
    Fail("the reader lost a comment line", std::string(input), "");
  }
  std::string written;
  if (!WriteAll(first, &written)) return 0;
  if (written.size() > 4 * size + (size_t{64} << 10)) {
    Fail("the text is out of proportion", std::string(input), "");
  }
  if (WriteInPieces(first) != written) {
    Fail("written in pieces, the bytes differ", written, WriteInPieces(first));
  }
  std::vector<NodeRef> second;
  if (!ReadAll(written, &second)) Fail("output does not read back", std::string(input), written);
  std::string difference = appfn::fuzz::CompareTrees(first, second);
  if (!difference.empty()) Fail(difference.c_str(), std::string(input), written);
  std::string rewritten;
  if (!WriteAll(second, &rewritten) || rewritten != written) {
    Fail("writing again changes the bytes", written, rewritten);
  }
  return 0;
}

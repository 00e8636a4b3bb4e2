// The reader's failures: exact messages for the common faults, end of input,
// sticky errors, and limits against hostile input.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "appfn/yamlengine/yamlengine.h"

namespace appfn::yamlengine {
namespace {

using std::string_literals::operator""s;

// The error of the first document that fails, or "" when all read.
std::string FirstError(std::string_view text) {
  Reader reader(text);
  for (;;) {
    auto [document, err] = reader.Next();
    // End of input also arrives as an error, so it has to be told apart before the general check
    // below.
    if (err == ErrEOF()) return "";
    if (err) return err.Message();
  }
}

// Every message names the line of the fault, counted from 1: on the first
// line too, for faults found by the input check and by the composer, and
// for a parser fault far below the start of its collection.
TEST(ReaderErrorsTest, MessagesOfCommonFaults) {
  struct Case {
    std::string input;
    const char* message;
  };
  const Case cases[] = {
      {"a: b\n  c: d\n",
       "yaml: line 2: mapping values are not allowed in this context"},
      {"a: b: c\n",
       "yaml: line 1: mapping values are not allowed in this context"},
      {"a:\n  b: 1\n c: 2\n", "yaml: line 3: did not find expected key"},
      {"a:\n  b: 1\n  c: 2\n  d: 3\n e: 4\n",
       "yaml: line 5: did not find expected key"},
      {"a:\n  - b\n  c: d\n",
       "yaml: line 3: did not find expected '-' indicator"},
      // An unterminated quoted text names the line of its opening quote.
      {"a: \"abc\n", "yaml: line 1: found unexpected end of stream"},
      {"a: 'abc\n", "yaml: line 1: found unexpected end of stream"},
      {"x: 1\ny: 2\na: 'abc\n\n  def\n",
       "yaml: line 3: found unexpected end of stream"},
      // Faults inside a quoted text name their own line.
      {"x: 1\n\"a\n  \\q\"\n", "yaml: line 3: found unknown escape character"},
      {"x: \"a\nb\"\n",
       "yaml: line 2: found a quoted scalar line with wrong indentation"},
      {"x: 1\nkey\n", "yaml: line 2: could not find expected ':'"},
      // A flow collection the text ends in names its opening bracket.
      {"a: [1, 2\n", "yaml: line 1: did not find expected ',' or ']'"},
      {"a: [1, 2", "yaml: line 1: did not find expected ',' or ']'"},
      {"x:\n  c: [\n    1,\n    2\n",
       "yaml: line 2: did not find expected ',' or ']'"},
      // The end of the text is on its last line, with or without a final
      // line break.
      {"a: 1\nb: [", "yaml: line 2: did not find expected node content"},
      {"a: 1\nb: [\n", "yaml: line 2: did not find expected node content"},
      {"a: {x: 1\n", "yaml: line 1: did not find expected ',' or '}'"},
      {"a:\n\t- b\n",
       "yaml: line 2: found character that cannot start any token"},
      {"a: *x\n", "yaml: line 1: unknown anchor 'x' referenced"},
      {"a: 1\nb:\n  - *x\n", "yaml: line 3: unknown anchor 'x' referenced"},
      {"key: \"\\q\"\n", "yaml: line 1: found unknown escape character"},
      {"!x!y a", "yaml: line 1: found undefined tag handle"},
      {"a: |\n b\n  c\nd: |x\n",
       "yaml: line 4: did not find expected comment or line break"},
      {"[a]]\n", "yaml: line 1: did not find expected <document start>"},
      {"a: b\n---\nc: [\n", "yaml: line 3: did not find expected node content"},
      // Bytes no YAML text may hold are named at their own line.
      {"a: \xFF\n", "yaml: line 1: invalid leading UTF-8 octet"},
      {"a: \xC3(\n", "yaml: line 1: invalid trailing UTF-8 octet"},
      {"a: 1\x01\n", "yaml: line 1: control characters are not allowed"},
      {"[a # c\n#\n\xEF\xBB\xBF]\n",
       "yaml: line 3: found a byte order mark inside a document"},
      {"a: 1\nb: 2\n# \x00\n"s,
       "yaml: line 3: control characters are not allowed"},
      {"a: 1\r\nb: 2\r\n\x00"s,
       "yaml: line 3: control characters are not allowed"},
      {"a: 1\rb: 2\r\x00"s, "yaml: line 3: control characters are not allowed"},
      {"%YAML 2.0\n---\na\n", "yaml: line 1: found incompatible YAML document"},
      // A directive the language reserves is ignored, but like any other
      // it must be followed by a document start.
      {"%FOO\n#\n\nd: 6\n",
       "yaml: line 4: did not find expected <document start>"},
      {"%FOO bar\n---\nd: 6\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(FirstError(c.input), c.message);
  }
}

TEST(ReaderErrorsTest, ADuplicateAnchorIsNoError) {
  // Only acceptance is checked here, not which of the two values the alias yields.
  EXPECT_EQ(FirstError("a: &x 1\nb: &x 2\nc: *x\n"), "");
}

// Anchors belong to their document (YAML 1.2); some readers let an alias
// reach back into an earlier document of the stream.
TEST(ReaderErrorsTest, AnAliasCannotReachAnEarlierDocument) {
  EXPECT_EQ(FirstError("a: &x 1\n---\nb: *x\n"),
            "yaml: line 3: unknown anchor 'x' referenced");
}

TEST(ReaderErrorsTest, EndOfInputIsEofAndErrorsStay) {
  // A stream holding nothing but a comment has no documents, so the very first call reports the
  // end, with a null document.
  Reader empty("# only a comment\n");
  auto [none, eof] = empty.Next();
  EXPECT_FALSE(none);
  EXPECT_TRUE(errors::Is(eof, ErrEOF()));
  EXPECT_EQ(eof.Message(), "EOF");
  EXPECT_EQ(empty.Next().err, ErrEOF());

  Reader broken("a: 1\n---\nb: [\n");
  EXPECT_FALSE(broken.Next().err);
  auto [bad, err] = broken.Next();
  EXPECT_FALSE(bad);
  ASSERT_TRUE(err);
  // After a failure the reader neither skips ahead nor reports the end of input; it returns the
  // same error again.
  EXPECT_EQ(broken.Next().err, err);
}

TEST(ReaderErrorsTest, ADocumentBeforeTheFaultIsStillRead) {
  Reader reader("[a]\n[b]\n");
  auto [first, ok] = reader.Next();
  ASSERT_FALSE(ok) << ok.Message();
  EXPECT_EQ(first->content()[0]->content()[0]->value(), "a");
  EXPECT_EQ(reader.Next().err.Message(),
            "yaml: line 2: did not find expected <document start>");
}

TEST(ReaderErrorsTest, LineNumbersCountFromTheGivenText) {
  StorageRef storage = Storage::Make("a: 1\n---\nb: 2\nc: d: e\n");
  std::string_view piece = std::string_view(storage->text()).substr(9);
  EXPECT_EQ(Reader(storage, piece).Next().err.Message(),
            "yaml: line 2: mapping values are not allowed in this context");
}

// A piece of a larger input names the lines of that input, in every kind
// of message and in the positions of its nodes.
TEST(ReaderErrorsTest, APieceCountsFromItsFirstLine) {
  struct Case {
    std::string piece;
    const char* message;
  };
  const Case cases[] = {
      {"b: 2\nc: d: e\n",
       "yaml: line 42: mapping values are not allowed in this context"},
      {"b: [\n", "yaml: line 41: did not find expected node content"},
      {"b: *x\n", "yaml: line 41: unknown anchor 'x' referenced"},
      {"b: 2\n\x00"s, "yaml: line 42: control characters are not allowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.piece);
    StorageRef storage = Storage::Make(c.piece);
    EXPECT_EQ(Reader(storage, storage->text(), 41).Next().err.Message(),
              c.message);
  }
  StorageRef storage = Storage::Make("# c\nb:\n  - x\n");
  auto [document, err] = Reader(storage, storage->text(), 41).Next();
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(document->line(), 42);
  const Node& sequence = *document->content()[0]->content()[1];
  EXPECT_EQ(sequence.content()[0]->line(), 43);
  EXPECT_EQ(sequence.content()[0]->column(), 5);
}

// The check of input still arriving gives the Reader's own message for the
// first byte no YAML text may hold, however the blocks cut the text, and
// nothing for a valid text (a character cut in half waits for its rest).
TEST(InputCheckTest, GivesTheReadersMessageWhereverTheBlocksEnd) {
  struct Case {
    std::string text, message;
  };
  const Case cases[] = {
      {"a: 1\nb: 2\n# \x00\n"s,
       "yaml: line 3: control characters are not allowed"},
      {"a: \xC3\xA9\nb: \xE2\x82\xAC\n\xF0\x9F\x98\x80: \x7F\n",
       "yaml: line 3: control characters are not allowed"},
      {"a: 1\r\nb: \xC3(\n", "yaml: line 2: invalid trailing UTF-8 octet"},
      {"a: 1\rb: \xED\xA0\x80\n", "yaml: line 2: invalid Unicode character"},
      {"\xEF\xBB\xBF"
       "a: \xC0\x80\n",
       "yaml: line 1: invalid length of a UTF-8 sequence"},
      {"a: \xF8\n", "yaml: line 1: invalid leading UTF-8 octet"},
      {"a: \xC3\xA9\nb: \xE2\x82\xAC\n\xF0\x9F\x98\x80: \xC2\xA0\n", ""},
      // UTF-16 holds NUL bytes; the Reader converts it before checking.
      {"\xFF\xFE"
       "a\0:\0 \0b\0\n\0"s,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FirstError(c.text), c.message);
    for (size_t block = 1; block <= 8; ++block) {
      SCOPED_TRACE(block);
      InputCheck check;
      std::string error;
      for (size_t end = block;; end += block) {
        std::string_view so_far = c.text;
        errors::Error err = check.Check(so_far.substr(0, end));
        if (err) {
          error = err.Message();
          break;
        }
        if (end >= c.text.size()) break;
      }
      EXPECT_EQ(error, c.message);
    }
  }
}

// The check takes long runs of plain text in blocks: a bad byte is found
// wherever it stands in them, by the Reader and by the check of input still
// arriving alike.
TEST(InputCheckTest, FindsABadByteAnywhereInALongText) {
  std::string text;
  while (text.size() < 300) text += "key: some plain value\n";
  const std::pair<const char*, std::string> faults[] = {
      {"\x01", "control characters are not allowed"},
      {"\x7F", "control characters are not allowed"},
      {"\x0B", "control characters are not allowed"},
      {"\x1F", "control characters are not allowed"},
      {"\xFF", "invalid leading UTF-8 octet"},
      {"\x80", "invalid leading UTF-8 octet"},
  };
  for (const auto& [fault, problem] : faults) {
    for (size_t at = 0; at < 200; at += 7) {
      // Also after a tab and a carriage return in the text before it,
      // which pass, wherever they stand against the blocks checked at once.
      for (size_t passing_at : {at, at / 2, at / 3}) {
        SCOPED_TRACE(testing::Message() << problem << " at " << at
                                        << " after a tab at " << passing_at);
        std::string bad = text;
        if (passing_at < at) {
          bad[passing_at] = '\t';
          // A line break before it written as "\r\n".
          size_t line_feed = bad.rfind('\n', at - 1);
          if (line_feed != std::string::npos && line_feed > passing_at + 1) {
            bad[line_feed - 1] = '\r';
          }
        }
        bad[at] = fault[0];
        const std::string message =
            "yaml: line " +
            std::to_string(1 +
                           std::count(bad.begin(), bad.begin() + at, '\n')) +
            ": " + problem;
        EXPECT_EQ(FirstError(bad), message);
        InputCheck check;
        errors::Error err = check.Check(bad);
        EXPECT_EQ(err ? err.Message() : "", message);
      }
    }
  }
  EXPECT_EQ(FirstError(text), "");
}

// Complete tells whether the Reader may leave the input unchecked: not
// while a character cut by the end of the text or a UTF-16 text is left
// to it.
TEST(InputCheckTest, CompleteOnlyWhenNothingIsLeftToTheReader) {
  struct Case {
    std::string text;
    bool complete;
  };
  const Case cases[] = {
      {"", true},
      {"a: \xC3\xA9\n", true},
      {"a: \xE2\x82", false},
      {"a: \xF0\x9F\x98", false},
      {"\xFF\xFE"
       "a\0:\0 \0b\0\n\0"s,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    InputCheck check;
    ASSERT_FALSE(check.Check(c.text));
    EXPECT_EQ(check.Complete(c.text), c.complete);
  }
}

TEST(ReaderErrorsTest, DeepNestingIsAnErrorNotACrash) {
  std::string flow(10001, '[');
  flow += std::string(10001, ']');
  EXPECT_EQ(FirstError(flow), "yaml: line 1: exceeded max depth of 10000");

  std::string block;
  for (int i = 0; i < 10001; ++i) block += std::string(i, ' ') + "k:\n";
  EXPECT_EQ(FirstError(block), "yaml: line 10001: exceeded max depth of 10000");

  std::string allowed(9000, '[');
  allowed += std::string(9000, ']');
  EXPECT_EQ(FirstError(allowed), "");
}

}  // namespace
}  // namespace appfn::yamlengine

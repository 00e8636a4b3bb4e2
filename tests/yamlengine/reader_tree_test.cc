// The reader's node trees: positions, styles, tags, anchors and where every
// comment lands, checked against expected trees of our own fixtures, and the
// places where we follow YAML 1.2 rather than the established readers.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "appfn/yamlengine/parser.h"
#include "appfn/yamlengine/yamlengine.h"

namespace appfn::yamlengine {
namespace {

namespace fs = std::filesystem;

// The file is opened in binary so that line breaks and byte order marks reach the reader as
// stored. A file that cannot be opened gives an empty string, so a fixture without its .tree file
// fails as a mismatch against "", not as a crash.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Escapes text so that a value or comment with line breaks still takes a single line of the dump.
// Backslash and quote are escaped too, which keeps a real line break ("\n") apart from a backslash
// followed by an n ("\\n"). Bytes from 0x80 up pass through, so UTF-8 stays readable.
std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // The cast matters where char is signed: there the UTF-8 byte 0xC3 is -61, which would
        // count as less than 0x20 and be dumped as a control character.
        if (static_cast<unsigned char>(c) < 0x20) {
          // Holds a backslash, an x, two hex digits and the closing NUL, five bytes, since c is
          // below 0x20 here.
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02x", c);
          out += hex;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

const char* KindName(Kind kind) {
  switch (kind) {
    case kDocumentNode:
      return "Document";
    case kSequenceNode:
      return "Sequence";
    case kMappingNode:
      return "Mapping";
    case kScalarNode:
      return "Scalar";
    case kAliasNode:
      return "Alias";
    // A kind without a name still gives a line, so an unexpected node shows up in the comparison
    // instead of stopping the dump.
    default:
      return "?";
  }
}

// One line per node, children indented below their parent; attributes that
// are empty are left out.
void Dump(const Node& node, int depth, std::string& out) {
  out.append(2 * depth, ' ');
  out += KindName(node.kind());
  // The style is printed as its number. In the trees below, s=32 marks the collections written
  // with brackets or braces.
  if (node.style() != 0) out += " s=" + std::to_string(node.style());
  if (!node.tag().empty()) out += " t=" + std::string(node.tag());
  // A scalar shows its value even when that is empty, so an omitted key or value appears as v=""
  // and can be told from a collection, which has no text.
  if (!node.value().empty() || node.kind() == kScalarNode) {
    out += " v=" + Quote(node.value());
  }
  if (!node.anchor().empty()) out += " &" + std::string(node.anchor());
  // Names the target by its anchor without descending into it. The alias's own name is already
  // printed as v=, so the dump shows both the name and the node it was resolved to.
  if (node.kind() == kAliasNode && node.alias()) {
    out += " *" + std::string(node.alias()->anchor());
  }
  if (!node.head_comment().empty()) out += " h=" + Quote(node.head_comment());
  if (!node.line_comment().empty()) out += " l=" + Quote(node.line_comment());
  if (!node.foot_comment().empty()) out += " f=" + Quote(node.foot_comment());
  out += " @" + std::to_string(node.line()) + ":" +
         std::to_string(node.column()) + "\n";
  // Children follow in content order at one depth, so in a mapping the lines alternate between key
  // and value: the first two belong to the first entry, the next two to the second.
  for (const NodeRef& child : node.content()) Dump(*child, depth + 1, out);
}

// Every document of text, dumped; the error message after them, if any.
std::string DumpAll(std::string_view text) {
  Reader reader(text);
  std::string out;
  for (;;) {
    auto [document, err] = reader.Next();
    // An error ends the dump, and ErrEOF is the normal way to reach the end of the text. Documents
    // read before a real error stay in the result, so an expected tree may list them and then
    // finish with an "error:" line.
    if (err) {
      if (!(err == ErrEOF())) out += "error: " + err.Message() + "\n";
      return out;
    }
    Dump(*document, 0, out);
  }
}

TEST(ReaderTreeTest, FixturesGiveTheirExpectedTrees) {
  fs::path dir = fs::path(APPFN_TEST_DATA_DIR) / "reader";
  int checked = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    // The .tree files lie in the same directory and are passed over here; they are opened through
    // the .yaml file they belong to.
    if (entry.path().extension() != ".yaml") continue;
    SCOPED_TRACE(entry.path().filename().string());
    fs::path expected = entry.path();
    expected.replace_extension(".tree");
    std::string want = ReadFile(expected);
    // Lets a .tree file be saved without its last line break. An empty one stays empty, because a
    // text with no documents dumps as "".
    if (!want.empty() && want.back() != '\n') want += '\n';
    EXPECT_EQ(DumpAll(ReadFile(entry.path())), want);
    ++checked;
  }
  // Without a lower bound the test would pass on a directory that holds no fixtures, as the loop
  // would then compare nothing.
  EXPECT_GE(checked, 3);
}

// The trees show head, line and foot comments as h=, l= and f=, and positions as line:column
// counted from 1. In the first case the empty line splits the comments: "# doc" goes to the
// document and "# key" to the key a. The document itself stands at 4:1, where its first node
// starts, not at the comment.
TEST(ReaderTreeTest, CommentsLandWhereTheyBelong) {
  struct Case {
    const char* name;
    const char* input;
    const char* tree;
  };
  const Case cases[] = {
      {"document head split at the last empty line", "# doc\n\n# key\na: 1\n",
       "Document h=\"# doc\" @4:1\n"
       "  Mapping t=!!map @4:1\n"
       "    Scalar t=!!str v=\"a\" h=\"# key\" @4:1\n"
       "    Scalar t=!!int v=\"1\" @4:4\n"},
      {"foot of a nested block before a dedented key",
       "a:\n  b: 1\n  # foot b\nc: 2\n",
       "Document @1:1\n"
       "  Mapping t=!!map @1:1\n"
       "    Scalar t=!!str v=\"a\" @1:1\n"
       "    Mapping t=!!map @2:3\n"
       "      Scalar t=!!str v=\"b\" f=\"# foot b\" @2:3\n"
       "      Scalar t=!!int v=\"1\" @2:6\n"
       "    Scalar t=!!str v=\"c\" @4:1\n"
       "    Scalar t=!!int v=\"2\" @4:4\n"},
      {"comment block separated by an empty line heads the next key",
       "a: 1\n# foot a\n\n# head b\nb: 2\n",
       "Document @1:1\n"
       "  Mapping t=!!map @1:1\n"
       "    Scalar t=!!str v=\"a\" f=\"# foot a\" @1:1\n"
       "    Scalar t=!!int v=\"1\" @1:4\n"
       "    Scalar t=!!str v=\"b\" h=\"# head b\" @5:1\n"
       "    Scalar t=!!int v=\"2\" @5:4\n"},
      {"document foot after the last entry", "a: 1\n\n# end\n",
       "Document f=\"# end\" @1:1\n"
       "  Mapping t=!!map @1:1\n"
       "    Scalar t=!!str v=\"a\" @1:1\n"
       "    Scalar t=!!int v=\"1\" @1:4\n"},
      {"line comments of flow collections", "k: [a, b] # c\n",
       "Document @1:1\n"
       "  Mapping t=!!map @1:1\n"
       "    Scalar t=!!str v=\"k\" @1:1\n"
       "    Sequence s=32 t=!!seq l=\"# c\" @1:4\n"
       "      Scalar t=!!str v=\"a\" @1:5\n"
       "      Scalar t=!!str v=\"b\" @1:8\n"},
      {"head comment left at the end joins the document foot in order",
       " :\n# f\n\n# d\n",
       "Document f=\"# f\\n\\n# d\" @1:2\n"
       "  Mapping t=!!map @1:2\n"
       "    Scalar t=!!null v=\"\" @1:2\n"
       "    Scalar t=!!null v=\"\" @1:3\n"},
      {"flow collection's comments after both brackets are both kept",
       "k: [ # a\n  b ] # c\n",
       "Document @1:1\n"
       "  Mapping t=!!map @1:1\n"
       "    Scalar t=!!str v=\"k\" @1:1\n"
       "    Sequence s=32 t=!!seq l=\"# a\\n# c\" @1:4\n"
       "      Scalar t=!!str v=\"b\" @2:3\n"},
      {"head comment above an empty key with an anchor", "x: 1\n# c\n&p : 2\n",
       "Document @1:1\n"
       "  Mapping t=!!map @1:1\n"
       "    Scalar t=!!str v=\"x\" @1:1\n"
       "    Scalar t=!!int v=\"1\" @1:4\n"
       "    Scalar t=!!null v=\"\" &p h=\"# c\" @3:1\n"
       "    Scalar t=!!int v=\"2\" @3:6\n"},
      {"head comment above an empty key", "d: #\n#\n:\n",
       "Document @1:1\n"
       "  Mapping t=!!map @1:1\n"
       "    Scalar t=!!str v=\"d\" l=\"#\" @1:1\n"
       "    Scalar t=!!null v=\"\" @1:3\n"
       "    Scalar t=!!null v=\"\" h=\"#\" @3:1\n"
       "    Scalar t=!!null v=\"\" @3:2\n"},
      {"head comment above an empty flow key", "{a: b,\n#\n: c}\n",
       "Document @1:1\n"
       "  Mapping s=32 t=!!map @1:1\n"
       "    Scalar t=!!str v=\"a\" @1:2\n"
       "    Scalar t=!!str v=\"b\" @1:5\n"
       "    Scalar t=!!null v=\"\" h=\"#\" @3:1\n"
       "    Scalar t=!!str v=\"c\" @3:3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole tree is compared, so a comment that lands on two nodes or shifts a position fails
    // as well as one that is lost.
    EXPECT_EQ(DumpAll(c.input), c.tree);
  }
}

// Inputs on which the established readers of this format disagree with
// YAML 1.2; we read them as YAML 1.2 (and the conformance suite) says.
TEST(ReaderTreeTest, FollowsYaml12WhereOtherReadersDoNot) {
  struct Case {
    const char* name;
    const char* input;
    const char* value;  // the text of the first scalar that is no key
  };
  const Case cases[] = {
      // Suite 4ABK: a ':' before ',' ends the key.
      {"flow key before ':,'", "{omitted value:,}", ""},
      // Suite 652Z and HM87: '?' followed by text starts plain text.
      {"flow '?x' is text", "[?x]", "?x"},
      // Suite Y2GN: an anchor name runs up to a blank.
      {"anchor with a colon", "key: &an:chor value", "value"},
      // Suite L24T: a last line of blanks still ends with a line break.
      {"blank last line of a block", "foo: |\n  x\n   ", "x\n \n"},
      // Suite JEF9: likewise for a keep block with no text.
      {"empty keep block at the end", "- |+\n   ", "\n"},
      // U+0085 (NEL) is no line break in YAML 1.2.
      {"next-line character is text", "a: \xC2\x85", "\xC2\x85"},
      // A bare document may follow "...".
      {"bare document after '...'", "a\n...\nb\n", "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reader reader(c.input);
    NodeRef last;
    for (;;) {
      auto [document, err] = reader.Next();
      if (err) {
        ASSERT_TRUE(err == ErrEOF()) << err.Message();
        break;
      }
      // Keeps the latest document, so for "a\n...\nb\n" the check below sees b and fails if the
      // second document was not read.
      last = document;
    }
    ASSERT_TRUE(last);
    // The value of the first entry (mapping), element (sequence) or the
    // root scalar itself.
    const Node* node = last->content()[0].get();
    // Walks down from the root until it meets a scalar. With two or more children it takes the
    // second, the value of a mapping's first entry; "[?x]" has one child, so that one is taken.
    // New cases should keep a sequence to one element, or its second would be checked.
    while (node->kind() != kScalarNode) {
      const auto& content = node->content();
      ASSERT_FALSE(content.empty());
      node = content.size() > 1 ? content[1].get() : content[0].get();
    }
    EXPECT_EQ(node->value(), c.value);
  }
}

TEST(ReaderTreeTest, PlainTextKeepsInnerBlanksAndDropsOuterOnes) {
  struct Case {
    const char* input;
    const char* value;  // of the first entry
  };
  // In the folded case the line break and the indentation after it become one space, while the two
  // blanks inside "three  four" stay. A '#' without a blank before it and a ':' without one after
  // it are plain text, as in "a#b" and ":x".
  const Case cases[] = {
      {"key: a b  # c\n", "a b"},
      {"a  : b\n", "b"},
      {"x: p  q   \n", "p  q"},
      {"k: a#b c #d\n", "a#b c"},
      {"k: one two\n  three  four\n", "one two three  four"},
      {"k: abcdefgh   :x y\n", "abcdefgh   :x y"},
      {"k: abcdefghij \t z\n", "abcdefghij \t z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // The Reader is a temporary that is gone after this statement, so the case also relies on the
    // document staying usable without its reader.
    auto [document, err] = Reader(c.input).Next();
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(document->content()[0]->content()[1]->value(), c.value);
  }
}

TEST(ReaderTreeTest, AliasesReferToTheirAnchorsAndStayUnexpanded) {
  Reader reader("a: &x [1]\nb: *x\nc: &x 2\nd: *x\n");
  auto [document, err] = reader.Next();
  ASSERT_FALSE(err) << err.Message();
  // Keys have even and values odd indexes: 1 is [1], 3 the first alias, 5 the scalar 2 and 7 the
  // second alias.
  const auto& entries = document->content()[0]->content();
  const Node& first_alias = *entries[3];
  EXPECT_EQ(first_alias.kind(), kAliasNode);
  EXPECT_EQ(first_alias.value(), "x");
  EXPECT_EQ(first_alias.tag(), "");
  EXPECT_TRUE(first_alias.content().empty());
  // Compares node references, not contents: the alias must point at the very node that carries the
  // anchor.
  EXPECT_EQ(first_alias.alias(), entries[1]);
  // A repeated anchor is no error: later aliases refer to the latest node.
  EXPECT_EQ(entries[7]->alias(), entries[5]);
}

// A long collection gathers its children apart from the short ones: its
// entries and the comments between them must land as in a short one.
TEST(ReaderTreeTest, ALongCollectionReadsLikeAShortOne) {
  auto text = [](int entries) {
    std::string out;
    for (int i = 0; i < entries; ++i) {
      std::string n = std::to_string(i);
      out += "k" + n + ": [v" + n + "] # line " + n + "\n# foot " + n + "\n";
    }
    return out + "end: x\n";
  };
  // Which of entry i's key and value and the next key carries each comment
  // near entry i; numbers left out.
  auto where = [](const Node& mapping, int i) {
    std::string out;
    for (int part = 0; part < 3; ++part) {
      const Node& node = *mapping.content()[2 * i + part];
      std::string comments = "h" + std::string(node.head_comment()) + "l" +
                             std::string(node.line_comment()) + "f" +
                             std::string(node.foot_comment()) + ";";
      for (char c : comments) {
        if (c < '0' || c > '9') out += c;
      }
    }
    return out;
  };
  Reader short_reader(text(3));
  auto [short_doc, short_err] = short_reader.Next();
  ASSERT_FALSE(short_err) << short_err.Message();
  std::string expected = where(*short_doc->content()[0], 1);
  ASSERT_NE(expected.find("# foot"), std::string::npos);
  Reader long_reader(text(3000));
  auto [long_doc, long_err] = long_reader.Next();
  ASSERT_FALSE(long_err) << long_err.Message();
  const Node& mapping = *long_doc->content()[0];
  ASSERT_EQ(mapping.content().size(), 2u * 3001);
  for (int i : {1, 511, 512, 513, 1000, 2998}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(where(mapping, i), expected);
    EXPECT_EQ(mapping.content()[2 * i]->value(), "k" + std::to_string(i));
    EXPECT_EQ(mapping.content()[2 * i + 1]->content()[0]->value(),
              "v" + std::to_string(i));
  }
  EXPECT_EQ(mapping.content().back()->value(), "x");
}

// A reader's stacks and queues serve the next reader once it is gone: what
// one leaves behind, read to the end or stopped anywhere, must not change
// what the next one reads.
TEST(ReaderTreeTest, AReaderLeavesNothingToTheNext) {
  const std::vector<std::string> texts = {
      "a: b\nc: 'd'\n",
      "a: [1, {b: ",
      "%TAG !e! tag:example.com,2000:\n--- !e!x y\n",
      "&a x\n",
      "*a\n",
      "!e!x y\n",
      "a:\n  b:\n    c: d # line\n  # foot\n---\nx:\n  - [\n",
      "- a\n- b: c # line\n  d: e\n# foot\n",
      "key: 'open\n",
      "a: b\x01\n",
      "? a\n: b\n--- |\n  text\n...\n",
      "# head\nk: v\n\n# tail\n",
  };
  for (const std::string& probe : texts) {
    std::string fresh;
    {
      // Alive while the probe is read, so that it gets a reader of its own.
      Reader holder(probe);
      fresh = DumpAll(probe);
    }
    for (const std::string& before : texts) {
      for (int documents : {0, 1, 3}) {
        SCOPED_TRACE(testing::Message() << before << " read " << documents);
        {
          Reader reader(before);
          for (int i = 0; i < documents; ++i) reader.Next();
        }
        EXPECT_EQ(DumpAll(probe), fresh) << probe;
      }
    }
  }
}

// Every document of text, composed from the parser's events alone.
std::string DumpAllThroughEvents(std::string_view text) {
  internal::ComposeFromEventsOnly(true);
  std::string out = DumpAll(text);
  internal::ComposeFromEventsOnly(false);
  return out;
}

// The composer takes most tokens straight to the tree, bypassing the
// events; the events alone must give the very same trees and errors: for
// the odd forms below, every fixture, every corpus file and every case of
// the conformance suite (the last two when the shared material is there).
TEST(ReaderTreeTest, TokensTakenStraightGiveTheTreesOfTheEvents) {
  std::vector<std::string> texts = {
      "a: b",
      "a: b\nc:",
      "a: b\nc",
      "a:\n",
      "a: b\n\n",
      "a:\tb\n",
      "a: b\t\nc: d\n",
      "a: b \nc: 'd'  \ne: \"f\"\n",
      "\ta: b\n",
      "a:\n\tb: c\n",
      "a: b:c\nd: e:f g\nurl: http://x:80/y\n",
      "a:b: c\n",
      "a: b#c\nd: e #f\ng: #h\n",
      "a: b\n---\nc: d\n...\n",
      "--- a: b\n",
      "---\na: b\n--- \nc\n...\n# after\n",
      "a: b\nc: [d, e]\nf: {g: h}\ni: j\n",
      "a:\n  - [x]\n  - {y: z}\nb: c\n",
      "# h\na: b # l\n# f\nc:\n  # h2\n  d: e # l2\n  # f2\n\n# tail\n",
      "a: b\n  # deeper\nc: d\n# left\n",
      "a:\n  b:\n    c: d\n  e: f\ng: h\n",
      "a:\n- b\n- c: d\n  e: f\ng: h\n",
      "a:\n  - b\n  -\n  - c: d\n    e:\nf: g\n",
      "- a: b\n  c: d\n- e\n",
      "a: 'it''s'\nb: \"x\\ty\"\nc: ''\nd: \"\"\n",
      "a: &x b\nc: *x\nd: !!str e\n&y f: g\n? h\n: i\n",
      "a: |\n  t\nb: >-\n  u\n\nc: d\n",
      "a:\nb:\nc: d\n",
      "<<: {a: b}\nc: d\n",
      "a: b\r\nc:\r\n  d: e\r\n",
      "\xEF\xBB\xBF"
      "a: b\n",
      "a: b\n c: d\n",
      "a: 'x\n",
      "a: b\nc: d: e\n",
      "a:\n  b: c\n d: e\n",
      "a: 1\nb: 0x1F\nc: true\nd: null\ne: 1.5\nf: ~\n",
      "t: true1\nn: Nope\n-x: .a\n<a: <<\n'<<': \"1\"\n1a: 01\n~: ~x\n",
      "key: " + std::string(1100, 'v') + "\n" + std::string(1100, 'k') +
          ": v\n",
      "a:\n  b: c\n  d:\n    - e\n    - f: g\nh: i # j\n",
  };
  auto add_files = [&](const fs::path& dir, const std::string& name) {
    if (!fs::is_directory(dir)) return;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      const fs::path& path = entry.path();
      if (entry.is_regular_file() &&
          (path.filename() == name ||
           (name.empty() &&
            (path.extension() == ".yaml" || path.extension() == ".yml")))) {
        texts.push_back(ReadFile(path));
      }
    }
  };
  add_files(fs::path(APPFN_TEST_DATA_DIR) / "reader", "");
  add_files(fs::path(APPFN_SHARED_DIR) / "corpus", "");
  add_files(fs::path(APPFN_SHARED_DIR) / "yaml-test-suite", "in.yaml");
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 200));
    EXPECT_EQ(DumpAll(text), DumpAllThroughEvents(text));
  }
}

// Plain keys and values are taken sixteen bytes at a time: whatever ends
// or continues them (a line break, ": ", a ':' or '#' inside the text, a
// blank before the break, a character of several bytes, a tab) must give
// the same text and columns wherever it falls against those blocks.
TEST(ReaderTreeTest, LongPlainTextsKeepTheirTextAndColumns) {
  struct Case {
    std::string key_text;  // as written, before ": "
    std::string key;       // as read
    int key_width;         // characters of key_text
  };
  std::vector<Case> cases;
  for (size_t length : {1, 14, 15, 16, 17, 31, 32, 33, 47, 48, 49, 70}) {
    std::string plain(length, 'k');
    cases.push_back({plain, plain, static_cast<int>(length)});
    for (size_t at : {size_t{1}, length / 2, length - 1}) {
      if (at == 0 || at >= length) continue;
      for (std::string_view inner : {":x", "#x", "\t", "\xC3\xA9", " y"}) {
        std::string text =
            plain.substr(0, at) + std::string(inner) + plain.substr(at);
        int width =
            static_cast<int>(text.size()) - (inner == "\xC3\xA9" ? 1 : 0);
        cases.push_back({text, text, width});
      }
    }
    cases.push_back({plain + " ", plain, static_cast<int>(length) + 1});
  }
  for (const Case& c : cases) {
    for (std::string_view value_text : {"v", "vvvvvvvvvvvvvvvvvvvvvvvv"}) {
      for (std::string_view second : {"", "x"}) {
        // The same text as key and value, on its own and in a mapping.
        std::string text = c.key_text + ": " + std::string(value_text) + "\n" +
                           std::string(second) + "w: " + c.key_text + "\n";
        SCOPED_TRACE(Quote(text));
        Reader reader(text);
        auto [document, err] = reader.Next();
        ASSERT_FALSE(err) << err.Message();
        const Node& mapping = *document->content()[0];
        ASSERT_EQ(mapping.content().size(), 4u);
        EXPECT_EQ(mapping.content()[0]->value(), c.key);
        EXPECT_EQ(mapping.content()[1]->value(), value_text);
        EXPECT_EQ(mapping.content()[1]->column(), c.key_width + 3);
        EXPECT_EQ(mapping.content()[3]->value(), c.key);
        EXPECT_EQ(mapping.content()[3]->line(), 2);
        EXPECT_EQ(DumpAll(text), DumpAllThroughEvents(text));
      }
    }
  }
}

// The composer settles the tag of most plain texts by their first bytes
// rather than through the resolver: as a key, a value and an item, whether
// the scanner takes the line whole or not, a text gets the tag it resolves
// to.
TEST(ReaderTreeTest, APlainTextGetsTheTagItResolvesTo) {
  std::vector<std::string> texts;
  std::istringstream words(
      "name nu n N null Null NULL nUll nulls true True TRUE tRue trues t tr "
      "false False FALSE fALSE fa f fr ~ << <a 1 01 0x1F 0o7 -1 +1 .5 .inf "
      "-.inf .nan 1.5 1e3 -x .a yes on 2001-12-14 a Z _x "
      "12345678901234567890 123456789012345678 1234567890123456789 9 1a 10.");
  for (std::string word; words >> word;) texts.push_back(word);
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::string want(ResolvePlainTag(text));
    const std::string forms[] = {
        "k: " + text + "\n",       text + ": v\n",
        "- " + text + "\n",        "k: " + text + " # c\n",
        "a:\n  k: " + text + "\n", "- k: " + text + "\n  j: " + text + "\n",
    };
    for (const std::string& form : forms) {
      SCOPED_TRACE(form);
      Reader reader(form);
      auto [document, err] = reader.Next();
      ASSERT_FALSE(err) << err.Message();
      // The first scalar holding the text, depth first.
      const Node* found = nullptr;
      std::vector<const Node*> stack = {document.get()};
      while (!stack.empty() && found == nullptr) {
        const Node* node = stack.back();
        stack.pop_back();
        if (node->kind() == kScalarNode && node->value() == text) found = node;
        const auto& content = node->content();
        for (auto it = content.rbegin(); it != content.rend(); ++it) {
          stack.push_back(it->get());
        }
      }
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->tag(), want);
    }
  }
}

// A line of a plain key and a plain value is taken whole; after a quoted
// key the value goes the general way. Whatever the value starts with, both
// must read it alike: the same node, the same entries after it, the same
// error.
TEST(ReaderTreeTest, AValueReadsAlikeAfterAPlainOrAQuotedKey) {
  const std::vector<std::string> values = {
      "/etc/app",   ".5",          "~",
      "=x",         "+1",          "$HOME",
      "(a)",        "^x",          ";x",
      "<x>",        "\\x",         ")",
      "-1",         "--port=8080", "-",
      "- x",        "-\tx",        "?x",
      "? x",        ":x",          ": x",
      ":",          "/a: b",       "/a #c",
      "/a b/ c",    "/x:y",        "/" + std::string(40, 'p'),
      "/p\xC3\xA9", "%x",          "@x",
      "`x",         "|",           ">",
      "[a]",        "{a: b}",      "*x",
      "&x y",       "!x y",        "'q'",
      "\"q\"",      ",x",          "]",
      "}",          "#c",          "\xC3\xA9",
  };
  struct Form {
    std::string_view before;  // the line's start, before the key
    std::vector<std::string_view> afters;
    size_t key_line;  // the key's line in the dump
  };
  const Form forms[] = {
      {"", {"\nz: w\n", "\n  z: w\n", "\n\nz: w\n", "\n# c\nz: w\n", "\n"}, 2},
      {"- ",
       {"\n  z: w\n", "\n    z: w\n", "\n- z\n", "\n  # c\n- z\n", "\n"},
       3},
      {"-   ", {"\n    z: w\n", "\n- z\n"}, 3},
  };
  for (const Form& form : forms) {
    for (const std::string& value : values) {
      for (std::string_view after : form.afters) {
        std::string plain =
            std::string(form.before) + "xyz: " + value + std::string(after);
        std::string quoted =
            std::string(form.before) + "'k': " + value + std::string(after);
        SCOPED_TRACE(Quote(plain));
        // Without the key's own line: the rest must be the same.
        auto drop_key = [&](std::string dump) {
          if (dump.rfind("error: ", 0) == 0) return dump;
          size_t start = 0;
          for (size_t i = 0; i < form.key_line && start != std::string::npos;
               ++i) {
            start = dump.find('\n', start);
            if (start != std::string::npos) ++start;
          }
          if (start == std::string::npos) return dump;
          size_t end = dump.find('\n', start);
          if (end == std::string::npos) return dump;
          return dump.erase(start, end + 1 - start);
        };
        EXPECT_EQ(drop_key(DumpAll(plain)), drop_key(DumpAll(quoted)));
      }
    }
  }
}

TEST(ReaderTreeTest, ReadsAPieceOfASharedStorage) {
  StorageRef storage = Storage::Make("junk\na: 1\nmore");
  // "junk\n" is five bytes long, so the piece is exactly "a: 1\n", with text before and after it
  // in the same storage.
  std::string_view piece = std::string_view(storage->text()).substr(5, 5);
  Reader reader(storage, piece);
  auto [document, err] = reader.Next();
  ASSERT_FALSE(err) << err.Message();
  const Node& value = *document->content()[0]->content()[1];
  EXPECT_EQ(value.value(), "1");
  EXPECT_EQ(value.line(), 1);
  // "more" lies beyond the piece, so the reader must stop here and not run on into the rest of the
  // storage.
  EXPECT_EQ(reader.Next().err, ErrEOF());
}

TEST(ReaderTreeTest, ReadsUtf16WithAByteOrderMark) {
  // The literal is split after the byte order mark because 'a' is a hex digit: joined, "\xFEa"
  // would be read as one escape.
  const char little[] =
      "\xFF\xFE"
      "a\0:\0 \0\xE9\0\n\0";
  // The length is given explicitly because the text holds zero bytes, at which a plain C string
  // would end. One is taken off for the NUL that the compiler appends, leaving 12 bytes.
  Reader reader(std::string_view(little, sizeof little - 1));
  auto [document, err] = reader.Next();
  ASSERT_FALSE(err) << err.Message();
  // The unit E9 00 is U+00E9 in little-endian order, which is C3 A9 in UTF-8, the encoding node
  // values are held in.
  EXPECT_EQ(document->content()[0]->content()[1]->value(), "\xC3\xA9");
}

}  // namespace
}  // namespace appfn::yamlengine

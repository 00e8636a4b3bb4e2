// Runs of block mapping entries of short texts are written straight from
// the tree, without events. Every tree here is written that way and with
// events alone, and the bytes must be the same: the odd shapes are the
// places where a run starts, stops or takes something from its
// surroundings (a foot held back, the width, a nested block, a flow
// parent, the text handed on while it is written).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "appfn/yamlengine/emitter_events.h"
#include "appfn/yamlengine/yamlengine.h"
#include "tree_builders.h"

namespace appfn::yamlengine {
namespace {

using test_trees::MappingOf;
using test_trees::Scalar;

// Writes with simple entries taken straight or not; restores the default.
std::string WriteAll(const std::vector<NodeRef>& docs, WriterOptions options,
                     bool straight, size_t hand_on_size = 0,
                     size_t* pieces = nullptr) {
  emitter_internal::SetSimpleEntriesForTesting(straight);
  std::string buffer;
  std::string joined;
  {
    Writer writer(&buffer, options);
    if (hand_on_size != 0) {
      writer.HandOnWhileWriting(hand_on_size, [&](std::string_view bytes) {
        joined.append(bytes);
        ++*pieces;
      });
    }
    for (const NodeRef& doc : docs) {
      if (errors::Error err = writer.Write(*doc)) {
        joined += "write error: " + err.Message();
        break;
      }
    }
    if (errors::Error err = writer.Close()) {
      joined += "close error: " + err.Message();
    }
  }
  emitter_internal::SetSimpleEntriesForTesting(true);
  return joined + buffer;
}

using test_trees::ReadAll;

// Sets every scalar's text again: no longer as read, its tag is looked at.
void Touch(Node& node) {
  if (node.kind() == kScalarNode) {
    const std::string text(node.value());
    node.set_value(text);
  }
  for (NodeRef& child : node.content()) {
    if (child) Touch(*child);
  }
}

const WriterOptions kOptions[] = {{}, {4, 30}, {1, 12}};

void ExpectSameBytes(const std::string& text) {
  SCOPED_TRACE(text);
  for (bool touched : {false, true}) {
    std::vector<NodeRef> docs = ReadAll(text);
    if (touched) {
      for (NodeRef& doc : docs) Touch(*doc);
    }
    for (const WriterOptions& options : kOptions) {
      SCOPED_TRACE(testing::Message()
                   << "touched " << touched << ", indent " << options.indent
                   << ", width " << options.width);
      EXPECT_EQ(WriteAll(docs, options, true), WriteAll(docs, options, false));
    }
  }
}

const char* const kTexts[] = {
    // Every kind of value a run takes, and ones it does not.
    "a: 1\nb: x y\nc:\nd: ''\ne: \"q\"\nf: 'it''s'\ng: \"t\\tb\"\nh: ~\n"
    "i: 'true'\nj: true\nk: \"x\\\\y\"\nl: \"\"\nm: 'a\"b'\nn: \"a'b\"\n",
    "a:\nb:\nc: 1\nd:\n",
    "a: 1\nb: '2'\nc: \"3\"\nd:\n",
    // Keys that need quotes, are empty, or too long to stand before ":".
    "a: 1\n'b: c': 2\n'#k': 3\n'': 4\n\"k\\tt\": 5\n-x: 6\n.y: 7\nz: 8\n",
    "a: 1\n? kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk"
    "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk\n"
    ": v\nb: 2\n",
    "a: 1\n1: x\ntrue: y\n~: z\nnull:\n'1': w\n",
    // Values past the width, plain and quoted, shallow and deep.
    "a: 1\nb: one two three four five six seven eight nine ten eleven twelve "
    "thirteen fourteen\nc: 'one two three four five six seven eight nine ten "
    "eleven twelve thirteen'\nd: \"one two three four five six seven eight "
    "nine ten eleven twelve thirteen\"\ne: \"x\\\\y one two three four five "
    "six seven eight nine ten eleven twelve\"\nf: 2\n",
    "a:\n  b:\n    c:\n      d: 1\n      e: 'one two three four five six "
    "seven eight nine ten eleven'\n      f: \"one two three four five six "
    "seven eight nine ten eleven\"\n      g: one two three four five six "
    "seven eight nine ten eleven\n",
    "a: 1\nb: oneverylongwordthatcannotbefoldedanywhereatallbecauseithasnospace"
    "sinsideitandgoeson\nc: 'oneverylongwordthatcannotbefoldedanywhereatallbec"
    "auseithasnospacesinsideitandgoeson'\n",
    // Nested collections in the middle and at the ends of a run.
    "a: 1\nb:\n- x\n- y\nc: 2\nd: 3\ne:\n  f: 4\n  g: 5\nh: 6\ni: []\nj: {}\n"
    "k: 7\n",
    "- a: 1\n  b: 2\n  c: ''\n  d:\n- e: 1\n  f:\n  - g: 1\n    h: 2\n  i: 3\n"
    "- - j: 1\n    k: 2\n",
    // Runs that start at a mapping's first key, wherever it stands.
    "a: &x\n  b: 1\n  c: 2\nd: !t\n  e: ''\n  f:\ng: *x\n",
    "- &y\n  a: 1\n  b: 2\n- !t\n  c: 'q'\n- - - d: 1\n      e: 2\n",
    "? &k\n  a: 1\n  b: 2\n: &v\n  c: 3\n  d: 4\n",
    "a: 'q'\nb: 1\nc:\n  d: \"r\"\n  e: 2\nf: 3\n",
    "k: # on k\n  !t\n  a: 1\n  b:\n  - x\n  c: 2\n",
    "k: # on k\n  &m\n  a: 1\n  b: 2\nl:\n- y\n",
    // Mappings opened by a run, and what stops one.
    "- a:\n    b: 1\n    c: 2\n  d: 3\n- e:\n    f:\n      g: ''\n",
    "a: !!map\n  b: 1\nc: !!omap\n  d: 2\ne:\n  f: 3\n",
    "a:\n  b:\n    c: 1\n  # foot after c\nd: 2\n",
    "a:\n  b:\n  c:\n    d:\ne:\n  # head of f\n  f: 1\n",
    "a:\n  b:\n    c: 1\n    d: 2 # line\n  e:\n    f: 3\n    # foot\n\n"
    "g:\n  h: 4\n",
    "a:\n  ? b\n  : c\n  d:\n    e: 1\n",
    // Block sequences opened by a run, their items of text and of
    // mappings, and what stops one.
    "a:\n- b: 1\n  c:\n  - d\n  - e: 2\n    f: 3\n- g\n- h:\n    i: 4\nj: 5\n",
    "- a:\n  - b\n  - - c\n    - d\n  e: 1\n- f: &x\n  - g\n- *x\n",
    "a:\n- b: 1\n  # head of c\n  c: 2\n- d: 3 # line\n- e: 4\n  # foot\n"
    "f:\n- 'q'\n- \"r\"\n-\n- x\n- [y]\n- {z: 1}\n- |\n  lit\n- k: v\n",
    "a:\n  b:\n  - c:\n    - d: 1\n      e:\n      - f\n  g: 2\nh:\n- i\n",
    "a: !!seq\n- b\nc: !t\n- d\ne: []\nf:\n- g # line\nh:\n- i\n# foot\n",
    // Items of block sequences, in every place one stands.
    "- a\n- b c\n- 'q'\n- d\n- \n- e\n- [f]\n- g\n- - h\n  - i\n- j\n",
    "a:\n- x\n- y\nb:\n  - z\n  - w\nc: &s\n- v\n- u\nd: !t\n- t\n",
    "k: # on k\n  !t\n  - x\n  - y\n? - a\n  - b\n: - c\n  - d\n",
    "- x\n- one two three four five six seven eight nine ten eleven twelve "
    "thirteen\n- - one two three four five six seven eight nine ten eleven "
    "twelve\n  - y\n",
    "- a\n# head of b\n- b\n- c # line\n- d\n  # foot of d\n- e\n- f\n",
    "- a: 1\n  b:\n  - x\n  - y\n  c: 2\n- - 1\n  - 2\n",
    // A node with extras in the middle.
    "a: 1\nb: 2\nc: &x 3\nd: 4\ne: !t 5\nf: 6\ng: *x\nh: 7\ni: |\n  lit\n"
    "j: 8\nk: >\n  fold\nl: 9\n&y m: 10\nn: 11\n!!str o: 12\np: !!str 13\n"
    "q: !!int 14\nr: 15\n",
    "base: &b\n  x: 1\n  y: 2\nm:\n  <<: *b\n  z: 3\n  w: 4\n",
    // Comments right before, inside and after a run.
    "a: 1\nb: 2 # line\nc: 3\n# head d\nd: 4\ne: 5\n  # foot of e\nf: 6\n"
    "g: 7\n",
    "k:\n  a: 1\n  b: 2\n  # foot of b\n\nz: 1\ny: 2\n",
    "a:\n  x: 1\n  y: 2\n# foot\nb: 2\nc: 3\n",
    "a: # on a\n  x: 1\n  y: 2\nb: 2\n",
    "m:\n  a: 1\n  b:\n  # below an empty value\n  c: 2\n  d: 3\n",
    "m:\n  a:\n  # below an empty value\n\n  c: 2\n  d:\n",
    "a: 1\nb:\n  - x\n  # foot of b\nc: 3\nd: 4\n",
    "# document head\n\na: 1\nb: 2\n\n# document foot\n",
    "a: 1\nb: 2\n# last\n",
    "a: 1 # one\n  # two\nb: 2\nc: 3\n",
    // A head of lines an empty line parts, below what a run wrote last.
    "a: 1\nb:\n# h1\n\n# h2\nc: 2\nd: 'q'\n# h3\n\n# h4\ne: 3\nf: x\n"
    "# h5\n\n# h6\ng: 4\n",
    "- a: 1\n  b:\n# h1\n\n# h2\n- c\n",
    // Flow parents: nothing in them is taken as a block entry.
    "{a: 1, b: 2, c: '', d: }\n",
    "[{a: 1, b: 2}, {c: 3, d: 4}]\n",
    "x: {a: 1, b: {c: 2, d: 3}}\ny: 1\nz: 2\n",
    // Explicit keys that are collections.
    "? a: 1\n  b: 2\n  c: 3\n: v\nd: 4\ne: 5\n",
    "? - x\n  - y\n: z: 1\n  w: 2\n",
    // Several documents, roots of every kind.
    "a: 1\nb: 2\n---\n- x\n- y\n---\nplain\n---\nc: 1\nd:\n---\n",
    "--- |\n  text\n---\na: 1\nb: 2\n...\n",
};

// What ClassifySimpleText answers, a byte at a time: the class that every
// straight write rests on.
emitter_internal::TextClass ClassOneByteAtATime(std::string_view text) {
  using emitter_internal::TextClass;
  const auto safe_start = [](unsigned char c) {
    return std::isalnum(c) ||
           std::string_view("_/$(=+^~;<\\)").find(c) != std::string_view::npos;
  };
  const bool marker = text.substr(0, 3) == "---" || text.substr(0, 3) == "...";
  const bool dash_or_dot =
      !marker && (text[0] == '.' ||
                  (text[0] == '-' && text.size() >= 2 && text[1] != ' '));
  if (!safe_start(static_cast<unsigned char>(text[0])) && !dash_or_dot) {
    return TextClass::kNotSimple;
  }
  bool flow_ok = true;
  for (size_t i = 1; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c >= 0x7F) return TextClass::kNotSimple;
    if (std::string_view(",?[]{}").find(static_cast<char>(c)) !=
        std::string_view::npos) {
      flow_ok = false;
    }
    if (c == ':') {
      flow_ok = false;
      if (i + 1 == text.size() || text[i + 1] == ' ') {
        return TextClass::kNotSimple;
      }
    }
    if (c == '#' && text[i - 1] == ' ') return TextClass::kNotSimple;
  }
  if (text.back() == ' ') return TextClass::kNotSimple;
  return flow_ok ? TextClass::kSimple : TextClass::kSimpleBlockOnly;
}

// Both tests of a text, the block's and the full one, against it.
void ExpectClass(std::string_view text) {
  const emitter_internal::TextClass expected = ClassOneByteAtATime(text);
  EXPECT_EQ(emitter_internal::ClassifySimpleText(text), expected);
  EXPECT_EQ(emitter_internal::SimpleInBlock(text),
            expected != emitter_internal::TextClass::kNotSimple);
}

TEST(WriterSimpleEntriesTest, TextClassesOfEveryLengthAndPlace) {
  const std::string base = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ";
  const std::string_view kBytes[] = {
      " ",    ":",        "#", ",", "[",  "}",  "?",  "\t", "\n", "\x7f",
      "\x1f", "\xc3\xa9", "-", ".", ": ", " #", "::", "{",  "@",  "\\"};
  for (size_t n = 1; n <= 40; ++n) {
    const std::string plain = base.substr(0, n);
    ExpectClass(plain);
    for (size_t at = 0; at < n; ++at) {
      for (std::string_view bytes : kBytes) {
        std::string text = plain;
        text.replace(at, std::min(bytes.size(), n - at), bytes);
        SCOPED_TRACE(testing::Message() << "'" << text << "'");
        ExpectClass(text);
      }
    }
  }
  for (std::string_view text : {"-", ".", "-x", "- x", "---", "---x", "...",
                                "..x", ".5", "a", "a:", "a :b", "a\t"}) {
    SCOPED_TRACE(text);
    ExpectClass(text);
  }
}

TEST(WriterSimpleEntriesTest, StraightAndEventsGiveTheSameBytes) {
  for (const char* text : kTexts) ExpectSameBytes(text);
}

// Calls each(path, docs) for every text of the fuzz targets' seeds and, when
// the shared material is there, of the conformance suite and the manifest
// corpus that reads whole; returns how many there were.
size_t ForEachSeedSuiteAndCorpusText(
    const std::function<void(const std::string&, const std::vector<NodeRef>&)>&
        each) {
  namespace fs = std::filesystem;
  const fs::path roots[] = {
      fs::path(APPFN_SOURCE_DIR) / "fuzz" / "corpus" / "roundtrip_fuzz",
      fs::path(APPFN_SHARED_DIR) / "yaml-test-suite",
      fs::path(APPFN_SHARED_DIR) / "corpus"};
  size_t texts = 0;
  for (const fs::path& root : roots) {
    if (!fs::is_directory(root)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      const std::string name = entry.path().filename().string();
      const bool seeds = root.filename() == "roundtrip_fuzz";
      if (!seeds && name != "in.yaml" && entry.path().extension() != ".yaml" &&
          entry.path().extension() != ".yml") {
        continue;
      }
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      std::vector<NodeRef> docs;
      Reader reader(text.str());
      bool read = true;
      for (;;) {
        auto [doc, err] = reader.Next();
        if (err) {
          read = err == ErrEOF();
          break;
        }
        docs.push_back(doc);
      }
      if (!read) continue;
      ++texts;
      each(entry.path().string(), docs);
    }
  }
  return texts;
}

// Every text of the seeds, the suite and the corpus: the seeds hold the
// comment shapes each fix of the placer was made for, which a run must
// leave as the events write them.
TEST(WriterSimpleEntriesTest, SeedsSuiteAndCorpusGiveTheSameBytes) {
  const size_t texts = ForEachSeedSuiteAndCorpusText(
      [](const std::string& path, const std::vector<NodeRef>& docs) {
        SCOPED_TRACE(path);
        EXPECT_EQ(WriteAll(docs, {}, true), WriteAll(docs, {}, false));
      });
  EXPECT_GT(texts, 0u);
}

// Trees made in code: texts whose string tag the plain form would lose,
// which a run must leave to the events.
TEST(WriterSimpleEntriesTest, BuiltTreesGiveTheSameBytes) {
  NodeRef empty_string = Scalar("");
  NodeRef null_text = Node::NewScalar("", kNullTag);
  NodeRef plain_number = Node::NewScalar("12", kIntTag);
  NodeRef quoted_number = Node::NewScalar("12", kIntTag);
  quoted_number->set_style(kSingleQuotedStyle);
  NodeRef untagged = Node::NewScalar("x");
  NodeRef quoted_untagged = Node::NewScalar("0");
  quoted_untagged->set_style(kDoubleQuotedStyle);
  NodeRef single_untagged = Node::NewScalar("it's");
  single_untagged->set_style(kSingleQuotedStyle);
  // A collection's own line comment goes after its last entry, which an
  // empty value there changes.
  NodeRef ends_empty =
      MappingOf({Scalar("a"), Scalar("x"), Scalar("b"), Scalar("y"),
                 Scalar("c"), Node::NewScalar("", kNullTag)});
  ends_empty->set_line_comment("# after the last");
  NodeRef nested_ends_empty =
      MappingOf({Scalar("m"),
                 MappingOf({Scalar("a"), Scalar("x"), Scalar("b"), Scalar("y"),
                            Scalar("c"), Node::NewScalar("", kNullTag)}),
                 Scalar("n"), Scalar("3")});
  nested_ends_empty->content()[1]->set_line_comment("# after the last");
  // Comments in slots the reader never fills (see moved-comments in
  // bench/figures.sh): a key's foot, held back while a run writes its
  // value, and the foot of a value written as nothing.
  NodeRef items = Node::New(kSequenceNode);
  items->content().push_back(Scalar("--first"));
  items->content().push_back(Scalar("--n=1"));
  NodeRef bare_with_foot = Scalar("");
  bare_with_foot->set_foot_comment("# below the empty value");
  NodeRef args = Scalar("args");
  args->set_foot_comment("# below the args");
  NodeRef data = Scalar("data");
  data->set_foot_comment("# below the data");
  NodeRef last = Scalar("last");
  last->set_foot_comment("# below the last");
  NodeRef moved = MappingOf(
      {Scalar("a"), Scalar("1"), data,
       MappingOf({Scalar("b"), Scalar("x"), Scalar("empty"), bare_with_foot,
                  Scalar("c"), Scalar("y")}),
       args, items, Scalar("end"), Scalar("true"), last, Scalar("z")});
  // A key with a foot right after a value the events write (taken back
  // with its foot held), over a mapping and over a sequence of mappings.
  NodeRef literal = Scalar("lit\n");
  literal->set_style(kLiteralStyle);
  NodeRef held = Scalar("held");
  held->set_foot_comment("# below held");
  NodeRef over_mapping = Scalar("m");
  over_mapping->set_foot_comment("# below m");
  NodeRef over_items = Scalar("s");
  over_items->set_foot_comment("# below s");
  NodeRef item_mappings = Node::New(kSequenceNode);
  item_mappings->content().push_back(
      MappingOf({Scalar("name"), Scalar("x"), Scalar("v"), Scalar("1")}));
  item_mappings->content().push_back(MappingOf({Scalar("name"), Scalar("y")}));
  NodeRef retaken = MappingOf(
      {Scalar("a"), literal, held, Scalar("v"), over_mapping,
       MappingOf({Scalar("b"), Scalar("1"), Scalar("c"), Scalar("2")}),
       over_items, item_mappings, Scalar("z"), Scalar("1")});
  const std::vector<NodeRef> roots = {
      moved,
      retaken,
      ends_empty,
      nested_ends_empty,
      MappingOf({Scalar("a"), Scalar("1"),     Scalar("b"), Scalar("true"),
                 Scalar("c"), empty_string,    Scalar("d"), null_text,
                 Scalar("e"), plain_number,    Scalar("f"), quoted_number,
                 Scalar("g"), untagged,        Scalar("h"), Scalar("x"),
                 Scalar("i"), quoted_untagged, Scalar("j"), single_untagged,
                 Scalar("k"), Scalar("y")}),
      MappingOf({Scalar("1"), Scalar("a"), Scalar("k"), Scalar("v"),
                 Scalar("null"), Scalar("b"), Scalar("j"), Scalar("w")}),
  };
  for (const WriterOptions& options : kOptions) {
    EXPECT_EQ(WriteAll(roots, options, true), WriteAll(roots, options, false));
  }
}

// The comments a run writes itself: the foot of the key before, above the
// next key, and the foot of a value written as nothing, right below it; next
// to the comments and shapes that leave them to the events (a head on the
// next key or its value, the mapping's end, a key written as "? ") and to
// the document's end, where what follows decides their place.
TEST(WriterSimpleEntriesTest, CommentsTakenInARunGiveTheSameBytes) {
  const auto with = test_trees::WithComments;
  auto footed = [&](const char* text, const char* foot) {
    return with(Scalar(text), "", "", foot);
  };
  auto items = [] {
    NodeRef seq = Node::New(kSequenceNode);
    seq->content().push_back(Scalar("--first"));
    seq->content().push_back(Scalar("--n=1"));
    return seq;
  };
  // (Null: an empty string made in code is written as "".)
  auto nothing = [&](const char* foot) {
    return with(Node::NewScalar("", kNullTag), "", "", foot);
  };
  auto quoted = [] {
    NodeRef q = Scalar("0");
    q->set_style(kDoubleQuotedStyle);
    return q;
  };
  NodeRef complex_key = MappingOf({Scalar("k"), Scalar("v")});
  // Keys with a foot, each followed by the next key of another shape.
  NodeRef tails = MappingOf({footed("a", "# below a"),
                             items(),
                             Scalar("b"),
                             Scalar("x"),
                             footed("c", "# below c"),
                             Scalar("1"),
                             Scalar("d"),
                             MappingOf({Scalar("e"), Scalar("2")}),
                             footed("f", "# below f"),
                             MappingOf({Scalar("g"), Scalar("3")}),
                             Scalar("h"),
                             items(),
                             footed("i", "# below i\n# and more"),
                             items(),
                             footed("j", "# below j"),
                             quoted(),
                             footed("k", "# below k"),
                             nothing(""),
                             footed("l", "# below l"),
                             Scalar("4"),
                             with(Scalar("m"), "# head of m", "", ""),
                             Scalar("5"),
                             footed("n", "# below n"),
                             Scalar("6"),
                             with(Scalar("o"), "", "# line of o", ""),
                             Scalar("7"),
                             footed("p", "# below p"),
                             Scalar("8"),
                             Scalar("q"),
                             with(Scalar("9"), "# head of 9", "", ""),
                             footed("r", "# below r"),
                             Scalar("10"),
                             complex_key,
                             Scalar("11"),
                             footed("s", "# below s"),
                             footed("t", "# below t")});
  // Values written as nothing with a foot, before keys of every shape.
  NodeRef nothings = MappingOf(
      {Scalar("a"),
       nothing("# below a's value"),
       Scalar("b"),
       Scalar("x"),
       Scalar("c"),
       nothing("# below c's value\n\n# set apart"),
       Scalar("d"),
       MappingOf({Scalar("e"), nothing("# below e's value"), Scalar("f"),
                  Scalar("1"), Scalar("g"), nothing("# below g's value")}),
       footed("h", "# below h"),
       nothing("# below h's value"),
       Scalar("i"),
       items(),
       Scalar("j"),
       nothing("# below j's value"),
       footed("k", "# below k"),
       nothing("# below k's value"),
       with(Scalar("l"), "# head of l", "", ""),
       Scalar("2"),
       Scalar("m"),
       nothing("# below m's value"),
       with(Scalar("n"), "", "# line of n", ""),
       nothing("# below n's value"),
       complex_key,
       Scalar("3"),
       Scalar("o"),
       nothing("# below o's value")});
  // At the document's end: a last key's foot and a last value's.
  NodeRef last_key =
      MappingOf({Scalar("a"), Scalar("1"), footed("b", "# below b"), items(),
                 Scalar("c"), Scalar("true")});
  NodeRef last_value = MappingOf(
      {Scalar("m"),
       MappingOf({Scalar("a"), nothing("# below a's value"), Scalar("b"),
                  nothing("# below b's value")}),
       Scalar("c"), nothing("# below c's value"), Scalar("d"), Scalar("x")});
  NodeRef document = Node::New(kDocumentNode);
  document->content().push_back(MappingOf(
      {Scalar("a"), nothing("# below a's value"), Scalar("b"), Scalar("1")}));
  document->set_foot_comment("# the document's foot");
  const std::vector<NodeRef> roots = {tails, nothings, last_key, last_value,
                                      document};
  for (const WriterOptions& options : kOptions) {
    EXPECT_EQ(WriteAll(roots, options, true), WriteAll(roots, options, false));
    for (const NodeRef& root : roots) {
      EXPECT_EQ(WriteAll({root}, options, true),
                WriteAll({root}, options, false));
    }
  }
}

// The comments a run takes with a key or an item: a key's head, and an
// item's head, line comment and, on a last item, its foot; next to the
// comments and shapes a run leaves to the events (a foot of the key
// before, a foot on an item that is not the last, the sequence's own
// comment, empty lines in a head) and at the document's end, where what
// follows decides a foot's place.
TEST(WriterSimpleEntriesTest, KeyAndItemCommentsTakenInARunGiveTheSameBytes) {
  const auto with = test_trees::WithComments;
  auto headed = [&](const char* text, const char* head) {
    return with(Scalar(text), head, "", "");
  };
  auto items = [](std::initializer_list<NodeRef> children) {
    NodeRef seq = Node::New(kSequenceNode);
    for (const NodeRef& child : children) seq->content().push_back(child);
    return seq;
  };
  auto nothing = [] { return Node::NewScalar("", kNullTag); };
  auto quoted = [] {
    NodeRef q = Scalar("0");
    q->set_style(kDoubleQuotedStyle);
    return q;
  };
  auto flow = [&] {
    NodeRef f = items({Scalar("x")});
    f->set_style(kFlowStyle);
    return f;
  };
  // Keys with a head over values of every shape, after every shape.
  NodeRef keys = MappingOf(
      {Scalar("m"),
       MappingOf({headed("first", "# head of first"), Scalar("1"),
                  headed("second", "# head of second\n# in two lines"),
                  Scalar("2")}),
       headed("a", "# head of a"),
       Scalar("x"),
       Scalar("empty"),
       nothing(),
       headed("b", "# head of b, below nothing"),
       Scalar("other value"),
       headed("c", "# head of c"),
       quoted(),
       headed("d", "# head of d"),
       nothing(),
       headed("e", "# head of e"),
       flow(),
       headed("f", "# head of f"),
       items({Scalar("i"), Scalar("j")}),
       headed("g", "# head of g, below a sequence"),
       MappingOf({Scalar("n"), nothing()}),
       headed("h", "# head of h, below a nested nothing"),
       Scalar("3"),
       headed("p", "# head\n\n# of paragraphs"),
       Scalar("4"),
       with(Scalar("q"), "# head of q", "", "# foot of q"),
       Scalar("5"),
       headed("r", "# head of r, below q's foot"),
       Scalar("6"),
       with(Scalar("s"), "# head of s", "# line of s", ""),
       Scalar("7"),
       headed(std::string(70, 'k').c_str(), "# head of a long key"),
       Scalar("8"),
       headed("t", "# head of t, the last"),
       Scalar("9")});
  // Items with comments, last or not, in sequences that end or go on.
  NodeRef with_foot_below = items({Scalar("--first"), Scalar("--second")});
  with_foot_below->set_line_comment("# the sequence's own");
  NodeRef item_list = MappingOf(
      {Scalar("args"),
       items({Scalar("--first"), with(Scalar("--n=1"), "", "", "# below")}),
       Scalar("end"), Scalar("true"), Scalar("lines"),
       items({with(Scalar("a"), "# head of a", "", ""),
              with(Scalar("b"), "", "# line of b", ""),
              with(Scalar("c"), "", "", "# foot of c, not the last"),
              with(Scalar("d"), "# head of d", "# line of d", "# foot of d")}),
       Scalar("apart"),
       items({Scalar("x"), with(Scalar("y"), "", "", "# one\n\n# two")}),
       Scalar("joined"),
       items({with(Scalar("x"), "", "# one\n# two", ""), Scalar("y")}),
       Scalar("after bare"),
       items({nothing(), with(Scalar("y"), "# head of y", "", "# foot of y")}),
       Scalar("paragraphs"),
       items({with(Scalar("x"), "# one\n\n# two", "", ""), Scalar("y")}),
       Scalar("own comment"), with_foot_below,
       // A last key's foot below a last item with comments, which is not
       // text with none.
       Scalar("held"),
       MappingOf({with(Scalar("k"), "", "", "# foot of k"),
                  items({Scalar("x"), with(Scalar("y"), "", "# line", "")}),
                  with(Scalar("l"), "", "", "# foot of l"),
                  items({Scalar("x"), with(Scalar("y"), "# head", "", "")})}),
       // Feet the events write, as what follows decides: above an item
       // with a head, after a line comment, and above a bare last item.
       Scalar("before head"),
       items({with(Scalar("x"), "", "# line", "# foot"),
              headed("y", "# head of y")}),
       Scalar("before bare"),
       items({with(Scalar("x"), "", "", "# one\n\n# two"), nothing()}),
       Scalar("mappings"),
       items({MappingOf({headed("k", "# head of k"), Scalar("v")}),
              with(Scalar("text"), "", "# line", "# foot")}),
       Scalar("z"), Scalar("1")});
  // At the document's end: a last item's foot, in a nested sequence and in
  // the root one, and a last key's head.
  NodeRef last_item = MappingOf(
      {Scalar("a"), Scalar("1"), Scalar("args"),
       items({Scalar("--first"), with(Scalar("--n=1"), "", "", "# below")})});
  NodeRef nested_last_item = MappingOf(
      {Scalar("m"),
       MappingOf({Scalar("args"),
                  items({Scalar("x"), with(Scalar("y"), "", "# line",
                                           "# below\n\n# apart")})})});
  NodeRef root_items = items(
      {Scalar("a"),
       MappingOf({Scalar("k"),
                  items({Scalar("b"), with(Scalar("c"), "", "", "# foot")})}),
       with(Scalar("d"), "# head of d", "", "# foot of d")});
  NodeRef bare_last = MappingOf(
      {Scalar("a"), Scalar("1"), Scalar("s"),
       items({Scalar("x"), with(Scalar("y"), "", "", "# one\n\n# two"),
              nothing()})});
  NodeRef last_key = MappingOf(
      {Scalar("a"), MappingOf({Scalar("b"), Scalar("1"),
                               headed("c", "# head of c"), nothing()})});
  NodeRef document = Node::New(kDocumentNode);
  document->content().push_back(MappingOf(
      {Scalar("a"), items({Scalar("x"), with(Scalar("y"), "", "", "# foot")}),
       headed("b", "# head of b"), Scalar("1")}));
  document->set_foot_comment("# the document's foot");
  const std::vector<NodeRef> roots = {
      keys,       item_list, last_item, nested_last_item,
      root_items, bare_last, last_key,  document};
  for (const WriterOptions& options : kOptions) {
    EXPECT_EQ(WriteAll(roots, options, true), WriteAll(roots, options, false));
    for (const NodeRef& root : roots) {
      EXPECT_EQ(WriteAll({root}, options, true),
                WriteAll({root}, options, false));
    }
  }
}

// Past the depth where the writer looks for a tree that contains itself,
// the mappings a run opens are handed to the events, which look.
TEST(WriterSimpleEntriesTest, DeepMappingsGiveTheSameBytes) {
  NodeRef deep = MappingOf({Scalar("leaf"), Scalar("x")});
  for (int i = 0; i < 700; ++i) {
    deep = MappingOf(
        {Scalar("k" + std::to_string(i % 7)), deep, Scalar("v"), Scalar("y")});
  }
  EXPECT_EQ(WriteAll({deep}, {}, true), WriteAll({deep}, {}, false));
}

// A document past a megabyte goes out while it is written: a run of simple
// entries or items lets that happen between them, and the bytes do not
// depend on where it is cut.
TEST(WriterSimpleEntriesTest, ALongRunIsHandedOnWhileWritten) {
  std::string text = "first: 1\nlist:\n";
  for (int i = 0; text.size() <= (size_t{2} << 20); ++i) {
    const std::string n = std::to_string(i);
    text += "  k" + n + ": value " + n + "\n  e" + n + ":\n  q" + n + ": '" +
            n + "'\n";
  }
  text += "items:\n";
  for (int i = 0; i < 50000; ++i) text += "- item " + std::to_string(i) + "\n";
  text += "last: 2\n";
  const std::vector<NodeRef> docs = ReadAll(text);
  const std::string whole = WriteAll(docs, {}, false);
  for (bool straight : {true, false}) {
    SCOPED_TRACE(straight);
    size_t pieces = 0;
    EXPECT_TRUE(WriteAll(docs, {}, straight, 4096, &pieces) == whole);
    // Cut within the run, not only at its ends.
    EXPECT_GT(pieces, 100u);
  }
}

// The writer judges the commonest comments (a head on a block key of text,
// the comments of a block item of text) by a quick answer before its full
// predicates: on every shape here, next to every neighbour those predicates
// look at, and on the seeds, the suite and the corpus, the full judgment
// must give the same answer wherever the quick one is given.
TEST(WriterSimpleEntriesTest, QuickJudgmentsOfCommentsAreTheFullOnes) {
  const auto with = test_trees::WithComments;
  auto quoted_empty = [] {
    NodeRef q = Scalar("");
    q->set_style(kSingleQuotedStyle);
    return q;
  };
  auto literal = [] {
    NodeRef l = Scalar("two\nlines\n");
    l->set_style(kLiteralStyle);
    return l;
  };
  auto items = [](std::initializer_list<NodeRef> children) {
    NodeRef seq = Node::New(kSequenceNode);
    for (const NodeRef& child : children) seq->content().push_back(child);
    return seq;
  };
  auto flow = [&] {
    NodeRef f = items({Scalar("x"), Scalar("y")});
    f->set_style(kFlowStyle);
    return f;
  };
  // What stands next to the commented node.
  const std::vector<std::function<NodeRef()>> neighbours = {
      [] { return Scalar("text"); },
      [] { return Node::NewScalar("", kNullTag); },
      [] { return Scalar(""); },
      quoted_empty,
      literal,
      flow,
      [] { return Node::NewScalar(std::string(70, 'k')); },
      [&] { return with(Node::NewScalar("", kNullTag), "", "", "# foot"); },
      [&] { return with(Scalar("t"), "# head", "# line", ""); },
      [&] {
        return MappingOf({Scalar("m"), Scalar("1"), Scalar("n"),
                          Node::NewScalar("", kNullTag)});
      },
      [&] {
        return MappingOf({Scalar("m"), Node::NewScalar("", kNullTag),
                          Scalar("n"),
                          with(Scalar("2"), "", "# line of n's value", "")});
      },
      [&] {
        return items({Scalar("i"), Node::NewScalar("", kNullTag)});
      },
      [&] {
        return items({Node::NewScalar("", kNullTag), Scalar("i")});
      },
      [&] {
        return items({Scalar("i"), Scalar("j")});
      },
      [&] {
        return items({MappingOf({Scalar("m"), Scalar("1")}), Scalar("j")});
      },
      [&] {
        return items({Scalar("i"), with(Scalar("j"), "", "# line", "")});
      },
      [&] { return with(Scalar("k"), "", "", "# foot of a key"); },
      [&] { return with(Scalar("k"), "# head of a key", "", ""); },
      [&] {
        NodeRef anchored = Scalar("k");
        anchored->set_anchor("k");
        return anchored;
      },
      [&] { return Node::NewScalar("k", "!local"); },
      [&] { return Node::NewScalar("", "!local"); },
      [&] {
        return with(Node::NewScalar("", kNullTag), "", "",
                    "# foot\n\n# of paragraphs");
      },
  };
  struct Comments {
    const char* head;
    const char* line;
    const char* foot;
  };
  const Comments kComments[] = {
      {"# head", "", ""},
      {"# head\n# of two lines", "", ""},
      {"# head\n\n# of paragraphs", "", ""},
      {"", "# line", ""},
      {"", "# line\n# joined", ""},
      {"", "", "# foot"},
      {"", "", "# foot\n\n# of paragraphs"},
      {"# head", "# line", ""},
      {"", "# line", "# foot"},
      {"# head", "", "# foot"},
  };
  // (Empty and long texts stand next to it.)
  const char* const kValues[] = {"key", "two\nlines"};
  std::vector<NodeRef> docs;
  for (const auto& before : neighbours) {
    for (const auto& after : neighbours) {
      for (const Comments& c : kComments) {
        for (const char* text : kValues) {
          auto node = [&] {
            return with(Scalar(text), c.head, c.line, c.foot);
          };
          // A key between two entries, and first and last; its value is
          // either neighbour too.
          docs.push_back(MappingOf({Scalar("a"), before(), node(), after(),
                                    Scalar("z"), Scalar("1")}));
          docs.push_back(MappingOf({Scalar("a"), before(), node(), Scalar("v"),
                                    after(), Scalar("1")}));
          docs.push_back(MappingOf({node(), after()}));
          // Below a value written as nothing, its foot or none, after a key
          // of every shape.
          docs.push_back(MappingOf(
              {before(), Node::NewScalar("", kNullTag), node(), after()}));
          docs.push_back(MappingOf(
              {before(), with(Node::NewScalar("", kNullTag), "", "", "# foot"),
               node(), after(), Scalar("z"), Scalar("1")}));
          docs.push_back(MappingOf(
              {Scalar("m"), MappingOf({Scalar("a"), before(), node(), after()}),
               Scalar("z"), Scalar("1")}));
          // An item between two, and first and last, in a nested sequence
          // too.
          docs.push_back(items({before(), node(), after()}));
          docs.push_back(items({node(), after()}));
          docs.push_back(MappingOf({Scalar("s"), items({before(), node()}),
                                    Scalar("z"), Scalar("1")}));
          docs.push_back(MappingOf({Scalar("s"), items({before(), node()})}));
        }
      }
    }
  }
  NodeRef in_flow =
      MappingOf({with(Scalar("k"), "# head", "", ""), Scalar("v"), Scalar("s"),
                 items({with(Scalar("i"), "", "# line", "")})});
  in_flow->set_style(kFlowStyle);
  docs.push_back(in_flow);
  emitter_internal::CheckQuickJudgmentsForTesting(true);
  for (const NodeRef& doc : docs) {
    std::string out;
    Writer writer(&out);
    EXPECT_FALSE(writer.Write(*doc));
    writer.Close();
  }
  for (const char* text : kTexts) {
    std::string out;
    Writer writer(&out);
    for (const NodeRef& doc : ReadAll(text)) EXPECT_FALSE(writer.Write(*doc));
    writer.Close();
  }
  ForEachSeedSuiteAndCorpusText(
      [](const std::string&, const std::vector<NodeRef>& texts) {
        std::string out;
        Writer writer(&out);
        for (const NodeRef& doc : texts) (void)writer.Write(*doc);
        writer.Close();
      });
  const emitter_internal::QuickJudgments judgments =
      emitter_internal::QuickJudgmentsForTesting();
  emitter_internal::CheckQuickJudgmentsForTesting(false);
  EXPECT_EQ(judgments.wrong, 0u);
  EXPECT_GT(judgments.answered, 0u);
}

}  // namespace
}  // namespace appfn::yamlengine

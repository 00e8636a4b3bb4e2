// The writer's layout, case by case. Expected texts were learned from the
// reference writer (the layout our users diff against); where we write
// differently on purpose, writer_quirks_test.cc names the difference.
#include <gtest/gtest.h>

#include <string>

#include "appfn/yamlengine/yamlengine.h"

namespace appfn::yamlengine {
namespace {

// Reads every document of text and writes them again with one writer.
std::string Roundtrip(std::string_view text) {
  // text is a view, so the caller's characters must stay alive until this function returns.
  Reader reader(text);
  std::string out;
  Writer writer(&out);
  while (true) {
    auto [doc, err] = reader.Next();
    // The end of the stream also arrives as an error, so it is tested first; otherwise each run
    // would end as a "read error".
    if (errors::Is(err, ErrEOF())) break;
    // Failures come back as text in place of the output. The caller's comparison then fails and
    // shows the message, and a helper that returns a string cannot use the ASSERT macros, which
    // need a void function.
    if (err) return "read error: " + err.Message();
    // The condition declares werr and enters the branch only when it holds a failure.
    if (errors::Error werr = writer.Write(*doc)) {
      return "write error: " + werr.Message();
    }
  }
  writer.Close();
  return out;
}

// Shared by two tests that use input differently: the round trip reads it as YAML, while the lane
// test takes it as the bare value of a scalar. Both texts are C strings and end at the first NUL
// byte, so the "escapes" case spells its NUL as the YAML escape \0 and not as a raw byte.
struct LayoutCase {
  const char* name;
  const char* input;
  const char* expected;
};

TEST(WriterLayoutTest, RoundtripMatchesTheProjectLayout) {
  const LayoutCase cases[] = {
      {"indentless sequence under a key", "items:\n    - a\n    - b\n",
       "items:\n- a\n- b\n"},
      {"indentless at depth", "a:\n  b:\n    - 1\n    - 2\n",
       "a:\n  b:\n  - 1\n  - 2\n"},
      {"mapping in sequence",
       "- name: a\n  ports:\n    - 80\n    - 443\n- name: b\n",
       "- name: a\n  ports:\n  - 80\n  - 443\n- name: b\n"},
      {"sequence in sequence", "- - a\n  - b\n- - c\n",
       "- - a\n  - b\n- - c\n"},
      {"empty collections", "a: {}\nb: []\nc:\n", "a: {}\nb: []\nc:\n"},
      {"flow kept", "a: [x, y]\nb: {k: v, j: w}\n",
       "a: [x, y]\nb: {k: v, j: w}\n"},
      {"flow wraps at 80",
       "a: [aaaaaaaaaa, bbbbbbbbbbbb, cccccccccccc, dddddddddddd, "
       "eeeeeeeeeeee, ffffffffffff, gggggggggg, hhhhhhhh]\n",
       "a: [aaaaaaaaaa, bbbbbbbbbbbb, cccccccccccc, dddddddddddd, "
       "eeeeeeeeeeee, ffffffffffff,\n  gggggggggg, hhhhhhhh]\n"},
      {"documents", "a: 1\n---\nb: 2\n...\n---\nc\n",
       "a: 1\n---\nb: 2\n---\nc\n"},
      {"scalar styles kept", "a: 'x'\nb: \"y\"\nc: |\n  l1\n  l2\nd: plain\n",
       "a: 'x'\nb: \"y\"\nc: |\n  l1\n  l2\nd: plain\n"},
      {"literal chomping", "a: |-\n  x\nb: |+\n  y\n\nc: |\n  z\n",
       "a: |-\n  x\nb: |+\n  y\n\nc: |\n  z\n"},
      {"literal indentation hint", "a: |2\n   lead\n", "a: |2\n   lead\n"},
      {"long plain folds past 80",
       "key: word0 word1 word2 word3 word4 word5 word6 word7 word8 word9 "
       "word10 word11 word12 word13 word14 word15 word16 word17 word18 word19 "
       "word20 word21 word22 word23 word24 word25 word26 word27 word28 "
       "word29\n",
       "key: word0 word1 word2 word3 word4 word5 word6 word7 word8 word9 "
       "word10 word11 word12\n  word13 word14 word15 word16 word17 word18 "
       "word19 word20 word21 word22 word23 word24\n  word25 word26 word27 "
       "word28 word29\n"},
      {"long quoted folds past 80",
       "key: \"word0 word1 word2 word3 word4 word5 word6 word7 word8 word9 "
       "word10 word11 word12 word13 word14 word15 word16 word17 word18 word19 "
       "word20 word21 word22 word23 word24 word25 word26 word27 word28 "
       "word29\"\n",
       "key: \"word0 word1 word2 word3 word4 word5 word6 word7 word8 word9 "
       "word10 word11 word12\n  word13 word14 word15 word16 word17 word18 "
       "word19 word20 word21 word22 word23 word24\n  word25 word26 word27 "
       "word28 word29\"\n"},
      {"long single quoted folds",
       "- 'word0 word1 word2 word3 word4 word5 word6 word7 word8 word9 word10 "
       "word11 word12 word13 word14 word15 word16 word17 word18 word19 word20 "
       "word21 word22 word23 word24 word25 word26 word27 word28 word29'\n",
       "- 'word0 word1 word2 word3 word4 word5 word6 word7 word8 word9 word10 "
       "word11 word12\n  word13 word14 word15 word16 word17 word18 word19 "
       "word20 word21 word22 word23 word24\n  word25 word26 word27 word28 "
       "word29'\n"},
      {"long key is explicit",
       "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk"
       "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk: v\n",
       "? "
       "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk"
       "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk\n: v\n"},
      {"head line foot comments", "# head\na: 1 # line\n# foot\nb: 2\n",
       "# head\na: 1 # line\n# foot\nb: 2\n"},
      {"document head comment", "# doc\n\na: 1\n", "# doc\n\na: 1\n"},
      {"foot comment then same column key",
       "x:\n  y:\n    - a\n    # foot a\n  z: 1\n",
       "x:\n  y:\n  - a\n  # foot a\n\n  z: 1\n"},
      {"key line comment before sequence", "items: # c\n- a\n",
       "items: # c\n- a\n"},
      {"comment in sequence", "- a # one\n# between\n- b\n",
       "- a # one\n# between\n- b\n"},
      {"anchors and aliases", "a: &x 1\nb: *x\nc: &m {k: v}\nd: *m\n",
       "a: &x 1\nb: *x\nc: &m {k: v}\nd: *m\n"},

      {"tags kept",
       "a: !local x\nb: !!str 1\nc: !!int 2\nd: !<tag:example.com,2000:t> y\n",
       "a: !local x\nb: !!str 1\nc: !!int 2\nd: !<tag:example.com,2000:t> y\n"},
      // After a comment, a closing bracket under a root-level key moves in
      // by one level: at column 0 it would end the block mapping.
      {"closing bracket after a comment",
       "k: [a, b, # c\n  ]\nm: {a: 1, # c\n  }\nx:\n  k: [a, # c\n  ]\n",
       "k: [a, b, # c\n  ]\nm: {a: 1, # c\n  }\nx:\n  k: [a, # c\n  ]\n"},
      // A flow indicator in a shorthand tag's suffix stays escaped: written
      // as it is, `![` would not read back.
      {"flow indicators in tag suffixes escaped",
       "a: !%5B x\nb: !e%2Cf y\nc: !<tag:x,y[1]> z\n",
       "a: !%5B x\nb: !e%2Cf y\nc: !<tag:x,y[1]> z\n"},
      {"utf8 as is", "a: héllo\nb: 日本\nc: 😀\n", "a: héllo\nb: 日本\nc: 😀\n"},
      {"escapes", "a: \"tab\\tnul\\0bell\\a\"\nb: \"\\u0085\\u2028\"\n",
       "a: \"tab\\tnul\\0bell\\a\"\nb: \"\\N\\L\"\n"},
      {"plain needing quotes from code",
       "a: ''\nb: ' x'\nc: 'x '\nd: '- x'\ne: '#x'\nf: 'a: b'\n",
       "a: ''\nb: ' x'\nc: 'x '\nd: '- x'\ne: '#x'\nf: 'a: b'\n"},
      {"explicit key with sequence", "? - a\n  - b\n: - c\n",
       "? - a\n  - b\n: - c\n"},
      {"explicit key value comment", "? - a\n: # c\n  - c\n",
       "? - a\n: - c # c\n"},
      {"nested flow in block sequence", "- [a, b]\n- {c: d}\n",
       "- [a, b]\n- {c: d}\n"},
      {"null forms", "a: ~\nb: null\nc:\nd: Null\n",
       "a: ~\nb: null\nc:\nd: Null\n"},
      {"root scalar", "hello\n", "hello\n"},
      {"root sequence", "- a\n- b\n", "- a\n- b\n"},
      {"multi-line plain", "a: one\n  two\n\n  three\n",
       "a: |-\n  one two\n  three\n"},
      {"quoted with line breaks", "a: \"x\\ny\"\nb: 'p\n\n  q'\n",
       "a: \"x\\ny\"\nb: 'p\n\n  q'\n"},
      {"sequence foot comment", "a:\n  - x\n  # foot of x\nb: 1\n",
       "a:\n- x\n# foot of x\n\nb: 1\n"},
      {"indented sequence input",
       "spec:\n  containers:\n    - name: c\n      image: i\n      args:\n     "
       "   - --flag\n",
       "spec:\n  containers:\n  - name: c\n    image: i\n    args:\n    - "
       "--flag\n"},
      {"double-quoted long with spaces",
       "k: "
       "\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
       "xxxxxxxxxx  y z\"\n",
       "k: "
       "\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
       "xxxxxxxxxx\n  \\ y z\"\n"},
      {"empty string key", "'': v\n", "'': v\n"},
      {"tab in value", "a: \"x\\ty\"\n", "a: \"x\\ty\"\n"},
      {"folded single line", "a: >-\n  folded text\n",
       "a: >-\n  folded text\n"},
      {"anchor names beyond letters and digits",
       "k: &an:chor v\nb: *an:chor\nf: [&a.b x, {*a.b : &\u00fc y}]\n",
       "k: &an:chor v\nb: *an:chor\nf: [&a.b x, {*a.b : &\u00fc y}]\n"},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The first pass checks the layout. The second feeds that output back in and must change
    // nothing, so text once in this layout keeps it however often it is rewritten.
    std::string once = Roundtrip(c.input);
    EXPECT_EQ(once, c.expected);
    EXPECT_EQ(Roundtrip(once), once) << "not stable";
  }
}

struct BuiltScalarCase {
  const char* name;
  // An empty tag means the scalar is made without one, and the test then leaves the tag read back
  // unchecked.
  const char* tag;
  std::string_view value;
  const char* expected;
};

// Scalars made in code have no style: the writer picks one that reads back
// as the same text and tag.
TEST(WriterLayoutTest, StyleZeroScalarsGetAStyleThatReadsBack) {
  // Quotes depend on text and tag together. "42" tagged !!str is quoted, since a plain 42 would
  // read back as a number; with !!int it stays plain. When the text cannot carry its tag, the tag
  // itself is written, as in "!!int abc". Empty text is "" as !!str but nothing at all as !!null.
  // A line break gives a literal block, with "|-" when the text has no final break and "|" when it
  // has one. A tab gives double quotes, where it can be written as \t.
  const BuiltScalarCase cases[] = {
      {"plain word", "!!str", "word", "k: word\n"},
      {"looks like bool", "!!str", "true", "k: \"true\"\n"},
      {"looks like int", "!!str", "42", "k: \"42\"\n"},
      {"looks like float", "!!str", "1.5", "k: \"1.5\"\n"},
      {"looks like null", "!!str", "null", "k: \"null\"\n"},
      {"empty string", "!!str", "", "k: \"\"\n"},
      {"tilde", "!!str", "~", "k: \"~\"\n"},
      {"timestamp text", "!!str", "2001-12-14", "k: \"2001-12-14\"\n"},
      {"int as int", "!!int", "42", "k: 42\n"},
      {"bool as bool", "!!bool", "true", "k: true\n"},
      {"null as null", "!!null", "", "k:\n"},
      {"int tag on word", "!!int", "abc", "k: !!int abc\n"},
      {"custom tag", "!t", "x", "k: !t x\n"},
      {"line break", "!!str", "a\nb", "k: |-\n  a\n  b\n"},
      {"trailing break", "!!str", "a\n", "k: |\n  a\n"},
      {"leading space", "!!str", " a", "k: ' a'\n"},
      {"trailing space", "!!str", "a ", "k: 'a '\n"},
      {"indicator start", "!!str", "- a", "k: '- a'\n"},
      {"colon space", "!!str", "a: b", "k: 'a: b'\n"},
      {"hash after space", "!!str", "a #b", "k: 'a #b'\n"},
      {"quote inside", "!!str", "it's", "k: it's\n"},
      {"tab", "!!str", "a\tb", "k: \"a\\tb\"\n"},
      {"control char", "!!str", "a\u0007b", "k: \"a\\ab\"\n"},
      {"non-ascii", "!!str", "naïve 😀", "k: naïve 😀\n"},
      {"document marker", "!!str", "---", "k: '---'\n"},
      {"no tag word", "", "word", "k: word\n"},
      {"no tag number", "", "12", "k: 12\n"},
      {"yes is a string", "!!str", "yes", "k: yes\n"},
      {"octal-looking", "!!str", "0777", "k: \"0777\"\n"},
      {"long words", "!!str",
       "w00 w01 w02 w03 w04 w05 w06 w07 w08 w09 w10 w11 w12 w13 w14 w15 w16 "
       "w17 w18 w19 w20 w21 w22 w23 w24 w25 w26 w27 w28 w29 w30 w31 w32 w33 "
       "w34 w35 w36 w37 w38 w39",
       "k: w00 w01 w02 w03 w04 w05 w06 w07 w08 w09 w10 w11 w12 w13 w14 w15 w16 "
       "w17 w18 w19\n  w20 w21 w22 w23 w24 w25 w26 w27 w28 w29 w30 w31 w32 w33 "
       "w34 w35 w36 w37 w38 w39\n"},
  };
  for (const BuiltScalarCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each scalar is written as the value of the key k, so the expected texts show block mapping
    // rules, such as the colon followed by a space that forces quotes.
    NodeRef map = Node::New(kMappingNode);
    map->content().push_back(Node::NewScalar("k", kStrTag));
    map->content().push_back(Node::NewScalar(c.value, c.tag));
    std::string out;
    Writer writer(&out);
    // A failed ASSERT leaves the whole test, so later cases are not run; the EXPECT checks below
    // let the loop go on.
    ASSERT_FALSE(writer.Write(*map));
    EXPECT_EQ(out, c.expected);
    Reader reader(out);
    auto [doc, err] = reader.Next();
    ASSERT_FALSE(err) << err.Message();
    // Child 0 of the document is the root mapping, and child 1 of the mapping is the value of k.
    // The reference points into the tree that doc holds.
    const Node& value = *doc->content()[0]->content()[1];
    EXPECT_EQ(value.value(), c.value);
    // Tests the first character only: an empty C string begins with its terminator.
    if (*c.tag != 0) {
      EXPECT_EQ(value.tag(), c.tag);
    }
  }
}

// The scalar analysis looks at texts in lanes of eight and sixteen bytes
// and byte by byte below that, and copies runs of words and spaces whole: what
// ends a lane or a run (an indicator, a space or break at either end) must
// decide the style as it does anywhere else.
TEST(WriterLayoutTest, ScalarsDecidedAtTheEdgesOfTheirLanes) {
  // The lengths place the deciding byte around the lane sizes. "abcdefghijklmnop:" is sixteen
  // letters and a colon, so the colon is byte 17, the first one after a full sixteen-byte lane,
  // and still forces quotes because it ends the text. The pairs show that position decides: "ab:c"
  // and "ab#cd" stay plain, while "abc:" and "a #bc" are quoted. In "break before a space" the
  // last line has three spaces: two of block indentation and one that belongs to the value.
  const LayoutCase cases[] = {
      {"three bytes, inner colon", "a:b", "k: a:b\n"},
      {"four bytes, inner colon", "ab:c", "k: ab:c\n"},
      {"four bytes, final colon", "abc:", "k: 'abc:'\n"},
      {"four bytes, colon space", "x: y", "k: 'x: y'\n"},
      {"five bytes, hash after space", "a #bc", "k: 'a #bc'\n"},
      {"five bytes, hash in a word", "ab#cd", "k: ab#cd\n"},
      {"six bytes, comma", "ab, cd", "k: ab, cd\n"},
      {"seven bytes, trailing space", "abcdef ", "k: 'abcdef '\n"},
      {"seventeen bytes, final colon",
       "abcdefghijklmnop:", "k: 'abcdefghijklmnop:'\n"},
      {"lines of words", "one two three four five six\nseven # eight",
       "k: |-\n  one two three four five six\n  seven # eight\n"},
      {"space before a break", "one two three four five six \nseven",
       "k: \"one two three four five six \\nseven\"\n"},
      {"break before a space", "one two three four five six\n seven",
       "k: |-\n  one two three four five six\n   seven\n"},
      {"words ending in a space", "one two three four five six seven ",
       "k: 'one two three four five six seven '\n"},
      {"double-quoted words past the width",
       "\tw00 w01 w02 w03 w04 w05 w06 w07 w08 w09 w10 w11 w12 w13 w14 w15 "
       "w16 w17 w18 w19 w20 w21 w22 w23",
       "k: \"\\tw00 w01 w02 w03 w04 w05 w06 w07 w08 w09 w10 w11 w12 w13 w14 "
       "w15 w16 w17 w18\n  w19 w20 w21 w22 w23\"\n"},
      {"single-quoted words past the width",
       " w00 w01 w02 w03 w04 it's "
       "w05 w06 w07 w08 w09 w10 w11 w12 w13 w14 w15 w16 w17 w18 w19 w20 é",
       "k: ' w00 w01 w02 w03 w04 it''s w05 w06 w07 w08 w09 w10 w11 w12 w13 w14 "
       "w15 w16 w17\n  w18 w19 w20 é'\n"},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    NodeRef map = Node::New(kMappingNode);
    map->content().push_back(Node::NewScalar("k", kStrTag));
    // Tagged !!str and given no style, so the writer has to choose the style from the text alone.
    map->content().push_back(Node::NewScalar(c.input, kStrTag));
    std::string out;
    Writer writer(&out);
    ASSERT_FALSE(writer.Write(*map));
    EXPECT_EQ(out, c.expected);
    // Checks the other direction from the value check below: the text must survive reading and
    // writing as it is, and the value must come back byte for byte.
    EXPECT_EQ(Roundtrip(out), out);
    Reader reader(out);
    auto [doc, err] = reader.Next();
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(doc->content()[0]->content()[1]->value(), c.input);
  }
}

TEST(WriterLayoutTest, LaterDocumentsArePrecededByAMarker) {
  std::string out;
  Writer writer(&out);
  // Three bare scalars through one writer: markers go before the second and the third, none before
  // the first and none after the last, even once Close is called.
  for (const char* text : {"a", "b", "c"}) {
    ASSERT_FALSE(writer.Write(*Node::NewScalar(text, kStrTag)));
  }
  ASSERT_FALSE(writer.Close());
  EXPECT_EQ(out, "a\n---\nb\n---\nc\n");
}

TEST(WriterLayoutTest, CommentLinesWithoutHashGetOne) {
  NodeRef map = Node::New(kMappingNode);
  NodeRef key = Node::NewScalar("a", kStrTag);
  // Each line is judged on its own. "first" gains "# ", while "# second" already starts with a
  // hash and is left alone rather than becoming "# # second". The line comment below gains its
  // hash the same way.
  key->set_head_comment("first\n# second");
  map->content().push_back(key);
  NodeRef value = Node::NewScalar("1", kIntTag);
  value->set_line_comment("trailing");
  map->content().push_back(value);
  std::string out;
  Writer writer(&out);
  ASSERT_FALSE(writer.Write(*map));
  EXPECT_EQ(out, "# first\n# second\na: 1 # trailing\n");
}

// An anchor name may hold ':', so "*k: v" would read back as an alias named
// "k:"; the space keeps the key an alias of "k".
TEST(WriterLayoutTest, AliasAsKeyTakesASpaceBeforeTheColon) {
  NodeRef map = Node::New(kMappingNode);
  NodeRef anchored = Node::NewScalar("key", kStrTag);
  anchored->set_anchor("k");
  NodeRef alias = Node::New(kAliasNode);
  alias->set_value("k");
  alias->set_alias(anchored);
  // The anchored value has to come before the alias in the content list; an alias ahead of its
  // anchor is refused as an unknown anchor.
  map->content().push_back(Node::NewScalar("a", kStrTag));
  map->content().push_back(anchored);
  map->content().push_back(alias);
  map->content().push_back(Node::NewScalar("v", kStrTag));
  std::string out;
  Writer writer(&out);
  ASSERT_FALSE(writer.Write(*map));
  EXPECT_EQ(out, "a: &k key\n*k : v\n");
  Reader reader(out);
  auto [doc, err] = reader.Next();
  ASSERT_FALSE(err) << err.Message();
  // The root's children are a, key, the alias and v, so index 2 is the alias used as a key. Its
  // value must be "k"; without the space it would come back as "k:".
  EXPECT_EQ(doc->content()[0]->content()[2]->value(), "k");
}

TEST(WriterLayoutTest, NothingWrittenForNoDocuments) {
  std::string out;
  Writer writer(&out);
  // Closing a writer that was given no document succeeds and adds neither a marker nor an empty
  // document.
  EXPECT_FALSE(writer.Close());
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace appfn::yamlengine

// Places where the reference writer's output reads back as a different tree
// (or breaks our layout) and ours does not. Each row names the difference;
// `reference` is what the reference writes, kept for the record (empty where
// it cannot read the input at all).
#include <gtest/gtest.h>

#include <string>

#include "appfn/yamlengine/yamlengine.h"
#include "tree_builders.h"

namespace appfn::yamlengine {
namespace {

using test_trees::ReadFirst;
using test_trees::Write;

// Dereferences ReadFirst's result directly, so it suits only text that reads as at least one
// document; the tree it returns lives until Write has finished with it.
std::string Roundtrip(std::string_view text) { return Write(*ReadFirst(text)); }

// Kind, tag, text, anchor, comments and children, recursively.
void ExpectSameTree(const Node& a, const Node& b, const std::string& path) {
  // The path grows by one child index per level, so with "a: 1" a failure at the value 1 is
  // reported at "/0/1": the document's first child, then the mapping's second.
  SCOPED_TRACE(path);
  // A fatal assertion leaves just this call: the caller still goes on to the node's siblings, so
  // one run can report several differing branches.
  ASSERT_EQ(a.kind(), b.kind());
  // With both texts empty, the tag is what tells a null from an empty string, as in the row where
  // "{a, b: }" must not come back as "{a: '', b: ''}". Style is not compared, so a change of
  // quoting alone still counts as the same tree.
  EXPECT_EQ(a.tag(), b.tag());
  EXPECT_EQ(a.value(), b.value());
  EXPECT_EQ(a.anchor(), b.anchor());
  EXPECT_EQ(a.head_comment(), b.head_comment());
  EXPECT_EQ(a.line_comment(), b.line_comment());
  EXPECT_EQ(a.foot_comment(), b.foot_comment());
  // Must be fatal and come before the loop, which indexes b's children by a's count and would run
  // past the end of a shorter b.
  ASSERT_EQ(a.content().size(), b.content().size());
  for (size_t i = 0; i < a.content().size(); ++i) {
    ExpectSameTree(*a.content()[i], *b.content()[i],
                   path + "/" + std::to_string(i));
  }
}

// One text and the two ways of writing it again; the name appears in the failure trace.
struct QuirkCase {
  const char* name;
  const char* input;
  const char* reference;
  // Need not equal the input: "? \n: 1\n" is expected back as ": 1\n". It must however be a fixed
  // point, since the test feeds it through the writer again.
  const char* ours;
};

// Each row is checked four ways: exact bytes, difference from the reference, stability on a second
// pass, and equality of the trees before and after. None of them implies the others.
TEST(WriterQuirksTest, OutputReadsBackAsTheSameTree) {
  const QuirkCase cases[] = {
      {"folded keep block gains no break", "k: >+\n  a\n\n", "k: >+\n  a\n\n\n",
       "k: >+\n  a\n\n"},
      {"no empty line before a more-indented folded line", "k: >\n  a\n    b\n",
       "k: >\n  a\n\n    b\n", "k: >\n  a\n    b\n"},
      {"no empty line after a folded block", "k: >\n  a b\n", "k: >\n  a b\n\n",
       "k: >\n  a b\n"},
      {"folded paragraphs keep one empty line", "k: >\n  a\n\n  b\n",
       "k: >\n  a\n\n  b\n\n", "k: >\n  a\n\n  b\n"},
      {"only the byte order mark is escaped", "d: \"\\uFEFFab\"\n",
       "d: \"\\uFEFF\\x61\\x62\"\n", "d: \"\\uFEFFab\"\n"},
      {"empty null in a flow mapping stays null", "x: {a, b: }\n",
       "x: {a: '', b: ''}\n", "x: {a: , b: }\n"},
      {"an empty document keeps its marker", "---\n", "\n", "---\n\n"},
      {"merge key without its implied tag", "a: &a {k: v}\nm:\n  <<: *a\n",
       "a: &a {k: v}\nm:\n  !!merge <<: *a\n", "a: &a {k: v}\nm:\n  <<: *a\n"},
      {"head comment stays above its block value", "k:\n  # h\n  old\n",
       "k: old\n# h\n", "k:\n  # h\n  old\n"},
      {"no empty line between a keep block and a comment",
       "a: |+\n  x\n\n# foot\n", "a: |+\n  x\n\n\n# foot\n",
       "a: |+\n  x\n\n# foot\n"},
      {"literal block keeps its leading empty line", "k: |\n\n  abc\n",
       "k: |2\n  abc\n", "k: |2\n\n  abc\n"},
      {"empty null key stays null", "? \n: 1\n", "'': 1\n", ": 1\n"},
      {"anchored empty null key keeps the anchor apart", "- &a : 1\n",
       "- &a '': 1\n", "- &a : 1\n"},
      {"empty null key in a flow mapping", "x: {: 1}\n", "", "x: {: 1}\n"},
      {"anchored empty null in a flow sequence", "x: [&a, b]\n",
       "x: [&a '', b]\n", "x: [&a, b]\n"},
      {"key's comment kept above a bare tag", "d: # c\n  !t\n", "d: !t # c\n",
       "d: # c\n  !t\n"},
      {"head comment of an explicit key's entry on its own line",
       "# c\n? x: 1\n: 2\n", "? # c\n  x: 1\n: 2\n", "?\n  # c\n  x: 1\n: 2\n"},
      {"head comment stays above its flow value", "a:\n  # h\n  [b]\n",
       "a: [\n  # h\n  b]\n", "a:\n  # h\n  [b]\n"},
      {"a more-indented folded line is not folded",
       "k: >\n  a\n   word word word word word word word word word word word "
       "word word word word word word word word word\n",
       "k: >\n  a\n\n   word word word word word word word word word word word "
       "word word word word word\n  word word word word\n",
       "k: >\n  a\n   word word word word word word word word word word word "
       "word word word word word word word word word\n"},
      {"a folded line is not broken before a tab",
       "k: >\n  word word word word word word word word word word word word "
       "word word word word \tx\n",
       "k: >\n  word word word word word word word word word word word word "
       "word word word word\n  \tx\n\n",
       "k: >\n  word word word word word word word word word word word word "
       "word word word word \tx\n"},
      // "!" makes a scalar text: the empty item is the empty text, not null.
      {"non-specific tag of an empty item kept", "x: [! , b]\n", "x: ['', b]\n",
       "x: [! '', b]\n"},
      {"non-specific tag keeps a number text", "- ! 12\n- ! true\n",
       "- 12\n- true\n", "- ! 12\n- ! true\n"},
      {"tag after a key's comment at the value's indentation",
       "d: # c\n  !M\n  a: 1\nk: o\n", "d: # c\n!M\n  a: 1\nk: o\n",
       "d: # c\n  !M\n  a: 1\nk: o\n"},
      {"anchor after a key's comment at the value's indentation",
       "d: # c\n  &x\n  - 1\nk: o\n", "d: # c\n&x\n- 1\nk: o\n",
       "d: # c\n  &x\n  - 1\nk: o\n"},
      {"line separator in a comment is no line break",
       "k: X # a\u2028b\nn: 1\n", "", "k: X # a\u2028b\nn: 1\n"},
      {"closing quote after line breaks stays indented", "k: 'a\n\n\n  '\n",
       "k: 'a\n\n\n'\n", "k: 'a\n\n\n  '\n"},
      {"empty flow key's comment goes after the colon", "[]: # c\n",
       "[] # c\n:\n", "[]: # c\n"},
      {"key's comment kept above a flow value", "a: # c\n  [b]\n", "a: [b]\n",
       "a: # c\n  [b]\n"},
      {"key's comment kept beside the value's own", "a: # c\n  v # d\n",
       "a: v # d\n", "a: # c\n  v # d\n"},
      {"a time quoted for its colons keeps its tag",
       "x: [2001-12-14 21:59:43, 2001-12-14]\n",
       "x: ['2001-12-14 21:59:43', 2001-12-14]\n",
       "x: [!!timestamp '2001-12-14 21:59:43', 2001-12-14]\n"},
  };
  for (const QuirkCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string once = Roundtrip(c.input);
    EXPECT_EQ(once, c.ours);
    // Keeps the table to real differences: a row whose two outputs agree fails here, even if our
    // output is right.
    EXPECT_NE(once, c.reference);
    // A second pass catches drift, such as a comment or an empty line that moves or multiplies a
    // little each time the text is read and written.
    EXPECT_EQ(Roundtrip(once), once) << "not stable";
    // Stability alone would accept an output that changed the meaning once and then stayed put,
    // such as nulls turned into quoted empty strings. Comparing against a fresh read of the input
    // rules that out.
    ExpectSameTree(*ReadFirst(c.input), *ReadFirst(once), "");
  }
}

// Like QuirkCase, but starting from a scalar's text instead of a YAML document, so that the string
// tag is set by the test and not derived by the reader.
struct BuiltQuirkCase {
  const char* name;
  // The bare content, before any YAML quoting: "\n" here is a single line break character.
  std::string_view value;
  const char* reference;
  const char* ours;
};

TEST(WriterQuirksTest, BuiltStringsReadBackAsStrings) {
  const BuiltQuirkCase cases[] = {
      {"a lone line break is not lost", "\n", "k: |2+\n", "k: |2+\n\n"},
      {"<< as a string is quoted", "<<", "k: <<\n", "k: \"<<\"\n"},
  };
  for (const BuiltQuirkCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The mapping is written as the root, with no document node around it; the reader puts one
    // there, hence the extra step down when the output is read back.
    NodeRef map = Node::New(kMappingNode);
    map->content().push_back(Node::NewScalar("k", kStrTag));
    // The explicit string tag is what the writer has to preserve. A plain "<<" would read back as
    // a merge key, so it needs the quotes.
    map->content().push_back(Node::NewScalar(c.value, kStrTag));
    std::string out = Write(*map);
    EXPECT_EQ(out, c.ours);
    EXPECT_NE(out, c.reference);
    NodeRef doc = ReadFirst(out);
    // Goes from the document to its mapping, then to child 1, as keys and values alternate and "k"
    // is child 0. The reference points into the tree, so doc is kept in a local for as long as
    // value is used.
    const Node& value = *doc->content()[0]->content()[1];
    // For the lone line break, "|2+" keeps trailing line breaks, so the empty line after the
    // header is the content. Without that line, as in "k: |2+\n", the value would read as empty.
    EXPECT_EQ(value.value(), c.value);
    // Needed beside the text check: "<<" has the same text whether it was read as a string or as a
    // merge key.
    EXPECT_EQ(value.tag(), kStrTag);
  }
}

}  // namespace
}  // namespace appfn::yamlengine

// A scalar still as read is written without its text being resolved again.
// Written that way or after an edit that keeps its text, style and tag
// (which makes the writer look again), a tree gives the same bytes; and an
// edit that changes any of the three is seen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appfn/yamlengine/yamlengine.h"
#include "tree_builders.h"

namespace appfn::yamlengine {
namespace {

using test_trees::ReadFirst;
using test_trees::Write;

void CollectScalars(Node& node, std::vector<Node*>* out) {
  if (node.kind() == kScalarNode) out->push_back(&node);
  for (NodeRef& child : node.content()) {
    if (child) CollectScalars(*child, out);
  }
}

const char* const kOddScalars[] = {
    // Keys and values that read as other types, plain and quoted.
    "1: a\n'2': b\n0x1F: c\ntrue: d\nnull: e\n~: f\n'~': g\n",
    "a: 123\nb: '123'\nc: \"true\"\nd: 'null'\ne: ''\nf: ~\ng:\n",
    "n: -1\no: .5\np: +1\nq: 0o7\nr: .inf\ns: -.Inf\nt: 1_000\nu: 1e400\n",
    "d: 2001-12-14\nt: 2001-12-14 21:59:43\nq: '2001-12-14'\n",
    // Tags, implied or not.
    "a: !!str 123\n!!str 1: x\nb: !!str true\nc: !!int 7\nd: !!str\n",
    "a: ! 12\nb: !local x\nc: !!float 1\nd: !!null ''\n",
    // Indicators inside and at the ends.
    "a: 'x #y'\nb: \"k: v\"\nc: x#y\nd: 'x: y'\ne: x:y\nf: '#x'\n",
    "a: '  lead'\nb: ' trail '\nc: '- x'\nd: -x\ne: '? x'\nf: ?x\n",
    "a: ---x\nb: ...x\nc: '---'\nd: '@x'\ne: '`x'\nf: '%x'\ng: :x\n",
    "a: x\ty\nb: 'x\ty'\nc: \"\\ttab\"\nd: \"\\x85\"\ne: \"\\u2028\"\n",
    "\xc3\xbc: \xc3\xb6\nb: '\xc3\xa9 x'\nc: \xe2\x82\xac"
    "1\n",
    // Lines past the width, and a key too long to stand before ":".
    "a: one two three four five six seven eight nine ten eleven twelve "
    "thirteen fourteen fifteen\n"
    "b: 'one two three four five six seven eight nine ten eleven twelve "
    "thirteen fourteen'\n",
    "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk"
    "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk: v\n",
    "- a\n- 'a'\n- 1\n- '1'\n- true\n- - x\n  - '2'\n- k: 3\n  '4': l\n",
    // Flow collections, keys in them included.
    "a: [1, '2', x, 'true', null, '', x y, 'a,b', '[c]']\n",
    "{x: 1, 'y': '2', 3: z, '4': w, true: t, 'null': n, ? complex : v}\n",
    "a: [2001-12-14 21:59:43, '2001-12-14', {k: '1', 1: k}]\n",
    // Merge keys, written as read and in a value.
    "base: &b {x: 1}\nuse:\n  <<: *b\n  y: 2\nv: <<\nw: '<<'\n",
    // Text over several lines, and blocks.
    "a: one\n  two\nb: 'one\n  two'\nc: |\n  123\nd: >-\n  true\n",
    // A scalar at the root.
    "123\n",
    "'123'\n",
    "plain text # comment\n",
};

TEST(WriterAsReadTest, TextAsReadWritesAsTextLookedAtAgain) {
  for (const char* text : kOddScalars) {
    SCOPED_TRACE(text);
    NodeRef doc = ReadFirst(text);
    ASSERT_TRUE(doc);
    std::vector<Node*> scalars;
    CollectScalars(*doc, &scalars);
    bool any_as_read = false;
    for (const Node* scalar : scalars) any_as_read |= scalar->as_read();
    ASSERT_TRUE(any_as_read);
    const std::string as_read = Write(*doc);
    // The same text, style and tag, no longer as read.
    for (Node* scalar : scalars) {
      scalar->set_value(std::string(scalar->value()));
      ASSERT_FALSE(scalar->as_read());
    }
    EXPECT_EQ(Write(*doc), as_read);
  }
}

// Each edit leaves a text that its tag no longer implies as it stands (but
// the kind's, which only must not leave the node as read).
struct EditCase {
  const char* name;
  const char* text;
  void (*edit)(Node& value);
  const char* want;
};

const EditCase kEdits[] = {
    {"value", "a: b\n", [](Node& v) { v.set_value("123"); }, "a: \"123\"\n"},
    {"value view", "a: b\n", [](Node& v) { v.set_value_view(nullptr, "true"); },
     "a: \"true\"\n"},
    {"emptied value", "a: b\n", [](Node& v) { v.set_value(""); }, "a: \"\"\n"},
    {"style", "a: '12'\n", [](Node& v) { v.set_style(0); }, "a: \"12\"\n"},
    {"tag", "a: 12\n", [](Node& v) { v.set_tag(kStrTag); }, "a: \"12\"\n"},
    {"tag of a word", "a: x\n", [](Node& v) { v.set_tag(kIntTag); },
     "a: !!int x\n"},
    {"kind", "a: x\n",
     [](Node& v) {
       v.set_kind(kSequenceNode);
       v.set_kind(kScalarNode);
     },
     "a: x\n"},
};

TEST(WriterAsReadTest, AnEditOfTextStyleOrTagIsSeen) {
  for (const EditCase& c : kEdits) {
    SCOPED_TRACE(c.name);
    NodeRef doc = ReadFirst(c.text);
    ASSERT_TRUE(doc);
    Node& value = *doc->content()[0]->content()[1];
    ASSERT_TRUE(value.as_read());
    c.edit(value);
    EXPECT_FALSE(value.as_read());
    EXPECT_EQ(Write(*doc), c.want);
  }
}

}  // namespace
}  // namespace appfn::yamlengine

// Comments in slots whose written form reads back in another slot, which
// the writer writes in one go, without reading the text back: the text
// written once must be what writing it again after reading gives (the
// settled text), with every comment line kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appfn/yamlengine/comment_slots.h"
#include "appfn/yamlengine/yamlengine.h"

namespace appfn::yamlengine {
namespace {

using comment_slots::Slot;
using Path = std::vector<int>;  // the document's index, then child indexes

// One comment to put on a tree that was read without any. The test finds the node through at, then
// hands text to the setter that slot selects. Text goes in as it stands: it carries its own '#'
// signs, may hold several lines, may hold empty lines between paragraphs, and may end in a line
// break, as in "# f\n".
struct Comment {
  // A mapping's children alternate, keys at even indexes and values at odd ones. In "a: 1",
  // "empty:", "b: 2" the path {0, 0, 3} means document 0, its root mapping, child 3, which is the
  // value of the key empty. {0, 0, 2} would be that key itself. {0} alone is the document node and
  // {0, 0} its root.
  Path at;
  // The slots differ in where the text lands. A text root "a" with all three set is written as "#
  // h", then "a # l", then an empty line and "# f": head above, line comment beside, foot below.
  Slot slot;
  const char* text;
};

// The test reads yaml into trees, empties the scalars named in emptied, sets the comments, and
// compares the first write with once. The paths in comments and emptied are both counted in the
// trees read from yaml, so a change to yaml that adds or removes a node shifts the indexes that
// come after it.
struct Case {
  const char* name;
  // Some layout changes on writing even without comments, so once is not always this text with
  // comments put in. One case has a folded block with x and y on separate lines; they read as the
  // single text "x y" and are written on one line.
  const char* yaml;  // the documents, without comments
  std::vector<Comment> comments;
  // This has to be a fixed point as well as the first output, because the test reads it back and
  // writes it again. For the foot "# p1", "# p2", "# p3", set as paragraphs on the nested key b
  // with c after it, the expected text puts "# p1" at column 2 under b and the other two at column
  // 0 above c.
  const char* once;  // as written
  // Values an edit sets to the empty string: the emitter quotes them.
  std::vector<Path> emptied = {};
};

// Gives one NodeRef for each document, in stream order, so the first index of a Path selects from
// this list. An empty document counts too: "---" alone yields a document node without a root, and
// {0} can still take a head or a foot.
std::vector<NodeRef> ReadAll(const std::string& text) {
  std::vector<NodeRef> docs;
  Reader reader(text);
  while (true) {
    auto [doc, err] = reader.Next();
    // Any error ends the loop, the end of the stream included, and the documents read so far are
    // returned. Text that stops being readable part of the way therefore gives a shorter list,
    // which shows up in the comparisons the test makes afterwards.
    if (err) break;
    // The list holds its own reference to each document, so the trees stay usable after the reader
    // is gone; the test edits them in place.
    docs.push_back(doc);
  }
  return docs;
}

// Writes all documents through a single writer, since the text between documents depends on both
// neighbours: the "---" marker, the empty line before it, and the side of it on which a comment
// goes. Separate writers would give no markers at all.
std::string WriteAll(const std::vector<NodeRef>& docs) {
  // Declared before the writer, which keeps a pointer to it, so that it is destroyed after the
  // writer.
  std::string out;
  Writer writer(&out);
  // EXPECT and not ASSERT, because the ASSERT macros need a void function and this one returns the
  // text. After a failed document the loop goes on, and the text returned then lacks that
  // document.
  for (const NodeRef& doc : docs) EXPECT_FALSE(writer.Write(*doc));
  // Closed before the text is returned, so that the comparison sees the finished stream and a
  // failure to close is reported as well.
  EXPECT_FALSE(writer.Close());
  return out;
}

// (An empty line between two comments is no comment line: reading back
// may join two comments into one slot, set apart by one.)
void CommentLines(const Node& node, std::vector<std::string>* lines) {
  // Gathers the three slots of this node before those of its children. The order has no meaning to
  // the caller, which sorts the lines, and neither does the slot a line came from. A slot without
  // a comment is an empty view, and the inner loop skips it.
  for (std::string_view text :
       {node.head_comment(), node.line_comment(), node.foot_comment()}) {
    // Takes one line off the front in each round. For "# f\n\n# h\n" the first break is at 3,
    // which gives "# f"; the rest starts with a break at 0, which gives nothing; then "# h" is
    // taken and the view is empty. A final line break therefore adds no entry, and a comment of "#
    // f\n" counts the same as "# f".
    while (!text.empty()) {
      const size_t end = text.find('\n');
      // An end of 0 is an empty line and is left out. A line holding only "#" has length 1 and is
      // kept, so an empty comment line inside a paragraph must survive the round trip. Without a
      // further break, end is npos, and substr then takes all that remains.
      if (end != 0) lines->emplace_back(text.substr(0, end));
      // This must come before the prefix is removed: npos + 1 wraps round to 0, so nothing would
      // be cut off and the loop would add the same last line for ever.
      if (end == std::string_view::npos) break;
      // The extra 1 drops the break itself; without it the next round would find a break at 0 and
      // never get past it.
      text.remove_prefix(end + 1);
    }
  }
  // Goes down through the content lists only. An alias's link to its target is not followed, so
  // the comments of an anchored node are counted once, where the node stands, however many aliases
  // name it.
  for (const NodeRef& child : node.content()) CommentLines(*child, lines);
}

// Makes two sets of trees comparable when their comments sit in different slots or on different
// nodes. Sorting removes the order but keeps repeats, so a lost line, a doubled line or a changed
// character still makes the lists differ, while a line that only moved does not.
std::vector<std::string> SortedCommentLines(const std::vector<NodeRef>& docs) {
  std::vector<std::string> lines;
  // All documents go into one list because a comment can cross a marker. In the case with "# h" as
  // the head of the second document, after a nested foot "# f", the text has "# h" above the
  // "---", so it stands in the first document's part of the stream.
  for (const NodeRef& doc : docs) CommentLines(*doc, &lines);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Entries give name, yaml, comments and once, then emptied where it is needed. Names state the
// slot and what stands around it, since neighbours decide the layout. The foot "# c" on args, over
// a block sequence, goes below the items in the key's own column and is followed by an empty line
// before "next: 1", which sets it apart from that key. The foot on a value written as nothing
// stands directly above the next key, without an empty line. To add a case, count the paths in
// yaml, not in once.
const Case kCases[] = {
    {"empty value's foot, top level",
     "a: 1\nempty:\nb: 2\n",
     {{{0, 0, 3}, Slot::kFoot, "# c"}},
     "a: 1\nempty:\n# c\nb: 2\n"},
    {"empty value's foot on the stream's first line",
     "empty:\nb: 2\n",
     {{{0, 0, 1}, Slot::kFoot, "# c"}},
     "empty:\n# c\nb: 2\n"},
    {"empty value's foot, nested",
     "data:\n  empty:\n  b: 2\n",
     {{{0, 0, 1, 1}, Slot::kFoot, "# c"}},
     "data:\n  empty:\n  # c\n  b: 2\n"},
    {"empty value's foot in a sequence item",
     "- empty:\n  b: 2\n",
     {{{0, 0, 0, 1}, Slot::kFoot, "# c"}},
     "- empty:\n  # c\n  b: 2\n"},
    {"empty value's foot of several lines above a block value",
     "empty:\nb:\n  c: 1\n",
     {{{0, 0, 1}, Slot::kFoot, "# c\n# d"}},
     "empty:\n# c\n# d\nb:\n  c: 1\n"},
    {"two empty values' feet in a row",
     "a:\nb:\nc: 1\n",
     {{{0, 0, 1}, Slot::kFoot, "# fa"}, {{0, 0, 3}, Slot::kFoot, "# fb"}},
     "a:\n# fa\nb:\n# fb\nc: 1\n"},
    {"empty value's foot above a quoted key with a line comment",
     "empty:\n'b': 2\n",
     {{{0, 0, 1}, Slot::kFoot, "# c"}, {{0, 0, 2}, Slot::kLine, "# l"}},
     "empty:\n# c\n'b': 2 # l\n"},
    {"empty value's foot in a middle document",
     "x: 1\n---\nempty:\nb: 2\n---\ny: 1\n",
     {{{1, 0, 1}, Slot::kFoot, "# c"}},
     "x: 1\n---\nempty:\n# c\nb: 2\n---\ny: 1\n"},
    {"empty value's foot in the last document, with the document's foot",
     "x: 1\n---\nempty:\nb: 2\n",
     {{{1, 0, 1}, Slot::kFoot, "# c"}, {{1}, Slot::kFoot, "# d"}},
     "x: 1\n---\nempty:\n# c\nb: 2\n\n# d\n"},
    {"key's head over an empty value",
     "a: 1\nkey:\nb: 2\n",
     {{{0, 0, 2}, Slot::kHead, "# c"}},
     "a: 1\n# c\nkey:\nb: 2\n"},
    {"last key's head over an empty value, nested",
     "m:\n  x: 1\n  key:\n",
     {{{0, 0, 1, 2}, Slot::kHead, "# c"}},
     "m:\n  x: 1\n  # c\n  key:\n"},
    {"key's head over an empty value, below another empty value's foot",
     "a:\nkey:\nb: 1\n",
     {{{0, 0, 1}, Slot::kFoot, "# f"}, {{0, 0, 2}, Slot::kHead, "# h"}},
     "a:\n# f\n# h\nkey:\nb: 1\n"},
    {"key's line comment over an empty value",
     "key:\nb: 2\n",
     {{{0, 0, 0}, Slot::kLine, "# c"}},
     "key: # c\nb: 2\n"},
    {"last key's head and line comment over an empty value",
     "a: 1\nkey:\n",
     {{{0, 0, 2}, Slot::kHead, "# h"}, {{0, 0, 2}, Slot::kLine, "# l"}},
     "a: 1\n# h\nkey: # l\n"},
    {"flow sequence value's line comment",
     "ports: [80, 443]\nb: 2\n",
     {{{0, 0, 1}, Slot::kLine, "# c"}},
     "ports: [80, 443] # c\nb: 2\n"},
    {"flow mapping value's line comment at the document's end, nested",
     "m:\n  env: {a: 1}\n",
     {{{0, 0, 1, 1}, Slot::kLine, "# c"}},
     "m:\n  env: {a: 1} # c\n"},
    {"empty flow value's line comment above an empty value",
     "x: []\ny:\n",
     {{{0, 0, 1}, Slot::kLine, "# c"}},
     "x: [] # c\ny:\n"},
    {"key's foot below its block sequence",
     "args:\n- a\n- b\nnext: 1\n",
     {{{0, 0, 0}, Slot::kFoot, "# c"}},
     "args:\n- a\n- b\n# c\n\nnext: 1\n"},
    {"key's foot below its block sequence, nested in an item",
     "- args:\n  - a\n  next: 1\n",
     {{{0, 0, 0, 0}, Slot::kFoot, "# c\n# d"}},
     "- args:\n  - a\n  # c\n  # d\n\n  next: 1\n"},
    {"last key's foot below its block sequence, an outer key after",
     "m:\n  args:\n  - x\nn: 1\n",
     {{{0, 0, 1, 0}, Slot::kFoot, "# f"}},
     "m:\n  args:\n  - x\n  # f\nn: 1\n"},
    {"last key's foot below its block sequence, in an item",
     "- args:\n  - x\n- 2\n",
     {{{0, 0, 0, 0}, Slot::kFoot, "# f"}},
     "- args:\n  - x\n  # f\n- 2\n"},
    {"last key's foot of two lines below quoted items, deeper",
     "m:\n  k:\n    args:\n    - 'x'\n    - \"y\"\nn: 1\n",
     {{{0, 0, 1, 1, 0}, Slot::kFoot, "# f\n# g"}},
     "m:\n  k:\n    args:\n    - 'x'\n    - \"y\"\n    # f\n    # g\nn: 1\n"},
    {"last key's foot below its block sequence, the outer key's head after",
     "m:\n  args:\n  - x\nn: 1\n",
     {{{0, 0, 1, 0}, Slot::kFoot, "# f"}, {{0, 0, 2}, Slot::kHead, "# h"}},
     "m:\n  args:\n  - x\n  # f\n# h\nn: 1\n"},
    {"last key's foot below an item folded over two lines",
     "m:\n  args:\n  - word word word word word word word word word word word "
     "word word word word word word word word word\nn: 1\n",
     {{{0, 0, 1, 0}, Slot::kFoot, "# f"}},
     "m:\n  args:\n  - word word word word word word word word word word word "
     "word word word word word\n    word word word word\n  # f\nn: 1\n"},
    {"key's foot below a sequence of mappings, a key after",
     "rules:\n- a: 1\n  b: 2\nnext: 1\n",
     {{{0, 0, 0}, Slot::kFoot, "# f"}},
     "rules:\n- a: 1\n  b: 2\n# f\n\nnext: 1\n"},
    {"key's foot below a sequence of mappings, nested, a key after",
     "m:\n  rules:\n  - a: 1\n    b: 2\n  next: 1\n",
     {{{0, 0, 1, 0}, Slot::kFoot, "# f"}},
     "m:\n  rules:\n  - a: 1\n    b: 2\n  # f\n\n  next: 1\n"},
    {"key's foot below a sequence of mappings in an item",
     "- rules:\n  - a: 1\n    b: 2\n  next: 1\n- 3\n",
     {{{0, 0, 0, 0}, Slot::kFoot, "# f"}},
     "- rules:\n  - a: 1\n    b: 2\n  # f\n\n  next: 1\n- 3\n"},
    {"top-level last key's foot below a sequence of mappings",
     "kind: Role\nrules:\n- groups:\n  - x\n  verbs:\n  - get\n",
     {{{0, 0, 2}, Slot::kFoot, "# end"}},
     "kind: Role\nrules:\n- groups:\n  - x\n  verbs:\n  - get\n# end\n"},
    {"top-level last key's foot below a sequence of mappings, a document "
     "after",
     "kind: Role\nrules:\n- groups:\n  - x\n  verbs:\n  - get\n---\na: 1\n",
     {{{0, 0, 2}, Slot::kFoot, "# end"}},
     "kind: Role\nrules:\n- groups:\n  - x\n  verbs:\n  - get\n# end\n\n---\n"
     "a: 1\n"},
    {"top-level last key's foot below a deeper mapping in a middle document",
     "x: 0\n---\nrules:\n- a: 1\n  b:\n    c: \"d\"\n---\ny: 1\n",
     {{{1, 0, 0}, Slot::kFoot, "# f"}},
     "x: 0\n---\nrules:\n- a: 1\n  b:\n    c: \"d\"\n\n# f\n---\ny: 1\n"},
    {"top-level last key's foot below a deeper mapping, the document's foot",
     "x: 0\n---\nrules:\n- a: 1\n  b:\n    c: \"d\"\n---\ny: 1\n",
     {{{1, 0, 0}, Slot::kFoot, "# f"}, {{1}, Slot::kFoot, "# d"}},
     "x: 0\n---\nrules:\n- a: 1\n  b:\n    c: \"d\"\n\n# f\n\n# d\n---\ny: "
     "1\n"},
    {"top-level last key's foot below a sequence of mappings, the root's foot",
     "rules:\n- a: 1\n  b:\n    c: d\n",
     {{{0, 0, 0}, Slot::kFoot, "# f"}, {{0, 0}, Slot::kFoot, "# r"}},
     "rules:\n- a: 1\n  b:\n    c: d\n# f\n\n# r\n"},
    {"key's foot of two lines below a sequence of mappings ending in a line "
     "comment",
     "rules:\n- a: 1\n  b:\n    c: d\nnext: 1\n",
     {{{0, 0, 0}, Slot::kFoot, "# f\n# g"},
      {{0, 0, 1, 0, 3, 1}, Slot::kLine, "# l"}},
     "rules:\n- a: 1\n  b:\n    c: d # l\n# f\n# g\n\nnext: 1\n"},
    {"key's foot of paragraphs below a sequence of mappings, a key after",
     "env:\n- name: A\n  value: b\nmounts:\n- m\n",
     {{{0, 0, 0}, Slot::kFoot, "# f\n# g\n\n# h\n\n# i"}},
     "env:\n- name: A\n  value: b\n# f\n# g\n\n# h\n\n# i\nmounts:\n- m\n"},
    {"nested key's foot of paragraphs below a sequence of mappings, ending in "
     "a line break, an item's line comment",
     "- c:\n  - env:\n    - name: A\n      value: b\n    mounts:\n    - m\n",
     {{{0, 0, 0, 1, 0, 0}, Slot::kFoot, "# f\n\n# h\n"},
      {{0, 0, 0, 1, 0, 1, 0, 1}, Slot::kLine, "# l"}},
     "- c:\n  - env:\n    - name: A # l\n      value: b\n    # f\n\n    # h\n  "
     "  mounts:\n    - m\n"},
    {"key's foot of paragraphs below a sequence of mappings, the next key's "
     "head of paragraphs",
     "m:\n  env:\n  - name: A\n    value: b\n  mounts: 1\nn: 2\n",
     {{{0, 0, 1, 0}, Slot::kFoot, "# f\n\n# g"},
      {{0, 0, 1, 2}, Slot::kHead, "# h\n\n# i"}},
     "m:\n  env:\n  - name: A\n    value: b\n  # f\n\n  # g\n  # h\n\n  # i\n  "
     "mounts: 1\nn: 2\n"},
    {"key's head of paragraphs below a key's foot below a sequence of "
     "mappings",
     "env:\n- name: A\n  value: b\nmounts: 1\n",
     {{{0, 0, 0}, Slot::kFoot, "# f"}, {{0, 0, 2}, Slot::kHead, "# h\n\n# i"}},
     "env:\n- name: A\n  value: b\n# f\n\n# h\n\n# i\nmounts: 1\n"},
    {"key's foot ending in a line break below a sequence of mappings, a key "
     "after",
     "env:\n- name: A\n  value: b\nmounts: 1\n",
     {{{0, 0, 0}, Slot::kFoot, "# f\n"}},
     "env:\n- name: A\n  value: b\n# f\n\nmounts: 1\n"},
    {"key's foot set apart below a sequence, below its last item's last "
     "key's foot, a key's head after it",
     "spec:\n  containers:\n  - name: x\n    env:\n    - name: A\n      "
     "value: b\n  volumes:\n  - v\n",
     {{{0, 0, 1, 1, 0, 2}, Slot::kFoot, "# e"},
      {{0, 0, 1, 0}, Slot::kFoot, "# u\n# l\n"},
      {{0, 0, 1, 2}, Slot::kHead, "# h"}},
     "spec:\n  containers:\n  - name: x\n    env:\n    - name: A\n      value: "
     "b\n    # e\n\n  # u\n  # l\n\n  # h\n  volumes:\n  - v\n"},
    {"top-level key's foot set apart below a sequence, a key's head of "
     "paragraphs after it",
     "containers:\n- name: x\n  env: 1\nvolumes: 2\n",
     {{{0, 0, 0}, Slot::kFoot, "# u\n"},
      {{0, 0, 2}, Slot::kHead, "# h\n\n# i"}},
     "containers:\n- name: x\n  env: 1\n# u\n\n# h\n\n# i\nvolumes: 2\n"},
    {"key's foot set apart below a sequence in an item, its last item's last "
     "key's foot over items with heads",
     "- containers:\n  - name: x\n    env:\n    - name: A\n    - name: B\n "
     "     v:\n        k: w\n  volumes: 2\n- 3\n",
     {{{0, 0, 0, 1, 0, 2}, Slot::kFoot, "# e\n# f"},
      {{0, 0, 0, 1, 0, 3, 1}, Slot::kHead, "# item"},
      {{0, 0, 0, 1, 0, 3, 1, 2}, Slot::kHead, "# key"},
      {{0, 0, 0, 0}, Slot::kFoot, "# u\n\n# v\n"},
      {{0, 0, 0, 2}, Slot::kHead, "# h"}},
     "- containers:\n  - name: x\n    env:\n    - name: A\n    # item\n    - "
     "name: B\n      # key\n      v:\n        k: w\n    # e\n    # f\n\n  "
     "# u\n\n  # v\n  # h\n  volumes: 2\n- 3\n"},
    {"last key's foot below a sequence, a key's foot after it in a later "
     "document",
     "a: 1\n---\nm:\n  s:\n  - k:\n    - n: 1\n  t: 2\n---\nb: 1\n",
     {{{1, 0, 1, 1, 0, 0}, Slot::kFoot, "# e"},
      {{1, 0, 1, 0}, Slot::kFoot, "# u\n"},
      {{1, 0, 1, 2}, Slot::kHead, "# h"}},
     "a: 1\n---\nm:\n  s:\n  - k:\n    - n: 1\n    # e\n\n  # u\n\n  # h\n  t: "
     "2\n---\nb: 1\n"},
    {"top-level last key's foot below a sequence of mappings ending in a line "
     "comment",
     "subjects:\n- kind: A\n  ns: r\n",
     {{{0, 0, 0}, Slot::kFoot, "# f"}, {{0, 0, 1, 0, 3}, Slot::kLine, "# l"}},
     "subjects:\n- kind: A\n  ns: r # l\n\n# f\n"},
    {"key's head below an edited empty string",
     "labels:\n  v: devel\n  n: x\n  d: \"true\"\nrules: 1\n",
     {{{0, 0, 1, 4}, Slot::kHead, "# labeled"}},
     "labels:\n  v: devel\n  n: \"\"\n  # labeled\n  d: \"true\"\nrules: 1\n",
     {{0, 0, 1, 3}}},
    {"edited empty string's foot",
     "a: x\nb: 1\n",
     {{{0, 0, 1}, Slot::kFoot, "# below"}},
     "a: \"\"\n# below\nb: 1\n",
     {{0, 0, 1}}},
    {"key's head and foot below an edited empty string",
     "a: x\nb: 1\n",
     {{{0, 0, 2}, Slot::kHead, "# head"}, {{0, 0, 2}, Slot::kFoot, "# foot"}},
     "a: \"\"\n# head\nb: 1\n# foot\n",
     {{0, 0, 1}}},
    {"item's head below an edited empty string",
     "- x\n- y\n",
     {{{0, 0, 1}, Slot::kHead, "# head"}},
     "- \"\"\n# head\n- y\n",
     {{0, 0, 0}}},
    {"document's foot below an edited empty string",
     "a: x\n",
     {{{0}, Slot::kFoot, "# doc foot"}},
     "a: \"\"\n\n# doc foot\n",
     {{0, 0, 1}}},
    {"key's head below an edited empty string ending a nested block",
     "m:\n  a: x\nb: 1\n",
     {{{0, 0, 2}, Slot::kHead, "# h"}},
     "m:\n  a: \"\"\n# h\nb: 1\n",
     {{0, 0, 1, 1}}},
    {"key's foot below a block ending in an edited empty string",
     "m:\n  a: x\nb: 1\n",
     {{{0, 0, 0}, Slot::kFoot, "# kf"}},
     "m:\n  a: \"\"\n# kf\n\nb: 1\n",
     {{0, 0, 1, 1}}},
    {"key's foot below a sequence ending in an edited empty string",
     "m:\n- x\nb: 1\n",
     {{{0, 0, 0}, Slot::kFoot, "# kf"}},
     "m:\n- \"\"\n# kf\n\nb: 1\n",
     {{0, 0, 1, 0}}},
    {"later document's head next to an empty value's foot",
     "x: 1\n---\nempty:\nb: 2\n",
     {{{1}, Slot::kHead, "# h"}, {{1, 0, 1}, Slot::kFoot, "# c"}},
     "x: 1\n---\n# h\nempty:\n# c\nb: 2\n"},
    {"text root's head, line comment and foot",
     "a\n",
     {{{0, 0}, Slot::kHead, "# h"},
      {{0, 0}, Slot::kLine, "# l"},
      {{0, 0}, Slot::kFoot, "# f"}},
     "# h\na # l\n\n# f\n"},
    {"quoted text root's line comment in a later document",
     "x: 1\n---\n\"b\"\n",
     {{{1, 0}, Slot::kLine, "# l"}},
     "x: 1\n---\n\"b\" # l\n"},
    {"text roots' foot and a later one's head, either side of the marker",
     "a\n---\nb\n",
     {{{0, 0}, Slot::kFoot, "# f"}, {{1, 0}, Slot::kHead, "# h"}},
     "a\n# f\n\n---\n# h\nb\n"},
    {"text root folded over two lines, with its line comment",
     "words words words words words words words words words words words "
     "words words words words words words words\n",
     {{{0, 0}, Slot::kLine, "# l"}},
     "words words words words words words words words words words words "
     "words words words\n  words words words words # l\n"},
    {"anchored and tagged text root's head of two lines",
     "&x !t a\n",
     {{{0, 0}, Slot::kHead, "# h\n# i"}},
     "# h\n# i\n&x !t a\n"},
    {"document's foot below an empty last value",
     "a: 1\nb:\n",
     {{{0}, Slot::kFoot, "# d"}},
     "a: 1\nb:\n\n# d\n"},
    {"document's foot of two lines below an empty value, nested",
     "m:\n  b:\n",
     {{{0}, Slot::kFoot, "# d\n# e"}},
     "m:\n  b:\n\n# d\n# e\n"},
    {"document's foot of paragraphs below an empty last value",
     "a: 1\nb:\n",
     {{{0}, Slot::kFoot, "# p\n\n# q"}},
     "a: 1\nb:\n\n# p\n\n# q\n"},
    {"first document's foot of paragraphs below an empty value, nested",
     "m:\n  b:\n---\nc: 1\n",
     {{{0}, Slot::kFoot, "# p\n# o\n\n# q\n\n# r"}},
     "m:\n  b:\n\n# p\n# o\n\n# q\n\n# r\n---\nc: 1\n"},
    {"document's foot of paragraphs below a bare dash, a document after",
     "- a\n-\n---\nc: 1\n",
     {{{0}, Slot::kFoot, "# p\n\n# q"}},
     "- a\n-\n\n# p\n\n# q\n---\nc: 1\n"},
    {"last key's foot below a mapping ending in a key over nothing",
     "a: 1\nspec:\n  x: 1\n  sec:\n",
     {{{0, 0, 2}, Slot::kFoot, "# kf"}},
     "a: 1\nspec:\n  x: 1\n  sec:\n\n# kf\n"},
    {"last key's foot of two lines below a mapping ending in a key over "
     "nothing, a document after",
     "spec:\n  x: 1\n  sec:\n---\nb: 1\n",
     {{{0, 0, 0}, Slot::kFoot, "# kf\n# kg"}},
     "spec:\n  x: 1\n  sec:\n\n# kf\n# kg\n---\nb: 1\n"},
    {"nested last key's foot below mappings ending in a key over nothing, "
     "at the stream's end",
     "m:\n  spec:\n    x: 1\n    sec:\n      y:\n",
     {{{0, 0, 1, 0}, Slot::kFoot, "# kf"}},
     "m:\n  spec:\n    x: 1\n    sec:\n      y:\n\n# kf\n"},
    {"last key's foot below a mapping ending in a key over nothing with a "
     "head, the document's foot of paragraphs",
     "a: 1\nspec:\n  x: 1\n  sec:\n",
     {{{0, 0, 3, 2}, Slot::kHead, "# h"},
      {{0, 0, 2}, Slot::kFoot, "# kf"},
      {{0}, Slot::kFoot, "# p\n\n# q"}},
     "a: 1\nspec:\n  x: 1\n  # h\n  sec:\n\n# kf\n\n# p\n\n# q\n"},
    {"document's foot below a bare dash",
     "- a\n-\n",
     {{{0}, Slot::kFoot, "# d"}},
     "- a\n-\n\n# d\n"},
    {"document's foot below an alias",
     "a: &x 1\nb: *x\n",
     {{{0}, Slot::kFoot, "# d"}},
     "a: &x 1\nb: *x\n\n# d\n"},
    {"first document's foot below an empty value",
     "a:\n---\nb: 1\n",
     {{{0}, Slot::kFoot, "# d"}},
     "a:\n\n# d\n---\nb: 1\n"},
    {"document's foot below an empty value with its key's line comment",
     "a: 1\nb:\n",
     {{{0}, Slot::kFoot, "# d"}, {{0, 0, 2}, Slot::kLine, "# kl"}},
     "a: 1\nb: # kl\n\n# d\n"},
    {"key's foot below its value's line comment",
     "x: 1\ny: 2\n",
     {{{0, 0, 0}, Slot::kFoot, "# f"}, {{0, 0, 1}, Slot::kLine, "# l"}},
     "x: 1 # l\n# f\ny: 2\n"},
    {"key's foot below its value's line comment, the next key's head",
     "x: 1\ny: 2\n",
     {{{0, 0, 0}, Slot::kFoot, "# f"},
      {{0, 0, 1}, Slot::kLine, "# l"},
      {{0, 0, 2}, Slot::kHead, "# h"}},
     "x: 1 # l\n# f\n\n# h\ny: 2\n"},
    {"key's foot below a nested last value's line comment",
     "m:\n  a: 1\nn: 2\n",
     {{{0, 0, 0}, Slot::kFoot, "# f"}, {{0, 0, 1, 1}, Slot::kLine, "# l"}},
     "m:\n  a: 1 # l\n# f\n\nn: 2\n"},
    {"last key's foot below a nested last value's line comment",
     "m:\n  a: 1\n",
     {{{0, 0, 0}, Slot::kFoot, "# f"}, {{0, 0, 1, 1}, Slot::kLine, "# l"}},
     "m:\n  a: 1 # l\n\n# f\n"},
    {"nested last key's foot below its value's line comment",
     "m:\n  x: 1\n",
     {{{0, 0, 1, 0}, Slot::kFoot, "# f"}, {{0, 0, 1, 1}, Slot::kLine, "# l"}},
     "m:\n  x: 1 # l\n  # f\n"},
    {"nested key's foot of two lines below a line comment, in an item",
     "- k:\n    a: 1\n- 2\n",
     {{{0, 0, 0, 0}, Slot::kFoot, "# f\n# g"},
      {{0, 0, 0, 1, 1}, Slot::kLine, "# l"}},
     "- k:\n    a: 1 # l\n  # f\n  # g\n\n- 2\n"},
    {"nested key's foot below a line comment, an outer key after",
     "m:\n  k:\n    a: 1\nn: 2\n",
     {{{0, 0, 1, 0}, Slot::kFoot, "# f"},
      {{0, 0, 1, 1, 1}, Slot::kLine, "# l"}},
     "m:\n  k:\n    a: 1 # l\n  # f\n\nn: 2\n"},
    {"key's head below an empty value",
     "a: 1\nb:\nc: 2\n",
     {{{0, 0, 4}, Slot::kHead, "# h"}},
     "a: 1\nb:\n# h\nc: 2\n"},
    {"key's head of two lines below an empty value, nested, above a block",
     "m:\n  a:\n  b:\n    x: 1\nn: 1\n",
     {{{0, 0, 1, 2}, Slot::kHead, "# h\n# i"}},
     "m:\n  a:\n  # h\n  # i\n  b:\n    x: 1\nn: 1\n"},
    {"key's head between two empty values",
     "a:\nb:\nc: 2\n",
     {{{0, 0, 2}, Slot::kHead, "# h"}},
     "a:\n# h\nb:\nc: 2\n"},
    {"key's head below an empty value in an item, above a sequence",
     "- a:\n  b:\n  - 1\n",
     {{{0, 0, 0, 2}, Slot::kHead, "# h"}},
     "- a:\n  # h\n  b:\n  - 1\n"},
    {"last key's head below an empty value, nested, an outer key's after",
     "m:\n  a:\n  b:\nc: 1\n",
     {{{0, 0, 1, 2}, Slot::kHead, "# h"}, {{0, 0, 2}, Slot::kHead, "# c"}},
     "m:\n  a:\n  # h\n  b:\n# c\nc: 1\n"},
    {"key's head below an empty value whose key has a head and line comment",
     "a:\nb:\nc: 2\n",
     {{{0, 0, 0}, Slot::kHead, "# ah"},
      {{0, 0, 0}, Slot::kLine, "# al"},
      {{0, 0, 2}, Slot::kHead, "# h"}},
     "# ah\na: # al\n# h\nb:\nc: 2\n"},
    {"heads of a row of keys over empty values, nested",
     "m:\n  a:\n  b:\n  c:\nn: 1\n",
     {{{0, 0, 1, 0}, Slot::kHead, "# ah"},
      {{0, 0, 1, 2}, Slot::kHead, "# h"},
      {{0, 0, 1, 4}, Slot::kHead, "# i"}},
     "m:\n  # ah\n  a:\n  # h\n  b:\n  # i\n  c:\nn: 1\n"},
    {"key's head below an empty value, above a block scalar",
     "a:\nb: |\n  x\nc: 1\n",
     {{{0, 0, 2}, Slot::kHead, "# h"}},
     "a:\n# h\nb: |\n  x\nc: 1\n"},
    {"key's head of two paragraphs",
     "a: 1\nb: 2\n",
     {{{0, 0, 2}, Slot::kHead, "# a\n\n# b"}},
     "a: 1\n# a\n\n# b\nb: 2\n"},
    {"nested key's head of three paragraphs, one with an empty comment line",
     "m:\n  x: 1\n  y: 2\nb: 2\n",
     {{{0, 0, 1, 2}, Slot::kHead, "# a\n#\n\n# b\n\n# c"}},
     "m:\n  x: 1\n  # a\n  #\n\n  # b\n\n  # c\n  y: 2\nb: 2\n"},
    {"key's head of two paragraphs below a key with a head and line comment",
     "a: 1\nb: 2\nc: 3\n",
     {{{0, 0, 2}, Slot::kHead, "# bh"},
      {{0, 0, 2}, Slot::kLine, "# bl"},
      {{0, 0, 4}, Slot::kHead, "# a\n\n# b"}},
     "a: 1\n# bh\nb: 2 # bl\n# a\n\n# b\nc: 3\n"},
    {"key's head of two paragraphs in an item",
     "- x: 1\n  y: 2\n- 3\n",
     {{{0, 0, 0, 2}, Slot::kHead, "# a\n\n# b"}},
     "- x: 1\n  # a\n\n  # b\n  y: 2\n- 3\n"},
    {"key's head of two paragraphs below a value written as nothing",
     "a:\nb: 1\n",
     {{{0, 0, 2}, Slot::kHead, "# a\n\n# b"}},
     "a:\n# a\n\n# b\nb: 1\n"},
    {"nested key's head of three paragraphs below a value written as nothing, "
     "one with an empty comment line",
     "m:\n  p:\n  k: 1\n",
     {{{0, 0, 1, 2}, Slot::kHead, "# a\n#\n\n# b\n\n# c"}},
     "m:\n  p:\n  # a\n  #\n\n  # b\n\n  # c\n  k: 1\n"},
    {"key's head of two paragraphs between values written as nothing, in an "
     "item",
     "- p:\n  k:\n- 1\n",
     {{{0, 0, 0, 2}, Slot::kHead, "# a\n\n# b"}},
     "- p:\n  # a\n\n  # b\n  k:\n- 1\n"},
    {"key's head of two paragraphs below a value written as nothing, in a "
     "middle document",
     "x: 1\n---\np:\nk: 1\n---\ny: 1\n",
     {{{1, 0, 2}, Slot::kHead, "# a\n\n# b"}},
     "x: 1\n---\np:\n# a\n\n# b\nk: 1\n---\ny: 1\n"},
    {"key's head of two paragraphs below a line comment, above an empty value",
     "a: 1\nb:\n",
     {{{0, 0, 2}, Slot::kHead, "# a\n\n# b"}, {{0, 0, 1}, Slot::kLine, "# l"}},
     "a: 1 # l\n# a\n\n# b\nb:\n"},
    {"nested last key's head and foot over an empty value, below another",
     "spec:\n  m:\n    a:\n    resources:\n---\nx: 1\n",
     {{{0, 0, 1, 1, 2}, Slot::kHead, "# h"},
      {{0, 0, 1, 1, 2}, Slot::kFoot, "# f\n#  g: 1"}},
     "spec:\n  m:\n    a:\n    # h\n    resources:\n    # f\n    #  g: 1\n"
     "---\nx: 1\n"},
    {"nested last key's head and foot over an empty value, the stream's end",
     "spec:\n  m:\n    a:\n    resources:\n",
     {{{0, 0, 1, 1, 2}, Slot::kHead, "# h"},
      {{0, 0, 1, 1, 2}, Slot::kFoot, "# f"}},
     "spec:\n  m:\n    a:\n    # h\n    resources:\n\n# f\n"},
    {"nested last key's foot over an empty value, below text",
     "spec:\n  a: 1\n  resources:\n---\nx: 1\n",
     {{{0, 0, 1, 2}, Slot::kFoot, "# f"}},
     "spec:\n  a: 1\n  resources:\n  # f\n---\nx: 1\n"},
    {"nested only key's head and foot over an empty value, a head after it",
     "spec:\n  resources:\n---\nx: 1\n",
     {{{0, 0, 1, 0}, Slot::kHead, "# h"},
      {{0, 0, 1, 0}, Slot::kFoot, "# f"},
      {{1}, Slot::kHead, "# d"}},
     "spec:\n  # h\n  resources:\n  # f\n\n# d\n---\nx: 1\n"},
    {"nested last key's head over an empty value, below a key's line comment",
     "a: 1\nspec:\n  b:\n  resources:\n---\nx: 1\n",
     {{{0, 0, 2}, Slot::kLine, "# l"},
      {{0, 0, 3, 2}, Slot::kHead, "# h"},
      {{0, 0, 3, 2}, Slot::kFoot, "# f"}},
     "a: 1\nspec: # l\n  b:\n  # h\n  resources:\n  # f\n---\nx: 1\n"},
    {"nested last key's head and foot over an empty value, a key after it",
     "spec:\n  m:\n    labels:\n    resources:\n  health:\n    a: 1\n",
     {{{0, 0, 1, 1, 2}, Slot::kHead, "#  key: value"},
      {{0, 0, 1, 1, 2}, Slot::kFoot, "# f1\n# f2"},
      {{0, 0, 1, 2}, Slot::kHead, "#zone:\n# svc"}},
     "spec:\n  m:\n    labels:\n    #  key: value\n    resources:\n    # f1\n"
     "    # f2\n  #zone:\n  # svc\n  health:\n    a: 1\n"},
    {"nested last key's foot over an empty value, a key two levels up after it",
     "a:\n  b:\n    c: 1\n    resources:\nd: 1\n",
     {{{0, 0, 1, 1, 2}, Slot::kFoot, "# f"}},
     "a:\n  b:\n    c: 1\n    resources:\n    # f\nd: 1\n"},
    {"nested last key's foot over an empty value, a key with a line comment "
     "after it",
     "- a:\n    resources:\n  b: 1\n",
     {{{0, 0, 0, 1, 0}, Slot::kFoot, "# f"},
      {{0, 0, 0, 2}, Slot::kLine, "# l"}},
     "- a:\n    resources:\n    # f\n  b: 1 # l\n"},
    {"key's head below a nested block ending in an empty value",
     "a:\n  c:\nd: 1\n",
     {{{0, 0, 2}, Slot::kHead, "# h\n# i"}},
     "a:\n  c:\n# h\n# i\nd: 1\n"},
    {"nested key's head below two blocks ending in an empty value",
     "a:\n  b:\n    x: 1\n    c:\n  d: 1\ne: 2\n",
     {{{0, 0, 1, 2}, Slot::kHead, "# h"}},
     "a:\n  b:\n    x: 1\n    c:\n  # h\n  d: 1\ne: 2\n"},
    {"key's head below a nested empty value with a line comment",
     "- a:\n    c:\n  d:\n    e: 1\n",
     {{{0, 0, 0, 1, 0}, Slot::kLine, "# l"},
      {{0, 0, 0, 2}, Slot::kHead, "# h"}},
     "- a:\n    c: # l\n  # h\n  d:\n    e: 1\n"},
    {"key's head below a nested empty value with a foot, the last key",
     "a:\n  c:\nd: 1\n",
     {{{0, 0, 1, 0}, Slot::kFoot, "# f"}, {{0, 0, 2}, Slot::kHead, "# h"}},
     "a:\n  c:\n  # f\n# h\nd: 1\n"},
    {"key's head below an empty value, its foot below a nested block",
     "spec:\n  annotations:\n  resources:\n    limits: 1\n---\nx: 1\n",
     {{{0, 0, 1, 2}, Slot::kHead, "# h"}, {{0, 0, 1, 2}, Slot::kFoot, "# f"}},
     "spec:\n  annotations:\n  # h\n  resources:\n    limits: 1\n  # f\n\n"
     "---\nx: 1\n"},
    {"key's head below an empty value, its foot at the stream's end",
     "spec:\n  annotations:\n  resources:\n    limits: 1\n",
     {{{0, 0, 1, 2}, Slot::kHead, "# h"}, {{0, 0, 1, 2}, Slot::kFoot, "# f"}},
     "spec:\n  annotations:\n  # h\n  resources:\n    limits: 1\n  # f\n"},
    {"key's head below an empty value, its foot below text, a key after it",
     "a:\nb: 1\nc: 2\n",
     {{{0, 0, 2}, Slot::kHead, "# h"}, {{0, 0, 2}, Slot::kFoot, "# f"}},
     "a:\n# h\nb: 1\n# f\n\nc: 2\n"},
    {"nested last key's comments over an empty value, below a nested block",
     "csi:\n  read:\n    enabled: false\n  cephfs:\nhealth:\n  a: 1\n",
     {{{0, 0, 1, 2}, Slot::kHead, "# h"},
      {{0, 0, 1, 2}, Slot::kFoot, "# f"},
      {{0, 0, 2}, Slot::kHead, "# x"}},
     "csi:\n  read:\n    enabled: false\n  # h\n  cephfs:\n  # f\n# x\n"
     "health:\n  a: 1\n"},
    {"nested last key's comments over an empty value, below a key's head",
     "csi:\n  read:\n    a: 1\n    enabled: false\n  cephfs:\n---\nx: 1\n",
     {{{0, 0, 1, 1, 2}, Slot::kHead, "# e"},
      {{0, 0, 1, 2}, Slot::kHead, "# h"},
      {{0, 0, 1, 2}, Slot::kFoot, "# f"}},
     "csi:\n  read:\n    a: 1\n    # e\n    enabled: false\n  # h\n  cephfs:\n"
     "  # f\n---\nx: 1\n"},
    {"nested last key's foot below a sequence of mappings, below another",
     "spec:\n  a: 1\n  volumes:\n  - name: d\n    x:\n      m: 1\n---\nb: 1\n",
     {{{0, 0, 1, 2}, Slot::kFoot, "# f\n# g"}},
     "spec:\n  a: 1\n  volumes:\n  - name: d\n    x:\n      m: 1\n  # f\n  # "
     "g\n"
     "\n---\nb: 1\n"},
    {"nested last key's foot below a sequence of mappings, the stream's end",
     "spec:\n  t:\n    volumes:\n    - name: d\n    - name: e # l\n",
     {{{0, 0, 1, 1, 0}, Slot::kFoot, "# f"}},
     "spec:\n  t:\n    volumes:\n    - name: d\n    - name: e # l\n    # f\n"},
    {"nested last key's foot below a sequence of mappings, a head below it",
     "kind: X\nspec:\n  volumes:\n  - name: d\n    n: 2\n---\nkind: App\n",
     {{{0, 0, 3, 0}, Slot::kFoot, "# f"}, {{1, 0, 0}, Slot::kHead, "# h"}},
     "kind: X\nspec:\n  volumes:\n  - name: d\n    n: 2\n  # f\n\n---\n# h\n"
     "kind: App\n"},
    {"nested last key's foot below a sequence of mappings, a document's head",
     "spec:\n  volumes:\n  - name: d\n    n: 2\n---\nkind: App\n",
     {{{0, 0, 1, 0}, Slot::kFoot, "# f"}, {{1}, Slot::kHead, "# h"}},
     "spec:\n  volumes:\n  - name: d\n    n: 2\n  # f\n\n# h\n---\nkind: "
     "App\n"},
    {"nested last key's foot over an empty value, a document's head",
     "spec:\n  a: 1\n  resources:\n---\nkind: App\n",
     {{{0, 0, 1, 2}, Slot::kFoot, "# f"}, {{1}, Slot::kHead, "# h"}},
     "spec:\n  a: 1\n  resources:\n  # f\n\n# h\n---\nkind: App\n"},
    // (Below a last item of one line, in the key's column, it is read back.)
    {"nested last key's foot below a sequence of one-line mappings",
     "spec:\n  volumes:\n  - name: d\n---\nkind: App\n",
     {{{0, 0, 1, 0}, Slot::kFoot, "# f"}},
     "spec:\n  volumes:\n  - name: d\n    # f\n---\nkind: App\n"},
    {"item's head above a mapping ending in a block scalar, the first",
     "rules:\n- record: r\n  expr: |\n    a(\n      b)\n- record: s\n",
     {{{0, 0, 1, 0}, Slot::kHead, "# h\n# i"}},
     "rules:\n# h\n# i\n- record: r\n  expr: |\n    a(\n      b)\n"
     "- record: s\n"},
    {"item's head above a mapping ending in a block scalar, nested and last",
     "g:\n- n: 1\n  rules:\n  - record: r\n  - record: s\n    expr: >-\n"
     "      x\n      y\n---\nb: 1\n",
     {{{0, 0, 1, 0, 3, 1}, Slot::kHead, "# h"}},
     "g:\n- n: 1\n  rules:\n  - record: r\n  # h\n  - record: s\n"
     "    expr: >-\n      x y\n---\nb: 1\n"},
    {"item's head above a mapping ending in a kept block scalar, below another",
     "- a: |+\n    x\n\n- b: 1\n  c: |\n    y\n",
     {{{0, 0, 1}, Slot::kHead, "# h"}},
     "- a: |+\n    x\n\n# h\n- b: 1\n  c: |\n    y\n"},
    {"first key's head of paragraphs at the stream's top",
     "k: 1\nm: 2\n",
     {{{0, 0, 0}, Slot::kHead, "# a\n#\n\n# b\n\n# c"}},
     "# a\n#\n\n# b\n\n# c\nk: 1\nm: 2\n"},
    {"first key's head of paragraphs at the stream's top, the document's head",
     "k:\n  x: 1\n---\nb: 1\n",
     {{{0}, Slot::kHead, "# d"}, {{0, 0, 0}, Slot::kHead, "# a\n\n# b"}},
     "# d\n\n# a\n\n# b\nk:\n  x: 1\n---\nb: 1\n"},
    // (In a later document it is read back.)
    {"first key's head of paragraphs in a later document",
     "a: 1\n---\nk: 1\n",
     {{{1, 0, 0}, Slot::kHead, "# a\n\n# b"}},
     "a: 1\n--- # a\n\n# b\nk: 1\n"},
    {"first document's head, its foot below an empty value",
     "a: 1\nb:\n---\nc: 1\n",
     {{{0}, Slot::kHead, "# h"}, {{0}, Slot::kFoot, "# d"}},
     "# h\n\na: 1\nb:\n\n# d\n---\nc: 1\n"},
    {"empty document's foot",
     "---\n",
     {{{0}, Slot::kFoot, "# d"}},
     "---\n\n\n# d\n"},
    {"empty document's head and foot",
     "---\n",
     {{{0}, Slot::kHead, "# h"}, {{0}, Slot::kFoot, "# d"}},
     "---\n\n\n# h\n\n# d\n"},
    {"empty first document's head, another document after it",
     "---\n---\nb: 1\n",
     {{{0}, Slot::kHead, "# h"}},
     "---\n\n\n# h\n---\nb: 1\n"},
    {"empty middle document's foot of two lines, the next one's head",
     "a: 1\n---\n---\nb: 1\n",
     {{{1}, Slot::kFoot, "# d\n# e"}, {{2}, Slot::kHead, "# h"}},
     "a: 1\n---\n\n\n# d\n# e\n\n# h\n---\nb: 1\n"},
    // Heads of paragraphs beside a key's foot, and feet below feet further
    // down.
    {"key's head of paragraphs below nothing beside its foot",
     "a:\n  r:\n  l: v\ns: 1\n",
     {{{0, 0, 1, 2}, Slot::kHead, "# p1\n\n# p2"},
      {{0, 0, 1, 2}, Slot::kFoot, "# f"}},
     "a:\n  r:\n  # p1\n\n  # p2\n  l: v\n  # f\ns: 1\n"},
    {"key's head of paragraphs beside its foot ended by an empty line, a key "
     "after",
     "r:\nl: v\nm: w\n",
     {{{0, 0, 2}, Slot::kHead, "# p1\n\n# p2\n\n# p3"},
      {{0, 0, 2}, Slot::kFoot, "# f\n# g\n"}},
     "r:\n# p1\n\n# p2\n\n# p3\nl: v\n# f\n# g\n\nm: w\n"},
    {"key's head of paragraphs beside its foot, an outer key's head after",
     "x:\n  a:\n    r:\n    l: v\n  s: 1\n",
     {{{0, 0, 1, 1, 2}, Slot::kHead, "# p1\n\n# p2"},
      {{0, 0, 1, 1, 2}, Slot::kFoot, "# f\n"},
      {{0, 0, 1, 2}, Slot::kHead, "# h"}},
     "x:\n  a:\n    r:\n    # p1\n\n    # p2\n    l: v\n    # f\n  # h\n  s: "
     "1\n"},
    {"nested key's foot below a deeper foot after a line comment",
     "s:\n  a:\n    b: 0\nc: d\n",
     {{{0, 0, 1, 1, 1}, Slot::kLine, "# l"},
      {{0, 0, 1, 1, 0}, Slot::kFoot, "# bf"},
      {{0, 0, 1, 0}, Slot::kFoot, "# af"}},
     "s:\n  a:\n    b: 0 # l\n    # bf\n  # af\n\nc: d\n"},
    {"last key's head and foot below a deeper foot at the document's end",
     "spec:\n  f: x\n  p:\n    d: 1\n",
     {{{0, 0, 1, 3, 1}, Slot::kLine, "# l"},
      {{0, 0, 1, 3, 0}, Slot::kFoot, "# df\n# dg"},
      {{0, 0, 1, 2}, Slot::kHead, "# h"},
      {{0, 0, 1, 2}, Slot::kFoot, "# pf\n# pg"}},
     "spec:\n  f: x\n  # h\n  p:\n    d: 1 # l\n    # df\n    # dg\n  # pf\n  "
     "# pg\n"},
    {"key's foot below a foot two levels down, a key after",
     "s:\n  a:\n    m:\n      b: 0\n  n: 1\n",
     {{{0, 0, 1, 1, 1, 1}, Slot::kLine, "# l"},
      {{0, 0, 1, 1, 1, 0}, Slot::kFoot, "# bf"},
      {{0, 0, 1, 0}, Slot::kFoot, "# af"}},
     "s:\n  a:\n    m:\n      b: 0 # l\n      # bf\n  # af\n\n  n: 1\n"},
    {"item's key's foot below a deeper foot, another document after",
     "- a:\n    b: 0\n  c: d\n---\nx: 1\n",
     {{{0, 0, 0, 1, 1}, Slot::kLine, "# l"},
      {{0, 0, 0, 1, 0}, Slot::kFoot, "# bf"},
      {{0, 0, 0, 0}, Slot::kFoot, "# af"}},
     "- a:\n    b: 0 # l\n    # bf\n  # af\n\n  c: d\n---\nx: 1\n"},
    {"last key's comments over nothing above an outer foot at the end",
     "spec:\n  server:\n    l: v\n  security:\n",
     {{{0, 0, 1, 1, 0}, Slot::kFoot, "# lf\n"},
      {{0, 0, 1, 2}, Slot::kHead, "# h"},
      {{0, 0, 1, 2}, Slot::kFoot, "# sf\n#\n# sg"},
      {{0, 0, 0}, Slot::kFoot, "# spf\n# spg"}},
     "spec:\n  server:\n    l: v\n    # lf\n  # h\n  security:\n  # sf\n  #\n  "
     "# sg\n\n# spf\n# spg\n"},
    {"last key's foot over nothing above a nested outer foot at the end",
     "a: 0\nb:\n  m:\n    j: 1\n    k:\n",
     {{{0, 0, 3, 1, 2}, Slot::kFoot, "# kf"},
      {{0, 0, 3, 0}, Slot::kFoot, "# mf"}},
     "a: 0\nb:\n  m:\n    j: 1\n    k:\n    # kf\n\n# mf\n"},
    {"last key's comments over nothing above a foot two levels up, a "
     "document after",
     "a:\n  m:\n    n:\n      j: 1\n      k:\n---\nx: 1\n",
     {{{0, 0, 1, 1, 1, 2}, Slot::kHead, "# kh"},
      {{0, 0, 1, 1, 1, 2}, Slot::kFoot, "# kf"},
      {{0, 0, 1, 0}, Slot::kFoot, "# mf"}},
     "a:\n  m:\n    n:\n      j: 1\n      # kh\n      k:\n      # kf\n  # "
     "mf\n\n---\nx: 1\n"},
    {"nested last key's foot of paragraphs before a less indented key",
     "a:\n  b: 1\nc: 2\n",
     {{{0, 0, 1, 0}, Slot::kFoot, "# p1\n\n# p2\n\n# p3"}},
     "a:\n  b: 1\n  # p1\n# p2\n\n# p3\nc: 2\n"},
    {"last key's foot of paragraphs in a sequence's item, a key of the "
     "sequence's mapping after",
     "o:\n  s:\n  - k: v\n    f: x\n  t: 1\n",
     {{{0, 0, 1, 1, 0, 2}, Slot::kFoot, "# p1\n\n# p2\n"}},
     "o:\n  s:\n  - k: v\n    f: x\n    # p1\n  # p2\n\n  t: 1\n"},
    {"last key's foot of paragraphs after a line comment, a head after",
     "a:\n  m:\n    b: 1\nc: 2\n",
     {{{0, 0, 1, 1, 1}, Slot::kLine, "# l"},
      {{0, 0, 1, 1, 0}, Slot::kFoot, "# p1\n\n# p2\n\n# p3"},
      {{0, 0, 2}, Slot::kHead, "# h\n"}},
     "a:\n  m:\n    b: 1 # l\n    # p1\n# p2\n\n# p3\n# h\nc: 2\n"},
    {"last key's foot of paragraphs, another document after",
     "a:\n  m:\n    b: 1\n  n: 2\n---\nx: 1\n",
     {{{0, 0, 1, 1, 0}, Slot::kFoot, "# p1\n\n# p2"}},
     "a:\n  m:\n    b: 1\n    # p1\n  # p2\n\n  n: 2\n---\nx: 1\n"},
    {"item's head of paragraphs below a block mapping item",
     "k:\n- a: 1\n  b: 2\n- a: 3\n",
     {{{0, 0, 1, 1}, Slot::kHead, "# h1\n\n# h2\n\n# h3"}},
     "k:\n- a: 1\n  b: 2\n\n# h1\n\n# h2\n\n# h3\n- a: 3\n"},
    {"item's head of paragraphs below a nested item with a head",
     "- a:\n    b: 1\n- c: 2\n  d: 3\n",
     {{{0, 0, 0}, Slot::kHead, "# i"}, {{0, 0, 1}, Slot::kHead, "# p\n\n# q"}},
     "# i\n- a:\n    b: 1\n\n# p\n\n# q\n- c: 2\n  d: 3\n"},
    {"nested last key's foot below its block above the root's last key's "
     "foot",
     "a: 0\nspec:\n  h:\n    r:\n      d: false\n",
     {{{0, 0, 3, 0}, Slot::kFoot, "# hf\n# hg"},
      {{0, 0, 2}, Slot::kFoot, "# sf"}},
     "a: 0\nspec:\n  h:\n    r:\n      d: false\n      # hf\n      # hg\n# "
     "sf\n"},
    {"nested last key's foot below its block, the document's foot and "
     "another document after",
     "spec:\n  a: 1\n  h:\n    d: x\n---\nb: 1\n",
     {{{0, 0, 1, 2}, Slot::kHead, "# hh"},
      {{0, 0, 1, 2}, Slot::kFoot, "# hf"},
      {{0, 0, 0}, Slot::kFoot, "# sf"},
      {{0}, Slot::kFoot, "# df"}},
     "spec:\n  a: 1\n  # hh\n  h:\n    d: x\n    # hf\n# sf\n\n# df\n---\nb: "
     "1\n"},
    {"last key's foot below its block two levels below the root's last key",
     "spec:\n  m:\n    h:\n      r: 1\n      s: 2\n",
     {{{0, 0, 1, 1, 0}, Slot::kFoot, "# hf"},
      {{0, 0, 0}, Slot::kFoot, "# sf\n# sg"}},
     "spec:\n  m:\n    h:\n      r: 1\n      s: 2\n      # hf\n# sf\n# sg\n"},
    // Comments in and on flow collections.
    {"flow item's line comment",
     "k: [a, b]\n",
     {{{0, 0, 1, 0}, Slot::kLine, "# c"}},
     "k: [a, # c\n  b]\n"},
    {"last flow item's line comment, quoted, in a block item",
     "- [a, 'q']\n- x\n",
     {{{0, 0, 0, 1}, Slot::kLine, "# c"}},
     "- [a, 'q', # c\n  ]\n- x\n"},
    {"flow items' line comments, the collection folded at the width",
     "k: [aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa, "
     "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb, "
     "cccccccccccccccccccc, d]\n",
     {{{0, 0, 1, 2}, Slot::kLine, "# c"}, {{0, 0, 1, 3}, Slot::kLine, "# d"}},
     "k: [aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa, "
     "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb, cccccccccccccccccccc, # c\n  d, # "
     "d\n  ]\n"},
    {"flow mapping value's line comment in a flow sequence, another document "
     "before",
     "a: 1\n---\n[{a: b, c: d}, e]\n",
     {{{1, 0, 0, 1}, Slot::kLine, "# c"}},
     "a: 1\n---\n[{a: b, # c\n    c: d}, e]\n"},
    {"nested flow collection's line comment, the comma below it",
     "k: [a, [b, c], d]\nj: v\n",
     {{{0, 0, 1, 1}, Slot::kLine, "# c"}},
     "k: [a, [b, c] # c\n  , d]\nj: v\n"},
    {"empty flow mapping's line comment as a flow mapping's last value",
     "- {a: [b], c: {}}\n",
     {{{0, 0, 0, 3}, Slot::kLine, "# c"}},
     "- {a: [b], c: {} # c\n  }\n"},
    {"line comment of a flow value past the width, nested in flow",
     "k: [aaaaaaaaaaaaaaaaaaaaaa, bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb, "
     "[cccccccccccccccccccccccccccccccc, dddddddddddddddd]]\n",
     {{{0, 0, 1}, Slot::kLine, "# c"}},
     "k: [aaaaaaaaaaaaaaaaaaaaaa, bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb, "
     "[cccccccccccccccccccccccccccccccc,\n    dddddddddddddddd]] # c\n"},
    {"tagged flow value's line comment, a block item's",
     "- k: !t [a, b]\n  j: v\n- [a, {b: c}]\n",
     {{{0, 0, 0, 1}, Slot::kLine, "# c"}, {{0, 0, 1}, Slot::kLine, "# d"}},
     "- k: !t [a, b] # c\n  j: v\n- [a, {b: c}] # d\n"},
    {"flow key's line comment over text",
     "k: {a: v, b: c}\n",
     {{{0, 0, 1, 0}, Slot::kLine, "# c"}},
     "k: {a: v, # c\n  b: c}\n"},
    {"flow key's line comment over nothing, last, in a flow sequence",
     "[x, {\"a\": }]\n",
     {{{0, 0, 1, 0}, Slot::kLine, "# c"}},
     "[x, {\"a\", # c\n  }]\n"},
    {"flow key's line comment, the key tagged, over an anchored value",
     "{!t a: &x v, b: *x}\n",
     {{{0, 0, 0}, Slot::kLine, "# c"}},
     "{!t a: &x v, # c\n  b: *x}\n"},
    {"flow item's head",
     "k: [a, b]\n",
     {{{0, 0, 1, 1}, Slot::kHead, "# h"}},
     "k: [a,\n  # h\n  b]\n"},
    {"first flow item's head of two lines, below a line comment",
     "- [a, b]\n",
     {{{0, 0, 0, 0}, Slot::kHead, "# h\n# i"},
      {{0, 0, 0, 1}, Slot::kLine, "# l"}},
     "- [\n  # h\n  # i\n  a, b, # l\n  ]\n"},
    {"flow key's head after a flow value, nested",
     "k: {a: [b], c: d}\n",
     {{{0, 0, 1, 2}, Slot::kHead, "# h"}},
     "k: {a: [b],\n  # h\n  c: d}\n"},
    {"flow key's head in a single pair",
     "k: [a, b: c]\n",
     {{{0, 0, 1, 1, 0}, Slot::kHead, "# h"}},
     "k: [a, {\n    # h\n    b: c}]\n"},
    {"flow item's foot, the comma below an empty line",
     "k: [a, b]\n",
     {{{0, 0, 1, 0}, Slot::kFoot, "# f"}},
     "k: [a\n  # f\n\n  , b]\n"},
    {"flow item's foot of two lines after an item's line comment, nested",
     "- [x, [a-1.b, c]]\n",
     {{{0, 0, 0, 0}, Slot::kLine, "# l"},
      {{0, 0, 0, 1, 0}, Slot::kFoot, "# f\n# g"}},
     "- [x, # l\n  [a-1.b\n    # f\n    # g\n\n    , c]]\n"},
    {"flow item's foot on the stream's first line, a document after",
     "[a, b]\n---\nc\n",
     {{{0, 0, 0}, Slot::kFoot, "# f"}},
     "[a\n  # f\n\n  , b]\n---\nc\n"},
};

// Each case goes through three checks: the first write gives the expected text, reading and
// writing that text changes nothing, and the set of comment lines is the same before and after.
// The second alone would accept a writer that dropped every comment, and the third alone would
// accept any placement, so they are needed together.
TEST(WriterOneWriteTest, FirstWriteIsTheSettledText) {
  for (const Case& c : kCases) {
    // The trace also covers the checks inside WriteAll, which would otherwise report a failed
    // write without saying which case it belongs to.
    SCOPED_TRACE(c.name);
    // Read anew for each case, so the edits below stay within it.
    std::vector<NodeRef> docs = ReadAll(c.yaml);
    // Walks from a document down to the node a path names. For "m:", "x: 1", "key:" the path {0,
    // 0, 1, 2} goes to document 0, to its root mapping, to child 1, which is the value of m, and
    // there to child 2, the key named key. The pointer returned is borrowed from the trees that
    // docs holds, so docs must keep its documents while the pointer is in use.
    auto at = [&docs](const Path& path) {
      // A path needs at least one element, the document's index. The at calls check their range: a
      // wrong index in the table throws std::out_of_range, which fails the test instead of reading
      // past a list.
      Node* node = docs.at(path[0]).get();
      // Starts at 1 since the first element is already used. For a path of one element the loop
      // does not run, and the document node itself is returned, which is how cases set a
      // document's head or foot.
      for (size_t i = 1; i < path.size(); ++i) {
        node = node->content().at(path[i]).get();
      }
      return node;
    };
    // Plays the part of an edit made in code: the tree was read with text in this place, and the
    // text is then taken away. Writing the empty string in yaml instead would have given a scalar
    // that was quoted from the start.
    for (const Path& path : c.emptied) {
      Node* node = at(path);
      node->set_value("");
      // The tag is what makes the writer show the value: empty text tagged !!str is written as "",
      // while empty text tagged !!null is written as nothing after the colon. Setting it here
      // leaves no doubt about which of the two a case tests.
      node->set_tag(kStrTag);
    }
    // The comments are set directly on the nodes, not written into yaml. A comment in the text
    // would be given its slot by the reader, and the slots of interest here are those the reader
    // would not choose for the same text.
    for (const Comment& comment : c.comments) {
      Node* node = at(comment.at);
      // There is no default branch. A slot without a branch here would set nothing, and the
      // comparison of comment lines would still hold, because the line would be absent on both
      // sides; only the expected text would show it.
      switch (comment.slot) {
        case Slot::kHead:
          // A head goes on lines of its own above the node, at the node's column: "# c" on the key
          // in "a: 1", "key:" gives "# c" between the two lines. Inside a flow collection this
          // forces a line break, so "# h" on b in "[a, b]" gives "[a," then "# h" and "b]" on
          // indented lines. For an empty document it goes below the "---", after two empty lines.
          node->set_head_comment(comment.text);
          break;
        case Slot::kLine:
          // A comment runs to the end of its line, so what follows must move down. On a in "k: [a,
          // b]" the comma is written first: "k: [a, # c" and then "b]". On the nested list in "[a,
          // [b, c], d]" the comma comes after: "[b, c] # c" and then ", d]". On a key over nothing
          // the text follows the colon, as in "key: # c".
          node->set_line_comment(comment.text);
          break;
        case Slot::kFoot:
          // A foot goes below the whole node, for a key below its value too. How many empty lines
          // surround it depends on what follows: "# f" on x in "x: 1 # l", "y: 2" stands directly
          // above y, but once y has a head "# h", an empty line separates the two comments. A foot
          // on a flow item pushes the comma down: "[a", "# f", an empty line, then ", b]".
          node->set_foot_comment(comment.text);
          break;
      }
    }
    // Kept in a variable because it serves three times: against the expected text, as the input to
    // read back, and as the text the second write has to match.
    const std::string once = WriteAll(docs);
    // An EXPECT, so that when the text differs the two checks below still run and tell whether it
    // is merely another layout or also loses comments or changes when rewritten.
    EXPECT_EQ(once, c.once);
    std::vector<NodeRef> read = ReadAll(once);
    // The trees read back may hold the comments in other slots than those set above. If the first
    // write had laid out a comment as only its original slot asks, this second write, working from
    // the new slots, could place it or its empty lines differently.
    EXPECT_EQ(WriteAll(read), once);
    // Compared with docs rather than with the table, so both sides go through the same splitting
    // into lines. docs still carries the comments after being written. Empty lines do not count
    // here; the two text comparisons above are what hold them in place.
    EXPECT_EQ(SortedCommentLines(read), SortedCommentLines(docs));
  }
}

}  // namespace
}  // namespace appfn::yamlengine

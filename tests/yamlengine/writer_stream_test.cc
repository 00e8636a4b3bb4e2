// The writer walks a tree while it writes: a failure found late in a
// document must still leave no trace, and must win over the document's
// shape problems just as if the whole tree had been looked at first. And
// the stream's bytes must not depend on how the caller takes them.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "appfn/yamlengine/yamlengine.h"
#include "tree_builders.h"

namespace appfn::yamlengine {
namespace {

using test_trees::MappingOf;
using test_trees::Scalar;

// A block mapping of many keys whose last value is the given node.
NodeRef LongMappingEndingWith(const NodeRef& last) {
  NodeRef map = Node::New(kMappingNode);
  for (int i = 0; i < 200; ++i) {
    map->content().push_back(Scalar("key" + std::to_string(i)));
    map->content().push_back(
        Scalar("a value that is long enough to fold, "
               "written as plain text on one line"));
  }
  map->content().push_back(Scalar("last"));
  map->content().push_back(last);
  return map;
}

TEST(WriterStreamTest, AFailureLateInADocumentLeavesNoTrace) {
  std::string expected;
  {
    Writer writer(&expected);
    ASSERT_FALSE(writer.Write(*Scalar("first")));
    ASSERT_FALSE(writer.Write(*LongMappingEndingWith(Scalar("fine"))));
  }
  std::string out;
  Writer writer(&out);
  ASSERT_FALSE(writer.Write(*Scalar("first")));
  errors::Error err = writer.Write(*LongMappingEndingWith(Node::New(kNoKind)));
  EXPECT_EQ(err.Message(), "yaml: cannot encode node with unknown kind 0");
  EXPECT_EQ(out, "first\n");
  ASSERT_FALSE(writer.Write(*LongMappingEndingWith(Scalar("fine"))));
  EXPECT_EQ(out, expected);
}

TEST(WriterStreamTest, TreeErrorsComeBeforeDocumentShapeErrors) {
  NodeRef odd = Node::New(kMappingNode);
  odd->content().push_back(Scalar("k"));
  NodeRef doc = Node::New(kDocumentNode);
  doc->content().push_back(Scalar("a"));
  doc->content().push_back(odd);
  std::string out;
  Writer writer(&out);
  EXPECT_EQ(writer.Write(*doc).Message(),
            "yaml: mapping node has an odd number of children");
  EXPECT_EQ(out, "");
}

// A document of a few megabytes: the output is sized from the tree part
// way through, which must change nothing in the text.
TEST(WriterStreamTest, ALargeDocumentReadsTheSameWhateverRoomItHad) {
  NodeRef items = Node::New(kSequenceNode);
  for (int i = 0; i < 40000; ++i) {
    NodeRef note = Scalar("a value of item " + std::to_string(i));
    note->set_line_comment("# note");
    items->content().push_back(MappingOf(
        {Scalar("name"), Scalar("item" + std::to_string(i)), Scalar("note"),
         note, Scalar("tags"), MappingOf({Scalar("tier"), Scalar("gold")})}));
  }
  NodeRef root = MappingOf({Scalar("items"), items});
  std::string roomy;
  roomy.reserve(64 << 20);
  std::string grown;
  Writer roomy_writer(&roomy);
  Writer grown_writer(&grown);
  ASSERT_FALSE(roomy_writer.Write(*root));
  ASSERT_FALSE(grown_writer.Write(*root));
  EXPECT_GT(grown.size(), size_t{2} << 20);
  EXPECT_EQ(grown, roomy);
  const std::string last =
      "- name: item39999\n"
      "  note: a value of item 39999 # note\n"
      "  tags:\n"
      "    tier: gold\n";
  EXPECT_EQ(grown.substr(grown.size() - last.size()), last);
}

// A caller that hands the output on as it goes takes the finished bytes off
// after every document: the text must be that of one unbroken write, also
// where the writer looks back at what it wrote (a foot just above the next
// "---", the stream's first line, a last document that the stream's end
// settles again).
TEST(WriterStreamTest, TakingFinishedBytesOffChangesNoByte) {
  const char* const streams[] = {
      "a: 1\n# f\n\n---\nx: 1\n",
      "b\n# f\n\n---\nx\n",
      "k: ! # a\n  x\n\n  y # b\n---\nx: 1\n",
      "x: 1\n---\n\n-\n#\xd2\x94\n\n a: -- #",
      "x: 1\n---\n[a, # c\n b]\n",
      "x: 1\n---\na:\n  b:\n  # f\n",
  };
  for (const char* text : streams) {
    SCOPED_TRACE(text);
    std::vector<NodeRef> docs;
    Reader reader(text);
    for (;;) {
      auto [doc, err] = reader.Next();
      if (err) {
        ASSERT_EQ(err, ErrEOF()) << err.Message();
        break;
      }
      docs.push_back(doc);
    }
    ASSERT_GT(docs.size(), 1u);
    std::string whole;
    Writer whole_writer(&whole);
    std::string buffer;
    std::string pieces;
    Writer cut_writer(&buffer);
    for (const NodeRef& doc : docs) {
      ASSERT_FALSE(whole_writer.Write(*doc));
      ASSERT_FALSE(cut_writer.Write(*doc));
      pieces.append(cut_writer.Finished());
      cut_writer.DropFinished();
    }
    ASSERT_FALSE(whole_writer.Close());
    ASSERT_FALSE(cut_writer.Close());
    EXPECT_EQ(cut_writer.Finished().size(), buffer.size());
    pieces.append(cut_writer.Finished());
    cut_writer.DropFinished();
    EXPECT_EQ(buffer, "");
    EXPECT_EQ(pieces, whole);
  }
}

using test_trees::ReadAll;

// The text of docs written while handed on in pieces of about size bytes
// (none: in one piece), and the error of the first document that failed.
std::string HandedOn(const std::vector<NodeRef>& docs, size_t size,
                     size_t* pieces, errors::Error* err) {
  std::string buffer;
  std::string joined;
  *pieces = 0;
  Writer writer(&buffer);
  auto take = [&](std::string_view bytes) {
    EXPECT_FALSE(bytes.empty());
    joined.append(bytes);
    ++*pieces;
  };
  if (size != 0) writer.HandOnWhileWriting(size, take);
  for (const NodeRef& doc : docs) {
    *err = writer.Write(*doc);
    if (*err) break;
  }
  EXPECT_EQ(writer.Close().Message(), err->Message());
  joined.append(writer.Finished());
  writer.DropFinished();
  EXPECT_EQ(buffer, "");
  return joined;
}

// A document past a megabyte goes out while it is written, up to what the
// writer may still change: the last byte (the space before an empty value,
// the line break after a marker), a foot that the stream's end moves, the
// stream's first line that what closes a brace looks back at. Cut anywhere,
// the text is that of one write.
TEST(WriterStreamTest, HandingOnWhileWritingChangesNoByte) {
  std::string lines;
  for (int i = 0; lines.size() <= (size_t{2} << 20); ++i) {
    const std::string n = std::to_string(i);
    lines += "k" + n + ": a value long enough to be folded at the width of " +
             "eighty columns, item " + n + " # c" + n + "\n  # foot " + n +
             "\ne" + n + ": # on nothing\ns" + n +
             ":\n- \n- [a, # in flow\n  b]\n";
  }
  struct Case {
    std::string text;
    bool last_dropped;  // its last document is not written
  };
  const Case cases[] = {
      {lines, false},
      // A key's foot read as such only with a document after it.
      {lines + "z: 1\nlast:\n  b:\n  # moved by the stream's end\n---\nx: 1\n",
       true},
      {lines + "# foot\n\n---\nx: 1\n", false},
      {"x: 1\n---\n" + lines + "---\n# h\n\n# i\nb: 1\n", false},
      {"{k: " + std::string((size_t{1} << 20) + 10, 'y') +
           ", m: n # c\n  # d\n}\n",
       false},
      {"[[" + std::string((size_t{1} << 20) + 10, 'y') + "], #\n# c\n\n#\n]\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    std::vector<NodeRef> docs = ReadAll(c.text);
    if (c.last_dropped) docs.pop_back();
    size_t pieces = 0;
    errors::Error err;
    const std::string whole = HandedOn(docs, 0, &pieces, &err);
    ASSERT_FALSE(err) << err.Message();
    for (size_t size : {size_t{1}, size_t{7}, size_t{4096}}) {
      SCOPED_TRACE(size);
      EXPECT_TRUE(HandedOn(docs, size, &pieces, &err) == whole);
      EXPECT_FALSE(err);
      EXPECT_GT(pieces, 0u);
    }
  }
}

// Nor can a comment line be put back into such a document once it is out:
// every line must be written the first time, also where a comment waits for
// its place (a collection's line comment for its first value, a line
// comment's later lines as a foot) when the next node brings its own.
TEST(WriterStreamTest, ADocumentHandedOnKeepsEveryCommentLine) {
  std::string entries;
  for (int i = 0; entries.size() <= (size_t{1} << 20); ++i) {
    entries += "k" + std::to_string(i) + ": a value\n";
  }
  const std::pair<const char*, std::string> cases[] = {
      // A nested mapping's line comment of two lines: the second waits as
      // the foot of its first value, which has a foot of its own.
      {"a mapping's line comment", entries + "last: &a # m\n  ! : # v\n  #e\n"},
      // A flow key's line comment waits for its value, which has one too.
      {"a flow key's line comment", "x: [: #\n  ,z: # on z\n  l]\n" + entries},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    std::vector<NodeRef> docs = ReadAll(text);
    size_t pieces = 0;
    errors::Error err;
    const std::string out = HandedOn(docs, 4096, &pieces, &err);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(test_trees::SortedCommentLines(ReadAll(out)),
              test_trees::SortedCommentLines(docs));
  }
}

// Such a document cannot be taken back when it fails past the megabyte: its
// text so far stays, whatever the cut, and the stream ends with it.
TEST(WriterStreamTest, ALargeDocumentFailingWhileHandedOnEndsTheStream) {
  NodeRef items = Node::New(kSequenceNode);
  for (int i = 0; i < 60000; ++i) {
    items->content().push_back(Scalar("a value of item " + std::to_string(i)));
  }
  items->content().push_back(Node::New(kNoKind));
  const std::vector<NodeRef> docs = {Scalar("first"), items, Scalar("next")};
  std::string expected;
  for (size_t size : {size_t{1}, size_t{4096}, size_t{1} << 20}) {
    SCOPED_TRACE(size);
    size_t pieces = 0;
    errors::Error err;
    const std::string text = HandedOn(docs, size, &pieces, &err);
    EXPECT_EQ(err.Message(), "yaml: cannot encode node with unknown kind 0");
    EXPECT_EQ(text.rfind("first\n---\n- a value of item 0\n", 0), 0u);
    EXPECT_GT(text.size(), size_t{1} << 20);
    EXPECT_EQ(text.find("next"), std::string::npos);
    if (expected.empty()) expected = text;
    EXPECT_TRUE(text == expected);
  }
}

}  // namespace
}  // namespace appfn::yamlengine

// Hostile nesting: whatever the reader takes, the writer writes, in text
// that reads back as the same tree, writes again to the same bytes, and
// stays in proportion to the input (at most four times its size and 64 KiB)
// however deep the nesting and however long its lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "appfn/yamlengine/yamlengine.h"
#include "tree_builders.h"

namespace appfn::yamlengine {
namespace {

std::string Repeat(std::string_view piece, size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) text.append(piece);
  return text;
}

std::vector<NodeRef> ReadAll(const std::string& text, std::string* error) {
  std::vector<NodeRef> docs;
  Reader reader(text);
  for (;;) {
    auto [doc, err] = reader.Next();
    if (err == ErrEOF()) break;
    if (err) {
      *error = err.Message();
      break;
    }
    docs.push_back(doc);
  }
  return docs;
}

// The first difference of kind, text, tag or size between two trees, or
// empty; walked without recursion, as the trees are deep.
std::string Difference(const Node& a, const Node& b) {
  std::vector<std::pair<const Node*, const Node*>> work = {{&a, &b}};
  while (!work.empty()) {
    auto [x, y] = work.back();
    work.pop_back();
    if (x->kind() != y->kind() || x->value() != y->value() ||
        x->tag() != y->tag() || x->content().size() != y->content().size()) {
      return "at line " + std::to_string(x->line()) + ": " +
             std::string(x->value()) + " / " + std::string(y->value());
    }
    for (size_t i = 0; i < x->content().size(); ++i) {
      work.emplace_back(x->content()[i].get(), y->content()[i].get());
    }
  }
  return {};
}

std::string WriteAll(const std::vector<NodeRef>& docs) {
  std::string out;
  Writer writer(&out);
  for (const NodeRef& doc : docs) {
    errors::Error err = writer.Write(*doc);
    EXPECT_FALSE(err) << err.Message();
  }
  EXPECT_FALSE(writer.Close());
  return out;
}

// Checks that the text written of docs, read from input, stays in
// proportion and reads back as the same trees with every comment line;
// returns what it reads back as.
std::vector<NodeRef> ExpectInProportionAndWhole(
    const std::string& input, const std::vector<NodeRef>& docs,
    const std::string& once) {
  EXPECT_LE(once.size(), 4 * input.size() + (size_t{64} << 10));
  std::string error;
  std::vector<NodeRef> again = ReadAll(once, &error);
  EXPECT_EQ(error, "") << "it reads back";
  EXPECT_EQ(again.size(), docs.size());
  if (again.size() != docs.size()) return again;
  for (size_t i = 0; i < docs.size(); ++i) {
    EXPECT_EQ(Difference(*docs[i], *again[i]), "");
  }
  EXPECT_EQ(test_trees::SortedCommentLines(again),
            test_trees::SortedCommentLines(docs));
  return again;
}

TEST(WriterBoundsTest, DeepNestingIsWrittenInProportion) {
  // The reader takes up to 10,000 levels of block and as many of flow
  // nesting.
  const std::string deep_block = Repeat("- ", 10000);
  const std::string deep_flow = Repeat("[", 10000) + Repeat("]", 10000);
  // Deep enough that the indentation alone passes the line width.
  const std::string block_500 = "x:\n" + Repeat("- ", 500);
  const std::string words = Repeat("a ", 50000) + "b";
  const std::string deep_1700 = Repeat("- ", 1700);
  std::string commented;  // flow collections with comments at every level
  for (int i = 0; i < 300; ++i) {
    switch (i % 3) {
      case 0:
        commented += "[ # c" + std::to_string(i) + "\n ";
        break;
      case 1:
        commented += "{k" + std::to_string(i) + ": ";
        break;
      default:
        commented += "[item " + std::to_string(i) + " of some width, ";
    }
  }
  commented += "v";
  for (int i = 299; i >= 0; --i) {
    switch (i % 3) {
      case 0:
        commented += ", b] # e" + std::to_string(i) + "\n ";
        break;
      case 1:
        commented += ", z: y}";
        break;
      default:
        commented += "]";
    }
  }
  const std::pair<const char*, std::string> cases[] = {
      {"flow sequences", "x: " + deep_flow + "\n"},
      {"flow mappings",
       "x: " + Repeat("{a: ", 10000) + "b" + Repeat("}", 10000) + "\n"},
      {"block sequences", "x:\n" + deep_block + "x\n"},
      {"block, then flow inside", deep_block + deep_flow + "\n"},
      {"flow in a deep block",
       block_500 + Repeat("[", 9000) + "a" + Repeat("]", 9000) + "\n"},
      {"flow with comments", "x: " + commented + "\n"},
      {"plain words in a deep block", block_500 + "k: " + words + "\n"},
      {"quoted words in a deep block", block_500 + "k: \"" + words + "\"\n"},
      {"folded words in a deep block",
       block_500 + "k: >\n" + std::string(1004, ' ') + words + "\n"},
      {"wide flow in a deep block",
       block_500 + "[" + Repeat("[a, [b, [c, [d]]]], ", 20000) + "e]\n"},
      // Comment lines of a deep node are written at its depth, each line;
      // the text read has them in column 0.
      {"comment lines below a deep key", "a:\n  b: x\n" + Repeat("#\n", 40) +
                                             "\n#h\n:\n " + deep_1700 +
                                             "k: v\n"},
      {"comment lines above a deep key", deep_1700 + "k: v\n" +
                                             Repeat("#h\n", 40) +
                                             std::string(3400, ' ') + "j: w\n"},
      {"comment lines of a deep key in every document",
       Repeat(deep_1700 + "k: v\n" + Repeat("#h\n", 20) +
                  std::string(3400, ' ') + "j: w\n---\n",
              4) +
           "x\n"},
      // Comment lines deep in one document and folds deep in the next share
      // one allowance: each alone stays within it.
      {"comment lines deep, then folds deep in the next document",
       "a:\n  b: x\n" + Repeat("#\n", 10) + "\n#h\n:\n " + Repeat("- ", 1300) +
           "k: v\n---\n" + Repeat("- ", 340) + "k: " + Repeat("a ", 100) +
           "b\n"},
      // Settling moves a paragraph a round from a head right below a
      // nested block to the foot of a deep value.
      {"paragraphs above a deep sequence",
       "a:\n  b: x\n" + Repeat(Repeat("#\n", 5) + "\n", 7) + ":\n " +
           deep_1700 + "k: v\n"},
  };
  for (const auto& [name, input] : cases) {
    SCOPED_TRACE(name);
    std::string error;
    std::vector<NodeRef> docs = ReadAll(input, &error);
    ASSERT_EQ(error, "") << "the reader takes it";
    std::string once = WriteAll(docs);
    std::vector<NodeRef> again = ExpectInProportionAndWhole(input, docs, once);
    EXPECT_TRUE(WriteAll(again) == once) << "a second write differs";
  }
}

// A document past a megabyte goes out while it is written and is never
// written again, so its comments cannot be moved to its foot afterwards:
// a deep node's comment of many lines, whose text read has them in column
// 0, must stay in proportion as it is written.
TEST(WriterBoundsTest, DeepCommentsOfADocumentHandedOnStayInProportion) {
  std::string deep = "data:\n";  // 1,200 levels, one column each
  for (int i = 0; i < 1200; ++i) {
    deep += std::string(i + 1, ' ') + "k" + std::to_string(i) + ":";
    deep += i + 1 < 1200 ? "\n" : " v\n";
  }
  const std::pair<const char*, std::string> cases[] = {
      {"the foot of the deepest key",
       deep + Repeat("#c\n", 150000) + " other: 1\n"},
      {"the head of a deep key",
       deep + Repeat("#h\n", 150000) + std::string(1200, ' ') + "j: w\n"},
  };
  for (const auto& [name, input] : cases) {
    SCOPED_TRACE(name);
    std::string error;
    std::vector<NodeRef> docs = ReadAll(input, &error);
    ASSERT_EQ(error, "") << "the reader takes it";
    std::string buffer;
    std::string once;
    size_t largest_piece = 0;
    Writer writer(&buffer);
    writer.HandOnWhileWriting(size_t{64} << 10, [&](std::string_view bytes) {
      once.append(bytes);
      largest_piece = std::max(largest_piece, bytes.size());
    });
    for (const NodeRef& doc : docs) EXPECT_FALSE(writer.Write(*doc));
    EXPECT_FALSE(writer.Close());
    once.append(writer.Finished());
    EXPECT_LE(largest_piece, size_t{4} << 20) << "held whole";
    ExpectInProportionAndWhole(input, docs, once);
  }
}

// A node that contains itself has no text; the writer says so rather than
// writing without end, however deep the cycle starts.
TEST(WriterBoundsTest, ANodeThatContainsItselfIsRefused) {
  for (size_t depth : {size_t{1}, size_t{2000}}) {
    SCOPED_TRACE(depth);
    NodeRef root = Node::New(kSequenceNode);
    NodeRef inner = root;
    for (size_t i = 0; i < depth; ++i) {
      NodeRef child = Node::New(kMappingNode);
      NodeRef value = Node::New(kSequenceNode);
      child->content() = {Node::NewScalar("k"), value};
      inner->content().push_back(child);
      inner = value;
    }
    NodeRef loop = Node::New(kSequenceNode);
    inner->content().push_back(loop);
    loop->content().push_back(Node::NewScalar("a"));
    loop->content().push_back(loop);  // a cycle
    std::string out;
    Writer writer(&out);
    EXPECT_EQ(writer.Write(*root).Message(), "yaml: node tree contains itself");
    EXPECT_EQ(out, "");
    loop->content().clear();  // releases the cycle
  }
}

}  // namespace
}  // namespace appfn::yamlengine

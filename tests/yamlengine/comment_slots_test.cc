// The table of comment slots against the writer and the reader: for each
// row, a tree with a comment in that slot is written and read back, and the
// comment must come back where the row says.
#include "appfn/yamlengine/comment_slots.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "appfn/yamlengine/yamlengine.h"

namespace appfn::yamlengine::comment_slots {
namespace {

using Path = std::vector<int>;  // child indexes from the document node

// One trial of a table row. Place, shape and slot pick the row through Row(); the two paths say
// which node gets the comment and which node must hold it afterwards. The empty path is the
// document node and {0} its root. A mapping lists keys and values in turn, so with a: 1 followed
// by b: 2 the path {0, 1} is the value 1 and {0, 2} is the key b.
struct Case {
  Place place;
  Shape shape;
  Slot slot;
  const char* yaml;  // the tree, without comments
  Path commented;
  Path read_back;  // where the comment is found after writing and reading
};

// Follows the child indexes down from the node; an empty path gives back the node itself. The
// result is a bare pointer into the tree, so it is good only while the caller holds that tree.
Node* At(Node* node, const Path& path) {
  for (int i : path) node = node->content().at(i).get();
  return node;
}

// Each case returns the setter's void result, which also keeps it from falling through into the
// next slot.
void SetComment(Node* node, Slot slot, std::string_view text) {
  switch (slot) {
    case Slot::kHead:
      return node->set_head_comment(text);
    case Slot::kLine:
      return node->set_line_comment(text);
    case Slot::kFoot:
      return node->set_foot_comment(text);
  }
}

// Every place and slot holding "# c" in the tree.
void Find(const Node& node, Path& path,
          std::vector<std::pair<Path, Slot>>* out) {
  // The whole text must match, so a comment that came back joined to other text is not counted.
  // One node may add up to three entries, one for each slot.
  if (node.head_comment() == "# c") out->push_back({path, Slot::kHead});
  if (node.line_comment() == "# c") out->push_back({path, Slot::kLine});
  if (node.foot_comment() == "# c") out->push_back({path, Slot::kFoot});
  for (size_t i = 0; i < node.content().size(); ++i) {
    // The path is shared by the whole walk: each index is pushed before going down and popped
    // after, so a recorded entry is a copy of the path as it stood at that node.
    path.push_back(static_cast<int>(i));
    Find(*node.content()[i], path, out);
    path.pop_back();
  }
}

// Turns the table's answer into the slot to look in after reading. Only kSame depends on the slot
// the comment was given; the other answers name a fixed slot. The node itself is not checked here
// but through the read_back path of the case.
Slot SlotOf(ReadBack read_back, Slot given) {
  switch (read_back) {
    case ReadBack::kSame:
      return given;
    case ReadBack::kValueLine:
    case ReadBack::kKeyLine:
    case ReadBack::kFirstLine:
    case ReadBack::kFirstLineStays:
      return Slot::kLine;
    case ReadBack::kNextHead:
    case ReadBack::kFirstEntryHead:
      return Slot::kHead;
    case ReadBack::kKeyFoot:
    case ReadBack::kNextFoot:
    case ReadBack::kLastItemFoot:
    case ReadBack::kDocumentFoot:
      return Slot::kFoot;
  }
  // Reached only for a value that is none of the cases above.
  return given;
}

// The first row that fits wins, and a row for kAny fits whatever shape is asked for. Where both a
// kAny row and one for the exact shape exist, their order in the table decides. The pointer goes
// into kCommentSlots itself, so the test can tell rows apart by address.
const SlotRow* Row(Place place, Shape shape, Slot slot) {
  for (const SlotRow& row : kCommentSlots) {
    if (row.place == place && row.slot == slot &&
        (row.shape == shape || row.shape == Shape::kAny)) {
      return &row;
    }
  }
  return nullptr;
}

// Trees are kept small, with a second entry where the comment needs a neighbour to move to or to
// be kept apart from. For example, a foot comment on the value in a: 1 is set at {0, 1} and found
// at {0, 0}, the key a. One on the empty value of a: is found at {0, 2}, the next key.
const Case kCases[] = {
    {Place::kDocument, Shape::kAny, Slot::kHead, "a: 1\n", {}, {}},
    {Place::kDocument, Shape::kAny, Slot::kLine, "a: 1\n", {}, {}},
    {Place::kDocument, Shape::kAny, Slot::kFoot, "a: 1\n", {}, {}},
    {Place::kDocument, Shape::kNothing, Slot::kHead, "---\n", {0}, {}},
    {Place::kRoot, Shape::kText, Slot::kHead, "x\n", {0}, {0}},
    {Place::kRoot, Shape::kText, Slot::kLine, "x\n", {0}, {0}},
    {Place::kRoot, Shape::kText, Slot::kFoot, "x\n", {0}, {0}},
    {Place::kRoot, Shape::kBlockMapping, Slot::kHead, "a: 1\n", {0}, {0, 0}},
    {Place::kRoot, Shape::kBlockMapping, Slot::kLine, "a: 1\n", {0}, {0, 1}},
    {Place::kRoot, Shape::kBlockMapping, Slot::kFoot, "a: 1\n", {0}, {}},
    {Place::kBlockKey,
     Shape::kText,
     Slot::kHead,
     "a: 1\nb: 2\n",
     {0, 2},
     {0, 2}},
    {Place::kBlockKey, Shape::kText, Slot::kLine, "a: 1\n", {0, 0}, {0, 1}},
    {Place::kBlockKey,
     Shape::kText,
     Slot::kFoot,
     "a: 1\nb: 2\n",
     {0, 0},
     {0, 0}},
    {Place::kBlockValue,
     Shape::kText,
     Slot::kHead,
     "a: 1\nb: 2\n",
     {0, 1},
     {0, 1}},
    {Place::kBlockValue, Shape::kText, Slot::kLine, "a: 1\n", {0, 1}, {0, 1}},
    {Place::kBlockValue,
     Shape::kText,
     Slot::kFoot,
     "a: 1\nb: 2\n",
     {0, 1},
     {0, 0}},
    {Place::kBlockValue,
     Shape::kNothing,
     Slot::kHead,
     "a:\nb: 2\n",
     {0, 1},
     {0, 2}},
    {Place::kBlockValue,
     Shape::kNothing,
     Slot::kLine,
     "a:\nb: 2\n",
     {0, 1},
     {0, 0}},
    {Place::kBlockValue,
     Shape::kNothing,
     Slot::kFoot,
     "a:\nb: 2\n",
     {0, 1},
     {0, 2}},
    {Place::kBlockValue,
     Shape::kAlias,
     Slot::kLine,
     "a: &x 1\nb: *x\n",
     {0, 3},
     {0, 3}},
    {Place::kBlockValue,
     Shape::kBlockMapping,
     Slot::kHead,
     "k:\n  a: 1\n",
     {0, 1},
     {0, 1, 0}},
    {Place::kBlockValue,
     Shape::kBlockMapping,
     Slot::kLine,
     "k:\n  a: 1\n",
     {0, 1},
     {0, 1, 1}},
    {Place::kBlockValue,
     Shape::kBlockMapping,
     Slot::kFoot,
     "k:\n  a: 1\nz: 2\n",
     {0, 1},
     {0, 2}},
    {Place::kBlockValue,
     Shape::kFlowCollection,
     Slot::kLine,
     "k: [x]\n",
     {0, 1},
     {0, 1}},
    {Place::kBlockValue,
     Shape::kFlowCollection,
     Slot::kFoot,
     "k: [x]\nz: 1\n",
     {0, 1},
     {0, 2}},
    {Place::kBlockValue,
     Shape::kBlockScalar,
     Slot::kHead,
     "k: |\n  x\n",
     {0, 1},
     {0, 1}},
    {Place::kBlockValue,
     Shape::kBlockScalar,
     Slot::kLine,
     "k: |\n  x\n",
     {0, 1},
     {0, 1}},
    {Place::kBlockValue,
     Shape::kBlockScalar,
     Slot::kFoot,
     "k: |\n  x\nz: 1\n",
     {0, 1},
     {0, 0}},
    {Place::kBlockKey,
     Shape::kBlockSequence,
     Slot::kFoot,
     "k:\n- x\nz: 2\n",
     {0, 0},
     {0, 1, 0}},
    {Place::kBlockKey,
     Shape::kNothing,
     Slot::kFoot,
     "a:\nb: 2\n",
     {0, 0},
     {0, 2}},
    {Place::kBlockItem,
     Shape::kText,
     Slot::kHead,
     "- x\n- y\n",
     {0, 0},
     {0, 0}},
    {Place::kBlockItem,
     Shape::kText,
     Slot::kLine,
     "- x\n- y\n",
     {0, 0},
     {0, 0}},
    {Place::kBlockItem,
     Shape::kText,
     Slot::kFoot,
     "- x\n- y\n",
     {0, 0},
     {0, 0}},
    {Place::kBlockItem,
     Shape::kNothing,
     Slot::kLine,
     "-\n- y\n",
     {0, 0},
     {0, 1}},
    {Place::kFlowItem,
     Shape::kText,
     Slot::kHead,
     "k: [x, y]\n",
     {0, 1, 0},
     {0, 1, 0}},
    {Place::kFlowItem,
     Shape::kText,
     Slot::kLine,
     "k: [x, y]\n",
     {0, 1, 0},
     {0, 1, 0}},
    {Place::kFlowItem,
     Shape::kText,
     Slot::kFoot,
     "k: [x, y]\n",
     {0, 1, 0},
     {0, 1, 0}},
    {Place::kFlowKey,
     Shape::kText,
     Slot::kLine,
     "k: {a: 1}\n",
     {0, 1, 0},
     {0, 1, 1}},
    {Place::kFlowValue,
     Shape::kText,
     Slot::kLine,
     "k: {a: 1}\n",
     {0, 1, 1},
     {0, 1, 1}},
    {Place::kComplexKey,
     Shape::kBlockMapping,
     Slot::kHead,
     "? a: 1\n: v\n",
     {0, 0},
     {0, 0, 0}},
    {Place::kComplexKey,
     Shape::kBlockSequence,
     Slot::kLine,
     "? - a\n: v\n",
     {0, 0},
     {0, 0, 0}},
    {Place::kComplexKey,
     Shape::kBlockSequence,
     Slot::kFoot,
     "? - a\n: v\nz: 1\n",
     {0, 0},
     {0, 0}},
};

// Checks both directions: each case must agree with the row it picks, and each row, but for one
// kind, must be picked by some case.
TEST(CommentSlotsTest, EachRowReadsBackWhereItSays) {
  std::set<const SlotRow*> covered;
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << c.yaml << " slot " << static_cast<int>(c.slot) << " place "
                 << static_cast<int>(c.place) << " shape "
                 << static_cast<int>(c.shape));
    // A case with no row stops the test here, before the row is dereferenced below.
    const SlotRow* row = Row(c.place, c.shape, c.slot);
    ASSERT_NE(row, nullptr);
    covered.insert(row);
    Reader reader(c.yaml);
    auto [doc, err] = reader.Next();
    ASSERT_FALSE(err) << err.Message();
    // The yaml of the cases has no comments, so whatever Find() reports later stems from this one.
    SetComment(At(doc.get(), c.commented), c.slot, "# c");
    std::string out;
    {
      // The writer is closed and destroyed before its output is read, so the second reader sees
      // finished text.
      Writer writer(&out);
      ASSERT_FALSE(writer.Write(*doc));
      ASSERT_FALSE(writer.Close());
    }
    Reader again(out);
    auto [back, back_err] = again.Next();
    ASSERT_FALSE(back_err) << back_err.Message();
    std::vector<std::pair<Path, Slot>> found;
    Path path;
    Find(*back, path, &found);
    // Exactly one hit: none means the comment was lost, two that it was written or attached twice.
    // It must also hold before found[0] is used.
    ASSERT_EQ(found.size(), 1u) << out;
    EXPECT_EQ(found[0].first, c.read_back) << out;
    EXPECT_EQ(found[0].second, SlotOf(row->read_back, c.slot)) << out;
    // This holds both ways. A row may say kSame only if neither node nor slot changed, and must
    // say so if neither did. A text value's foot comment, going from {0, 1} to {0, 0}, keeps its
    // slot but still rules out kSame.
    EXPECT_EQ(row->read_back == ReadBack::kSame,
              found[0].first == c.commented && found[0].second == c.slot)
        << out;
  }
  // A new table row needs a case above, or it fails here. So does a row that Row() cannot reach
  // because an earlier one fits first. Rows marked kFirstLineStays are exempt.
  for (const SlotRow& row : kCommentSlots) {
    if (row.read_back == ReadBack::kFirstLineStays) continue;
    EXPECT_TRUE(covered.count(&row)) << "row without a case: " << row.written;
  }
}

// Texts no slot can write as they are, whatever the place.
TEST(CommentSlotsTest, TextsWithNoWrittenForm) {
  // An empty line within the text rules out head and foot comments, while a plain line break rules
  // out only the line comment: two adjoining lines are fine as a head comment.
  EXPECT_TRUE(HasNoWrittenForm(Slot::kFoot, "# a\n\n# b"));
  EXPECT_TRUE(HasNoWrittenForm(Slot::kHead, "# a\n\n# b"));
  EXPECT_TRUE(HasNoWrittenForm(Slot::kLine, "# a\n# b"));
  EXPECT_FALSE(HasNoWrittenForm(Slot::kHead, "# a\n# b"));
  EXPECT_FALSE(HasNoWrittenForm(Slot::kLine, "# a"));
}

}  // namespace
}  // namespace appfn::yamlengine::comment_slots

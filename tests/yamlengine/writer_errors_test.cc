// Trees the writer cannot write give errors, never crashes, and leave the
// failed document out of the output.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "appfn/yamlengine/yamlengine.h"
#include "tree_builders.h"

namespace appfn::yamlengine {
namespace {

using test_trees::MappingOf;
using test_trees::Scalar;

// An alias of target, named after its anchor.
NodeRef Alias(const NodeRef& target) {
  NodeRef alias = Node::New(kAliasNode);
  // The name is read from target here, so its anchor must be set before the call. A target without
  // an anchor gives an alias with an empty name, which the writer refuses with "alias value must
  // not be empty".
  alias->set_value(target->anchor());
  alias->set_alias(target);
  return alias;
}

NodeRef Scalar(std::string_view text, std::string_view anchor) {
  // One argument picks the overload brought in from test_trees, so this call does not recurse.
  NodeRef n = Scalar(text);
  n->set_anchor(anchor);
  return n;
}

struct ErrorCase {
  const char* name;
  // A function rather than a finished tree, so each tree is built inside its own iteration, under
  // that case's trace.
  std::function<NodeRef()> make;
  // The whole message is compared, not a part of it.
  const char* message;
};

TEST(WriterErrorsTest, UnwritableTreesGiveErrors) {
  const ErrorCase cases[] = {
      {"node of kind 0", [] { return Node::New(kNoKind); },
       "yaml: cannot encode node with unknown kind 0"},
      {"mapping with an odd number of children",
       [] {
         // a and b make a full pair; c is left as a key without a value.
         return MappingOf({Scalar("a"), Scalar("b"), Scalar("c")});
       },
       "yaml: mapping node has an odd number of children"},
      {"anchor with a space",
       [] {
         NodeRef n = Scalar("x");
         n->set_anchor("a b");
         return n;
       },
       "yaml: anchor value must not contain white space, flow indicators or "
       "unprintable characters"},
      {"alias without a name", [] { return Node::New(kAliasNode); },
       "yaml: alias value must not be empty"},
      {"empty document", [] { return Node::New(kDocumentNode); },
       "yaml: expected SCALAR, SEQUENCE-START, MAPPING-START, or ALIAS, but "
       "got document end"},
      {"document with two roots",
       [] {
         NodeRef doc = Node::New(kDocumentNode);
         doc->content().push_back(Scalar("a"));
         doc->content().push_back(Scalar("b"));
         return doc;
       },
       "yaml: expected DOCUMENT-END"},
      {"document inside a mapping",
       [] {
         NodeRef doc = Node::New(kDocumentNode);
         doc->content().push_back(Scalar("a"));
         return MappingOf({Scalar("k"), doc});
       },
       "yaml: expected SCALAR, SEQUENCE-START, MAPPING-START, or ALIAS, but "
       "got document start"},
      {"invalid UTF-8 in a string", [] { return Scalar("\xff\xfe"); },
       "yaml: cannot marshal invalid UTF-8 data as !!str"},
      {"alias ahead of its anchor",
       [] {
         // Children are written in order: the alias is child 1 and the anchored node child 3, so
         // 'x' is still unknown when the alias is reached.
         NodeRef anchored = Scalar("v");
         anchored->set_anchor("x");
         return MappingOf(
             {Scalar("a"), Alias(anchored), Scalar("b"), anchored});
       },
       "yaml: unknown anchor 'x' referenced"},
      {"alias whose anchored node is not written",
       [] {
         // The anchored scalar hangs on the alias's link alone and is in no content list, so
         // setting the link is not enough to make 'x' known.
         return MappingOf({Scalar("a"), Alias(Scalar("gone", "x"))});
       },
       "yaml: unknown anchor 'x' referenced"},
      {"sequence that contains itself",
       [] {
         NodeRef seq = Node::New(kSequenceNode);
         seq->content().push_back(seq);  // a cycle: released by the test
         return seq;
       },
       "yaml: node tree contains itself"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    NodeRef node = c.make();
    // Starting with text shows two things at once: a failed document adds nothing, and what was in
    // the string before stays there.
    std::string out = "before\n";
    Writer writer(&out);
    errors::Error err = writer.Write(*node);
    EXPECT_EQ(err.Message(), c.message);
    EXPECT_EQ(out, "before\n") << "a failed document writes nothing";
    // The sequence holds a reference to itself, so it would never be freed; emptying its content
    // breaks the cycle. No other case returns a sequence as its root.
    if (node->kind() == kSequenceNode) node->content().clear();
  }
}

TEST(WriterErrorsTest, DocumentsBeforeAFailureStayWritten) {
  std::string out;
  Writer writer(&out);
  ASSERT_FALSE(writer.Write(*Scalar("one")));
  // An error counts as true when it holds a failure, so EXPECT_TRUE asks for one here and
  // ASSERT_FALSE asks for success.
  EXPECT_TRUE(writer.Write(*Node::New(kNoKind)));
  ASSERT_FALSE(writer.Write(*Scalar("two")));
  // One marker stands between the two written documents; the failed one between them adds no
  // second "---".
  EXPECT_EQ(out, "one\n---\ntwo\n");
}

TEST(WriterErrorsTest, AFailedDocumentLeavesNoTrace) {
  // The failure comes first here, and the first root alone would be valid. Were the failed
  // document counted, "first" would follow a marker.
  NodeRef two_roots = Node::New(kDocumentNode);
  two_roots->content().push_back(Scalar("a"));
  two_roots->content().push_back(Scalar("b"));
  std::string out;
  Writer writer(&out);
  EXPECT_TRUE(writer.Write(*two_roots));
  ASSERT_FALSE(writer.Write(*Scalar("first")));
  ASSERT_FALSE(writer.Write(*Scalar("second")));
  EXPECT_EQ(out, "first\n---\nsecond\n");
}

TEST(WriterErrorsTest, AnchorsReachNoFurtherThanTheirDocument) {
  NodeRef anchored = Scalar("v", "x");
  std::string out;
  Writer writer(&out);
  ASSERT_FALSE(writer.Write(
      *MappingOf({Scalar("a"), anchored, Scalar("b"), Alias(anchored)})));
  // Same writer and same anchored node as before, yet 'x' is unknown: the names seen in one
  // document are dropped before the next.
  errors::Error err = writer.Write(*MappingOf({Scalar("c"), Alias(anchored)}));
  EXPECT_EQ(err.Message(), "yaml: unknown anchor 'x' referenced");
  EXPECT_EQ(out, "a: &x v\nb: *x\n");
}

TEST(WriterErrorsTest, InvalidUtf8WithoutTagIsWrittenAsBinary) {
  std::string out;
  Writer writer(&out);
  // The three bytes ff fe fd make the 6-bit groups 63, 63, 59 and 61, in base64 "//79", with no
  // padding. The same kind of bytes tagged !!str is refused in the table above.
  ASSERT_FALSE(writer.Write(*Node::NewScalar("\xff\xfe\xfd")));
  EXPECT_EQ(out, "!!binary //79\n");
}

TEST(WriterErrorsTest, DeepTreesAreWrittenWithoutRecursion) {
  NodeRef root = Node::New(kSequenceNode);
  // Only the root is given the flow style; the sequences inside it must follow, as block layout
  // cannot stand within brackets.
  root->set_style(kFlowStyle);
  // A borrowed pointer to the innermost sequence: root keeps the whole chain alive through the
  // content lists.
  Node* leaf = root.get();
  constexpr int kDepth = 3000;
  // Starts at 1 because root is the first level: 2999 children and root make 3000.
  for (int i = 1; i < kDepth; ++i) {
    NodeRef child = Node::New(kSequenceNode);
    leaf->content().push_back(child);
    leaf = child.get();
  }
  std::string out;
  Writer writer(&out);
  ASSERT_FALSE(writer.Write(*root));
  // Counting brackets leaves the test independent of where the writer breaks its lines. The empty
  // innermost sequence still gives one of each.
  EXPECT_EQ(std::count(out.begin(), out.end(), '['), kDepth);
  EXPECT_EQ(std::count(out.begin(), out.end(), ']'), kDepth);
}

}  // namespace
}  // namespace appfn::yamlengine

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appfn/yamlengine/yamlengine.h"

namespace appfn::yamlengine {
namespace {

TEST(NodeTest, AttributesRoundTrip) {
  NodeRef n = Node::NewScalar("web", kStrTag, kDoubleQuotedStyle);
  EXPECT_EQ(n->kind(), kScalarNode);
  EXPECT_EQ(n->value(), "web");
  EXPECT_EQ(n->tag(), "!!str");
  EXPECT_EQ(n->style(), kDoubleQuotedStyle);
  n->set_tag("!custom");
  EXPECT_EQ(n->tag(), "!custom");
  // The tag decides, not the text: the value is still "web" in double quotes, yet the node now
  // counts as null.
  n->set_tag(kNullTag);
  EXPECT_TRUE(n->IsNull());
  n->set_tag("");
  EXPECT_EQ(n->tag(), "");
  n->set_anchor("a");
  n->set_head_comment("# h");
  n->set_line_comment("# l");
  n->set_foot_comment("# f");
  n->set_position(3, 5);
  EXPECT_EQ(n->anchor(), "a");
  EXPECT_EQ(n->head_comment(), "# h");
  EXPECT_EQ(n->line_comment(), "# l");
  EXPECT_EQ(n->foot_comment(), "# f");
  EXPECT_EQ(n->line(), 3);
  EXPECT_EQ(n->column(), 5);
}

// Standard tags are stored by number; near misses must stay as written.
TEST(NodeTest, TagsKeepTheirTextWhetherStandardOrNot) {
  // The near misses differ from a standard tag by an extra letter, a changed last letter, a
  // cut-off end or a missing mark, so matching by length or by a prefix alone would turn one of
  // them into a standard tag.
  for (std::string_view tag :
       {kNullTag, kBoolTag, kStrTag, kIntTag, kFloatTag, kTimestampTag, kSeqTag,
        kMapTag, kBinaryTag, kMergeTag, std::string_view("!!strs"),
        std::string_view("!!sex"), std::string_view("!!bin"),
        std::string_view("!!mat"), std::string_view("!null"),
        std::string_view("!!"), std::string_view("tag:yaml.org,2002:str")}) {
    SCOPED_TRACE(tag);
    NodeRef n = Node::New(kScalarNode);
    n->set_tag(tag);
    EXPECT_EQ(n->tag(), tag);
  }
}

TEST(NodeTest, ValueViewSharesStorage) {
  StorageRef storage = Storage::Make("key: value");
  NodeRef n = Node::New(kScalarNode);
  std::string_view text = storage->text();
  // "key: " takes five characters, so the view is "value". The storage is passed along with the
  // view so that the node can hold on to it.
  n->set_value_view(storage, text.substr(5));
  storage.reset();  // the node keeps the storage alive
  EXPECT_EQ(n->value(), "value");
  std::string_view kept = Storage::Make("")->Keep("x");
  (void)kept;
}

TEST(NodeTest, CopyFromSharesChildrenAndCopiesEverythingElse) {
  NodeRef child = Node::NewScalar("c");
  NodeRef source = Node::New(kMappingNode);
  source->set_tag(kMapTag);
  source->set_line_comment("# src");
  source->content().push_back(child);
  source->content().push_back(Node::NewScalar("v"));
  NodeRef target = Node::NewScalar("old");
  // A second handle to the same node shows that CopyFrom rewrites the node itself and does not
  // merely redirect target.
  NodeRef other_handle = target;
  target->CopyFrom(*source);
  EXPECT_EQ(other_handle->kind(), kMappingNode);
  EXPECT_EQ(other_handle->value(), "");
  EXPECT_EQ(other_handle->line_comment(), "# src");
  ASSERT_EQ(other_handle->content().size(), 2u);
  EXPECT_EQ(other_handle->content()[0], child);
}

TEST(NodeTest, CopyFromOwnChild) {
  NodeRef parent = Node::New(kSequenceNode);
  NodeRef child = Node::NewScalar("inner");
  parent->content().push_back(child);
  // From here the parent's content is the child's only owner. CopyFrom replaces that content, so
  // it must not lose the source before it has finished reading it.
  child.reset();
  parent->CopyFrom(*parent->content()[0]);
  EXPECT_EQ(parent->kind(), kScalarNode);
  EXPECT_EQ(parent->value(), "inner");
  EXPECT_TRUE(parent->content().empty());
}

TEST(NodeTest, AliasIsWeakAndCyclesAreFreed) {
  NodeRef seq = Node::New(kSequenceNode);
  seq->set_anchor("a");
  NodeRef alias = Node::New(kAliasNode);
  alias->set_value("a");
  alias->set_alias(seq);
  // The list now contains an alias to itself. With an owning link in both directions, reference
  // counting could never free the pair.
  seq->content().push_back(alias);
  EXPECT_EQ(alias->alias(), seq);
  seq.reset();  // no cycle: the sequence is released
  EXPECT_FALSE(alias->alias());
}

// An alias keeps its target in the place a list would take: the target must
// survive the node growing a list, a copy, and being aimed elsewhere, for
// nodes on the heap and in a storage alike.
TEST(NodeTest, AliasTargetSurvivesAListACopyAndANewAim) {
  StorageRef storage = Storage::Make("");
  for (bool in_storage : {false, true}) {
    SCOPED_TRACE(in_storage);
    auto make = [&](Kind kind) {
      return in_storage ? Node::NewIn(storage, kind) : Node::New(kind);
    };
    NodeRef first = make(kMappingNode);
    NodeRef second = make(kScalarNode);
    NodeRef alias = make(kAliasNode);
    alias->set_alias(first);
    EXPECT_TRUE(alias->has_extras());
    EXPECT_TRUE(alias->content().empty());
    alias->content().push_back(second);
    EXPECT_EQ(alias->alias(), first);
    ASSERT_EQ(alias->content().size(), 1u);
    EXPECT_EQ(alias->content()[0], second);

    NodeRef copy = make(kScalarNode);
    copy->CopyFrom(*alias);
    EXPECT_EQ(copy->alias(), first);
    EXPECT_EQ(copy->content().size(), 1u);

    NodeRef plain = make(kAliasNode);
    plain->set_alias(first);
    NodeRef plain_copy = make(kSequenceNode);
    plain_copy->content().push_back(second);
    plain_copy->CopyFrom(*plain);
    EXPECT_EQ(plain_copy->alias(), first);
    EXPECT_TRUE(plain_copy->content().empty());

    plain->set_alias(plain);  // at itself: no cycle of strong references
    EXPECT_EQ(plain->alias(), plain);
    plain->set_alias(second);
    EXPECT_EQ(plain->alias(), second);
    first.reset();
    EXPECT_FALSE(alias->alias());
    EXPECT_FALSE(copy->alias());
    plain->set_alias(nullptr);
    EXPECT_FALSE(plain->alias());
    EXPECT_FALSE(plain->has_extras());
  }
}

// Nodes carved from a storage keep it alive: past the last StorageRef,
// through a weak reference alone, and through a copied view of its text.
TEST(NodeTest, NodesMadeInAStorageOutliveItsReferences) {
  StorageRef storage = Storage::Make("anchored text");
  NodeRef copy = Node::New(kScalarNode);
  NodeRef alias = Node::New(kAliasNode);
  {
    NodeRef seq = Node::NewIn(storage, kSequenceNode);
    NodeRef scalar = Node::NewIn(storage, kScalarNode);
    scalar->set_value_view(storage, storage->text());
    seq->content().push_back(scalar);
    alias->set_alias(seq);
    // Dropped while seq and scalar are still in use, so from here on only nodes keep the storage
    // alive.
    storage.reset();
    copy->CopyFrom(*scalar);
    EXPECT_EQ(alias->alias(), seq);
  }
  // The block has ended and taken the last owner of seq with it, so the weak link yields nothing,
  // while copy still holds its text.
  EXPECT_FALSE(alias->alias());
  EXPECT_EQ(copy->value(), "anchored text");
}

// A node made in one storage may view the text of another: the view keeps
// that one alive too, and a copy of the node keeps it on its own.
TEST(NodeTest, NodeMadeInAStorageKeepsAnotherItViews) {
  // A copy takes a short text as its own and keeps a long one as a view.
  for (const std::string& text :
       {std::string("viewed text"), "viewed text" + std::string(100, '.')}) {
    SCOPED_TRACE(text.size());
    StorageRef home = Storage::Make("");
    StorageRef viewed = Storage::Make(text);
    NodeRef node = Node::NewIn(home, kScalarNode);
    node->set_value_view(viewed, viewed->text());
    viewed.reset();
    NodeRef copy = Node::NewIn(home, kScalarNode);
    copy->set_head_comment("# replaced");
    copy->CopyFrom(*node);
    node.reset();
    EXPECT_EQ(copy->value(), text);
    EXPECT_EQ(copy->head_comment(), "");
    copy->set_value("own");
    EXPECT_EQ(copy->value(), "own");
  }
}

TEST(NodeTest, StorageMakesNodesAgainAfterAllAreGone) {
  StorageRef storage = Storage::Make("a: [1, 2]\n");
  // The document and reader die at the end of each round, so the next one parses into a storage
  // whose nodes are all gone.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Reader reader(storage, storage->text());
    auto [doc, err] = reader.Next();
    ASSERT_FALSE(err);
    ASSERT_EQ(doc->content().size(), 1u);
    // The path runs from the document to its root mapping, to the value of "a", to the second list
    // item.
    EXPECT_EQ(doc->content()[0]->content()[1]->content()[1]->value(), "2");
  }
}

// A node keeps short sizes and its kind in a few bits of one word; longer
// values keep their size elsewhere. Every length and every kind comes back
// whole, however the value was given.
TEST(NodeTest, ValuesOfEveryLengthAndEveryKindComeBack) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{8190}, size_t{8191},
                      size_t{8192}, size_t{100000}}) {
    SCOPED_TRACE(size);
    const std::string text(size, 'x');
    NodeRef owned = Node::NewScalar(text);
    EXPECT_EQ(owned->value(), text);
    StorageRef storage = Storage::Make("k: " + text + "\n");
    NodeRef view = Node::NewIn(storage, kScalarNode);
    view->set_value_view(storage,
                         std::string_view(storage->text()).substr(3, size));
    EXPECT_EQ(view->value(), text);
    NodeRef copy = Node::New(kScalarNode);
    copy->CopyFrom(*view);
    EXPECT_EQ(copy->value(), text);
    copy->set_value("short");
    EXPECT_EQ(copy->value(), "short");
    copy->set_value(text);
    copy->set_head_comment("# h");
    copy->set_head_comment("");
    EXPECT_EQ(copy->value(), text);
    if (size == 0) continue;
    Reader reader(storage, storage->text());
    errors::Result<NodeRef> doc = reader.Next();
    ASSERT_FALSE(doc.err) << doc.err.Message();
    const Node& root = *doc.value->content()[0];
    ASSERT_EQ(root.content().size(), 2u);
    EXPECT_EQ(root.content()[1]->value(), text);
    EXPECT_EQ(root.content()[1]->column(), 4);
  }
  for (Kind kind : {kNoKind, kDocumentNode, kSequenceNode, kMappingNode,
                    kScalarNode, kAliasNode}) {
    NodeRef node = Node::New(kind);
    EXPECT_EQ(node->kind(), kind);
    node->set_style(kFlowStyle | kTaggedStyle);
    node->set_tag(kSeqTag);
    node->set_kind(kScalarNode);
    node->set_kind(kind);
    EXPECT_EQ(node->kind(), kind);
    EXPECT_EQ(node->style(), kFlowStyle | kTaggedStyle);
    EXPECT_EQ(node->tag(), kSeqTag);
  }
}

// Weak references are counted with the rarer attributes: a node aimed at
// keeps its list and comments, survives its release while aliases remain,
// and is as plain as before once they are gone.
TEST(NodeTest, WeakReferencesComeAndGoWithoutATrace) {
  StorageRef storage = Storage::Make("");
  for (bool in_storage : {false, true}) {
    SCOPED_TRACE(in_storage);
    auto make = [&](Kind kind) {
      return in_storage ? Node::NewIn(storage, kind) : Node::New(kind);
    };
    NodeRef target = make(kSequenceNode);
    NodeRef item = make(kScalarNode);
    target->content().push_back(item);
    EXPECT_FALSE(target->has_extras());
    {
      WeakNodeRef weak(target.get());
      EXPECT_EQ(weak.lock(), target);
    }
    EXPECT_FALSE(target->has_extras());
    ASSERT_EQ(target->content().size(), 1u);

    target->set_line_comment("# kept");
    std::vector<NodeRef> aliases;
    for (int i = 0; i < 3; ++i) {
      aliases.push_back(make(kAliasNode));
      aliases.back()->set_alias(target);
    }
    aliases.pop_back();
    EXPECT_EQ(target->line_comment(), "# kept");
    EXPECT_EQ(target->content().size(), 1u);
    target.reset();  // the aliases hold its memory, not its contents
    EXPECT_FALSE(aliases[0]->alias());
    EXPECT_EQ(item->kind(), kScalarNode);
    aliases.clear();

    NodeRef plain = make(kScalarNode);
    NodeRef alias = make(kAliasNode);
    alias->set_alias(plain);
    EXPECT_TRUE(alias->has_extras());
    alias->set_alias(nullptr);
    EXPECT_FALSE(plain->has_extras());
    EXPECT_FALSE(alias->has_extras());
  }
}

// A large tree outgrows the heap blocks of its storage: its nodes and
// decoded texts then come from memory mapped apart, and every node must
// still find its storage and keep its text, on a second read into the same
// storage too.
TEST(NodeTest, LargeTreeKeepsEveryNodeAndTextAcrossItsMemory) {
  constexpr int kItems = 250000;  // about 8 MB of nodes, 12 MB of texts
  const std::string pad(40, 'x');
  std::string text;
  for (int i = 0; i < kItems; ++i) {
    text += "- \"v" + std::to_string(i) + pad + "\\t\"\n";
  }
  StorageRef storage = Storage::Make(std::move(text));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    errors::Result<NodeRef> doc;
    {
      // Once the reader of the whole input is gone, the memory past what
      // the tree uses goes back: the tree must not lie there.
      Reader reader(storage, storage->text());
      doc = reader.Next();
    }
    ASSERT_FALSE(doc.err) << doc.err.Message();
    const Node& list = *doc.value->content()[0];
    ASSERT_EQ(list.content().size(), size_t{kItems});
    for (int i = 0; i < kItems; ++i) {
      const Node& item = *list.content()[i];
      ASSERT_EQ(item.value(), "v" + std::to_string(i) + pad + "\t") << i;
      ASSERT_EQ(item.line(), i + 1);
    }
    // Nodes made in it later, and a text kept, land in the same memory
    // (in what went back).
    NodeRef extra = Node::NewIn(storage, kScalarNode);
    extra->set_value_view(storage, storage->Keep("kept"));
    list.content()[kItems - 1]->CopyFrom(*extra);
    EXPECT_EQ(list.content()[kItems - 1]->value(), "kept");
  }
}

// The values of a list's children, joined by commas; "~" for a null slot.
std::string Values(const NodeList& list) {
  std::string out;
  for (const NodeRef& child : list) {
    if (!out.empty()) out += ',';
    out += child ? std::string(child->value()) : "~";
  }
  return out;
}

// A read list keeps its elements in its storage's arena: every edit must
// work on it as on any list, and whatever another tree took from it must
// outlive the read tree and its storage (ASan sees a stale arena block).
TEST(NodeTest, ReadListsTakeEveryEditAndOutliveTheirTree) {
  struct Case {
    const char* name;
    void (*edit)(Node& read, Node& other);
    const char* read_after;
    const char* other_after;
  };
  const Case cases[] = {
      {"append",
       [](Node& r, Node&) {
         NodeList& l = r.content();
         l.push_back(Node::NewScalar("e"));
       },
       "a,b,c,d,e", "x"},
      {"append its own first",
       [](Node& r, Node&) {
         NodeList& l = r.content();
         for (int i = 0; i < 3; ++i) l.push_back(l.front());
       },
       "a,b,c,d,a,a,a", "x"},
      {"insert at the front and inside",
       [](Node& r, Node&) {
         NodeList& l = r.content();
         l.insert(l.begin(), Node::NewScalar("f"));
         l.insert(l.begin() + 3, {Node::NewScalar("g"), l[1]});
       },
       "f,a,b,g,a,c,d", "x"},
      {"erase one and a range",
       [](Node& r, Node&) {
         NodeList& l = r.content();
         l.erase(l.begin() + 1);
         l.erase(l.begin() + 1, l.end());
       },
       "a", "x"},
      {"clear and refill",
       [](Node& r, Node&) {
         NodeList& l = r.content();
         l.clear();
         l.push_back(Node::NewScalar("h"));
       },
       "h", "x"},
      {"resize",
       [](Node& r, Node&) {
         NodeList& l = r.content();
         l.resize(5);
       },
       "a,b,c,d,~", "x"},
      {"assign from itself",
       [](Node& r, Node&) {
         NodeList& l = r.content();
         l.assign(l.begin() + 2, l.end());
       },
       "c,d", "x"},
      {"move a child to another tree",
       [](Node& r, Node& o) {
         NodeList& l = r.content();
         o.content().push_back(std::move(l[2]));
         l.erase(l.begin() + 2);
       },
       "a,b,d", "x,c"},
      {"the whole list moved to another tree",
       [](Node& r, Node& o) {
         NodeList& l = r.content();
         o.content() = std::move(l);
       },
       "", "a,b,c,d"},
      {"the other tree's list moved in",
       [](Node& r, Node& o) {
         NodeList& l = r.content();
         l = std::move(o.content());
       },
       "x", ""},
      {"swapped with the other tree's",
       [](Node& r, Node& o) {
         NodeList& l = r.content();
         l.swap(o.content());
       },
       "x", "a,b,c,d"},
      {"copied into the other tree",
       [](Node& r, Node& o) {
         NodeList& l = r.content();
         o.content() = l;
       },
       "a,b,c,d", "a,b,c,d"},
      {"a copy of the whole tree",
       [](Node& r, Node& o) {
         NodeList& l = r.content();
         o.CopyFrom(r);
         l.assign(l.rbegin(), l.rend());
       },
       "d,c,b,a", "a,b,c,d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeRef other = Node::New(kSequenceNode);
    other->content().push_back(Node::NewScalar("x"));
    {
      Reader reader("- [a, b, c, d]\n");
      errors::Result<NodeRef> doc = reader.Next();
      ASSERT_FALSE(doc.err) << doc.err.Message();
      Node& read = *doc.value->content()[0]->content()[0];
      c.edit(read, *other);
      EXPECT_EQ(Values(read.content()), c.read_after);
    }
    EXPECT_EQ(Values(other->content()), c.other_after);
  }
}

TEST(NodeTest, DeepTreeReleasesWithoutRecursion) {
  NodeRef root = Node::New(kSequenceNode);
  // A plain pointer is enough to walk down, since each node is owned by its parent once it has
  // been pushed.
  Node* tip = root.get();
  for (int i = 0; i < 200000; ++i) {
    NodeRef next = Node::New(kSequenceNode);
    tip->content().push_back(next);
    tip = next.get();
  }
  // Releases 200,001 nested nodes. One call per level could exhaust the stack, so reaching the
  // next line is the result being tested.
  root.reset();
  SUCCEED();
}

}  // namespace
}  // namespace appfn::yamlengine

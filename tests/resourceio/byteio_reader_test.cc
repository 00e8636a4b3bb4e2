#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "appfn/resourceio/annotations/annotations.h"
#include "appfn/resourceio/resourceio.h"

namespace appfn::resourceio {
namespace {

using annotations::IndexAnnotationKey;

// Each resource as YAML text, joined by "|".
std::string Texts(const ResourceNodeSlice& nodes) {
  std::string out;
  for (const yaml::RNodePtr& node : nodes) {
    if (!out.empty()) out += "|";
    out += yaml::String(node->Document()).value;
  }
  return out;
}

std::string IndexOf(const yaml::RNodePtr& node) {
  auto meta = node->GetMeta().value;
  auto it = meta.Annotations.find(std::string(IndexAnnotationKey));
  return it == meta.Annotations.end() ? "-" : it->second;
}

std::string Indexes(const ResourceNodeSlice& nodes) {
  std::string out;
  for (const yaml::RNodePtr& node : nodes) out += IndexOf(node);
  return out;
}

TEST(ByteReaderTest, SplitsIntoDocuments) {
  struct Case {
    std::string name, input, texts, indexes;
  };
  const Case cases[] = {
      {"empty input", "", "", ""},
      {"two documents", "a: 1\n---\nb: 2\n", "a: 1\n|b: 2\n", "01"},
      {"start marker on the first line", "---\na: 1\n", "a: 1\n", "0"},
      {"empty piece between markers takes no index", "a: 1\n---\n\n---\nb: 2\n",
       "a: 1\n|b: 2\n", "01"},
      {"null documents take no index",
       "~\n---\nnull\n---\na: 1\n---\n--- \n...\n---\nb: 2\n", "a: 1\n|b: 2\n",
       "01"},
      {"comment-only piece skipped", "# only\n---\na: 1\n", "a: 1\n", "0"},
      {"CRLF line ends: every document read", "a: 1\r\n---\r\nb: 2\r\n",
       "a: 1\n|b: 2\n", "01"},
      {"commented marker: every document read", "a: 1\n--- # next\nb: 2\n",
       "a: 1\n|# next\nb: 2\n", "01"},
      {"marker with trailing blanks", "a: 1\n---  \nb: 2\n", "a: 1\n|b: 2\n",
       "01"},
      // The line feed before a separator ends the document above it.
      {"block scalars before separators keep their last line break",
       "a: |\n  x\n---\nb: |+\n  y\n\n---\nc: >\n  z\n---\nd: 1\n",
       "a: |\n  x\n|b: |+\n  y\n\n|c: >\n  z\n|d: 1\n", "0123"},
      {"block scalar at the end of the input without a line feed",
       "a: 1\n---\nb: |\n  x", "a: 1\n|b: |-\n  x\n", "01"},
      {"marker right after a separator starts the next document",
       "a: |\n  x\n---\n---\nb: 2\n", "a: |\n  x\n|b: 2\n", "01"},
      {"separator at both ends", "\n---\na: 1\n---\n", "a: 1\n", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StringSource source(c.input);
    ByteReader reader{.Reader = &source};
    auto [nodes, err] = reader.Read();
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(Indexes(nodes), c.indexes);
    StringSource again(c.input);
    ByteReader unannotated{.Reader = &again, .OmitReaderAnnotations = true};
    auto read = unannotated.Read();
    EXPECT_EQ(Texts(read.value), c.texts);
    EXPECT_TRUE(unannotated.WrappingKind.empty());
  }
}

TEST(ByteReaderTest, ReportsFailuresWithoutNodes) {
  struct Case {
    std::string name, input, error;
  };
  const Case cases[] = {
      {"alias into another piece", "a: &x 1\n---\nb: *x\n",
       "yaml: unknown anchor 'x' referenced"},
      {"alias into another document of the same piece",
       "a: &x 1\n--- # c\nb: *x\n", "yaml: unknown anchor 'x' referenced"},
      {"syntax error counts lines from its piece",
       "a: 1\n---\nb: 2\n---\nc: 3\n  d: 4\n",
       "yaml: line 2: mapping values are not allowed in this context"},
      {"annotation on a scalar document", "hello\n",
       "wrong Node Kind for  expected: MappingNode was ScalarNode: value: "
       "{hello}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StringSource source(c.input);
    ByteReader reader{.Reader = &source};
    auto [nodes, err] = reader.Read();
    EXPECT_TRUE(nodes.empty());
    EXPECT_EQ(err.Message(), c.error);
    EXPECT_NE(err.Traced(), nullptr);
  }
}

TEST(ByteReaderTest, UnwrapsOnlyASingleWrappingDocument) {
  struct Case {
    std::string name;
    std::string input;
    bool disable;
    std::string texts;
    std::string kind, api_version;
    std::string config;  // "-" when absent
  };
  const std::string list =
      "apiVersion: config.kubernetes.io/v1\nkind: ResourceList\n"
      "functionConfig:\n  spec: {name: x}\nmetadata: {name: dropped}\n"
      "items:\n- a: 1\n- b: 2\n";
  const Case cases[] = {
      {"resource list", list, false, "a: 1\n|b: 2\n", "ResourceList",
       "config.kubernetes.io/v1", "spec: {name: x}\n"},
      {"start marker first", "---\n" + list, false, "a: 1\n|b: 2\n",
       "ResourceList", "config.kubernetes.io/v1", "spec: {name: x}\n"},
      {"trailing separator makes two pieces", list + "---\n", false, list, "",
       "", "-"},
      {"second document in the piece", list + "--- # more\nc: 3\n", false,
       list + "|# more\nc: 3\n", "", "", "-"},
      {"empty document after it in the piece", list + "--- # end\n", false,
       list, "", "", "-"},
      {"kind without items", "kind: ResourceList\nfunctionConfig: {a: 1}\n",
       false, "kind: ResourceList\nfunctionConfig: {a: 1}\n", "", "", "-"},
      {"empty items", "kind: ResourceList\nitems: []\nfunctionConfig: {a: 1}\n",
       false, "", "ResourceList", "", "{a: 1}\n"},
      {"null items", "kind: List\napiVersion: v1\nitems:\n", false, "", "List",
       "v1", "-"},
      {"List kind", "kind: List\nitems: [{a: 1}]\n", false, "{a: 1}\n", "List",
       "", "-"},
      {"kind is case-sensitive", "kind: resourcelist\nitems: []\n", false,
       "kind: resourcelist\nitems: []\n", "", "", "-"},
      {"null item kept", "kind: List\nitems:\n- ~\n- a: 1\n", false,
       "~\n|a: 1\n", "List", "", "-"},
      {"items as an alias of a list elsewhere",
       "kind: List\nx: &i [{a: 1}, {b: 2}]\nitems: *i\n", false,
       "{a: 1}\n|{b: 2}\n", "List", "", "-"},
      {"items as an alias of a null", "kind: List\nx: &n\nitems: *n\n", false,
       "", "List", "", "-"},
      {"unwrapping disabled", "kind: List\nitems: [{a: 1}]\n", true,
       "kind: List\nitems: [{a: 1}]\n", "", "", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StringSource source(c.input);
    ByteReader reader{.Reader = &source,
                      .OmitReaderAnnotations = true,
                      .DisableUnwrapping = c.disable};
    auto [nodes, err] = reader.Read();
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(Texts(nodes), c.texts);
    EXPECT_EQ(reader.WrappingKind, c.kind);
    EXPECT_EQ(reader.WrappingAPIVersion, c.api_version);
    EXPECT_EQ(reader.FunctionConfig
                  ? yaml::String(reader.FunctionConfig->Document()).value
                  : "-",
              c.config);
  }
}

// Items that are no list would otherwise read as no resources: success
// with nothing written, the user's resources gone.
TEST(ByteReaderTest, ItemsThatAreNoListAreAnError) {
  struct Case {
    std::string name, input, error;
  };
  const Case cases[] = {
      {"text", "kind: List\nitems: x\n",
       "yaml: line 2: the items of a List must be a list, not a text"},
      {"empty text", "kind: ResourceList\nitems: ''\n",
       "yaml: line 2: the items of a ResourceList must be a list, not a text"},
      {"block mapping, named by its first line", "kind: List\nitems:\n  a: 1\n",
       "yaml: line 3: the items of a List must be a list, not a mapping"},
      {"alias of a mapping, named by the alias",
       "kind: List\nm: &m {a: 1}\nitems: *m\n",
       "yaml: line 3: the items of a List must be a list, not a mapping"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StringSource source(c.input);
    ByteReader reader{.Reader = &source};
    auto [nodes, err] = reader.Read();
    EXPECT_TRUE(nodes.empty());
    EXPECT_EQ(err.Message(), c.error);
  }
  // Not unwrapped, nothing is asked of its items.
  StringSource source("kind: List\nitems: x\n");
  ByteReader reader{.Reader = &source, .DisableUnwrapping = true};
  EXPECT_EQ(reader.Read().value.size(), 1u);
}

TEST(ByteReaderTest, ItemsAreTakenAsTheyStand) {
  StringSource source("kind: List\nitems:\n- a: 1\n- b: 2\n");
  ByteReader reader{.Reader = &source};
  auto [nodes, err] = reader.Read();
  ASSERT_FALSE(err);
  EXPECT_EQ(Indexes(nodes), "--");
  ASSERT_EQ(nodes.size(), 2u);
  // Items are the wrapping tree's own nodes, not documents.
  EXPECT_EQ(nodes[0]->Document()->kind(), yamlengine::kMappingNode);
}

TEST(ByteReaderTest, SetsAnnotations) {
  struct Case {
    std::string name, input;
    bool omit;
    std::map<std::string, std::string> set;
    std::string texts;
  };
  const std::string index(IndexAnnotationKey);
  const Case cases[] = {
      {"index replaces an existing one",
       "metadata:\n  annotations:\n    " + index + ": '7'\n",
       false,
       {},
       "metadata:\n  annotations:\n    " + index + ": '0'\n"},
      {"omitted index leaves the tree as parsed",
       "# head\nmetadata:\n  annotations:\n    " + index + ": \"7\" # c\n",
       true,
       {},
       "# head\nmetadata:\n  annotations:\n    " + index + ": \"7\" # c\n"},
      {"extra annotations in key order",
       "a: 1\n",
       true,
       {{"b", "2"}, {"a", "1"}},
       "a: 1\nmetadata:\n  annotations:\n    a: '1'\n    b: '2'\n"},
      {"scalar document without annotations", "hello\n", true, {}, "hello\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StringSource source(c.input);
    ByteReader reader{.Reader = &source, .OmitReaderAnnotations = c.omit};
    if (!c.set.empty()) reader.SetAnnotations = c.set;
    auto [nodes, err] = reader.Read();
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(Texts(nodes), c.texts);
    ASSERT_TRUE(reader.SetAnnotations.has_value());
    EXPECT_EQ(reader.SetAnnotations->count(index), c.omit ? 0u : 1u);
  }
}

TEST(ByteReaderTest, SourceFaultsAreErrors) {
  int fd = open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  FdSource source(fd, "/");
  ByteReader reader{.Reader = &source};
  auto [nodes, err] = reader.Read();
  close(fd);
  EXPECT_TRUE(nodes.empty());
  EXPECT_EQ(err.Message(), "read /: is a directory");
}

TEST(ByteReaderTest, FdSourceReadsToTheEnd) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string text = "a: 1\n---\nb: 2\n";
  ASSERT_EQ(write(fds[1], text.data(), text.size()),
            static_cast<ssize_t>(text.size()));
  close(fds[1]);
  FdSource source(fds[0], "pipe");
  ByteReader reader{.Reader = &source, .OmitReaderAnnotations = true};
  auto [nodes, err] = reader.Read();
  close(fds[0]);
  ASSERT_FALSE(err);
  EXPECT_EQ(Texts(nodes), "a: 1\n|b: 2\n");
}

TEST(ByteReadWriterTest, CarriesTheWrappingFromReadToWrite) {
  struct Case {
    std::string name, input;
    bool annotate;
    std::string kind, output;
  };
  const Case cases[] = {
      {"plain stream", "a: 1\n---\nb: 2\n", false, "", "a: 1\n---\nb: 2\n"},
      {"resource list",
       "functionConfig: {x: 1}\nkind: ResourceList\napiVersion: v9\n"
       "items:\n- a: 1\n",
       false, "ResourceList",
       "apiVersion: v9\nkind: ResourceList\nitems:\n- a: 1\n"
       "functionConfig: {x: 1}\n"},
      {"list", "kind: List\nitems: [{a: 1}]\n", false, "List",
       "apiVersion:\nkind: List\nitems:\n- {a: 1}\n"},
      {"index annotations added and removed again", "a: 1\n---\nb: 2\n", true,
       "", "a: 1\n---\nb: 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StringSource source(c.input);
    std::string out;
    StringSink sink(&out);
    ByteReadWriter rw{.Reader = &source,
                      .Writer = &sink,
                      .OmitReaderAnnotations = !c.annotate,
                      .KeepReaderAnnotations = !c.annotate};
    auto [nodes, err] = rw.Read();
    ASSERT_FALSE(err);
    EXPECT_EQ(rw.WrappingKind, c.kind);
    EXPECT_EQ(rw.FunctionConfig != nullptr, c.kind == "ResourceList");
    if (c.annotate) {
      EXPECT_EQ(Indexes(nodes), "01");
    }
    EXPECT_FALSE(rw.Write(nodes));
    EXPECT_EQ(out, c.output);
  }
}

TEST(ByteReadWriterTest, ReadFailureStillUpdatesTheWrapping) {
  StringSource source("kind: List\nitems: [{a: 1}]\n");
  ByteReadWriter rw{.Reader = &source, .WrappingKind = "stale"};
  ASSERT_FALSE(rw.Read().err);
  EXPECT_EQ(rw.WrappingKind, "List");
  StringSource bad("a: [\n");
  rw.Reader = &bad;
  auto [nodes, err] = rw.Read();
  EXPECT_TRUE(err);
  EXPECT_TRUE(nodes.empty());
  EXPECT_EQ(rw.WrappingKind, "");
}

}  // namespace
}  // namespace appfn::resourceio

/*
 * Exercises the path from raw bytes to resource nodes and back. A source hands its bytes to
 * ByteReader, which splits them into documents, may unwrap a single List or ResourceList, and
 * annotates the nodes; ByteReadWriter keeps the wrapping it found so that a later Write can
 * restore it. Texts and Indexes reduce the nodes to short strings that the case tables compare.
 * Sources over strings, files, pipes and an endless generator show that the result does not depend
 * on how the bytes arrive, and that a bad block stops the reading early.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "appfn/resourceio/annotations/annotations.h"
#include "appfn/resourceio/resourceio.h"

namespace appfn::resourceio {
namespace {

using annotations::IndexAnnotationKey;

// Each resource as YAML text, joined by "|".
// The read end of a pipe that a child process fills with text in pieces of
// 1,001 bytes, as a slow writer would (the caller waits for *child), or -1.
int PipeFilledInPieces(const std::string& text, pid_t* child) {
  // A pipe holds a limited amount, so one process writing a long text before reading any of it
  // would block. The child writes while the caller reads.
  int fds[2];
  if (pipe(fds) != 0) return -1;
  *child = fork();
  if (*child == 0) {
    close(fds[0]);
    // write() may take fewer bytes than it was offered, so the offset moves on by what it reports
    // and not by 1001.
    for (size_t at = 0; at < text.size();) {
      ssize_t n = write(fds[1], text.data() + at,
                        std::min<size_t>(text.size() - at, 1001));
      if (n <= 0) _exit(1);
      at += static_cast<size_t>(n);
    }
    // _exit skips the exit handlers and stream flushing that the child inherited from the test
    // program. Status 0 tells the caller that the whole text was written.
    _exit(0);
  }
  // The reader sees the end of the input only when all copies of the write end are closed, so the
  // parent gives up its own here.
  close(fds[1]);
  return fds[0];
}

// The bar is added only once there is text before it, so an empty slice gives an empty string.
std::string Texts(const ResourceNodeSlice& nodes) {
  std::string out;
  for (const yaml::RNodePtr& node : nodes) {
    if (!out.empty()) out += "|";
    out += yaml::String(node->Document()).value;
  }
  return out;
}

// A node without the annotation gives "-", so Indexes returns "01" for two numbered nodes and "--"
// for two that carry no index.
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
  // An index counts the documents that are kept, not the pieces between separators: after the two
  // nulls, "a: 1" still gets 0, and "b: 2" gets 1 past another empty document. A marker followed
  // by a comment also starts a new document, and its comment goes to the document below it.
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
    // The same input is read a second time without annotations, because the index added by the
    // first read would show up in the texts.
    StringSource again(c.input);
    ByteReader unannotated{.Reader = &again, .OmitReaderAnnotations = true};
    auto read = unannotated.Read();
    EXPECT_EQ(Texts(read.value), c.texts);
    EXPECT_TRUE(unannotated.WrappingKind.empty());
  }
}

// A separator is found at whatever offset it stands, also right after
// dashes that are none, a line that starts with a dash is no separator, and
// every piece starts on its line of the whole input, after pieces short and
// long (their lines are counted in blocks).
TEST(ByteReaderTest, FindsSeparatorsAtEveryOffset) {
  std::string input;
  std::vector<std::string> documents;
  std::vector<int> lines;
  int line = 1;
  for (int n = 0; n < 80; ++n) {
    // A run one character longer in each round moves the separators to ever different offsets. n %
    // 3 picks the shape: a mapping, or one of two lists whose items hold dashes that must not be
    // taken for separators.
    const std::string run(static_cast<size_t>(n), n % 3 == 1 ? 'y' : 'x');
    std::string document = n % 3 == 0 ? "k" + run + ": v\n"
                           : n % 3 == 1
                               ? "- " + run + "\n- --z\n- '---'\n"
                               : "- " + run + "\n- a--\n- b---c\n- --\n";
    // Some of the lists are made long by repeating an item 4 * n times: n = 4 adds 16 lines and n
    // = 79 adds 316.
    for (int i = 0; n % 3 != 0 && n % 5 == 4 && i < n * 4; ++i)
      document += "- " + run + "\n";
    documents.push_back(document);
    lines.push_back(line);
    input += document;
    line +=
        static_cast<int>(std::count(document.begin(), document.end(), '\n'));
    input += "---\n";
    ++line;
  }
  StringSource source(input);
  ByteReader reader{.Reader = &source, .OmitReaderAnnotations = true};
  auto [nodes, err] = reader.Read();
  ASSERT_FALSE(err) << err.Message();
  // The input ends with a separator, which must not produce a node of its own.
  ASSERT_EQ(nodes.size(), documents.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    SCOPED_TRACE(documents[i]);
    EXPECT_EQ(yaml::String(nodes[i]->Document()).value, documents[i]);
    EXPECT_EQ(nodes[i]->YNode()->line(), lines[i]);
  }
}

// Every message names a line of the whole input, counted from 1 at its
// first line, whichever piece the fault is in.
TEST(ByteReaderTest, ReportsFailuresWithoutNodes) {
  struct Case {
    std::string name, input, error;
  };
  const Case cases[] = {
      {"alias into another piece", "a: &x 1\n---\nb: *x\n",
       "yaml: line 3: unknown anchor 'x' referenced"},
      {"alias into another document of the same piece",
       "a: &x 1\n--- # c\nb: *x\n",
       "yaml: line 3: unknown anchor 'x' referenced"},
      {"syntax error in the third piece",
       "a: 1\n---\nb: 2\n---\nc: 3\n  d: 4\n",
       "yaml: line 6: mapping values are not allowed in this context"},
      {"syntax error on the first line of a later piece",
       "a: 1\n---\nb: 2\n---\nc: d: e\n",
       "yaml: line 5: mapping values are not allowed in this context"},
      {"empty and comment-only pieces still count their lines",
       "# one\n# two\n---\n\n---\n\n\na: [\n",
       "yaml: line 8: did not find expected node content"},
      {"CRLF line ends", "a: 1\r\n---\r\nb: 2\r\nc: d: e\r\n",
       "yaml: line 4: mapping values are not allowed in this context"},
      {"carriage returns alone end lines too", "a: 1\r# x\n---\nb: c: d\n",
       "yaml: line 4: mapping values are not allowed in this context"},
      {"a byte no YAML text may hold", "a: 1\n---\nb: 2\n# \x01\n",
       "yaml: line 4: control characters are not allowed"},
      // Left by the check of arriving blocks to the YAML reader.
      {"a character cut by the end of the input", "a: 1\n---\nb: \xE2\x82",
       "yaml: line 3: incomplete UTF-8 octet sequence"},
      {"a byte no YAML text may hold in UTF-16",
       std::string("\xFF\xFE"
                   "a\0:\0 \0\x01\0\n\0",
                   12),
       "yaml: line 1: control characters are not allowed"},
      {"annotation on a scalar document", "hello\n",
       "yaml: line 1: wrong Node Kind for  expected: MappingNode was "
       "ScalarNode: value: {hello}"},
      {"annotation on a later scalar document", "a: 1\n---\n\n\nhello\n",
       "yaml: line 5: wrong Node Kind for  expected: MappingNode was "
       "ScalarNode: value: {hello}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StringSource source(c.input);
    ByteReader reader{.Reader = &source};
    auto [nodes, err] = reader.Read();
    // A fault in a later piece also discards the documents read before it: "a: 1" is fine by
    // itself, yet no node is returned when the scalar after it cannot be annotated.
    EXPECT_TRUE(nodes.empty());
    EXPECT_EQ(err.Message(), c.error);
    EXPECT_NE(err.Traced(), nullptr);
  }
}

// Nodes carry the lines of the whole input too: the function names them
// in its own messages.
TEST(ByteReaderTest, NodesCarryTheLinesOfTheWholeInput) {
  StringSource source("a: 1\n---\n# c\nb:\n  - 2\n---\n\nc: 3\n");
  ByteReader reader{.Reader = &source, .OmitReaderAnnotations = true};
  auto [nodes, err] = reader.Read();
  ASSERT_FALSE(err) << err.Message();
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0]->Document()->line(), 1);
  EXPECT_EQ(nodes[1]->Document()->line(), 4);
  // content()[1] is the value under b, and its first item stands one line below the key.
  EXPECT_EQ(nodes[1]->YNode()->content()[1]->content()[0]->line(), 5);
  EXPECT_EQ(nodes[2]->Document()->line(), 8);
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
  // Unwrapping needs a lone document of kind List or ResourceList that has an items key. A leading
  // marker is harmless, but a trailing separator or a further document, even an empty one, leaves
  // the list as an ordinary resource and the wrapping fields empty. Null items count as an empty
  // list. A null inside the list is kept as a node, unlike a null document in a stream.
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
    // The dash stands for a null FunctionConfig, so a missing config cannot be mistaken for an
    // empty text.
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
  // With unwrapping off, the whole List is one ordinary document, which gives the single node.
  ByteReader reader{.Reader = &source, .DisableUnwrapping = true};
  EXPECT_EQ(reader.Read().value.size(), 1u);
}

TEST(ByteReaderTest, ItemsAreTakenAsTheyStand) {
  StringSource source("kind: List\nitems:\n- a: 1\n- b: 2\n");
  ByteReader reader{.Reader = &source};
  auto [nodes, err] = reader.Read();
  ASSERT_FALSE(err);
  // Reader annotations are on here, yet items taken out of a list get no index, so one they
  // already carry would not be overwritten.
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
  // The scalar document passes only because there is nothing to annotate; with the index switched
  // on, the same text is an error. The extra annotations are listed as b, a but come out as a, b,
  // since std::map orders its keys.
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
    // SetAnnotations stays unset when the case has none, so that the check below also covers a map
    // the reader creates itself.
    if (!c.set.empty()) reader.SetAnnotations = c.set;
    auto [nodes, err] = reader.Read();
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(Texts(nodes), c.texts);
    // Read leaves a map in SetAnnotations even if the caller gave none. The index key is in it
    // only when reader annotations were on.
    ASSERT_TRUE(reader.SetAnnotations.has_value());
    EXPECT_EQ(reader.SetAnnotations->count(index), c.omit ? 0u : 1u);
  }
}

TEST(ByteReaderTest, SourceFaultsAreErrors) {
  // A directory can be opened for reading, but read() on it fails, which gives a dependable read
  // error. The message names the input by the second argument of FdSource.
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
  // These few bytes fit in the pipe at once, so no child process is needed. The write end must be
  // closed before Read, or the reader would wait for more.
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

// Both buffers FdSource reads into take every byte of a descriptor, however
// the reads come: a regular file's size known up front or not (an empty
// file, one read from an offset, one that grows while it is read, which
// outgrows the room its size gave) and a pipe's short reads; a read that
// fails or a check that refuses a block ends the reading with its error and
// what was read before.
TEST(ByteReaderTest, FdSourceTakesEveryByteIntoEitherBuffer) {
  enum Kind {
    kFile,
    kFileFromOffset,
    kGrowingFile,
    kPipe,
    kDirectory,
    kRefusedFile
  };
  struct Case {
    std::string name;
    Kind kind;
    size_t size;
  };
  const Case cases[] = {
      {"empty file", kFile, 0},
      {"short file", kFile, 5},
      {"file of one block", kFile, 1 << 16},
      {"file of blocks and a tail", kFile, (3 << 16) + 3},
      {"file read from an offset", kFileFromOffset, (2 << 16) + 7},
      {"file that grows while read", kGrowingFile, (5 << 16) + 11},
      {"pipe written in short pieces", kPipe, (2 << 16) + 5},
      {"empty pipe", kPipe, 0},
      {"directory", kDirectory, 0},
      {"file refused after its first block", kRefusedFile, (3 << 16) + 1},
  };
  constexpr size_t kOffset = 1000;
  // The file first holds 65537 bytes, one more than a block, and the remaining 262154 are appended
  // while it is being read.
  constexpr size_t kGrowAt = (1 << 16) + 1;  // past the first block
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text(c.size, '\0');
    for (size_t i = 0; i < text.size(); ++i) {
      // The i / 251 term shifts the pattern every 251 bytes, so that lost, repeated or swapped
      // blocks change the text. For example i = 1 gives 'h', and i = 251 gives 'q' where i * 7
      // alone would give 'p'.
      text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    }
    // Reads the case's bytes once, through `read`, and checks what the
    // block check saw.
    auto read_case = [&](auto read) -> std::string {
      // These keep their initial values when a kind does not use them, and the cleanup at the end
      // relies on that to know what to close, unlink or wait for.
      int fd = -1;
      int writer = -1;
      pid_t child = -1;
      std::string path;
      if (c.kind == kPipe) {
        fd = PipeFilledInPieces(text, &child);
        EXPECT_GE(fd, 0);
      } else if (c.kind == kDirectory) {
        fd = open(testing::TempDir().c_str(), O_RDONLY | O_DIRECTORY);
        EXPECT_GE(fd, 0);
      } else {
        path = testing::TempDir() + "fdsource-XXXXXX";
        // mkstemp writes the chosen name over the X characters, so path holds the real file name
        // afterwards.
        fd = mkstemp(path.data());
        EXPECT_GE(fd, 0);
        // Writing goes through a second descriptor, so the offset of fd stays at 0 and reading
        // begins at the first byte.
        writer = open(path.c_str(), O_WRONLY | O_APPEND);
        std::string_view first = text;
        if (c.kind == kGrowingFile) first = first.substr(0, kGrowAt);
        EXPECT_EQ(write(writer, first.data(), first.size()),
                  static_cast<ssize_t>(first.size()));
        // The file's size now overstates what is left: of 131079 bytes only 130079 can still be
        // read.
        if (c.kind == kFileFromOffset) {
          EXPECT_EQ(lseek(fd, kOffset, SEEK_SET), static_cast<off_t>(kOffset));
        }
      }
      FdSource source(fd, "input");
      std::string last_seen;
      bool grown = false;
      errors::Error err = read(source, [&](std::string_view so_far) {
        // The check is given everything read so far and not just the newest block. It is copied
        // because the view points into a buffer that may move as it grows.
        last_seen = so_far;
        // The file grows during the first check, when reading has already begun, and the flag
        // keeps later checks from appending again.
        if (c.kind == kGrowingFile && !grown) {
          grown = true;
          std::string_view rest = std::string_view(text).substr(kGrowAt);
          EXPECT_EQ(write(writer, rest.data(), rest.size()),
                    static_cast<ssize_t>(rest.size()));
        }
        return c.kind == kRefusedFile ? errors::New("refused")
                                      : errors::Error();
      });
      EXPECT_EQ(err.Message(), c.kind == kDirectory
                                   ? "read input: is a directory"
                               : c.kind == kRefusedFile ? "refused"
                                                        : "");
      // FdSource is only lent the descriptor in these tests; the test that opened it also closes
      // it.
      close(fd);
      if (writer >= 0) close(writer);
      if (!path.empty()) unlink(path.c_str());
      if (child > 0) {
        // Waiting collects the child, and its exit status confirms that it could write the text to
        // the end.
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      }
      return last_seen;
    };
    // A refused block stays in the output: the error comes after the first 65536 bytes were
    // stored, so exactly those are expected.
    const std::string want = c.kind == kFileFromOffset ? text.substr(kOffset)
                             : c.kind == kRefusedFile  ? text.substr(0, 1 << 16)
                                                       : text;
    // Each buffer gets its own run of read_case, with a fresh descriptor, because a pipe or an
    // advanced file offset cannot be read again.
    yamlengine::TextBuffer buffer;
    const std::string buffer_seen =
        read_case([&](FdSource& source, const BlockCheck& check) {
          return source.ReadInput(&buffer, check);
        });
    EXPECT_EQ(buffer.view(), want);
    // The view must point somewhere even when nothing was read, as for the empty file or the
    // directory.
    EXPECT_NE(buffer.view().data(), nullptr);
    std::string string;
    const std::string string_seen =
        read_case([&](FdSource& source, const BlockCheck& check) {
          return source.ReadChecked(&string, check);
        });
    EXPECT_EQ(string, want);
    // The last block checked ends the input.
    EXPECT_EQ(buffer_seen, want);
    EXPECT_EQ(string_seen, want);
  }
}

// A source that never ends: `head`, then `block` over and over, in the
// 64 KiB blocks of a pipe, up to a bound that no test should reach.
class EndlessSource : public ByteSource {
 public:
  EndlessSource(std::string head, std::string block)
      : head_(std::move(head)), block_(std::move(block)) {}
  // An empty check refuses nothing, so this call runs on to the bound.
  errors::Error ReadAll(std::string* out) override {
    return ReadChecked(out, nullptr);
  }
  errors::Error ReadChecked(std::string* out,
                            const BlockCheck& check) override {
    out->append(head_);
    while (blocks_ < kBound) {
      ++blocks_;
      // The end is measured from the current size, so a block adds at least 65536 bytes whatever
      // the length of the head or of block_. With an empty block_ the loop below would never
      // finish.
      size_t block_end = out->size() + (1 << 16);
      while (out->size() < block_end) out->append(block_);
      if (check) {
        // Returning here leaves the refused block in out and counted in blocks_.
        if (errors::Error err = check(*out)) return err;
      }
    }
    return {};
  }
  int blocks() const { return blocks_; }

  // The bound ends the run if a reader fails to refuse the data, so that such a failure shows up
  // as a wrong block count and not as a hang.
  static constexpr int kBound = 4096;  // 256 MiB

 private:
  std::string head_, block_;
  int blocks_ = 0;
};

// Bytes no YAML text may hold end the read at the first block that holds
// one, with the reader's message and the line in the whole input; an
// endless input of them is not held in memory.
TEST(ByteReaderTest, StopsAtTheFirstByteNoYamlTextMayHold) {
  struct Case {
    std::string name, head, block, error;
  };
  using std::string_literals::operator""s;
  const Case cases[] = {
      {"zeros", "", "\0"s, "yaml: line 1: control characters are not allowed"},
      {"zeros after documents", "kind: A\n---\nkind: B\n", "\0"s,
       "yaml: line 4: control characters are not allowed"},
      {"invalid UTF-8", "a: 1\n", "\xFF",
       "yaml: line 2: invalid leading UTF-8 octet"},
      {"a control character late in valid text", "", "a: 1\n# \x01\n",
       "yaml: line 2: control characters are not allowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EndlessSource source(c.head, c.block);
    ByteReader reader{.Reader = &source};
    auto [nodes, err] = reader.Read();
    EXPECT_TRUE(nodes.empty());
    EXPECT_EQ(err.Message(), c.error);
    // One block means that the first check already refused the data and that nothing more was
    // asked of the source.
    EXPECT_EQ(source.blocks(), 1);
  }
}

TEST(ByteReaderTest, ValidInputInBlocksIsReadWhole) {
  // Every block boundary cuts a two-byte character in half.
  std::string text;
  while (text.size() < (1 << 18)) text += "- \xC3\xA9\xC3\xA9\xC3\xA9\n";
  // These 11 bytes shift the 9-byte items. The first 64 KiB end 5 bytes into an item, as (65536 -
  // 11) mod 9 is 5, which is between the two bytes of its second accented letter. Such a cut must
  // not count as a fault while more input follows.
  text = "kind: A\nx:\n" + text;
  pid_t child = -1;
  const int fd = PipeFilledInPieces(text, &child);
  ASSERT_GE(fd, 0);
  // PipeFilledInPieces returns a descriptor even when fork() fails, so the child is checked
  // separately.
  ASSERT_GE(child, 0);
  FdSource source(fd, "pipe");
  ByteReader reader{.Reader = &source, .OmitReaderAnnotations = true};
  auto [nodes, err] = reader.Read();
  close(fd);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_FALSE(err) << err.Message();
  ASSERT_EQ(nodes.size(), 1u);
  // InputSize counts the bytes of the input, so a block that was lost or taken twice would show
  // here.
  EXPECT_EQ(reader.InputSize, text.size());
}

TEST(ByteReadWriterTest, CarriesTheWrappingFromReadToWrite) {
  struct Case {
    std::string name, input;
    bool annotate;
    std::string kind, output;
  };
  // The wrapper is written in a set order of apiVersion, kind, items and functionConfig, whatever
  // the order of the input. An apiVersion the input did not have comes out as a key with no value.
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
    // One flag drives both options: with annotate on, Read adds the indexes and Write takes them
    // out again, so the output equals the input in both modes of the plain stream.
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
    // Write returns an error object that is true on failure, so false means the output is
    // complete.
    EXPECT_FALSE(rw.Write(nodes));
    EXPECT_EQ(out, c.output);
  }
}

TEST(ByteReadWriterTest, ReadFailureStillUpdatesTheWrapping) {
  StringSource source("kind: List\nitems: [{a: 1}]\n");
  // The stale kind must be replaced by what Read finds, not kept as a default.
  ByteReadWriter rw{.Reader = &source, .WrappingKind = "stale"};
  ASSERT_FALSE(rw.Read().err);
  EXPECT_EQ(rw.WrappingKind, "List");
  StringSource bad("a: [\n");
  rw.Reader = &bad;
  auto [nodes, err] = rw.Read();
  EXPECT_TRUE(err);
  EXPECT_TRUE(nodes.empty());
  // The List from the first read must not survive a failed one. An empty kind is also what a plain
  // stream leaves behind.
  EXPECT_EQ(rw.WrappingKind, "");
}

}  // namespace
}  // namespace appfn::resourceio

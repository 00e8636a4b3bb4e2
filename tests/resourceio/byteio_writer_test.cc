/*
 * Feeds YAML text through ByteReader, hands the resulting nodes to ByteWriter and compares the
 * emitted bytes, or the error message, exactly. Output goes to a string, to a file descriptor, or
 * to a recording sink that keeps each write apart, so that batching can be seen as well as
 * content. The early cases cover preparation, layout, sorting and the failures of each stage. The
 * later ones use streams of many documents or of more than a megabyte, and change the batch size
 * to show that it alters only where the output is cut.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "appfn/resourceio/annotations/annotations.h"
#include "appfn/resourceio/byteio_internal.h"
#include "appfn/resourceio/resourceio.h"

namespace appfn::resourceio {
namespace {

// An owned std::string, so that the key can be joined with + into YAML input and expected
// messages.
const std::string kIndex(annotations::IndexAnnotationKey);

// Parses input into one node per resource. OmitReaderAnnotations keeps the reader from adding
// annotations of its own, so any annotation in the output was in the input text.
ResourceNodeSlice Read(const std::string& input) {
  StringSource source(input);
  ByteReader reader{.Reader = &source, .OmitReaderAnnotations = true};
  auto [nodes, err] = reader.Read();
  // ASSERT_* needs a function that returns void, so a parse error is only recorded here and the
  // caller goes on with whatever nodes came back.
  EXPECT_FALSE(err) << err.Message();
  return nodes;
}

TEST(ByteWriterTest, PreparesAndLaysOut) {
  struct Case {
    std::string name;
    std::string input;  // documents; each becomes one resource
    // Holds only the settings under test; its Writer pointer is filled in by the loop below, once
    // that round's sink exists.
    ByteWriter writer;
    std::string output;
  };
  // Some expectations rest on numbers. In the folding case the text reaches column 43 at the first
  // space, which is kept, and column 84 at the second, which is past 80 and becomes the line
  // break. In the sorting case the indexes '10' and '2' come out as 2, 10, which shows a numeric
  // comparison, since as text "10" would come first. The null root case reads a List but sets no
  // wrapping, so its two items come out as a plain stream.
  std::vector<Case> cases = {
      {"empty list, plain", "", {}, ""},
      {"empty list, wrapped",
       "",
       {.WrappingKind = "ResourceList", .WrappingAPIVersion = "v1"},
       "apiVersion: v1\nkind: ResourceList\nitems: []\n"},
      {"three documents, markers between",
       "a: 1\n---\nb: 2\n---\nc: 3\n",
       {},
       "a: 1\n---\nb: 2\n---\nc: 3\n"},
      {"metadata with only empty annotations removed",
       "a: 1\nmetadata:\n  annotations: {}\n",
       {},
       "a: 1\n"},
      {"empty annotations removed, name kept",
       "metadata:\n  name: n\n  annotations: {}\n",
       {},
       "metadata:\n  name: n\n"},
      {"null metadata removed", "a: 1\nmetadata:\n", {}, "a: 1\n"},
      // Without its anchor an alias would name nothing, and the resource
      // could not be written.
      {"empty annotations that an alias refers to kept",
       "metadata:\n  name: n\n  annotations: &a {}\nx: *a\n",
       {},
       "metadata:\n  name: n\n  annotations: &a {}\nx: *a\n"},
      {"empty metadata whose key an alias refers to kept",
       "&k metadata:\nx: *k\n",
       {},
       "&k metadata:\nx: *k\n"},
      // The entry that would go may be a repeated key below the first.
      {"a later empty metadata whose key an alias refers to kept",
       "metadata: {name: n}\n&k metadata:\nx: *k\n",
       {.KeepReaderAnnotations = true},
       "metadata: {name: n}\n&k metadata:\nx: *k\n"},
      {"later empty annotations that an alias refers to kept",
       "metadata:\n  annotations: {a: b}\n  annotations: &a {}\nx: *a\n",
       {.KeepReaderAnnotations = true},
       "metadata:\n  annotations: {a: b}\n  annotations: &a {}\nx: *a\n"},
      {"empty anchored annotations with no alias removed",
       "metadata:\n  name: n\n  annotations: &a {}\n",
       {},
       "metadata:\n  name: n\n"},
      {"null root passes the preparation",
       "kind: List\nitems:\n- ~\n- a: 1\n",
       {},
       "~\n---\na: 1\n"},
      // Text the user wrote is never tidied away, even where a mapping
      // belongs: only null, {} and [] count as empty.
      {"scalar annotations kept",
       "metadata:\n  name: n\n  annotations: x\n",
       {.KeepReaderAnnotations = true},
       "metadata:\n  name: n\n  annotations: x\n"},
      {"quoted empty annotations kept",
       "metadata:\n  annotations: ''\n",
       {.KeepReaderAnnotations = true},
       "metadata:\n  annotations: ''\n"},
      {"null and empty-sequence annotations removed",
       "metadata:\n  annotations: ~\n---\nmetadata:\n  annotations: []\n",
       {.KeepReaderAnnotations = true},
       "{}\n---\n{}\n"},
      // A repeated key: the first empty entry of that name goes.
      {"a later empty annotations entry removed",
       "metadata:\n  annotations: {a: b}\n  annotations: {}\n",
       {.KeepReaderAnnotations = true},
       "metadata:\n  annotations: {a: b}\n"},
      {"a later empty metadata entry removed",
       "metadata: {name: n}\nmetadata: []\n",
       {.KeepReaderAnnotations = true},
       "metadata: {name: n}\n"},
      {"index annotation removed",
       "a: 1\nmetadata:\n  annotations:\n    " + kIndex + ": '0'\n",
       {},
       "a: 1\n"},
      {"index annotation kept on request",
       "metadata:\n  annotations:\n    " + kIndex + ": '0'\n",
       {.KeepReaderAnnotations = true},
       "metadata:\n  annotations:\n    " + kIndex + ": '0'\n"},
      {"cleared annotations, missing ones ignored",
       "metadata:\n  annotations:\n    a: '1'\n    b: '2'\n",
       {.ClearAnnotations = {"a", "zz"}},
       "metadata:\n  annotations:\n    b: '2'\n"},
      {"flow style on every root and the wrapping",
       "a: 1\nb: [x]\n---\nc: 3\n",
       {.Style = yamlengine::kFlowStyle,
        .WrappingKind = "List",
        .WrappingAPIVersion = "v1"},
       "{apiVersion: v1, kind: List, items: [{a: 1, b: [x]}, {c: 3}]}\n"},
      {"flow style, plain stream",
       "a: 1\n",
       {.Style = yamlengine::kFlowStyle},
       "{a: 1}\n"},
      {"document comments only in a plain stream",
       "# head\n\na: 1 # line\n",
       {},
       "# head\n\na: 1 # line\n"},
      {"wrapped: roots only, no document comments",
       "# head\n\na: 1 # line\n---\nb: 2\n",
       {.WrappingKind = "ResourceList", .WrappingAPIVersion = "v1"},
       "apiVersion: v1\nkind: ResourceList\nitems:\n- a: 1 # line\n- b: 2\n"},
      {"nested list dashes in the key's column",
       "a:\n- b: 1\n  c:\n  - 2\n",
       {},
       "a:\n- b: 1\n  c:\n  - 2\n"},
      {"long plain values fold past column 80",
       "k: " + std::string(40, 'a') + " " + std::string(40, 'b') + " c d\n",
       {},
       "k: " + std::string(40, 'a') + " " + std::string(40, 'b') + "\n  c d\n"},
      {"sorted by annotations",
       "metadata:\n  annotations:\n    " + kIndex +
           ": '10'\n---\n"
           "metadata:\n  annotations:\n    " +
           kIndex + ": '2'\n",
       {.KeepReaderAnnotations = true, .Sort = true},
       "metadata:\n  annotations:\n    " + kIndex +
           ": '2'\n---\n"
           "metadata:\n  annotations:\n    " +
           kIndex + ": '10'\n"},
  };
  // Taken by non-const reference because each round stores its own sink in the case's writer.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResourceNodeSlice nodes = Read(c.input);
    std::string out;
    StringSink sink(&out);
    c.writer.Writer = &sink;
    errors::Error err = c.writer.Write(nodes);
    EXPECT_FALSE(err) << err.Message();
    EXPECT_EQ(out, c.output);
  }
}

// Reading has to come first: the writer is given no wrapping settings here, so the kind, the
// version and functionConfig can only come from what Read found. The input puts functionConfig
// ahead of items and the output puts it after them. The wrapper's own metadata is not carried
// over, and the quotes around v1 are lost.
TEST(ByteWriterTest, WrappedSettingsComeAfterTheItems) {
  StringSource source(
      "apiVersion: \"v1\"\nfunctionConfig:\n  spec:\n    name: x\n"
      "kind: ResourceList\nmetadata: {name: gone}\nitems:\n- a: 1\n");
  std::string out;
  StringSink sink(&out);
  ByteReadWriter rw{
      .Reader = &source, .Writer = &sink, .OmitReaderAnnotations = true};
  auto [nodes, err] = rw.Read();
  ASSERT_FALSE(err);
  ASSERT_FALSE(rw.Write(nodes));
  EXPECT_EQ(out,
            "apiVersion: v1\nkind: ResourceList\nitems:\n- a: 1\n"
            "functionConfig:\n  spec:\n    name: x\n");
}

// In the first case the document a: 1 is sound and stands ahead of the bad one, yet nothing is
// written. Preparation must therefore finish for the whole list before the first byte goes out.
TEST(ByteWriterTest, PreparationFailureWritesNothing) {
  struct Case {
    std::string name, input, error;
  };
  const Case cases[] = {
      {"metadata is a scalar", "a: 1\n---\nmetadata: x\n",
       "wrong Node Kind for metadata expected: MappingNode was ScalarNode: "
       "value: {x}"},
      {"annotations are a sequence", "metadata:\n  annotations: [x]\n",
       "wrong Node Kind for metadata.annotations expected: MappingNode was "
       "SequenceNode: value: {[x]}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResourceNodeSlice nodes = Read(c.input);
    std::string out;
    StringSink sink(&out);
    ByteWriter writer{.Writer = &sink};
    errors::Error err = writer.Write(nodes);
    EXPECT_EQ(err.Message(), c.error);
    EXPECT_NE(err.Traced(), nullptr);
    EXPECT_EQ(out, "");
  }
}

// The index x is not an integer, so sorting fails before any output, although the second resource
// has a valid index.
TEST(ByteWriterTest, SortFailureWritesNothing) {
  ResourceNodeSlice nodes = Read("metadata:\n  annotations:\n    " + kIndex +
                                 ": x\n---\n"
                                 "metadata:\n  annotations:\n    " +
                                 kIndex + ": '1'\n");
  std::string out;
  StringSink sink(&out);
  ByteWriter writer{.Writer = &sink, .Sort = true};
  errors::Error err = writer.Write(nodes);
  EXPECT_EQ(err.Message(),
            "unable to parse " + kIndex +
                " x :strconv.ParseInt: parsing \"x\": invalid syntax");
  EXPECT_EQ(out, "");
}

// Unlike a preparation failure, an error found while encoding comes too late to hold back earlier
// documents. The plain output ends at a: 1 with no marker after it, because the "---" belongs to
// the document that follows.
TEST(ByteWriterTest, WritingFailureKeepsEarlierDocuments) {
  struct Case {
    std::string name;
    std::string wrapping_kind;
    std::string output;
  };
  const Case cases[] = {
      {"plain stream: documents before the failing one", "", "a: 1\n"},
      {"wrapped: the one document fails whole", "List", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // In b: [x, y] the root's content()[1] is the value of b, and content()[1] of that sequence is
    // y. The replacement below therefore sits two levels under the second root.
    ResourceNodeSlice nodes = Read("a: 1\n---\nb: [x, y]\n");
    // Deep inside, where preparation does not look: a node nobody can write.
    nodes[1]->YNode()->content()[1]->content()[1] =
        yamlengine::Node::New(yamlengine::kNoKind);
    std::string out;
    StringSink sink(&out);
    ByteWriter writer{.Writer = &sink, .WrappingKind = c.wrapping_kind};
    errors::Error err = writer.Write(nodes);
    EXPECT_EQ(err.Message(), "yaml: cannot encode node with unknown kind 0");
    EXPECT_NE(err.Traced(), nullptr);
    EXPECT_EQ(out, c.output);
  }
}

// KeepReaderAnnotations is not set, so the index annotations are missing from the output and yet
// decide its order. They must be read for sorting before they are stripped.
TEST(ByteWriterTest, SortingOrdersWhatIsWrittenNotTheCallersList) {
  ResourceNodeSlice nodes =
      Read("metadata:\n  name: b\n  annotations:\n    " + kIndex +
           ": '1'\n---\nmetadata:\n  name: a\n  annotations:\n    " + kIndex +
           ": '0'\n");
  // A copy of the list in the caller's order, b before a, to compare with after the write.
  const ResourceNodeSlice before = nodes;
  std::string out;
  StringSink sink(&out);
  ByteWriter writer{.Writer = &sink, .Sort = true};
  ASSERT_FALSE(writer.Write(nodes));
  EXPECT_EQ(out, "metadata:\n  name: a\n---\nmetadata:\n  name: b\n");
  EXPECT_EQ(nodes, before);
}

TEST(ByteWriterTest, SinkFaultsAreErrors) {
  // A write to a pipe without a reader raises SIGPIPE, which by default ends the process. Once it
  // is ignored, the write fails with EPIPE instead and the sink can report it. The setting stays
  // in force after this test.
  std::signal(SIGPIPE, SIG_IGN);
  ResourceNodeSlice nodes = Read("a: 1\n");
  {
    // On Linux this device opens normally but fails writes with ENOSPC, which gives a full disk
    // without filling one.
    int fd = open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    FdSink sink(fd, "/dev/full");
    ByteWriter writer{.Writer = &sink};
    EXPECT_EQ(writer.Write(nodes).Message(),
              "write /dev/full: no space left on device");
    close(fd);
  }
  {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The read end must be closed before the write; with a reader still open, these few bytes
    // would simply fit in the pipe's buffer.
    close(fds[0]);
    // The second argument is just the name shown in the error message: the descriptor is a pipe,
    // but the message says /dev/stdout.
    FdSink sink(fds[1], "/dev/stdout");
    ByteWriter writer{.Writer = &sink};
    EXPECT_EQ(writer.Write(nodes).Message(), "write /dev/stdout: broken pipe");
    close(fds[1]);
  }
}

// Records every write; fails the writes from `fail_from` on (0: none).
class RecordingSink : public ByteSink {
 public:
  explicit RecordingSink(size_t fail_from = 0) : fail_from_(fail_from) {}
  // The bytes are copied and counted before the failure is decided, so a failing write is recorded
  // too. With fail_from 2 the first write succeeds and the second is both stored and refused,
  // leaving two entries.
  errors::Error Write(std::string_view bytes) override {
    writes.emplace_back(bytes);
    if (fail_from_ != 0 && writes.size() >= fail_from_) {
      return errors::New("sink is full");
    }
    return {};
  }
  // One entry per Write call, so the borders between entries are the places where the writer cut
  // its output.
  std::vector<std::string> writes;

 private:
  size_t fail_from_;
};

// Enough documents of about 1 KiB each to fill several output batches.
std::string LargeStream() {
  std::string text;
  // Comes to about 3 MB. The 1000 x's hold no space, so the value cannot be folded and the text
  // survives reading and writing unchanged.
  for (int i = 0; i < 3000; ++i) {
    // The marker goes between documents only, as the writer places it, so the result can be
    // compared with the output directly.
    if (i > 0) text += "---\n";
    text += "metadata:\n  name: r" + std::to_string(i) +
            "\ndata: " + std::string(1000, 'x') + "\n";
  }
  return text;
}

TEST(ByteWriterTest, APlainStreamReachesTheSinkInWholeDocuments) {
  const std::string input = LargeStream();
  ResourceNodeSlice nodes = Read(input);
  RecordingSink sink;
  ByteWriter writer{.Writer = &sink};
  ASSERT_FALSE(writer.Write(nodes));
  ASSERT_GT(sink.writes.size(), 1u);
  std::string joined;
  for (const std::string& bytes : sink.writes) {
    SCOPED_TRACE(joined.size());
    EXPECT_EQ(bytes.back(), '\n');
    // joined is still empty only on the first pass. The first batch must therefore not begin with
    // a marker, and each later one must: a cut falls just before a "---", never inside a document.
    EXPECT_EQ(bytes.rfind("---\n", 0) == 0, !joined.empty());
    joined += bytes;
  }
  EXPECT_EQ(joined, input);
}

// The stream is large enough for several batches, so a single recorded write shows that the writer
// gave up at the first error instead of offering the rest.
TEST(ByteWriterTest, AFailingSinkStopsTheWriting) {
  ResourceNodeSlice nodes = Read(LargeStream());
  RecordingSink sink(/*fail_from=*/1);
  ByteWriter writer{.Writer = &sink};
  EXPECT_EQ(writer.Write(nodes).Message(), "sink is full");
  EXPECT_EQ(sink.writes.size(), 1u);
}

// Sets the byte writer's batch size for one scope.
class BatchBytes {
 public:
  // The size is set outside the ByteWriter objects, so it applies to the writers run during this
  // object's lifetime. Scopes must not be nested: the destructor sets 0, not the value that was in
  // force before.
  explicit BatchBytes(size_t bytes) {
    internal::SetBatchBytesForTesting(bytes);
  }
  ~BatchBytes() { internal::SetBatchBytesForTesting(0); }
};

// Where the output is cut into batches must not change a byte: the writer
// looks back at the text it wrote (a foot just above the next "---") and
// may still move the last document's last comments when the stream ends.
TEST(ByteWriterTest, TheBytesDoNotDependOnTheBatchSize) {
  // Each document is about 90 bytes and ends in a foot comment with an empty line before the
  // marker. A 4096-byte batch thus takes dozens of them, and cuts fall next to many such feet.
  std::string config_maps;
  for (int i = 0; i < 1500; ++i) {
    const std::string n = std::to_string(i);
    config_maps += "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: cm" +
                   n + "\ndata:\n  k: v\n# end of cm" + n + "\n\n---\n";
  }
  const std::string streams[] = {
      "a: 1\n# f\n\n---\nx: 1\n",
      config_maps,
      "k: ! # a\n  x\n\n  y # b\n---\nx: 1\n",
      "x: 1\n---\n{a: b, # c\n d: e}\n",
  };
  for (const std::string& input : streams) {
    SCOPED_TRACE(input.substr(0, 60));
    // The reference output, written without a BatchBytes override. Input is read afresh for each
    // write, so no run can be influenced by an earlier one.
    std::string whole;
    {
      StringSink sink(&whole);
      ASSERT_FALSE(ByteWriter{.Writer = &sink}.Write(Read(input)));
    }
    // Guards the comparisons below, which would also hold if both sides were empty.
    ASSERT_NE(whole, "");
    for (size_t batch : {size_t{1}, size_t{7}, size_t{4096}}) {
      SCOPED_TRACE(batch);
      BatchBytes batch_bytes(batch);
      RecordingSink sink;
      ASSERT_FALSE(ByteWriter{.Writer = &sink}.Write(Read(input)));
      // One byte is reached by any document, and documents this small are not cut inside, so the
      // number of writes equals the number of resources.
      if (batch == 1) {
        EXPECT_EQ(sink.writes.size(), Read(input).size());  // one each
      }
      std::string joined;
      for (const std::string& bytes : sink.writes) joined += bytes;
      EXPECT_EQ(joined, whole);
    }
  }
}

// Writes input (a wrapped list stays wrapped) with the given batch size;
// *writes counts the sink's writes.
std::string WriteInBatches(const std::string& input, size_t batch,
                           size_t* writes) {
  // Must stay alive until Write has returned, since its destructor resets the size.
  BatchBytes batch_bytes(batch);
  StringSource source(input);
  ByteReader reader{.Reader = &source, .OmitReaderAnnotations = true};
  auto [nodes, err] = reader.Read();
  EXPECT_FALSE(err) << err.Message();
  RecordingSink sink;
  // The wrapping fields are copied from the reader after Read, which is what fills them in. For a
  // plain stream they stay unset and the output is plain too.
  ByteWriter writer{.Writer = &sink,
                    .WrappingKind = reader.WrappingKind,
                    .WrappingAPIVersion = reader.WrappingAPIVersion};
  EXPECT_FALSE(writer.Write(nodes));
  std::string joined;
  for (const std::string& bytes : sink.writes) joined += bytes;
  *writes = sink.writes.size();
  return joined;
}

// A wrapped list is one document, and so may be a resource: past a
// megabyte it goes out while it is written. Cut anywhere, the bytes are
// those of one write.
TEST(ByteWriterTest, ALargeDocumentCutAnywhereGivesTheSameBytes) {
  std::string items;
  // Runs until the items alone exceed 1 MiB by 4096 bytes, so each input built from them holds a
  // document past that size. The value of text has a space at column 38 and the next at column
  // 109, so it is folded on output. The result thus differs from the input and has to be compared
  // with another write, not with the input itself.
  for (int i = 0; items.size() < (size_t{1} << 20) + 4096; ++i) {
    const std::string n = std::to_string(i);
    items +=
        "# item " + n + "\n- apiVersion: v1 # the version\n  kind: Thing\n" +
        "  metadata:\n    name: t" + n + "\n    labels: {a: b, # in flow\n" +
        "      c: d}\n  empty: # nothing\n  bare:\n  - \n  text: " +
        std::string(30, 'w') + " " + std::string(70, 'v') + " x\n" +
        "  block: |\n    line " + n + "\n  # foot of t" + n + "\n";
  }
  // Slightly over 1 MiB in a single line, with no space at which to fold. Two of them in one
  // stream put a large document directly after another.
  const std::string big_map = "a: " + std::string(size_t{1} << 20, 'x') + "\n";
  const std::string inputs[] = {
      "apiVersion: config.kubernetes.io/v1\nkind: ResourceList\nitems:\n" +
          items + "  last:\n  # moved by the stream's end\n",
      "apiVersion: v1\nkind: List\nitems:\n" + items +
          "# the list's end\n\n# after an empty line\n",
      "list:\n" + items + "---\nsmall: one # c\n# its foot\n",
      "k: v\n---\nlist:\n" + items + "  last:\n  # moved by the stream's end\n",
      big_map + "---\n" + big_map + "# foot\n\n# after a gap\n",
      // A first line longer than the cut: what closes the brace looks at
      // whether it is still on the stream's first line.
      "{k: " + std::string((size_t{1} << 20) + 10, 'y') +
          ", m: n # c\n  # d\n}\n",
  };
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input.substr(0, 60));
    size_t writes = 0;
    // A batch of 2 to the power of 40 bytes is far more than any of these inputs, so the output
    // arrives in one piece and serves as the reference. The assertion on writes confirms that
    // nothing was cut.
    const std::string whole = WriteInBatches(input, size_t{1} << 40, &writes);
    ASSERT_EQ(writes, 1u);
    ASSERT_GT(whole.size(), size_t{1} << 20);
    // The value 0 is what BatchBytes resets to, so the last round checks the writer's ordinary
    // batch size next to the forced ones.
    for (size_t batch : {size_t{1}, size_t{7}, size_t{4096}, size_t{0}}) {
      SCOPED_TRACE(batch);
      const std::string joined = WriteInBatches(input, batch, &writes);
      EXPECT_GT(writes, 1u);
      // EXPECT_EQ would print both strings on a mismatch, and each is over a megabyte long.
      EXPECT_TRUE(joined == whole);
    }
  }
}

// A large list, its output buffer sized from a hint: the text must come out
// as it went in, in batches while it is written.
TEST(ByteWriterTest, ALargeWrappedListIsWrittenWhole) {
  std::string input = "apiVersion: v1\nkind: List\nitems:\n";
  // Adds up to about 5 MB. As each data value is one unbroken word, no line is folded and the
  // output can be compared with the input.
  for (int i = 0; i < 1700; ++i) {
    input += "- metadata:\n    name: r" + std::to_string(i) +
             "\n  data: " + std::string(3000, 'x') + "\n";
  }
  StringSource source(input);
  ByteReader reader{.Reader = &source, .OmitReaderAnnotations = true};
  auto [nodes, err] = reader.Read();
  ASSERT_FALSE(err) << err.Message();
  RecordingSink sink;
  // The output is as long as the input, so the hint is twice what is needed. It must change
  // neither the bytes nor the fact that they leave in several writes.
  ByteWriter writer{.Writer = &sink,
                    .WrappingKind = reader.WrappingKind,
                    .WrappingAPIVersion = reader.WrappingAPIVersion,
                    .SizeHint = 2 * input.size()};
  ASSERT_FALSE(writer.Write(nodes));
  ASSERT_GT(sink.writes.size(), 1u);
  std::string joined;
  for (const std::string& bytes : sink.writes) joined += bytes;
  EXPECT_EQ(joined, input);
  // A sink that fails part way gets nothing more, and its error is the
  // result.
  RecordingSink failing(/*fail_from=*/2);
  // The same writer and nodes are used again, so this also relies on the first Write having left
  // both fit for another run.
  writer.Writer = &failing;
  EXPECT_EQ(writer.Write(nodes).Message(), "sink is full");
  ASSERT_EQ(failing.writes.size(), 2u);
  // The two recorded pieces together must be a prefix of the input: the refused batch follows
  // directly on the first, with nothing skipped or repeated.
  EXPECT_EQ(
      failing.writes[0] + failing.writes[1],
      input.substr(0, failing.writes[0].size() + failing.writes[1].size()));
}

}  // namespace
}  // namespace appfn::resourceio

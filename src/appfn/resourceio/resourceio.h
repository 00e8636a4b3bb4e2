// The resource stream layer: a function's input bytes become a list of
// resource nodes, pass through stream filters, and become output bytes.
//
// Stream stages
// -------------
// Resources travel as a ResourceNodeSlice, an ordered list of shared handles
// (yaml::RNodePtr). Stages edit the nodes in place and every later stage sees
// the edits; a stage may drop, reorder or append nodes, but nothing copies
// them. There are three kinds of stage, each a concept satisfied by any type
// with the one operation:
//
//   Reader   Result<ResourceNodeSlice> Read()
//   Filter   Result<ResourceNodeSlice> Filter(ResourceNodeSlice nodes)
//   Writer   errors::Error Write(const ResourceNodeSlice& nodes)
//
// (A stream Filter works on the whole list; the node library's yaml::Filter
// works on one node.) A Pipeline refers to its stages without owning them,
// through ReaderRef, FilterRef and WriterRef; one object may stand in
// several lists. Pipeline::Execute reads every input, runs every filter and
// writes every output, once, in list order:
//   - a failing stage stops the run and its error comes back wrapped
//     (errors::Wrap: message unchanged); nodes returned with an error are
//     dropped; later stages do not run;
//   - when the inputs yield no nodes at all, no filter runs and nothing is
//     written: success;
//   - when a filter returns an empty list, later filters and all outputs are
//     skipped: success (an error returned with it wins);
//   - every output receives the same final list.
//
// Bytes
// -----
// ByteSource and ByteSink are where bytes come from and go to. Their faults
// are errors, never a silent success: a read error, a short or failed write
// (EPIPE, a full disk) all come back to the caller. FdSource and FdSink work
// on file descriptors (standard input and output); StringSource and
// StringSink on memory.
//
// ByteReader
// ----------
// Read takes the whole source into memory and splits it at every "\n---\n"
// into pieces; the line feed that opens a separator ends the last line of the
// piece above it, so only "---" and its line feed are dropped. While the
// source is being read, each block is checked for bytes no YAML text may hold
// (yamlengine::InputCheck): a NUL or invalid UTF-8 ends the read at once with
// the YAML reader's message for it, so an endless or binary input is refused
// without being held; valid input is read whole. Each piece is read by its
// own YAML reader, EVERY document of it, in order; anchors never reach from
// one document into another.
// Documents that are empty or whose root is null are skipped and take no
// index. Each other document, before anything else, gets the annotations of
// SetAnnotations set on its root (keys in byte order; a missing map is
// created), and unless OmitReaderAnnotations is set, first the entry
// IndexAnnotationKey -> its position among the documents returned ("0",
// "1", ...) is stored in SetAnnotations. A document is unwrapped when
// DisableUnwrapping is false, the input is one piece holding exactly one
// document (an empty document after it counts: a wrapper is never unwrapped
// next to anything else, as with a trailing separator), its kind is exactly
// "ResourceList" or "List" and its root has an `items` entry: then WrappingKind
// and WrappingAPIVersion take its kind and apiVersion, FunctionConfig refers to
// its `functionConfig` value (the input tree's own node; left as it was when
// there is no such entry), and every child node of the `items` value becomes a
// resource as it stands (no annotations, null items kept). An `items` value
// written as an alias is the list it refers to; a null value gives no
// resources; a text or a mapping is an error, "yaml: line N: the items of a
// <kind> must be a list, not a text" (or "a mapping"), N the line of the
// value. Everything else of
// the wrapping document is dropped. A plain document is returned as its
// document node (with its document comments); an item as its own node. Any
// failure (source, syntax, an annotation that cannot be set) returns no nodes
// and the error wrapped. Each piece is read with the line numbers of the
// whole input, counted from 1 at its first line: in node positions, in
// syntax errors and in the errors of one document (AtLineOf, at the line
// where the document starts).
//
// ByteWriter
// ----------
// Write prepares every node before writing anything: with Sort, the nodes
// are ordered by annotations::SortNodes first (Write takes the list as
// const, so a copy is ordered and written while the caller's list keeps its
// order; a failed sort writes nothing); unless KeepReaderAnnotations,
// IndexAnnotationKey is removed; each key of ClearAnnotations is removed;
// `metadata.annotations` and then `metadata` are removed when their value
// has no child nodes; a non-zero Style is set on every root. Then, when
// WrappingKind is not empty, one document is written: a new mapping (style
// Style) of `apiVersion`, `kind`, `items` (the resources' roots) and, only
// when FunctionConfig is present, `functionConfig` (its root). Otherwise the
// resources are written as a stream of documents, separated by "---" lines.
// The bytes have the layout of the YAML engine's writer. A plain stream
// reaches the sink in batches of whole documents (about a megabyte each), so
// its output is never held in memory at once; a wrapping document is handed
// over whole, in a buffer sized from SizeHint. A failure while preparing
// writes nothing; a failure while writing first hands the documents finished
// before it to the sink; a failing sink stops the writing. Errors are
// wrapped.
//
// ByteReadWriter
// --------------
// One object that reads a function's input (with a new ByteReader: its
// OmitReaderAnnotations, unwrapping on) and remembers the input's wrapping
// and settings node, then writes the output in the same wrapping (with a new
// ByteWriter: its KeepReaderAnnotations, Style and wrapping fields, nothing
// to clear, no sorting, a SizeHint a little above the input's size). The
// wrapping fields are updated by Read also when it fails.
//
// Function entry point
// --------------------
// A configuration function's own work is a ResourceFunction: given the
// settings node and the resources, it returns the resources to write. It
// may edit, drop, reorder or append resources, and return an error.
// RunFunction wires it as a function runs: one ByteReadWriter over the
// input and output that adds and removes no index annotation (every
// document is written back as it was read, apart from the function's
// edits), as the only input and output of a pipeline whose only filter calls
// the function with the reader-writer's FunctionConfig (null for a plain
// stream and for a wrapping document without `functionConfig`). The
// pipeline's rules hold: no resources, no call and no output; an empty
// result, no output. An errors::Exception thrown by the function (e.g. by
// RNode::MustString) ends the run with its error; other exceptions pass
// through. FunctionMain runs RunFunction on standard input and output as a
// whole process: see its comment.
//
// Nothing here is safe for concurrent use; the nodes belong to one thread.
#ifndef APPFN_RESOURCEIO_RESOURCEIO_H_
#define APPFN_RESOURCEIO_RESOURCEIO_H_

#include <concepts>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appfn/errors/errors.h"
#include "appfn/yaml/yaml.h"
#include "appfn/yamlengine/yamlengine.h"

namespace appfn::resourceio {

// An ordered list of shared resource handles.
using ResourceNodeSlice = std::vector<yaml::RNodePtr>;

// ---------------------------------------------------------------------------
// Byte sources and sinks

// Called with everything read so far; an error stops the reading.
using BlockCheck = std::function<errors::Error(std::string_view text)>;

// Where input bytes come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Appends everything that is left to *out, to the end of the source.
  virtual errors::Error ReadAll(std::string* out) = 0;
  // Like ReadAll, calling `check` (when given) on *out after each block
  // read, so that a reader can refuse an endless or binary input early; the
  // check's error ends the reading and is returned. A source that has its
  // bytes at once checks once, after ReadAll.
  virtual errors::Error ReadChecked(std::string* out, const BlockCheck& check);
  // Like ReadChecked, into a buffer whose memory is not filled before it is
  // read into; the byte reader reads its input so. By default through
  // ReadChecked and one copy.
  virtual errors::Error ReadInput(yamlengine::TextBuffer* out,
                                  const BlockCheck& check);
};

// Where output bytes go.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all of bytes, or fails.
  virtual errors::Error Write(std::string_view bytes) = 0;
};

// Reads a file descriptor to its end (retrying interrupted reads), in
// blocks of 64 KiB. Errors read "read <name>: <system message>". The
// descriptor stays open.
class FdSource : public ByteSource {
 public:
  FdSource(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  errors::Error ReadAll(std::string* out) override;
  errors::Error ReadChecked(std::string* out, const BlockCheck& check) override;
  errors::Error ReadInput(yamlengine::TextBuffer* out,
                          const BlockCheck& check) override;

 private:
  template <typename Buffer>
  errors::Error ReadBlocks(Buffer buffer, const BlockCheck& check);

  int fd_;
  std::string name_;
};

// Writes to a file descriptor until every byte is taken (retrying
// interrupted and short writes). Errors read "write <name>: <system
// message>", e.g. "write /dev/stdout: broken pipe". The descriptor stays
// open.
class FdSink : public ByteSink {
 public:
  FdSink(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  errors::Error Write(std::string_view bytes) override;

 private:
  int fd_;
  std::string name_;
};

// Reads a text held in memory; a second ReadAll finds nothing left.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string text) : text_(std::move(text)) {}
  errors::Error ReadAll(std::string* out) override;
  errors::Error ReadInput(yamlengine::TextBuffer* out,
                          const BlockCheck& check) override;

 private:
  std::string text_;
  bool consumed_ = false;
};

// Appends to a string in memory.
class StringSink : public ByteSink {
 public:
  explicit StringSink(std::string* out) : out_(out) {}
  errors::Error Write(std::string_view bytes) override {
    out_->append(bytes);
    return {};
  }

 private:
  std::string* out_;
};

// ---------------------------------------------------------------------------
// Stream stages and the pipeline

template <typename R>
concept Reader = requires(R& r) {
  { r.Read() } -> std::convertible_to<errors::Result<ResourceNodeSlice>>;
};
template <typename F>
concept Filter = requires(F& f, ResourceNodeSlice nodes) {
  {
    f.Filter(std::move(nodes))
    } -> std::convertible_to<errors::Result<ResourceNodeSlice>>;
};
template <typename W>
concept Writer = requires(W& w, const ResourceNodeSlice& nodes) {
  { w.Write(nodes) } -> std::convertible_to<errors::Error>;
};

// Non-owning references to stages; the referred object must outlive them.
class ReaderRef {
 public:
  template <resourceio::Reader R>
  ReaderRef(R& r)  // NOLINT: implicit on purpose
      : object_(&r), read_([](void* o) {
          return errors::Result<ResourceNodeSlice>(static_cast<R*>(o)->Read());
        }) {}
  errors::Result<ResourceNodeSlice> Read() const { return read_(object_); }

 private:
  void* object_;
  errors::Result<ResourceNodeSlice> (*read_)(void*);
};

class FilterRef {
 public:
  template <resourceio::Filter F>
  FilterRef(F& f)  // NOLINT: implicit on purpose
      : object_(&f), filter_([](void* o, ResourceNodeSlice nodes) {
          return errors::Result<ResourceNodeSlice>(
              static_cast<F*>(o)->Filter(std::move(nodes)));
        }) {}
  errors::Result<ResourceNodeSlice> Filter(ResourceNodeSlice nodes) const {
    return filter_(object_, std::move(nodes));
  }

 private:
  void* object_;
  errors::Result<ResourceNodeSlice> (*filter_)(void*, ResourceNodeSlice);
};

class WriterRef {
 public:
  template <resourceio::Writer W>
  WriterRef(W& w)  // NOLINT: implicit on purpose
      : object_(&w), write_([](void* o, const ResourceNodeSlice& nodes) {
          return errors::Error(static_cast<W*>(o)->Write(nodes));
        }) {}
  errors::Error Write(const ResourceNodeSlice& nodes) const {
    return write_(object_, nodes);
  }

 private:
  void* object_;
  errors::Error (*write_)(void*, const ResourceNodeSlice&);
};

// Sources, stream filters and sinks, run once by Execute (see the file
// comment). Execute does not change the pipeline.
struct Pipeline {
  std::vector<ReaderRef> Inputs = {};
  std::vector<FilterRef> Filters = {};
  std::vector<WriterRef> Outputs = {};

  errors::Error Execute() const;
};

// An error that belongs to one document or item of the input, given the
// line where it starts, in the form of the YAML reader's messages: "yaml:
// line N: " and the message (errors::Is still finds the error). The line is
// the node's own, so that a message about the 40th document names a line of
// the whole input; a node made in code (line 0) leaves the message as it is.
errors::Error AtLineOf(const yamlengine::Node& node, const errors::Error& err);

// ---------------------------------------------------------------------------
// Byte reader, byte writer, reader-writer

// Reads a function's input; see the file comment. Serves one Read.
struct ByteReader {
  ByteSource* Reader = nullptr;  // not owned; null reads as empty input
  bool OmitReaderAnnotations = false;
  // Annotations to set on every document read; Read creates the map when
  // absent and stores the index in it (unless OmitReaderAnnotations).
  std::optional<std::map<std::string, std::string>> SetAnnotations = {};
  // Set by Read when it unwraps a wrapping document.
  yaml::RNodePtr FunctionConfig = nullptr;
  bool DisableUnwrapping = false;
  std::string WrappingAPIVersion = {};
  std::string WrappingKind = {};
  // Set by Read: how many bytes the source gave.
  size_t InputSize = 0;

  errors::Result<ResourceNodeSlice> Read();
};

// Writes a function's output; see the file comment. Never changes itself.
struct ByteWriter {
  ByteSink* Writer = nullptr;  // not owned; null drops the output
  bool KeepReaderAnnotations = false;
  std::vector<std::string> ClearAnnotations = {};
  yamlengine::Style Style = 0;
  yaml::RNodePtr FunctionConfig = nullptr;
  std::string WrappingKind = {};
  std::string WrappingAPIVersion = {};
  bool Sort = false;
  // The expected output size in bytes (0: unknown); only sizes the buffer.
  size_t SizeHint = 0;

  errors::Error Write(const ResourceNodeSlice& nodes) const;
};

// Reads with a ByteReader and writes back in the same wrapping; see the
// file comment. Does not own its source and sink.
struct ByteReadWriter {
  ByteSource* Reader = nullptr;
  ByteSink* Writer = nullptr;
  bool OmitReaderAnnotations = false;
  bool KeepReaderAnnotations = false;
  yamlengine::Style Style = 0;
  // Filled by Read.
  yaml::RNodePtr FunctionConfig = nullptr;
  std::string WrappingAPIVersion = {};
  std::string WrappingKind = {};
  // Filled by Read: the input's size, from which Write sizes its buffer.
  size_t InputSize = 0;

  errors::Result<ResourceNodeSlice> Read();
  errors::Error Write(const ResourceNodeSlice& nodes) const;
};

// ---------------------------------------------------------------------------
// Function entry point

// A function's work; see the file comment. function_config is the input's
// settings node, or null when it has none.
using ResourceFunction = std::function<errors::Result<ResourceNodeSlice>(
    const yaml::RNodePtr& function_config, ResourceNodeSlice items)>;

// Runs fn once from input to output (see the file comment) and returns the
// error that ended the run, or no error. A failure before the writing (bad
// input, the function's error) writes nothing. When `keep` is given it
// receives, once the output is written (or its writing failed), the final
// list followed by the settings node (when there is one), so that the
// caller decides when the nodes are freed.
errors::Error RunFunction(ByteSource& input, ByteSink& output,
                          const ResourceFunction& fn,
                          ResourceNodeSlice* keep = nullptr);

// The whole process of a function, for main: ignores SIGPIPE (a closed
// output must be a write error, not a silent death), runs RunFunction on
// standard input and output (errors name them "/dev/stdin" and
// "/dev/stdout"), and returns the exit status: 0 on success with standard
// error untouched; 1 after writing the error's message and a line feed on
// standard error, for a failure of the run, a failed or short write (a
// closed pipe, a full disk) and any exception (its what(); "unexpected
// failure" for one that is no std::exception). The nodes are not freed:
// taking a large tree apart costs more than the system's taking the memory
// back at exit.
int FunctionMain(const ResourceFunction& fn);

// Decodes a function's settings node into a record by the rules of
// yamlengine::Unmarshal, reading the node itself, so that line numbers in
// messages are those of the input the node was read from. A null node
// decodes to nothing: the record's fields keep their values.
errors::Error DecodeFunctionConfig(const yaml::RNodePtr& function_config,
                                   const yamlengine::RecordSpec& record);

}  // namespace appfn::resourceio

#endif  // APPFN_RESOURCEIO_RESOURCEIO_H_

// The byte writer and the reader-writer's write side, with the byte sinks.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "appfn/resourceio/annotations/annotations.h"
#include "appfn/resourceio/byteio_internal.h"
#include "appfn/resourceio/resourceio.h"

namespace appfn::resourceio {

errors::Error FdSink::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errors::New("write " + name_ + ": " +
                         internal::SystemMessage(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

namespace {

// Whether `parent` holds `name` with a non-null scalar value. Such a value
// has no children, yet it is text the user wrote, not an empty entry:
// tidying it away would lose it without a word.
bool HoldsScalarText(const yaml::RNodePtr& parent, std::string_view name) {
  std::optional<yaml::MapNode> field = parent->Field(name);
  if (!field) return false;
  yamlengine::NodeRef value = field->Value->YNode();
  return value && value->kind() == yamlengine::kScalarNode && !value->IsNull();
}

// Whether an alias in the tree below root stands for `target`.
bool AliasedIn(const yamlengine::Node& root, const yamlengine::Node* target) {
  std::vector<const yamlengine::Node*> work = {&root};
  while (!work.empty()) {
    const yamlengine::Node* node = work.back();
    work.pop_back();
    if (node->kind() == yamlengine::kAliasNode &&
        node->alias().get() == target) {
      return true;
    }
    for (const yamlengine::NodeRef& child : node->content()) {
      if (child) work.push_back(child.get());
    }
  }
  return false;
}

// Whether the entry of `parent` that clearing `name` would remove (the
// first one of that key whose value has no children; a repeated key may
// have several) has an anchor that an alias in the resource refers to:
// without the entry the alias would name nothing, and the resource could not
// be written.
bool AnchorInUse(const yaml::RNodePtr& resource, const yaml::RNodePtr& parent,
                 std::string_view name) {
  yamlengine::NodeRef root = resource->YNode();
  yamlengine::NodeRef mapping = parent->YNode();
  if (!root || !mapping) return false;
  const yamlengine::NodeList& content = mapping->content();
  for (size_t i = 0; i + 1 < content.size(); i += 2) {
    if (yaml::KeyText(*content[i]) != name ||
        !content[i + 1]->content().empty()) {
      continue;
    }
    for (const yamlengine::NodeRef& node : {content[i], content[i + 1]}) {
      if (node->has_extras() && !node->anchor().empty() &&
          AliasedIn(*root, node.get())) {
        return true;
      }
    }
    return false;
  }
  return false;
}

// Removes `name` from `parent` when its value is empty (null, {} or []).
errors::Error ClearIfEmpty(const yaml::RNodePtr& resource,
                           const yaml::RNodePtr& parent, const char* name) {
  if (HoldsScalarText(parent, name) || AnchorInUse(resource, parent, name)) {
    return {};
  }
  return yaml::PipeE(parent, yaml::FieldClearer{.Name = name, .IfEmpty = true});
}

// Removes `metadata.annotations` and then `metadata` when they are empty.
errors::Error TidyMetadata(const yaml::RNodePtr& node) {
  errors::Result<yaml::RNodePtr> metadata =
      yaml::Pipe(node, yaml::PathGetter{.Path = {"metadata"}});
  if (metadata.err) return metadata.err;
  if (metadata.value) {
    if (errors::Error err = ClearIfEmpty(node, metadata.value, "annotations")) {
      return err;
    }
  }
  return ClearIfEmpty(node, node, "metadata");
}

// Almost every resource has a metadata mapping with content and no empty
// annotations; these checks read the tree directly to see that tidying
// would leave it alone, which spares the filter runs and their handles.

bool IsWellFormedMapping(const yamlengine::Node* node) {
  return node != nullptr && node->kind() == yamlengine::kMappingNode &&
         node->content().size() % 2 == 0;
}

// Whether ClearIfEmpty(parent, name) would change nothing, for a parent that
// is a well-formed mapping: there is no such entry, its first value is
// scalar text, or every entry of that name has children.
bool ClearingLeavesAlone(const yamlengine::Node& parent,
                         std::string_view name) {
  const yamlengine::NodeList& content = parent.content();
  bool first = true;
  for (size_t i = 0; i + 1 < content.size(); i += 2) {
    if (content[i]->value() != name) continue;
    const yamlengine::Node& value = *content[i + 1];
    if (first && value.kind() == yamlengine::kScalarNode && !value.IsNull()) {
      return true;
    }
    first = false;
    if (value.content().empty()) return false;
  }
  return true;
}

// Whether the tidying of empty metadata would change nothing and raise no
// error; false when it might, and the filters must decide.
bool MetadataIsTidy(const yaml::RNodePtr& node) {
  yamlengine::NodeRef root = node ? node->YNode() : yamlengine::NodeRef();
  if (!IsWellFormedMapping(root.get())) return false;
  const yamlengine::NodeList& content = root->content();
  for (size_t i = 0; i + 1 < content.size(); i += 2) {
    if (content[i]->value() != "metadata") continue;
    const yamlengine::Node* metadata = content[i + 1].get();
    if (!IsWellFormedMapping(metadata) ||
        !ClearingLeavesAlone(*metadata, "annotations")) {
      return false;
    }
    break;
  }
  return ClearingLeavesAlone(*root, "metadata");
}

// Takes the reader's bookkeeping and empty metadata off one resource.
errors::Error Prepare(const ByteWriter& record, const yaml::RNodePtr& node) {
  if (!record.KeepReaderAnnotations) {
    yaml::AnnotationClearer clearer{
        .Key = std::string(annotations::IndexAnnotationKey)};
    if (errors::Error err = yaml::PipeE(node, clearer)) return err;
  }
  for (const std::string& key : record.ClearAnnotations) {
    if (errors::Error err =
            yaml::PipeE(node, yaml::AnnotationClearer{.Key = key})) {
      return err;
    }
  }
  if (!MetadataIsTidy(node)) {
    if (errors::Error err = TidyMetadata(node)) return err;
  }
  if (record.Style != 0) {
    if (yamlengine::NodeRef root = node->YNode()) root->set_style(record.Style);
  }
  return {};
}

yamlengine::NodeRef RootOf(const yaml::RNodePtr& node) {
  return node ? node->YNode() : yamlengine::NodeRef();
}

// The wrapping document: apiVersion, kind, items and, when there are
// settings, functionConfig, in this order whatever the input's order was.
yamlengine::NodeRef WrappingDocument(const ByteWriter& record,
                                     const ResourceNodeSlice& nodes) {
  yamlengine::NodeRef root = yamlengine::Node::New(yamlengine::kMappingNode);
  root->set_style(record.Style);
  yamlengine::NodeRef items = yamlengine::Node::New(yamlengine::kSequenceNode);
  for (const yaml::RNodePtr& node : nodes) {
    if (yamlengine::NodeRef item = RootOf(node))
      items->content().push_back(item);
  }
  yamlengine::NodeList& entries = root->content();
  entries.push_back(yamlengine::Node::NewScalar("apiVersion"));
  entries.push_back(yamlengine::Node::NewScalar(record.WrappingAPIVersion));
  entries.push_back(yamlengine::Node::NewScalar("kind"));
  entries.push_back(yamlengine::Node::NewScalar(record.WrappingKind));
  entries.push_back(yamlengine::Node::NewScalar("items"));
  entries.push_back(items);
  if (record.FunctionConfig) {
    if (yamlengine::NodeRef config = RootOf(record.FunctionConfig)) {
      entries.push_back(yamlengine::Node::NewScalar("functionConfig"));
      entries.push_back(config);
    }
  }
  return root;
}

// The output goes to the sink in batches: of finished documents, and of a
// large document (a wrapping one, say) while it is written, so the buffer
// never holds much more than one batch and a megabyte.
constexpr size_t kBatchBytes = size_t{1} << 20;
size_t batch_bytes = kBatchBytes;

}  // namespace

size_t internal::BatchBytes() { return batch_bytes; }

void internal::SetBatchBytesForTesting(size_t bytes) {
  batch_bytes = bytes == 0 ? kBatchBytes : bytes;
}

namespace {

// Writes the documents; the first error wins, the writer's before the
// sink's, and documents finished before a writer failure still reach the
// sink.
errors::Error WriteDocuments(const ByteWriter& record,
                             const ResourceNodeSlice& nodes) {
  bool wrapped = !record.WrappingKind.empty();
  const size_t batch = internal::BatchBytes();
  std::string buffer;
  if (record.Writer != nullptr) {
    buffer.reserve(std::min(record.SizeHint, batch * 2));
  }
  std::unique_ptr<yamlengine::Writer> writer = yaml::NewEncoder(&buffer);
  // The first failure of the sink is kept; what comes after it is dropped.
  errors::Error sink_err;
  auto to_sink = [&](std::string_view bytes) {
    if (record.Writer != nullptr && !sink_err && !bytes.empty()) {
      sink_err = record.Writer->Write(bytes);
    }
  };
  writer->HandOnWhileWriting(batch, to_sink);
  // Only bytes that the writer will not change again go out: until the end
  // it may still move the last document's last comments.
  auto hand_on = [&] {
    to_sink(writer->Finished());
    writer->DropFinished();
  };
  errors::Error err;
  if (wrapped) {
    err = writer->Write(*WrappingDocument(record, nodes));
  } else {
    for (const yaml::RNodePtr& node : nodes) {
      if (!node || !node->Document()) continue;
      err = writer->Write(*node->Document());
      if (err || sink_err) break;
      if (writer->Finished().size() < batch) continue;
      hand_on();
      if (sink_err) break;
    }
  }
  // Close writes nothing of its own; its result is the last Write's error,
  // or none.
  writer->Close();
  if (!sink_err) hand_on();
  if (sink_err) return errors::Wrap(sink_err);
  return errors::Wrap(err);
}

}  // namespace

errors::Error ByteWriter::Write(const ResourceNodeSlice& nodes) const {
  ResourceNodeSlice sorted;
  const ResourceNodeSlice* list = &nodes;
  if (Sort) {
    sorted = nodes;
    if (errors::Error err = annotations::SortNodes(sorted)) {
      return errors::Wrap(err);
    }
    list = &sorted;
  }
  for (const yaml::RNodePtr& node : *list) {
    if (errors::Error err = Prepare(*this, node)) return errors::Wrap(err);
  }
  return WriteDocuments(*this, *list);
}

namespace {

// Output is input re-written plus a little per resource (a label, say).
// Reserving too much costs nothing until touched; too little costs a
// regrowth, which copies the buffer and briefly holds it twice.
size_t OutputSizeHint(size_t input_size) {
  return input_size == 0 ? 0 : input_size + input_size / 4 + (size_t{64} << 10);
}

}  // namespace

errors::Error ByteReadWriter::Write(const ResourceNodeSlice& nodes) const {
  ByteWriter writer{.Writer = Writer,
                    .KeepReaderAnnotations = KeepReaderAnnotations,
                    .Style = Style,
                    .FunctionConfig = FunctionConfig,
                    .WrappingKind = WrappingKind,
                    .WrappingAPIVersion = WrappingAPIVersion,
                    .SizeHint = OutputSizeHint(InputSize)};
  return writer.Write(nodes);
}

}  // namespace appfn::resourceio

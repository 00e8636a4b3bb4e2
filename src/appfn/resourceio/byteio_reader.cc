// The byte reader and the reader-writer's read side, with the byte sources.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "appfn/platform/platform.h"
#include "appfn/resourceio/annotations/annotations.h"
#include "appfn/resourceio/byteio_internal.h"
#include "appfn/resourceio/resourceio.h"

namespace appfn::resourceio {

std::string internal::SystemMessage(int error_number) {
  std::string message = std::strerror(error_number);
  if (!message.empty() && message[0] >= 'A' && message[0] <= 'Z' &&
      (message.size() < 2 || !(message[1] >= 'A' && message[1] <= 'Z'))) {
    message[0] = static_cast<char>(message[0] - 'A' + 'a');
  }
  return message;
}

errors::Error ByteSource::ReadChecked(std::string* out,
                                      const BlockCheck& check) {
  if (errors::Error err = ReadAll(out)) return err;
  return check ? check(*out) : errors::Error();
}

errors::Error ByteSource::ReadInput(yamlengine::TextBuffer* out,
                                    const BlockCheck& check) {
  std::string text(out->view());
  errors::Error err = ReadChecked(&text, check);
  out->Append(std::string_view(text).substr(out->size()));
  return err;
}

namespace {

// The two buffers FdSource reads into. Room(n) gives n writable bytes past
// the text, Keep(n) keeps n of them as text.
class StringBlocks {
 public:
  explicit StringBlocks(std::string* out) : out_(out) {}
  void Reserve(size_t more) { out_->reserve(out_->size() + more); }
  std::pair<char*, size_t> Spare() {
    return {out_->data() + out_->size(), out_->capacity() - out_->size()};
  }
  // The string fills what it grows by.
  char* Room(size_t n) {
    kept_ = out_->size();
    out_->resize(kept_ + n);
    return out_->data() + kept_;
  }
  void Keep(size_t n) { out_->resize(kept_ + n); }
  std::string_view Text() const { return *out_; }

 private:
  std::string* out_;
  size_t kept_ = 0;
};

class BufferBlocks {
 public:
  explicit BufferBlocks(yamlengine::TextBuffer* out) : out_(out) {}
  void Reserve(size_t more) { out_->Reserve(more); }
  std::pair<char*, size_t> Spare() { return {out_->room(), out_->room_size()}; }
  char* Room(size_t n) {
    out_->Reserve(n);
    return out_->room();
  }
  void Keep(size_t n) { out_->Grow(n); }
  std::string_view Text() const { return out_->view(); }

 private:
  yamlengine::TextBuffer* out_;
};

}  // namespace

errors::Error FdSource::ReadAll(std::string* out) {
  return ReadChecked(out, nullptr);
}

errors::Error FdSource::ReadChecked(std::string* out, const BlockCheck& check) {
  return ReadBlocks(StringBlocks(out), check);
}

errors::Error FdSource::ReadInput(yamlengine::TextBuffer* out,
                                  const BlockCheck& check) {
  return ReadBlocks(BufferBlocks(out), check);
}

template <typename Buffer>
errors::Error FdSource::ReadBlocks(Buffer buffer, const BlockCheck& check) {
  constexpr size_t kChunk = 1 << 16;
  // A regular file's size is known: one allocation, no regrowth (the extra
  // chunk is room for the read that finds the end), in huge pages when it
  // is large: the buffer lives as long as the nodes that view it.
  struct stat info;
  if (fstat(fd_, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    buffer.Reserve(static_cast<size_t>(info.st_size) + kChunk);
    auto [spare, spare_size] = buffer.Spare();
    platform::AdviseHugePages(spare, spare_size);
  }
  while (true) {
    char* room = buffer.Room(kChunk);
    ssize_t n = ::read(fd_, room, kChunk);
    if (n < 0) {
      int error_number = errno;
      buffer.Keep(0);
      if (error_number == EINTR) continue;
      return errors::New("read " + name_ + ": " +
                         internal::SystemMessage(error_number));
    }
    buffer.Keep(static_cast<size_t>(n));
    if (n == 0) return {};
    if (check) {
      if (errors::Error err = check(buffer.Text())) return err;
    }
  }
}

errors::Error StringSource::ReadAll(std::string* out) {
  if (!consumed_) out->append(text_);
  consumed_ = true;
  return {};
}

errors::Error StringSource::ReadInput(yamlengine::TextBuffer* out,
                                      const BlockCheck& check) {
  if (!consumed_) out->Append(text_);
  consumed_ = true;
  return check ? check(out->view()) : errors::Error();
}

namespace {

constexpr std::string_view kSeparator = "\n---\n";

// Where the first separator at or after `from` starts, or npos. A search
// by its line feed stops at every line; sixteen positions at a time, a
// position is looked at only when the two bytes after it are dashes, which
// outside a separator is rare (a "--flag"): the whole input passes through
// here, most of it four blocks a round.
size_t FindSeparator(std::string_view text, size_t from) {
  const char* p = text.data();
  const size_t n = text.size();
  size_t i = from;
#if defined(__SSE2__)
  const __m128i dash = _mm_set1_epi8('-');
  // The positions at..at+15 whose next two bytes are dashes.
  const auto screen = [&](size_t at) {
    const auto load = [&](size_t k) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    };
    return _mm_and_si128(_mm_cmpeq_epi8(load(at + 1), dash),
                         _mm_cmpeq_epi8(load(at + 2), dash));
  };
  // The screens read up to 66 bytes past i.
  while (i + 66 <= n) {
    __m128i any = _mm_or_si128(_mm_or_si128(screen(i), screen(i + 16)),
                               _mm_or_si128(screen(i + 32), screen(i + 48)));
    if (_mm_movemask_epi8(any) == 0) {
      i += 64;
      continue;
    }
    for (size_t end = i + 64; i < end; i += 16) {
      for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(screen(i)));
           mask != 0; mask &= mask - 1) {
        size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
        if (text.substr(at, kSeparator.size()) == kSeparator) return at;
      }
    }
  }
#endif
  return text.find(kSeparator, i);
}

// The pieces between separators; separators at the ends give empty pieces.
// The line feed that opens a separator ends the last line of the piece above
// it and stays there: without it a block scalar at the end of that document
// would read one line break short.
std::vector<std::string_view> SplitPieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (true) {
    size_t at = FindSeparator(text, start);
    if (at == std::string_view::npos) break;
    pieces.push_back(text.substr(start, at + 1 - start));
    start = at + kSeparator.size();
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

bool IsEmptyDocument(const yamlengine::NodeRef& document) {
  if (!document || document->kind() != yamlengine::kDocumentNode) return false;
  return document->content().empty() || document->content()[0]->IsNull();
}

bool IsWrappingKind(std::string_view kind) {
  return kind == "ResourceList" || kind == "List";
}

// The line feeds in text. Every byte of a stream of many pieces passes
// through here, and std::count takes them one at a time: sixteen at a time,
// summed in byte counters that a round of four blocks raises by at most
// four, so that 63 rounds fit in them.
size_t CountLineFeeds(std::string_view text) {
  const char* p = text.data();
  const size_t n = text.size();
  size_t i = 0;
  size_t count = 0;
#if defined(__SSE2__)
  const __m128i line_feed = _mm_set1_epi8('\n');
  const auto feeds = [&](size_t at) {
    return _mm_cmpeq_epi8(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)), line_feed);
  };
  while (i + 64 <= n) {
    __m128i counts = _mm_setzero_si128();
    for (size_t rounds = 0; rounds < 63 && i + 64 <= n; ++rounds, i += 64) {
      // A match is all ones, minus one.
      counts = _mm_sub_epi8(
          counts, _mm_add_epi8(_mm_add_epi8(feeds(i), feeds(i + 16)),
                               _mm_add_epi8(feeds(i + 32), feeds(i + 48))));
    }
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    count +=
        static_cast<size_t>(_mm_cvtsi128_si64(sums)) +
        static_cast<size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  return count + static_cast<size_t>(std::count(p + i, p + n, '\n'));
}

// Numbers the lines of a text for pieces met in order, so that every piece
// is read with the lines of the whole input: a message about the 40th
// document must name a line the user can find.
class LineCounter {
 public:
  explicit LineCounter(std::string_view text) : text_(text) {}

  // The number of the line on which `piece` (a view into the text, at or
  // after the previous one) starts, counted from 1.
  int FirstLineOf(std::string_view piece) {
    size_t start = static_cast<size_t>(piece.data() - text_.data());
    std::string_view between = text_.substr(counted_, start - counted_);
    line_ += static_cast<int>(CountLineFeeds(between));
    // A carriage return alone also ends a line, as the YAML reader counts.
    for (size_t at = between.find('\r'); at != std::string_view::npos;
         at = between.find('\r', at + 1)) {
      if (counted_ + at + 1 >= text_.size() ||
          text_[counted_ + at + 1] != '\n') {
        ++line_;
      }
    }
    counted_ = start;
    return line_;
  }

 private:
  std::string_view text_;
  size_t counted_ = 0;
  int line_ = 1;
};

class InputReader {
 public:
  explicit InputReader(ByteReader& record) : record_(record) {}

  errors::Result<ResourceNodeSlice> Read() {
    yamlengine::TextBuffer text;
    // Checked as it arrived: the YAML reader need not check it again.
    bool checked = true;
    if (record_.Reader != nullptr) {
      yamlengine::InputCheck input_check;
      errors::Error err = record_.Reader->ReadInput(
          &text,
          [&](std::string_view so_far) { return input_check.Check(so_far); });
      if (err) return {{}, errors::Wrap(err)};
      checked = input_check.Complete(text.view());
    }
    record_.InputSize += text.size();
    yamlengine::StorageRef storage = yamlengine::Storage::Make(std::move(text));
    std::vector<std::string_view> pieces = SplitPieces(storage->text());
    LineCounter lines(storage->text());
    for (std::string_view piece : pieces) {
      if (errors::Error err =
              ReadPiece(storage, piece, lines.FirstLineOf(piece),
                        pieces.size() == 1, checked)) {
        return {{}, err};
      }
    }
    return {std::move(result_), {}};
  }

 private:
  // Reads every document of one piece. Only a piece that is the whole input
  // and holds one document may be a wrapping document: a wrapper among other
  // documents would silently swallow them.
  errors::Error ReadPiece(const yamlengine::StorageRef& storage,
                          std::string_view piece, int first_line,
                          bool whole_input, bool checked) {
    std::unique_ptr<yamlengine::Reader> reader =
        yaml::NewDecoder(storage, piece, first_line, checked);
    int documents = 0;
    errors::Result<yamlengine::NodeRef> next = reader->Next();
    while (next.err != yamlengine::ErrEOF()) {
      if (next.err) return errors::Wrap(next.err);
      ++documents;
      errors::Result<yaml::RNodePtr> decoded = Decode(storage, next.value);
      if (decoded.err) return decoded.err;
      yaml::RNodePtr node = std::move(decoded.value);
      next = reader->Next();
      const yamlengine::Node* root =
          node ? yaml::tree::LookThrough(node->Document().get()) : nullptr;
      if (root == nullptr || root->IsNull()) continue;
      if (whole_input && documents == 1 && next.err == yamlengine::ErrEOF()) {
        errors::Result<bool> unwrapped = Unwrap(node);
        if (unwrapped.err) return unwrapped.err;
        if (unwrapped.value) continue;
      }
      result_.push_back(std::move(node));
      ++index_;
    }
    return {};
  }

  // One parsed document: skipped when empty, otherwise annotated.
  errors::Result<yaml::RNodePtr> Decode(const yamlengine::StorageRef& storage,
                                        const yamlengine::NodeRef& document) {
    if (IsEmptyDocument(document)) return {};
    if (!record_.SetAnnotations) record_.SetAnnotations.emplace();
    std::map<std::string, std::string>& annotations = *record_.SetAnnotations;
    if (!record_.OmitReaderAnnotations) {
      annotations[std::string(annotations::IndexAnnotationKey)] =
          std::to_string(index_);
    }
    yaml::RNodePtr node = yaml::NewRNode(document);
    for (const auto& [key, value] : annotations) {
      // The nodes of the annotation are made with those of the document;
      // the setter words what is wrong with a resource the walk leaves.
      if (yaml::tree::SetMetadataEntry(document.get(), "annotations", key,
                                       value, storage)) {
        continue;
      }
      errors::Error err =
          node->PipeE(yaml::AnnotationSetter{.Key = key, .Value = value});
      if (err) return {nullptr, AtLineOf(*document, err)};
    }
    return {std::move(node), {}};
  }

  // Takes the items of a wrapping document as the resources; false when the
  // document is no wrapping document. `items` written as an alias is its
  // anchored list. Items that are a text or a mapping are an error: taking
  // them as no resources would report success for an input whose resources
  // were all dropped.
  errors::Result<bool> Unwrap(const yaml::RNodePtr& node) {
    if (record_.DisableUnwrapping) return {false, {}};
    yaml::ResourceMeta meta = node->GetMeta().value;
    if (!IsWrappingKind(meta.Kind)) return {false, {}};
    std::optional<yaml::MapNode> items = node->Field("items");
    if (!items) return {false, {}};
    record_.WrappingKind = meta.Kind;
    record_.WrappingAPIVersion = meta.APIVersion;
    if (std::optional<yaml::MapNode> config = node->Field("functionConfig")) {
      record_.FunctionConfig = config->Value;
    }
    const yamlengine::NodeRef& written = items->Value->YNode();
    yamlengine::NodeRef list = written;
    // An anchored node is never an alias itself; the bound only guards
    // against a tree built by hand.
    for (int hops = 0;
         list && list->kind() == yamlengine::kAliasNode && hops < 8; ++hops) {
      list = list->alias();
    }
    if (list && list->kind() == yamlengine::kSequenceNode) {
      for (const yamlengine::NodeRef& item : list->content()) {
        result_.push_back(yaml::NewRNode(item));
      }
      return {true, {}};
    }
    if (list && list->kind() == yamlengine::kScalarNode && list->IsNull()) {
      return {true, {}};
    }
    std::string found = !list                                      ? "nothing"
                        : list->kind() == yamlengine::kMappingNode ? "a mapping"
                        : list->kind() == yamlengine::kScalarNode  ? "a text"
                                                                   : "an alias";
    return {false, errors::Errorf("yaml: line %d: the items of a %s must be a "
                                  "list, not %s",
                                  written->line(), meta.Kind, found)};
  }

  ByteReader& record_;
  ResourceNodeSlice result_;
  int index_ = 0;
};

}  // namespace

errors::Error AtLineOf(const yamlengine::Node& node, const errors::Error& err) {
  if (!err || node.line() == 0) return errors::Wrap(err);
  return errors::WrapPrefixf(err, "yaml: line %d", node.line());
}

errors::Result<ResourceNodeSlice> ByteReader::Read() {
  return InputReader(*this).Read();
}

errors::Result<ResourceNodeSlice> ByteReadWriter::Read() {
  ByteReader reader{.Reader = Reader,
                    .OmitReaderAnnotations = OmitReaderAnnotations};
  errors::Result<ResourceNodeSlice> read = reader.Read();
  FunctionConfig = reader.FunctionConfig;
  WrappingAPIVersion = reader.WrappingAPIVersion;
  WrappingKind = reader.WrappingKind;
  InputSize = reader.InputSize;
  if (read.err) return {{}, errors::Wrap(read.err)};
  return read;
}

}  // namespace appfn::resourceio

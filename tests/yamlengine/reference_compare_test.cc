// Byte-for-byte comparison of our round trip with the reference YAML tool's,
// over the manifest corpus and the conformance suite. Optional: skipped
// unless the shared material and the reference tool are present (the tool
// is looked up in $YAMLREF, then ~/.cache/yamlref/bin/yamlref).
//
// Only inputs whose reference output is stable count (running the reference
// on its own output gives the same bytes). Where we differ, the difference
// must be one we know and mean:
//  - the reference writes an empty line after a folded block whose text ends
//    in one line break; it reads back the same but is not our layout, so we
//    leave it out;
//  - the reference accepts some text that is not YAML, or reads it other than
//    YAML 1.2 says (listed by suite id below);
//  - the reference writes an empty null in a flow mapping as '' (a string)
//    and a head comment on a block value as a foot comment of its key;
//  - the reference drops some comments that we keep (listed by file).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "appfn/yamlengine/yamlengine.h"

namespace appfn::yamlengine {
namespace {

namespace fs = std::filesystem;

std::string ReferenceTool() {
  if (const char* env = std::getenv("YAMLREF")) return env;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "/root") + "/.cache/yamlref/bin/yamlref";
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the reference in roundtrip mode on `input`; false when it fails.
bool ReferenceRoundtrip(const std::string& tool, const std::string& input,
                        std::string* output) {
  // Per process: ctest runs the two tests of this file side by side.
  static const std::string stem = "appfn-refcmp-" + std::to_string(::getpid());
  fs::path in = fs::temp_directory_path() / (stem + "-in.yaml");
  fs::path out = fs::temp_directory_path() / (stem + "-out.yaml");
  std::ofstream(in, std::ios::binary) << input;
  std::string cmd = "'" + tool + "' roundtrip < '" + in.string() + "' > '" +
                    out.string() + "' 2>/dev/null";
  int status = std::system(cmd.c_str());
  *output = ReadFile(out);
  fs::remove(in);
  fs::remove(out);
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Our round trip; false on a read or write error.
bool OurRoundtrip(const std::string& input, std::string* output) {
  Reader reader(input);
  Writer writer(output);
  for (;;) {
    auto [doc, err] = reader.Next();
    if (err == ErrEOF()) break;
    if (err || writer.Write(*doc)) return false;
  }
  return !writer.Close();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Whether the line ends in the header of a folded block: a '>' at its start
// or after a space, ':' or '-', then indicators, then at most a comment.
bool EndsInFoldedHeader(std::string_view line) {
  for (size_t at = line.find('>'); at != std::string_view::npos;
       at = line.find('>', at + 1)) {
    if (at > 0 && line[at - 1] != ' ' && line[at - 1] != ':' &&
        line[at - 1] != '-') {
      continue;
    }
    size_t i = at + 1;
    while (i < line.size() && (line[i] == '-' || line[i] == '+' ||
                               (line[i] >= '0' && line[i] <= '9'))) {
      ++i;
    }
    if (i == line.size()) return true;
    size_t spaces = i;
    while (i < line.size() && line[i] == ' ') ++i;
    if (i > spaces && i < line.size() && line[i] == '#') return true;
  }
  return false;
}

// True when `ours` is `reference` less some empty lines that follow the
// text of a folded block: the one known layout difference.
bool OnlyFoldedBlockEmptyLines(const std::string& reference,
                               const std::string& ours) {
  std::vector<std::string> ref = Lines(reference), our = Lines(ours);
  size_t j = 0;
  bool in_folded = false;
  for (size_t i = 0; i < ref.size(); ++i) {
    if (j < our.size() && ref[i] == our[j]) {
      ++j;
    } else if (!ref[i].empty() || !in_folded) {
      return false;
    }
    if (EndsInFoldedHeader(ref[i])) in_folded = true;
  }
  return j == our.size();
}

std::string Join(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

struct Tally {
  int compared = 0;
  int identical = 0;
  int known = 0;
  std::vector<std::string> unexpected;
};

void Compare(const std::string& tool, const fs::path& file,
             const std::string& name, bool reference_may_be_wrong,
             Tally* tally) {
  std::string input = ReadFile(file);
  std::string ref, ref_again, ours;
  if (!ReferenceRoundtrip(tool, input, &ref)) return;
  if (!ReferenceRoundtrip(tool, ref, &ref_again) || ref_again != ref) return;
  ++tally->compared;
  bool ok = OurRoundtrip(input, &ours);
  if (ok && ours == ref) {
    ++tally->identical;
  } else if ((ok && OnlyFoldedBlockEmptyLines(ref, ours)) ||
             reference_may_be_wrong) {
    ++tally->known;
  } else {
    tally->unexpected.push_back(name);
  }
}

class ReferenceCompareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tool_ = ReferenceTool();
    if (!fs::exists(fs::path(APPFN_SHARED_DIR)) || !fs::exists(tool_)) {
      GTEST_SKIP() << "shared material or reference tool absent";
    }
  }
  std::string tool_;
};

TEST_F(ReferenceCompareTest, CorpusRoundtripIsByteIdentical) {
  fs::path corpus = fs::path(APPFN_SHARED_DIR) / "corpus";
  if (!fs::exists(corpus)) GTEST_SKIP() << "no corpus";
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(corpus)) {
    std::string ext = e.path().extension().string();
    if (e.is_regular_file() && (ext == ".yaml" || ext == ".yml")) {
      files.push_back(e.path());
    }
  }
  std::sort(files.begin(), files.end());
  // Files where the reference drops a comment that we keep: here a comment
  // block below a document's last entry, before "---" and the next
  // document's own comments.
  const std::set<std::string> reference_drops_comments = {
      "knative-serving/third_party/istio-latest/net-istio.yaml",
  };
  Tally tally;
  for (const fs::path& f : files) {
    std::string name = fs::relative(f, corpus).string();
    Compare(tool_, f, name, reference_drops_comments.count(name) > 0, &tally);
  }
  std::cout << "corpus roundtrip: " << tally.identical << "/" << tally.compared
            << " identical, " << tally.known << " known differences\n";
  EXPECT_TRUE(tally.unexpected.empty())
      << tally.unexpected.size() << " unexpected: " << Join(tally.unexpected);
}

TEST_F(ReferenceCompareTest, SuiteRoundtripIsByteIdentical) {
  fs::path suite = fs::path(APPFN_SHARED_DIR) / "yaml-test-suite";
  if (!fs::exists(suite)) GTEST_SKIP() << "no suite";
  // Cases where the reference accepts text that is not YAML, reads it other
  // than YAML 1.2 says, or writes one of its quirks (a '' for an empty null
  // in a flow mapping, a head comment moved below its value, a block scalar
  // whose text is one line break written as ""). PW8X: its empty null keys
  // are written '' by the reference, which reads back as strings.
  const std::set<std::string> reference_wrong = {
      "4ABK",
      "652Z",
      "8KB6",
      "9BXH",
      "9C9N",
      "9HCY",
      "9JBA",
      "C2DT",
      "CVW2",
      "DFF7",
      "DK95/01",
      "EB22",
      "G5U8",
      "HM87/01",
      "HRE5",
      "JEF9/02",
      "L24T/01",
      "MUS6/00",
      "MUS6/01",
      "PW8X",
      "QB6E",
      "RHX7",
      "S98Z",
      "SU5Z",
      "U99R",
      "X4QW",
      "X8DW",
      "Y2GN",
      "Y79Y/003",
      "YJV2",
      // An alias as a key: the reference writes "*a:", which YAML 1.2 reads
      // as an alias named "a:"; we write "*a :".
      "26DV",
      "E76Z",
      "X38W",
      // Single-quoted text that ends in line breaks: the reference puts the
      // closing quote in column 0, outside the value's indentation, which
      // YAML 1.2 does not read; we indent it.
      "NAT4",
      // A flow collection's comment after its "[" and the one after its "]":
      // the reference keeps only the second; we keep both.
      "6HB6",
      // The non-specific tag: the reference drops the "!" of "! 12", which
      // turns the text "12" into a number; we keep it.
      "52DL",
      "8MK2",
      "S4JQ",
  };
  Tally tally;
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(suite)) {
    if (e.is_regular_file() && e.path().filename() == "in.yaml") {
      files.push_back(e.path());
    }
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    std::string id = fs::relative(f.parent_path(), suite).string();
    Compare(tool_, f, id, reference_wrong.count(id) > 0, &tally);
  }
  std::cout << "suite roundtrip: " << tally.identical << "/" << tally.compared
            << " identical, " << tally.known << " known differences\n";
  EXPECT_TRUE(tally.unexpected.empty())
      << tally.unexpected.size() << " unexpected: " << Join(tally.unexpected);
}

}  // namespace
}  // namespace appfn::yamlengine

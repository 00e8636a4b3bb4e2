// Runs the built add-application binary as a configuration tool would and
// compares standard output, standard error and the exit status exactly.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "appfn/yamlengine/yamlengine.h"
#include "image/main/application.h"

namespace appfn::image {
namespace {

struct Outcome {
  std::string out, err;
  int status = -1;
};

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class FunctionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/appfn-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    for (const char* name : {"/in", "/out", "/err"}) {
      std::remove((dir_ + name).c_str());
    }
    rmdir(dir_.c_str());
  }

  // Runs the binary on input; `sink` replaces the captured standard output
  // when given (e.g. /dev/full).
  Outcome Run(const std::string& input, const std::string& sink = "") {
    std::ofstream(dir_ + "/in", std::ios::binary) << input;
    std::string out = sink.empty() ? dir_ + "/out" : sink;
    std::string command = std::string("'") + APPFN_FUNCTION_BINARY + "' < '" +
                          dir_ + "/in' > '" + out + "' 2> '" + dir_ + "/err'";
    int status = std::system(command.c_str());
    Outcome outcome;
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (sink.empty()) outcome.out = ReadFile(dir_ + "/out");
    outcome.err = ReadFile(dir_ + "/err");
    return outcome;
  }

  std::string dir_;
};

const std::string kLabel(NameLabelKey);
const std::string kManagedBy(ManagedByAnnotationKey);
const std::string kAPIVersion = std::string(ApplicationAPIGroup) + "/v1beta1";

// The generated resource for name N with the given component kinds, as the
// block text the function writes (namespace and managed-by empty).
std::string Application(const std::string& name,
                        const std::string& kinds_block) {
  std::string value = name.empty() ? "" : " " + name;
  return "apiVersion: " + kAPIVersion +
         "\nkind: Application\nmetadata:\n  name:" + value +
         "\n  namespace:\n  labels:\n    " + kLabel + ":" + value +
         "\n  annotations:\n    " + kManagedBy + ":\nspec:\n  selector:\n    " +
         kLabel + ":" + value + "\n  componentKinds:\n" + kinds_block;
}

// A block document as an element of a block sequence.
std::string AsItem(const std::string& document) {
  std::string item;
  for (size_t start = 0; start < document.size();) {
    size_t end = document.find('\n', start);
    item +=
        (start == 0 ? "- " : "  ") + document.substr(start, end - start + 1);
    start = end + 1;
  }
  return item;
}

TEST_F(FunctionTest, Examples) {
  for (const char* name : {"resourcelist", "stream"}) {
    SCOPED_TRACE(name);
    std::string base = std::string(APPFN_SOURCE_DIR) + "/examples/" + name;
    Outcome outcome = Run(ReadFile(base + ".yaml"));
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, ReadFile(base + ".expected.yaml"));
  }
}

TEST_F(FunctionTest, Inputs) {
  struct Case {
    std::string name, input, out, err;
    int status;
  };
  const std::string spec_type(kSpecTypeName);
  const std::vector<Case> cases = {
      {"empty input", "", "", "", 0},
      {"empty items: no output at all",
       "kind: ResourceList\nitems: []\nfunctionConfig: {spec: {name: x}}\n", "",
       "", 0},
      {"missing metadata",
       "apiVersion: v1\nkind: A\nmetadata: {name: a}\n---\nfoo: bar\n", "",
       "missing Resource metadata\n", 1},
      {"undecodable settings",
       "kind: ResourceList\nitems:\n- kind: A\nfunctionConfig:\n  spec:\n"
       "    name: [x]\n",
       "",
       "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!seq into "
       "string\n",
       1},
      {"settings that are no record",
       "kind: ResourceList\nitems:\n- kind: A\nfunctionConfig:\n  spec: x\n",
       "",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `x` into " +
           spec_type + "\n",
       1},
      {"syntax error in the third document",
       "kind: A\n---\nkind: B\n---\nkind: C\n  bad: here\n", "",
       "yaml: line 2: mapping values are not allowed in this context\n", 1},
      {"CRLF line ends keep every document", "kind: A\r\n---\r\nkind: B\r\n",
       "kind: A\nmetadata:\n  labels:\n    " + kLabel +
           ": ''\n---\nkind: B\nmetadata:\n  labels:\n    " + kLabel +
           ": ''\n---\n" +
           Application("",
                       "  - group:\n    kind: A\n  - group:\n    kind: B\n"),
       "", 0},
      {"commented separators keep every document",
       "kind: A\n--- # next\nkind: B\n",
       "kind: A\nmetadata:\n  labels:\n    " + kLabel +
           ": ''\n---\n# next\nkind: B\nmetadata:\n  labels:\n    " + kLabel +
           ": ''\n---\n" +
           Application("",
                       "  - group:\n    kind: A\n  - group:\n    kind: B\n"),
       "", 0},
      {"null labels keep their comment on the key",
       "kind: A\nmetadata:\n  labels: ~ # none\n  name: a\n",
       "kind: A\nmetadata:\n  labels: # none\n    " + kLabel +
           ": ''\n  name: a\n---\n" +
           Application("", "  - group:\n    kind: A\n"),
       "", 0},
      {"anchored label value replaced",
       "kind: ResourceList\nitems:\n- kind: A\n  metadata:\n    labels:\n"
       "      " +
           kLabel +
           ": &n web\n  spec:\n    selector: {app: *n}\n"
           "functionConfig:\n  spec:\n    name: x\n",
       "apiVersion:\nkind: ResourceList\nitems:\n- kind: A\n  metadata:\n"
       "    labels:\n      " +
           kLabel +
           ": &n x\n  spec:\n"
           "    selector: {app: *n}\n" +
           AsItem(Application("x", "  - group:\n    kind: A\n")) +
           "functionConfig:\n  spec:\n    name: x\n",
       "", 0},
      {"repeated unknown settings key",
       "kind: ResourceList\nitems:\n- kind: A\nfunctionConfig:\n  other: 1\n"
       "  other: 2\n  spec:\n    name: x\n",
       "apiVersion:\nkind: ResourceList\nitems:\n- kind: A\n  metadata:\n"
       "    labels:\n      " +
           kLabel + ": 'x'\n" +
           AsItem(Application("x", "  - group:\n    kind: A\n")) +
           "functionConfig:\n  other: 1\n  other: 2\n  spec:\n    name: x\n",
       "", 0},
      // The settings are written after the items, so an item's alias to an
      // anchor in the settings would come ahead of its anchor: invalid YAML.
      // That is a failure, never output that does not read back.
      {"alias to an anchor in the settings fails",
       "apiVersion: v1\nkind: ResourceList\nfunctionConfig:\n  spec:\n"
       "    name: &n web\nitems:\n- kind: A\n  metadata:\n    name: *n\n",
       "", "yaml: unknown anchor 'n' referenced\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcome = Run(c.input);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(outcome.status, c.status);
  }
}

// Input that the reader takes is written, whatever batches of a plain
// stream have gone out before it: deep nesting, and an anchor that only an
// empty entry held. The output reads back and stays in proportion.
TEST_F(FunctionTest, WhatIsReadIsWrittenWhole) {
  const std::string header = "apiVersion: v1\nkind: K\nmetadata: {}\n";
  std::string large = "apiVersion: v1\nkind: K\nmetadata: {name: l}\ndata:\n";
  for (int i = 0; i < 12000; ++i) {
    large += "  k" + std::to_string(i) + ": " + std::string(100, 'x') + "\n";
  }
  const std::pair<const char*, std::string> cases[] = {
      {"deep flow sequences", header + "---\n" + header +
                                  "x: " + std::string(10000, '[') +
                                  std::string(10000, ']') + "\n"},
      {"deep block sequences after a batch", large + "---\n" + header + "x:\n" +
                                                 [] {
                                                   std::string dashes;
                                                   for (int i = 0; i < 9999;
                                                        ++i)
                                                     dashes += "- ";
                                                   return dashes;
                                                 }() +
                                                 "x\n"},
      {"deep flow mappings after a batch", large + "---\n" + header + "x: " +
                                               [] {
                                                 std::string open;
                                                 for (int i = 0; i < 9999; ++i)
                                                   open += "{a: ";
                                                 return open;
                                               }() +
                                               "b" + std::string(9999, '}') +
                                               "\n"},
      {"an alias to an empty entry after a batch",
       large + "---\n" + header +
           "metadata:\n  name: a\n  annotations: &a {}\nx: *a\n"},
  };
  for (const auto& [name, input] : cases) {
    SCOPED_TRACE(name);
    Outcome outcome = Run(input);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_LE(outcome.out.size(), 4 * input.size() + (size_t{64} << 10));
    yamlengine::Reader reader(outcome.out);
    size_t documents = 0;
    for (;; ++documents) {
      auto [doc, err] = reader.Next();
      if (err == yamlengine::ErrEOF()) break;
      ASSERT_FALSE(err) << err.Message();
    }
    EXPECT_GE(documents, 3u);  // the input's and the generated resource
  }
}

TEST_F(FunctionTest, OutputFaultIsAFailure) {
  Outcome outcome = Run("kind: A\n", "/dev/full");
  EXPECT_EQ(outcome.err, "write /dev/stdout: no space left on device\n");
  EXPECT_EQ(outcome.status, 1);
}

}  // namespace
}  // namespace appfn::image

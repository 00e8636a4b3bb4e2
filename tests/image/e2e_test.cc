// Runs the built add-application binary as a configuration tool would and
// compares standard output, standard error and the exit status exactly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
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

// A status of -1 stands for a run that did not end by a normal exit, so it cannot be mistaken for
// an exit code, which lies between 0 and 255.
struct Outcome {
  std::string out, err;
  int status = -1;
};

// A file that cannot be opened reads as the empty string. Binary mode matters because outputs are
// compared byte for byte.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class FunctionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/appfn-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // rmdir only removes an empty directory, so the files go first. A test that did not create one
    // of them is no problem, as the result of remove is not looked at.
    for (const char* name : {"/in", "/out", "/err"}) {
      std::remove((dir_ + name).c_str());
    }
    rmdir(dir_.c_str());
  }

  // Runs the binary on input; `sink` replaces the captured standard output
  // when given (e.g. /dev/full); `arguments` go on the command line, and
  // `stdin_redirection` replaces the input file when given (e.g. "<&-").
  Outcome Run(const std::string& input, const std::string& sink = "",
              const std::string& arguments = "",
              const std::string& stdin_redirection = "") {
    // The stream is a temporary, closed at the end of this statement. The input is therefore
    // complete on disk before the shell opens it.
    std::ofstream(dir_ + "/in", std::ios::binary) << input;
    std::string out = sink.empty() ? dir_ + "/out" : sink;
    std::string in =
        stdin_redirection.empty() ? "< '" + dir_ + "/in'" : stdin_redirection;
    // The paths are quoted, but the arguments and the input redirection are not: the shell has to
    // split "--help --version" into two words and carry out "<&-".
    std::string command = std::string("'") + APPFN_FUNCTION_BINARY + "' " +
                          arguments + " " + in + " > '" + out + "' 2> '" +
                          dir_ + "/err'";
    int status = std::system(command.c_str());
    Outcome outcome;
    // The command runs through a shell, which passes on the exit code of the binary as its own.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // With a sink given there is no capture file for this run, and reading it could pick up the
    // output of an earlier run in the same test, so out stays empty.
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
  // The space belongs to the value: "x" gives "name: x", while an empty name gives "name:" with
  // nothing after the colon. The selector is the exception, since it holds a quoted empty string
  // instead of null.
  std::string value = name.empty() ? "" : " " + name;
  return "apiVersion: " + kAPIVersion +
         "\nkind: Application\nmetadata:\n  name:" + value +
         "\n  namespace:\n  labels:\n    " + kLabel + ":" + value +
         "\n  annotations:\n    " + kManagedBy +
         ":\nspec:\n  selector:\n    matchLabels:\n      " + kLabel + ": " +
         (name.empty() ? "\"\"" : name) + "\n  componentKinds:\n" + kinds_block;
}

// A block document as an element of a block sequence.
std::string AsItem(const std::string& document) {
  std::string item;
  // The first line gets "- " and the later ones two spaces, so "a: 1\nb: 2\n" becomes "- a: 1\n
  // b: 2\n". The document must end with a newline, because the loop finishes when the position
  // after the last newline equals the size.
  for (size_t start = 0; start < document.size();) {
    size_t end = document.find('\n', start);
    item +=
        (start == 0 ? "- " : "  ") + document.substr(start, end - start + 1);
    start = end + 1;
  }
  return item;
}

// Standard error is compared first, so that if a run fails its message shows up ahead of the
// difference in output.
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
  // An input without items yields no output at all, not even an Application. On failure standard
  // output stays empty, even when earlier documents were fine. A ResourceList or List is written
  // back with an apiVersion line, left without a value if the input had none. A label set on a
  // resource is in single quotes, unless it replaces an existing value: then the style and the
  // anchor stay, so an alias such as *n now stands for the new name.
  const std::vector<Case> cases = {
      {"empty input", "", "", "", 0},
      {"empty items: no output at all",
       "kind: ResourceList\nitems: []\nfunctionConfig: {spec: {name: x}}\n", "",
       "", 0},
      {"missing metadata",
       "apiVersion: v1\nkind: A\nmetadata: {name: a}\n---\nfoo: bar\n", "",
       "yaml: line 5: missing Resource metadata\n", 1},
      {"undecodable settings",
       "kind: ResourceList\nitems:\n- kind: A\nfunctionConfig:\n  spec:\n"
       "    name: [x]\n",
       "",
       "yaml: unmarshal errors:\n  line 6: cannot unmarshal !!seq into "
       "string\n",
       1},
      {"settings that are no record",
       "kind: ResourceList\nitems:\n- kind: A\nfunctionConfig:\n  spec: x\n",
       "",
       "yaml: unmarshal errors:\n  line 5: cannot unmarshal !!str `x` into " +
           spec_type + "\n",
       1},
      {"syntax error in the third document",
       "kind: A\n---\nkind: B\n---\nkind: C\n  bad: here\n", "",
       "yaml: line 6: mapping values are not allowed in this context\n", 1},
      {"CRLF line ends keep every document", "kind: A\r\n---\r\nkind: B\r\n",
       "kind: A\nmetadata:\n  labels:\n    " + kLabel +
           ": ''\n---\nkind: B\nmetadata:\n  labels:\n    " + kLabel +
           ": ''\n---\n" +
           Application(
               "",
               "  - group: \"\"\n    kind: A\n  - group: \"\"\n    kind: B\n"),
       "", 0},
      {"commented separators keep every document",
       "kind: A\n--- # next\nkind: B\n",
       "kind: A\nmetadata:\n  labels:\n    " + kLabel +
           ": ''\n---\n# next\nkind: B\nmetadata:\n  labels:\n    " + kLabel +
           ": ''\n---\n" +
           Application(
               "",
               "  - group: \"\"\n    kind: A\n  - group: \"\"\n    kind: B\n"),
       "", 0},
      {"null labels keep their comment on the key",
       "kind: A\nmetadata:\n  labels: ~ # none\n  name: a\n",
       "kind: A\nmetadata:\n  labels: # none\n    " + kLabel +
           ": ''\n  name: a\n---\n" +
           Application("", "  - group: \"\"\n    kind: A\n"),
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
           AsItem(Application("x", "  - group: \"\"\n    kind: A\n")) +
           "functionConfig:\n  spec:\n    name: x\n",
       "", 0},
      {"null items stay null",
       "kind: List\nitems:\n- ~\n- kind: A\n- null # none\n",
       "apiVersion:\nkind: List\nitems:\n- ~\n- kind: A\n  metadata:\n"
       "    labels:\n      " +
           kLabel + ": ''\n- null # none\n" +
           AsItem(Application("", "  - group: \"\"\n    kind: A\n")),
       "", 0},
      {"items that are a text", "kind: ResourceList\nitems: x\n", "",
       "yaml: line 2: the items of a ResourceList must be a list, not a "
       "text\n",
       1},
      {"items as an alias of a list",
       "kind: List\nx: &i [{kind: A}]\nitems: *i\n",
       "apiVersion:\nkind: List\nitems:\n- {kind: A, metadata: {labels: {" +
           kLabel + ": ''}}}\n" +
           AsItem(Application("", "  - group: \"\"\n    kind: A\n")),
       "", 0},
      {"repeated unknown settings key",
       "kind: ResourceList\nitems:\n- kind: A\nfunctionConfig:\n  other: 1\n"
       "  other: 2\n  spec:\n    name: x\n",
       "apiVersion:\nkind: ResourceList\nitems:\n- kind: A\n  metadata:\n"
       "    labels:\n      " +
           kLabel + ": 'x'\n" +
           AsItem(Application("x", "  - group: \"\"\n    kind: A\n")) +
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

// Every message names a line of the whole input, counted from 1 at its
// first line, for a plain stream and a ResourceList alike; an error of one
// resource names the line where that resource starts.
TEST_F(FunctionTest, ErrorsNameLinesOfTheWholeInput) {
  struct Case {
    std::string name, input, err;
  };
  const std::string list = "apiVersion: v1\nkind: ResourceList\nitems:\n";
  const std::vector<Case> cases = {
      {"syntax error on the first line", "a: b: c\n",
       "yaml: line 1: mapping values are not allowed in this context"},
      {"syntax error in the 40th document",
       [] {
         std::string input;
         for (int i = 1; i < 40; ++i)
           input += "kind: K" + std::to_string(i) + "\n---\n";
         return input + "kind: K40\nbad: [\n";
       }(),
       "yaml: line 80: did not find expected node content"},
      {"document without metadata after comments",
       "kind: A\n---\n# about b\n\nfoo: bar\n",
       "yaml: line 5: missing Resource metadata"},
      {"label that cannot be set", "kind: A\n---\nkind: B\nmetadata: x\n",
       "yaml: line 3: wrong Node Kind for metadata expected: MappingNode was "
       "ScalarNode: value: {x}"},
      {"unknown anchor", "kind: A\n---\nkind: B\nspec: *x\n",
       "yaml: line 4: unknown anchor 'x' referenced"},
      {"byte no YAML text may hold", "kind: A\n---\nkind: B\n# \x7F\n",
       "yaml: line 4: control characters are not allowed"},
      {"item without metadata", list + "- kind: A\n- foo: bar\n  x: 1\n",
       "yaml: line 5: missing Resource metadata"},
      {"syntax error in an item", list + "- kind: A\n- kind: B\n  x: [\n",
       "yaml: line 6: did not find expected node content"},
      {"settings error",
       list + "- kind: A\nfunctionConfig:\n  spec:\n    name: a\n"
              "    namespace: {x: 1}\n",
       "yaml: unmarshal errors:\n  line 8: cannot unmarshal !!map into string"},
      {"settings ahead of the items",
       "apiVersion: v1\nkind: ResourceList\nfunctionConfig:\n  spec:\n"
       "    name: a\n    name: b\nitems:\n- kind: A\n",
       "yaml: unmarshal errors:\n  line 6: mapping key \"name\" already "
       "defined at line 5"},
      {"settings in a ConfigMap's data",
       list + "- kind: A\nfunctionConfig:\n  kind: ConfigMap\n  data:\n"
              "    managedBy: [team]\n",
       "yaml: unmarshal errors:\n  line 8: cannot unmarshal !!seq into string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcome = Run(c.input);
    // Even an error in the last document must leave standard output empty, so that a caller never
    // gets part of a result.
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, c.err + "\n");
    EXPECT_EQ(outcome.status, 1);
  }
}

// The ecosystem's runners hand key=value settings over as a ConfigMap whose
// data holds them.
TEST_F(FunctionTest, SettingsFromAConfigMap) {
  // Serves both as the end of the input and as the end of the expected output, which checks that
  // the settings are written back unchanged.
  const std::string config =
      "functionConfig:\n  apiVersion: v1\n  kind: ConfigMap\n  metadata:\n"
      "    name: settings\n  data:\n    name: shop\n    namespace: prod\n"
      "    managedBy: team\n";
  Outcome outcome =
      Run("apiVersion: config.kubernetes.io/v1\nkind: ResourceList\nitems:\n"
          "- apiVersion: v1\n  kind: Service\n  metadata:\n    name: web\n" +
          config);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.status, 0);
  // The name appears in two styles: quoted as the label of the existing Service, unquoted
  // throughout the generated Application.
  EXPECT_EQ(outcome.out,
            "apiVersion: config.kubernetes.io/v1\nkind: ResourceList\nitems:\n"
            "- apiVersion: v1\n  kind: Service\n  metadata:\n    name: web\n"
            "    labels:\n      " +
                kLabel + ": 'shop'\n- apiVersion: " + kAPIVersion +
                "\n  kind: Application\n  metadata:\n    name: shop\n"
                "    namespace: prod\n    labels:\n      " +
                kLabel + ": shop\n    annotations:\n      " + kManagedBy +
                ": team\n  spec:\n    selector:\n      matchLabels:\n        " +
                kLabel +
                ": shop\n    componentKinds:\n    - group: \"\"\n      kind: "
                "Service\n" +
                config);
}

// Help and version are answered without touching standard input: a closed
// one would fail any read.
TEST_F(FunctionTest, HelpAndVersion) {
  // A help flag counts wherever it stands: it wins over --version and is found behind an unrelated
  // word.
  for (const char* help : {"--help", "-h", "--help --version", "x -h"}) {
    SCOPED_TRACE(help);
    // "<&-" makes the shell start the binary with standard input closed.
    Outcome outcome = Run("", "", help, "<&-");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    // Searching backwards from position 0 can only match at the very start, so this is a test for
    // a prefix.
    EXPECT_EQ(outcome.out.rfind("Usage: add-application", 0), 0u);
    for (const std::string& part :
         {std::string("spec.name"), std::string("spec.namespace"),
          std::string("spec.managedBy"), std::string("data"),
          std::string("Exit status"), std::string("README.md"), kLabel}) {
      EXPECT_NE(outcome.out.find(part), std::string::npos) << part;
    }
  }
  Outcome version = Run("", "", "--version", "<&-");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.err, "");
  EXPECT_EQ(version.out,
            std::string("add-application ") + APPFN_VERSION + "\n");

  // Writes to /dev/full fail as if the disk were full. Printing the help has to report that with
  // status 1 and must not end as a success.
  Outcome full = Run("", "/dev/full", "--help", "<&-");
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "write /dev/stdout: no space left on device\n");
}

// Other arguments change nothing: the function reads its input as without
// them.
TEST_F(FunctionTest, OtherArgumentsAreIgnored) {
  const std::string input = "kind: A\n";
  // The run without arguments sets the standard; its status is asserted because comparing against
  // a failed run would prove little.
  Outcome plain = Run(input);
  ASSERT_EQ(plain.status, 0);
  // "--help-me" only begins like a known flag and must not bring up the help text.
  for (const char* arguments : {"extra", "--verbose -x", "-- --help-me"}) {
    SCOPED_TRACE(arguments);
    Outcome outcome = Run(input, "", arguments);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, plain.out);
  }
  // The counterpart to the help test: with an argument that is ignored, the closed input is really
  // read, and the failure shows it.
  Outcome closed = Run("", "", "extra", "<&-");
  EXPECT_EQ(closed.status, 1);
  EXPECT_EQ(closed.err, "read /dev/stdin: bad file descriptor\n");
}

// Feeds `head` and then `block` over and over into the binary's standard
// input through a pipe, up to `bound` bytes or until the binary stops
// reading; returns the bytes it took.
size_t FeedEndlessly(const std::string& binary, const std::string& head,
                     const std::string& block, size_t bound,
                     const std::string& err_path, int* status) {
  int fds[2];
  // Without a pipe nothing is started and status keeps the value the caller gave it. The caller's
  // -1 then fails its check for a normal exit.
  if (pipe(fds) != 0) return 0;
  pid_t child = fork();
  if (child == 0) {
    // From here to execl the child sets up its descriptors: the pipe as input, /dev/null as
    // output, and the error file under test. Its copy of the write end must be closed too, or the
    // binary would itself keep the pipe open and never see the end of its input.
    dup2(fds[0], 0);
    close(fds[0]);
    close(fds[1]);
    int null = open("/dev/null", O_WRONLY);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(null, 1);
    dup2(err, 2);
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit ends the child at once, without running the exit handlers
    // or flushing the buffers it copied from the test process; 127 is also what a shell reports
    // for a command it cannot find.
    _exit(127);
  }
  // The parent has to give up its read end. While it held one, the pipe would still have a reader
  // after the binary stopped, and write would block on a full pipe instead of failing.
  close(fds[0]);
  // By default a write to a pipe without readers kills the process, here the whole test run.
  // Ignored, it makes write return an error that ends the loop. This comes after the fork because
  // an ignored signal stays ignored across exec, and the binary should not start that way.
  void (*previous)(int) = std::signal(SIGPIPE, SIG_IGN);
  std::string chunk = head;
  while (chunk.size() < (1 << 16)) chunk += block;
  size_t written = 0;
  while (written < bound) {
    ssize_t n = write(fds[1], chunk.data(), chunk.size());
    if (n <= 0) break;  // EPIPE: the binary has stopped reading
    written += static_cast<size_t>(n);
    // Once the head has gone out, the chunk is rebuilt from blocks alone, so that the head's
    // documents are sent only once. An empty head meets this condition from the first write on.
    if (written >= head.size()) {
      chunk.clear();
      while (chunk.size() < (1 << 16)) chunk += block;
    }
  }
  // Closed before waiting: a binary that is still reading then gets the end of its input. The
  // other way round, each process would wait for the other.
  close(fds[1]);
  waitpid(child, status, 0);
  // The former handler is put back, so that later tests run with the signal behaviour they started
  // with.
  std::signal(SIGPIPE, previous);
  return written;
}

// An input that never ends is refused at its first byte that no YAML text
// may hold: the function does not read on until memory runs out.
TEST_F(FunctionTest, EndlessBinaryInputStopsAtItsFirstBadByte) {
  struct Case {
    std::string name, head, block, err;
  };
  const std::vector<Case> cases = {
      {"zeros, as from /dev/zero", "", std::string(1, '\0'),
       "yaml: line 1: control characters are not allowed\n"},
      {"documents, then zeros", "kind: A\n---\nkind: B\n", std::string(1, '\0'),
       "yaml: line 4: control characters are not allowed\n"},
      {"invalid UTF-8", "kind: A\n", "\xFE",
       "yaml: line 2: invalid leading UTF-8 octet\n"},
  };
  // 2 to the power of 28 bytes, or 256 MiB. It only limits how much is fed to a binary that does
  // not stop.
  constexpr size_t kBound = size_t{1} << 28;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int status = -1;
    size_t written = FeedEndlessly(APPFN_FUNCTION_BINARY, c.head, c.block,
                                   kBound, dir_ + "/err", &status);
    // Fewer bytes than the bound means that the binary ended the feeding itself. Checking the exit
    // status alone would not do, since it could also have failed after taking everything.
    EXPECT_LT(written, kBound);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadFile(dir_ + "/err"), c.err);
  }
}

// Input that the reader takes is written, whatever batches of a plain
// stream have gone out before it: deep nesting, and an anchor that only an
// empty entry held. The output reads back and stays in proportion.
TEST_F(FunctionTest, WhatIsReadIsWrittenWhole) {
  const std::string header = "apiVersion: v1\nkind: K\nmetadata: {}\n";
  // The 12000 entries of over 100 bytes each make this document larger than 1.2 million bytes. The
  // cases named "after a batch" put it first, so that output is already under way when the
  // difficult document arrives.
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
                                                   // Each dash opens one more sequence on the same
                                                   // line, so 9999 of them nest that deep around the
                                                   // single x.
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
    // Guards against output that grows with the square of the depth. The flow sequence input is
    // 20080 bytes, so up to 4 * 20080 + 65536 = 145856 bytes pass. With each of its 10000 levels
    // on its own line, indented two spaces further than the last, the indentation alone would take
    // about 100 million.
    EXPECT_LE(outcome.out.size(), 4 * input.size() + (size_t{64} << 10));
    yamlengine::Reader reader(outcome.out);
    size_t documents = 0;
    // The count goes up only after a document has been parsed without error. The end of the text
    // arrives as an error too, so it is told apart before the assertion, which would otherwise
    // fail on it.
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
  // The message names /dev/stdout although the shell attached /dev/full there.
  EXPECT_EQ(outcome.err, "write /dev/stdout: no space left on device\n");
  EXPECT_EQ(outcome.status, 1);
}

}  // namespace
}  // namespace appfn::image

/*
 * Checks running a resource function over YAML text, both in-process through sources and sinks and
 * as a child process wired to real file descriptors. The in-process tests feed a string to
 * RunFunction with a function that records its settings and annotates each resource, then compare
 * the sink's text byte for byte. The process tests write the input to a temporary directory, fork,
 * run FunctionMain on redirected descriptors, and collect exit status, output and standard error.
 * The remaining tests decode the settings node into caller-owned strings.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "appfn/resourceio/resourceio.h"

namespace appfn::resourceio {
namespace {

// A null node becomes "<null>", so a table row can tell a call without settings from one whose
// settings print as some text.
std::string Text(const yaml::RNodePtr& node) {
  return node ? node->MustString() : "<null>";
}

// A function that records what it was given and marks every resource.
struct Recorder {
  std::vector<std::string> settings;
  size_t calls = 0;

  // The lambda captures this, so the Recorder must stay in place and outlive each copy of the
  // function it hands out.
  ResourceFunction Fn() {
    return
        [this](const yaml::RNodePtr& config,
               ResourceNodeSlice items) -> errors::Result<ResourceNodeSlice> {
          // Counted before any edit, so a call shows up even when annotating fails.
          ++calls;
          settings.push_back(Text(config));
          for (const yaml::RNodePtr& item : items) {
            // The first failing annotation ends the loop with an empty list beside the error.
            if (errors::Error err = item->PipeE(
                    yaml::AnnotationSetter{.Key = "seen", .Value = "yes"})) {
              return {{}, err};
            }
          }
          // Nodes are edited in place through their pointers; the same list goes back in the same
          // order.
          return {std::move(items), {}};
        };
  }
};

TEST(RunFunctionTest, HandsTheSettingsAndWritesInTheInputsForm) {
  struct Case {
    std::string input, settings, output;
  };
  // Each output keeps its input's wrapper, comments and document separators. In the first row the
  // comment "# a" survives, the annotation lands under the item, and functionConfig is written
  // back without an annotation.
  const std::vector<Case> cases = {
      {"apiVersion: v1\nkind: ResourceList\nitems:\n- kind: A # a\n"
       "functionConfig:\n  x: 1\n",
       "x: 1\n",
       "apiVersion: v1\nkind: ResourceList\nitems:\n- kind: A # a\n  "
       "metadata:\n"
       "    annotations:\n      seen: 'yes'\nfunctionConfig:\n  x: 1\n"},
      {"apiVersion: v1\nkind: List\nitems:\n- kind: A\n", "<null>",
       "apiVersion: v1\nkind: List\nitems:\n- kind: A\n  metadata:\n    "
       "annotations:\n"
       "      seen: 'yes'\n"},
      // A plain stream has no settings, and no index annotation appears.
      {"# head\nkind: A\n---\nkind: B\n", "<null>",
       "# head\nkind: A\nmetadata:\n  annotations:\n    seen: 'yes'\n---\n"
       "kind: B\nmetadata:\n  annotations:\n    seen: 'yes'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Recorder recorder;
    StringSource source(c.input);
    std::string out;
    StringSink sink(&out);
    EXPECT_FALSE(RunFunction(source, sink, recorder.Fn()));
    // Asserted before indexing. It also shows one call for the whole input: the two-document
    // stream still gives one entry.
    ASSERT_EQ(recorder.settings.size(), 1u);
    EXPECT_EQ(recorder.settings[0], c.settings);
    EXPECT_EQ(out, c.output);
  }
}

TEST(RunFunctionTest, NoResourcesNoCallNoOutput) {
  // Three ways to have no resources: no text, a comment alone, and a wrapper with an empty list.
  // Even the wrapper is not written back.
  for (const char* input :
       {"", "# only a comment\n", "kind: ResourceList\nitems: []\n"}) {
    Recorder recorder;
    StringSource source(input);
    std::string out;
    StringSink sink(&out);
    EXPECT_FALSE(RunFunction(source, sink, recorder.Fn()));
    EXPECT_EQ(recorder.calls, 0u) << input;
    EXPECT_EQ(out, "") << input;
  }
}

TEST(RunFunctionTest, FailuresWriteNothing) {
  const ResourceFunction failing =
      [](const yaml::RNodePtr&,
         ResourceNodeSlice) -> errors::Result<ResourceNodeSlice> {
    return {{}, errors::New("no good")};
  };
  const ResourceFunction throwing =
      [](const yaml::RNodePtr&,
         ResourceNodeSlice) -> errors::Result<ResourceNodeSlice> {
    // Leaves by exception instead of by result; RunFunction is expected to turn it into a returned
    // error with the same message.
    throw errors::Exception(errors::New("thrown"));
  };
  Recorder recorder;
  struct Case {
    std::string input;
    ResourceFunction fn;
    std::string message;
  };
  // The last row fails while parsing, before the function is reached, which the zero call count
  // after the loop confirms.
  const std::vector<Case> cases = {
      {"kind: A\n", failing, "no good"},
      {"kind: A\n", throwing, "thrown"},
      {"kind: [A\n", recorder.Fn(),
       "yaml: line 1: did not find expected ',' or ']'"},
  };
  for (const Case& c : cases) {
    StringSource source(c.input);
    std::string out;
    StringSink sink(&out);
    EXPECT_EQ(RunFunction(source, sink, c.fn).Message(), c.message);
    EXPECT_EQ(out, "");
  }
  EXPECT_EQ(recorder.calls, 0u);
}

TEST(RunFunctionTest, KeepsTheFinalListAndTheSettings) {
  Recorder recorder;
  StringSource source(
      "kind: ResourceList\nitems:\n- kind: A\nfunctionConfig: {x: 1}\n");
  // Rejects every write, so the run fails only after the function has finished, and the kept list
  // must be filled regardless.
  struct FailingSink : ByteSink {
    errors::Error Write(std::string_view) override {
      return errors::New("write failed");
    }
  } sink;
  ResourceNodeSlice kept;
  EXPECT_EQ(RunFunction(source, sink, recorder.Fn(), &kept).Message(),
            "write failed");
  // One item plus the settings node, which comes last. The item carries the annotation, the
  // settings do not, as they were never among the function's items.
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0]->GetMeta().value.Annotations.at("seen"), "yes");
  EXPECT_EQ(Text(kept[1]), "{x: 1}\n");
}

TEST(DecodeFunctionConfigTest, DecodesTheSettingsNode) {
  std::string name = "unset", value = "unset";
  // The record ties keys to the strings above by pointer, so decoding writes straight into name
  // and value.
  yamlengine::RecordSpec record{
      "Settings",
      {{.key = "name", .text = &name}, {.key = "value", .text = &value}}};
  // Null settings count as success and leave the targets alone.
  EXPECT_FALSE(DecodeFunctionConfig(nullptr, record));
  EXPECT_EQ(name, "unset");

  auto config = yaml::Parse("# settings\nname: web\nother: [1]\n").value;
  // The unlisted key "other" is ignored, and "value", absent from the settings, keeps its earlier
  // text.
  EXPECT_FALSE(DecodeFunctionConfig(config, record));
  EXPECT_EQ(name, "web");
  EXPECT_EQ(value, "unset");

  auto bad = yaml::Parse("value: 1\nname: [x]\n").value;
  EXPECT_EQ(DecodeFunctionConfig(bad, record).Message(),
            "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!seq into "
            "string");

  // Lines are those of the input the settings were read from.
  auto list = yaml::Parse(
                  "kind: ResourceList\nitems: []\nfunctionConfig:\n"
                  "  value: 1\n  name: [x]\n")
                  .value;
  EXPECT_EQ(DecodeFunctionConfig(list->Field("functionConfig")->Value, record)
                .Message(),
            "yaml: unmarshal errors:\n  line 5: cannot unmarshal !!seq into "
            "string");
}

// FunctionMain as a process: a child with the given input file, output
// path and function; returns its exit status, output and standard error.
struct Process {
  // Stays -1 unless the child exited normally, so death by a signal differs from any exit status.
  int status = -1;
  std::string out, err;
};

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// An empty output means a file in the temporary directory; close_output replaces it with a pipe.
Process RunMain(const std::string& input, const ResourceFunction& fn,
                const std::string& output = "", bool close_output = false) {
  // mkdtemp fills in the X characters in place, hence a writable array and not a string literal.
  char dir_pattern[] = "/tmp/appfn-main-XXXXXX";
  EXPECT_NE(mkdtemp(dir_pattern), nullptr);
  std::string dir = dir_pattern;
  std::ofstream(dir + "/in", std::ios::binary) << input;
  std::string out_path = output.empty() ? dir + "/out" : output;
  int pipe_fds[2] = {-1, -1};
  if (close_output) {
    EXPECT_EQ(pipe(pipe_fds), 0);
  }
  // Empties the stdio buffers before the fork; otherwise the child would inherit pending test
  // output and could flush it into its redirected stdout.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int in = open((dir + "/in").c_str(), O_RDONLY);
    int err = open((dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int out = close_output
                  ? pipe_fds[1]
                  : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (close_output) close(pipe_fds[0]);  // nobody reads: EPIPE
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // _exit ends the child without running the test program's exit handlers or returning into its
    // test loop.
    _exit(FunctionMain(fn));
  }
  if (close_output) {
    close(pipe_fds[0]);
    close(pipe_fds[1]);
  }
  int status = 0;
  // Waiting first means the output and error files are complete when they are read.
  waitpid(pid, &status, 0);
  Process process;
  process.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Read only if the child wrote to its own file. Reading /dev/full, for example, yields zero
  // bytes without end.
  if (output.empty() && !close_output) process.out = ReadFile(out_path);
  process.err = ReadFile(dir + "/err");
  // rmdir needs an empty directory. With another output there is no "/out", and that failed
  // removal is ignored.
  for (const char* name : {"/in", "/out", "/err"}) {
    std::remove((dir + name).c_str());
  }
  rmdir(dir.c_str());
  return process;
}

TEST(FunctionMainTest, ExitStatusAndMessages) {
  // The function runs in the child's copy of memory, so this object's counters stay at zero and
  // results are judged from the process output.
  Recorder recorder;
  const ResourceFunction throwing = [](const yaml::RNodePtr&, ResourceNodeSlice)
      -> errors::Result<ResourceNodeSlice> { throw std::runtime_error("odd"); };
  const ResourceFunction throwing_other =
      [](const yaml::RNodePtr&,
         ResourceNodeSlice) -> errors::Result<ResourceNodeSlice> { throw 7; };

  Process ok = RunMain("kind: A\n", recorder.Fn());
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.out, "kind: A\nmetadata:\n  annotations:\n    seen: 'yes'\n");
  EXPECT_EQ(ok.err, "");

  Process bad = RunMain("a: b\nc: [\n", recorder.Fn());
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "yaml: line 2: did not find expected node content\n");

  // A standard exception prints its what() text, while a thrown int carries none and gets a fixed
  // message.
  EXPECT_EQ(RunMain("kind: A\n", throwing).err, "odd\n");
  EXPECT_EQ(RunMain("kind: A\n", throwing_other).err, "unexpected failure\n");
}

TEST(FunctionMainTest, AFullOrClosedOutputIsAFailure) {
  Recorder recorder;
  // Opening /dev/full succeeds but writing fails with a no-space error, so the failure appears at
  // the write.
  Process full = RunMain("kind: A\n", recorder.Fn(), "/dev/full");
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "write /dev/stdout: no space left on device\n");

  Process closed = RunMain("kind: A\n", recorder.Fn(), "", true);
  // Status 1 rather than -1 means the child reports the broken pipe and exits, instead of being
  // killed by SIGPIPE.
  EXPECT_EQ(closed.status, 1);
  EXPECT_EQ(closed.err, "write /dev/stdout: broken pipe\n");
}

}  // namespace
}  // namespace appfn::resourceio

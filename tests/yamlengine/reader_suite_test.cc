// Runs the reader's parser over the YAML conformance suite (when the shared
// material is there): every valid case must give exactly the suite's event
// stream, every error case must be refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "appfn/yamlengine/input.h"
#include "appfn/yamlengine/parser.h"

namespace appfn::yamlengine {
namespace {

namespace fs = std::filesystem;

// Cases we knowingly get wrong, by id, with the reason. Empty today: the
// whole suite passes. A case listed here that starts passing, or a case not
// listed that fails, fails the test.
const std::map<std::string, std::string> kKnownFailures = {};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// The events of input in suite notation, or nullopt when it is refused.
std::optional<std::string> Events(const std::string& input) {
  std::optional<std::string> utf8 = internal::ConvertUtf16(input);
  StorageRef storage = Storage::Make(utf8 ? *utf8 : input);
  internal::Parser parser(storage->text(), storage.get());
  internal::Event event;
  std::string out;
  for (;;) {
    if (!parser.Next(event)) return std::nullopt;
    out += internal::FormatEvent(event);
    out += '\n';
    if (event.kind == internal::EventKind::kStreamEnd) return out;
  }
}

TEST(ReaderSuiteTest, MatchesTheConformanceSuite) {
  fs::path suite = fs::path(APPFN_SHARED_DIR) / "yaml-test-suite";
  if (!fs::is_directory(suite)) GTEST_SKIP() << "no suite at " << suite;
  std::vector<fs::path> cases;
  for (const auto& entry : fs::recursive_directory_iterator(suite)) {
    if (entry.is_directory() && fs::exists(entry.path() / "in.yaml") &&
        fs::exists(entry.path() / "test.event")) {
      cases.push_back(entry.path());
    }
  }
  std::sort(cases.begin(), cases.end());
  ASSERT_FALSE(cases.empty());

  int valid = 0, valid_passed = 0, error = 0, error_passed = 0;
  std::vector<std::string> unexpected;
  for (const fs::path& dir : cases) {
    std::string id = fs::relative(dir, suite).generic_string();
    bool is_error = fs::exists(dir / "error");
    std::optional<std::string> events = Events(ReadFile(dir / "in.yaml"));
    bool passed =
        is_error ? !events.has_value() : events == ReadFile(dir / "test.event");
    (is_error ? error : valid) += 1;
    (is_error ? error_passed : valid_passed) += passed ? 1 : 0;
    bool known = kKnownFailures.count(id) > 0;
    if (passed == known) {
      unexpected.push_back(id + (passed ? " passes now" : " fails"));
    }
  }
  std::printf("[ suite    ] valid %d/%d, error %d/%d\n", valid_passed, valid,
              error_passed, error);
  for (const auto& [id, reason] : kKnownFailures) {
    std::printf("[ known    ] %s: %s\n", id.c_str(), reason.c_str());
  }
  EXPECT_TRUE(unexpected.empty()) << ::testing::PrintToString(unexpected);
}

}  // namespace
}  // namespace appfn::yamlengine

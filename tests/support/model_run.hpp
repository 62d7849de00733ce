// \brief Running a built program as a process in a model's "data" folder,
// as the driver does: standard input from a file, standard output and error
// captured, exit status returned.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/scratch_dir.hpp"

namespace testsupport {

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void put_text(const std::filesystem::path& p, std::string_view text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream s(text);
  for (std::string l; std::getline(s, l);) lines.push_back(l);
  return lines;
}

inline bool has_line(const std::string& out, std::string_view line) {
  const auto lines = lines_of(out);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A model's working directory with its "data" folder, removed afterwards.
class ModelDir {
 public:
  explicit ModelDir(std::string_view label = "model") : dir_(label) {
    std::filesystem::create_directories(data());
  }
  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path data() const { return dir_.path() / "data"; }

 private:
  ScratchDir dir_;
};

struct ProgramRun {
  int status = -1;  // exit status; -1 when the program did not exit normally
  std::string out;  // standard output and error together
};

// Golden copies of every process run of the end-to-end tests: the listing and
// every file left in the data folder, under tests/e2e/golden/<suite.test>/<n>
// for the n-th run of a test. A run whose golden copy exists must reproduce
// it byte for byte, so a rework that changes no physics is seen to change no
// output; CORVANE_GOLDEN=record (re)writes the copies after an intended
// change. Paths of the scratch folder are written as "<data>" and "<root>", process ids of
// temporary files as "<pid>", the seconds of CPU-time reports as "<cpu>".
namespace golden {

inline std::filesystem::path run_folder() {
  static std::string test;
  static int count = 0;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "outside-a-test";
  for (char& c : name)
    if (c == '/') c = '_';
  count = name == test ? count + 1 : 1;
  test = name;
  return std::filesystem::path(CORVANE_SOURCE_DIR) / "tests/e2e/golden" / name / std::to_string(count);
}

inline std::string neutral_paths(std::string text, const ModelDir& dir) {
  for (const auto& [from, to] : {std::pair{dir.data().string(), std::string("<data>")},
                                 std::pair{dir.root().string(), std::string("<root>")}}) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  }
  // The stopwatch's reports carry the CPU time of the run.
  const std::string cpu = "CPU-TIME: ";
  for (std::size_t at = text.find(cpu); at != std::string::npos; at = text.find(cpu, at + 1))
    if (text.size() >= at + cpu.size() + 9) text.replace(at + cpu.size(), 9, "  <cpu>  ");
  // Temporary files carry the process id.
  const std::string tmp = ".tmp.";
  for (std::size_t at = text.find(tmp); at != std::string::npos; at = text.find(tmp, at + 1)) {
    std::size_t end = at + tmp.size();
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    if (end > at + tmp.size()) text.replace(at + tmp.size(), end - at - tmp.size(), "<pid>");
  }
  return text;
}

// The listing and the data folder's files, keyed by their path in the copy.
inline std::vector<std::pair<std::string, std::string>> outputs_of(const ModelDir& dir, const std::string& listing,
                                                                   int status) {
  std::vector<std::pair<std::string, std::string>> out{{"listing", neutral_paths(listing, dir)},
                                                       {"status", std::to_string(status) + "\n"}};
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.data()))
    if (e.is_regular_file())
      out.emplace_back("files/" + std::filesystem::relative(e.path(), dir.data()).string(), slurp(e.path()));
  std::sort(out.begin(), out.end());
  return out;
}

inline void check(const ModelDir& dir, const std::string& listing, int status) {
  const std::filesystem::path where = run_folder();
  const auto outputs = outputs_of(dir, listing, status);
  const char* mode = std::getenv("CORVANE_GOLDEN");
  if (mode && std::string_view(mode) == "record") {
    std::filesystem::remove_all(where);
    for (const auto& [name, bytes] : outputs) {
      std::filesystem::create_directories((where / name).parent_path());
      put_text(where / name, bytes);
    }
    return;
  }
  if (!std::filesystem::exists(where)) return;
  std::vector<std::string> expected;
  for (const auto& e : std::filesystem::recursive_directory_iterator(where))
    if (e.is_regular_file()) expected.push_back(std::filesystem::relative(e.path(), where).string());
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> got;
  for (const auto& o : outputs) got.push_back(o.first);
  EXPECT_EQ(got, expected) << "files of the run differ from the golden copy " << where;
  for (const auto& [name, bytes] : outputs) {
    if (std::filesystem::exists(where / name)) {
      EXPECT_TRUE(bytes == slurp(where / name)) << name << " differs from its golden copy " << (where / name);
    }
  }
}

}  // namespace golden

// Runs build/bin/<program> with the data folder as current directory and
// `input` as its standard input, and checks the run against its golden copy.
inline ProgramRun run_program(const ModelDir& dir, std::string_view program, std::string_view input = "") {
  const std::filesystem::path in = dir.root() / ".stdin";
  const std::filesystem::path out = dir.root() / ".stdout";
  put_text(in, input);
  const std::string cmd = "cd '" + dir.data().string() + "' && '" + std::string(CORVANE_BIN_DIR) + "/" +
                          std::string(program) + "' < '" + in.string() + "' > '" + out.string() + "' 2>&1";
  const int rc = std::system(cmd.c_str());
  ProgramRun r;
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = slurp(out);
  std::filesystem::remove(in);
  std::filesystem::remove(out);
  golden::check(dir, r.out, r.status);
  return r;
}

}  // namespace testsupport

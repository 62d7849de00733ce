// \brief Running a built program as a process in a model's "data" folder,
// as the driver does: standard input from a file, standard output and error
// captured, exit status returned.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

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

// Runs build/bin/<program> with the data folder as current directory and
// `input` as its standard input.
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
  return r;
}

}  // namespace testsupport

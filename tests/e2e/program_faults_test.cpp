// \brief Faults around the programs rather than in their input: a second run
// in the same model folder, standard output on a full device, and a
// file-size limit. Each must end with status 1 and a message, never with a
// lost or mixed file reported as success.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/abundan.hpp"
#include "core/tmodel.hpp"
#include "support/model_run.hpp"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

// A run through the shell, `command` executed in the data folder with the
// given standard input; what it prints on the pipe comes back.
ProgramRun run_shell(const ModelDir& dir, const std::string& command, const std::string& input) {
  const fs::path in = dir.root() / ".stdin";
  put_text(in, input);
  const std::string cmd = "cd '" + dir.data().string() + "' && " + command + " < '" + in.string() + "'";
  ProgramRun r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  const int rc = ::pclose(p);
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  fs::remove(in);
  return r;
}

std::string program(const char* name) { return "'" + std::string(CORVANE_BIN_DIR) + "/" + name + "'"; }

// Every file of the data folder with its bytes.
std::vector<std::pair<std::string, std::string>> folder_bytes(const ModelDir& dir) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& e : fs::directory_iterator(dir.data())) files.emplace_back(e.path().filename(), slurp(e.path()));
  std::sort(files.begin(), files.end());
  return files;
}

// A program with a model folder in which it runs to a normal end.
struct ProgramCase {
  const char* name;
  std::function<void(const ModelDir&)> prepare;
  std::string input;
};

core::Array1<double> star_abundances() {
  core::Array1<double> a(30);
  a.fill(0.0);
  a(1) = 1.0;
  a(2) = 0.1;
  a(6) = 1e-3;
  return a;
}

// Records 4 and 6 of a model whose line force is still the initial one:
// Linefit picks new interval points and ends with "No FM required".
void linefit_model(const ModelDir& dir) {
  core::tmodel::LineForceTable t(41, 121);
  t.IXFM = 1;
  for (int j = 1; j <= 41; ++j) {
    t.TD(j) = std::pow(10.0, 2.0 - 0.15 * (j - 1));
    t.WNE(j) = 1e11 * std::pow(10.0, 3.0 - 0.1 * (j - 1));
    t.RG(j) = 1.0 + 0.01 * (j - 1) * (j - 1);
    t.VG(j) = 10.0 + 50.0 * (j - 1);
    t.RHO(j) = 1e-11 * std::pow(10.0, -0.1 * (j - 1));
    t.T(j) = 40000.0;
    t.EDENH(j) = 1.2;
  }
  t.XFM.fill(1.0);
  core::tmodel::IntervalPoints old;
  for (int k = 1; k <= 7; ++k) {
    old.TD(k) = t.TD(5 * k);
    old.WNE(k) = old.RG(k) = old.VG(k) = old.RHO(k) = 1.0;
  }
  const core::tmodel::TModelFile f(dir.data() / "TMODEL");
  f.write(t);
  f.write(old);
  core::abundan::write_uniform(star_abundances(), {}, dir.data() / "ABUNDAN");
}

const std::vector<ProgramCase>& setups() {
  static const std::vector<ProgramCase> all = {
      {"Mixcomp", [](const ModelDir&) {}, "1\n"},
      {"Linefit", linefit_model, ""},
      {"hydro",
       [](const ModelDir& dir) { core::abundan::write_uniform(star_abundances(), {}, dir.data() / "ABUNDAN"); },
       slurp(fs::path(CORVANE_SOURCE_DIR) / "tests/e2e/fixtures/hydro/run_NO.inp")},
  };
  return all;
}

}  // namespace

TEST(ProgramFaults, a_second_run_in_a_locked_model_folder_stops_and_leaves_the_model_as_it_was) {
  for (const ProgramCase& s : setups()) {
    SCOPED_TRACE(s.name);
    ModelDir dir("e2e-faults");
    s.prepare(dir);
    const auto before = folder_bytes(dir);
    // This process plays the first run: it holds the folder's lock.
    const int fd = ::open(dir.data().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const ProgramRun r = run_shell(dir, program(s.name) + " 2>&1", s.input);
    EXPECT_EQ(r.status, 1) << r.out;
    const std::string folder = fs::canonical(dir.data()).string();
    EXPECT_TRUE(has_line(r.out, "MODEL FOLDER IN USE: " + folder)) << r.out;
    EXPECT_EQ(folder_bytes(dir), before) << "the second run must write nothing";
    ::close(fd);
    // With the lock released the same run goes through, and leaves the
    // folder unlocked behind it.
    const ProgramRun ok = run_shell(dir, program(s.name) + " 2>&1", s.input);
    EXPECT_EQ(ok.status, 0) << ok.out;
    const int again = ::open(dir.data().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_EQ(::flock(again, LOCK_EX | LOCK_NB), 0);
    ::close(again);
  }
}

TEST(ProgramFaults, standard_output_on_a_full_device_ends_every_program_with_status_one) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (const ProgramCase& s : setups()) {
    SCOPED_TRACE(s.name);
    ModelDir dir("e2e-faults");
    s.prepare(dir);
    // The standard error only reaches the pipe.
    const ProgramRun r = run_shell(dir, program(s.name) + " 2>&1 >/dev/full", s.input);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.out, "cannot write the listing to standard output\n");
  }
}

// A depth-abundance file of n equal zones of hydrogen, helium and carbon.
static std::string zone_file(int n) {
  std::string zones = std::to_string(n) + "\n";
  for (int z = 1; z <= n; ++z) {
    zones += "0.7 0.28";
    for (int k = 3; k <= 30; ++k) zones += k == 6 ? " 0.02" : " 0";
    zones += "\n";
  }
  return zones;
}

// Six zones make an "ABUNDAN" of 1500 bytes and a side table of 2190,
// beyond a limit of one block (512 or 1024 bytes, as the shell counts them);
// the listing goes to a pipe, which no limit concerns.
TEST(ProgramFaults, a_file_size_limit_fails_the_abundance_write_with_a_message_and_leaves_no_temporary_file) {
  ModelDir dir("e2e-faults");
  core::abundan::write_uniform(star_abundances(), {}, dir.data() / "ABUNDAN");
  const auto before = folder_bytes(dir);
  put_text(dir.root() / "abundances.dat", zone_file(6));
  const ProgramRun r = run_shell(dir, "sh -c 'ulimit -f 1; exec " + program("Mixcomp") + "' 2>&1", "0\n");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(has_line(r.out, "THERE HAS BEEN AN ERROR IN WRITING ABUNDAN.")) << r.out;
  EXPECT_TRUE(has_line(r.out, "IOS1=" + std::to_string(EFBIG))) << r.out;
  // The side table is staged first and meets the limit first.
  EXPECT_TRUE(has_line(r.out, "CHEMCOMP: CANNOT WRITE ABUNDAN.dat")) << r.out;
  EXPECT_EQ(folder_bytes(dir), before) << "the earlier file stays and no temporary file is left";
  // Without the limit the same input is written.
  const ProgramRun ok = run_shell(dir, program("Mixcomp") + " 2>&1", "0\n");
  EXPECT_EQ(ok.status, 0) << ok.out;
  EXPECT_EQ(fs::file_size(dir.data() / "ABUNDAN"), 12u + 6 * 248);
}

namespace {

// Two zones make an "ABUNDAN" of 508 bytes, within a limit of one 512-byte
// block, and a side table "ABUNDAN.dat" of 730 bytes beyond it: the side
// table fails after "ABUNDAN" could have been written, and the folder must
// still be as it was.
TEST(ProgramFaults, zoned_abundances_are_written_with_their_side_table_or_not_at_all) {
  ModelDir dir("e2e-faults");
  core::abundan::write_uniform(star_abundances(), {}, dir.data() / "ABUNDAN");
  const auto before = folder_bytes(dir);
  put_text(dir.root() / "abundances.dat", zone_file(2));
  const ProgramRun r = run_shell(dir, "sh -c 'ulimit -f 1; exec " + program("Mixcomp") + "' 2>&1", "0\n");
  if (r.status == 0) GTEST_SKIP() << "the shell counts its file-size limit in blocks of more than 730 bytes";
  EXPECT_TRUE(has_line(r.out, "CHEMCOMP: CANNOT WRITE ABUNDAN.dat")) << r.out;
  EXPECT_EQ(folder_bytes(dir), before) << "the earlier file stays and no temporary file is left";
}

}  // namespace

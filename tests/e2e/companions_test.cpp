// \brief The companions run as processes in a temporary data folder: split
// on the sample model's comment-free input, Nebstruct on a wind-program
// input after Mixcomp, and their stops.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/model_run.hpp"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {
const fs::path FIXTURES = fs::path(CORVANE_SOURCE_DIR) / "tests/e2e/fixtures/companions";
}

TEST(CompanionsProcess, split_writes_every_input_of_the_sample_model) {
  ModelDir dir("split");
  const ProgramRun r = run_program(dir, "split", slurp(FIXTURES / "sample.INP"));
  EXPECT_EQ(r.status, 0) << r.out;
  for (const char* f : {"INP1", "INP2", "INP3", "INP4", "INP5", "IX1", "IX2"})
    EXPECT_TRUE(fs::exists(dir.data() / f)) << f;
  EXPECT_EQ(slurp(dir.data() / "INP4"),
            "  40000., 4.000,   10.00\n 0., 50., 'O/B', 0.67, T, \"D-40 Sample run\"\n 'TE'\n0.120,0.600,0.050\n");
}

TEST(CompanionsProcess, split_without_its_sections_writes_nothing) {
  ModelDir dir("split");
  const ProgramRun r = run_program(dir, "split", "#*MIXCOMP\n1\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has_line(r.out, "SPLIT: MISSING SECTION #*BASIC")) << r.out;
  EXPECT_TRUE(fs::is_empty(dir.data()));
}

TEST(CompanionsProcess, nebstruct_writes_the_nebula_structure_and_the_model_records) {
  ModelDir dir("nebstruct");
  ASSERT_EQ(run_program(dir, "Mixcomp", "1\n").status, 0);
  const ProgramRun r = run_program(dir, "Nebstruct", "40000. 4.0 10. 0. 3. 'O/B' 0.67 T 'NEBULA' 'NO'\n0.1 0.6 0.05\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(fs::exists(dir.data() / "STWITHDN"));
  EXPECT_TRUE(fs::exists(dir.data() / "TMODEL"));
  // An outer radius inside the inner one is refused before anything is
  // written.
  ModelDir bad("nebstruct");
  ASSERT_EQ(run_program(bad, "Mixcomp", "1\n").status, 0);
  const ProgramRun refused = run_program(bad, "Nebstruct", "40000. 4.0 10. 0. 1. 'O/B' 0.67 T 'NEBULA' 'NO'\n");
  EXPECT_EQ(refused.status, 1);
  EXPECT_FALSE(fs::exists(bad.data() / "STWITHDN"));
}

// \brief The passes of the grey temperature iteration: the convergence
// stages and the exit rule on scripted sequences of temperature changes.
#include <gtest/gtest.h>

#include <vector>

#include "radtherm/greytemp.hpp"

namespace {

using namespace radtherm;

struct PassCase {
  const char* name;
  std::vector<int> converged_passes;  // passes whose EPSMAX is below 5e-4
  std::vector<int> stages;            // the stage each pass runs at
};

TEST(RadthermPassLoop, stages_and_the_last_pass) {
  std::vector<int> up_to_20(20, 0);
  std::vector<int> never = up_to_20;
  never.push_back(2);
  std::vector<int> late = up_to_20;  // converged in pass 19 only
  late[19] = 1;
  late.push_back(2);
  const std::vector<PassCase> cases = {
      {"converged at once", {1, 2}, {0, 1, 2}},
      {"converged apart", {3, 7}, {0, 0, 0, 1, 1, 1, 1, 2}},
      {"never converged", {}, never},
      {"converged in pass 19", {19}, late},
      {"converged in pass 20", {20}, never},
  };
  for (const PassCase& c : cases) {
    RUNCTL run;
    std::vector<int> stages;
    int taken = 0;
    run_passes(
        run,
        [&] {
          stages.push_back(run.ISTAGE);
          EXPECT_EQ(run.ITER, static_cast<int>(stages.size())) << c.name;
          for (const int p : c.converged_passes)
            if (p == run.ITER) return 1e-4;
          return 1e-2;
        },
        [&] { ++taken; });
    EXPECT_EQ(stages, c.stages) << c.name;
    // The final pass's temperature is kept: no take-over after it.
    EXPECT_EQ(taken, static_cast<int>(c.stages.size()) - 1) << c.name;
    EXPECT_EQ(run.ITER, static_cast<int>(c.stages.size())) << c.name;
  }
}

TEST(RadthermPassLoop, next_stage_at_the_threshold) {
  EXPECT_EQ(next_stage(1, 0, 4.999e-4), 1);
  EXPECT_EQ(next_stage(1, 0, 5e-4), 0);
  EXPECT_EQ(next_stage(20, 0, 1.0), 2);
  EXPECT_EQ(next_stage(20, 1, 1e-9), 2);
}

}  // namespace

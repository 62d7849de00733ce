// \brief The abundances of the grey-temperature program: the one record of
// the uniform file, or the mean over mass shells of the per-depth file.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/abundan.hpp"
#include "radtherm/data_input.hpp"
#include "radtherm/element_setup.hpp"
#include "support/scratch_dir.hpp"

namespace {

using namespace radtherm;

const core::abundan::WriteFailureLines no_lines = [](const fortio::IoStatus&) {
  return std::vector<std::string>{};
};

TEST(RadthermAbundances, uniform_file_gives_the_abundances) {
  testsupport::ScratchDir dir("radtherm-abu");
  core::Array1<double> ABU(NELEM);
  for (int K = 1; K <= NELEM; ++K) ABU(K) = 1e-3 / K;
  const auto path = (dir.path() / "ABUNDAN").string();
  core::abundan::write_uniform(ABU, no_lines, path);
  ELEMTAB elem;
  (void)read_abundance_input(false, elem, path);
  for (int K = 1; K <= NELEM; ++K) EXPECT_DOUBLE_EQ(elem.EPSEL(K), ABU(K)) << K;
}

TEST(RadthermAbundances, per_depth_file_is_averaged_over_mass_shells) {
  testsupport::ScratchDir dir("radtherm-abu");
  core::Array2<double> ABU(NELEM, NDMAX);
  core::tmodel::DepthStructure rec;
  for (int L = 1; L <= NDMAX; ++L) {  // file order, innermost first
    ABU(1, L) = 1.0;
    ABU(2, L) = L == 1 ? 0.5 : 0.0;
    rec.RG(L) = 1.0 + 0.1 * (L - 1);
    rec.RHO(L) = 2e-12;
  }
  const auto path = (dir.path() / "ABUNDAN").string();
  core::abundan::write_per_depth(ABU, no_lines, path);
  ELEMTAB elem;
  const auto EPSDEP = read_abundance_input(true, elem, path);
  core::OutputChannel quiet, out;
  const CONSTS cs = SETCONS(30000.0, false, quiet);
  core::Array1<std::string> STRING1(NELEM);
  for (int K = 1; K <= NELEM; ++K) STRING1(K) = "XX";
  STRING1(2) = "HE";
  mean_abundances(EPSDEP, rec, 10.0, cs, STRING1, elem, out);
  // Constant density: mass fractions are volume fractions, and the shells
  // fill the sphere of the outermost radius.
  const double r1 = std::sqrt(rec.RG(1) * rec.RG(2));
  EXPECT_NEAR(elem.EPSEL(1), 1.0, 1e-13);
  EXPECT_NEAR(elem.EPSEL(2), 0.5 * std::pow(r1 / rec.RG(NDMAX), 3), 1e-13);
  EXPECT_NE(out.text().find("OPTABU = T"), std::string::npos);
  EXPECT_NE(out.text().find("  2 HE"), std::string::npos) << out.text();
}

}  // namespace

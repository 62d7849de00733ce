// \brief Tests of the line force: one line gives the Sobolev force
// multiplier (1 - exp(-t eta)) H / t at every point of the force grid; a
// list of lines whose strengths follow a power law gives the force
// multipliers of that law, which the force-multiplier fit recovers from the
// model file's line-force table; the flux rebuilt from the tables of the
// continuum transfer and of the formal solution is the flux of a field that
// comes from the stellar core alone.
#include "nlterun/blocking/line_force.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/abundan.hpp"
#include "core/tmodel.hpp"
#include "fortio/binary.hpp"
#include "fortio/record_file.hpp"
#include "formal/spectrum/blocking_factors.hpp"
#include "nlterun/input/depth_structure.hpp"
#include "support/model_run.hpp"

namespace {

using namespace nlte;

// A seven-point wind (the force grid is the whole wind: IFMBEG = 1, NX =
// 19) with a flat continuum flux H0 from 1000 to 10000 Angstrom, hydrogen
// in stage 1 with populations that fall outward.
struct ForceCase {
  static constexpr int NTZ = 7;
  static constexpr double H0 = 3e-3;
  Options opt;
  SetupBlocks setup;
  std::unique_ptr<AtomicData> atoms = std::make_unique<AtomicData>();
  std::unique_ptr<GridBlocks> grid = std::make_unique<GridBlocks>();
  core::Array3<double> OCC{151, NELEM, NDMAX}, DEPCO{151, NELEM, NDMAX};
  core::Array2<int> ILOW{NDMAX, NELEM}, IMAX{NDMAX, NELEM}, NLEVST{NELEM, 8};
  core::Array2<double> XH{NFMAX, NDMAX}, XJ2{NFMAX, NDMAX};
  core::Array2<double> XLF4{NDMAX, NFMAX}, XLF5{NDMAX, NFMAX}, XLF6{NDMAX, NFMAX}, XLF7{NDMAX, NFMAX};
  core::Array1<int> IPRDEP{NDMAX};
  std::unique_ptr<LineBlocking> blk = std::make_unique<LineBlocking>();
  LevelOffsets LEVOFF{NELEM, 8};
  LineBuffers buf;
  std::unique_ptr<ForceWork> work = std::make_unique<ForceWork>();
  std::unique_ptr<ForceSums> sums = std::make_unique<ForceSums>();
  core::Array1<double> TD{NDMAX};

  ForceCase() {
    opt.depthctl.NTZ = NTZ;
    opt.modopt.OPTLB2 = false;
    auto& fg = grid->freqgrid;
    fg.NF = 200;
    for (int k = 1; k <= fg.NF; ++k) fg.FREQ(k) = 1e4 + (k - 1) * (9e4 / (fg.NF - 1));
    for (int k = 1; k <= fg.NF; ++k)
      for (int L = 1; L <= NTZ; ++L) XH(k, L) = H0;
    setup.starcon.VTH = 1.3e6;
    setup.starcon.HSTAR = 2.0;
    setup.depcon.SOBH = 3.990989e22 / (1.2 * setup.starcon.VTH);
    setup.depcon.FMINH = 1.0 - 1e-3;
    setup.depcon.FMAXH = 1.0 + 1e-3;
    NLEVST(1, 1) = 5;
    for (int L = 1; L <= NTZ; ++L) {
      ILOW(L, 1) = IMAX(L, 1) = 1;
      setup.depcon.DOPP(L) = 1.0 + 1e-4 * L;
      setup.depcon.SOBFAC(L) = 1.0;
      setup.depthstr.RCRSQ(L) = 1.0 / ((1.0 + 0.3 * (L - 1)) * (1.0 + 0.3 * (L - 1)));
      setup.starcon.HCKT(L) = 1.4388 / 30000.0;
      OCC(1, 1, L) = 1e-12 * std::pow(0.3, L - 1);
      OCC(2, 1, L) = 0.1 * OCC(1, 1, L);
      TD(L) = std::pow(10.0, 1.0 - 0.8 * (L - 1));
    }
  }

  void line(int i, double wav, double gf, int id) {
    buf.WAV[i - 1] = static_cast<float>(wav);
    buf.GF[i - 1] = static_cast<float>(gf);
    buf.ID[i - 1] = id;
  }

  void force(int MREAD, int IFMBEG = 1) {
    const NlteSolution nlte{OCC, DEPCO, ILOW, IMAX, NLEVST};
    const ForceField field{XH, XJ2, {&XLF4, &XLF5, &XLF6, &XLF7}, {&XLF4, &XLF5, &XLF6, &XLF7}, 0, IPRDEP};
    const ForceInputs in{opt, setup, *atoms, *grid, nlte, field, *blk, LEVOFF};
    bool LEND = false;
    core::OutputChannel out;
    BLTFMBL(1, MREAD, TD, IFMBEG, true, LEND, buf, in, *work, *sums, blk->counts, blk->NRECFM, blk->NLINFM, out);
  }
};

}  // namespace

namespace {

// The Sobolev force of the one line (lam, gf) at occupation depth p, added
// to the grid point of depth point l: eta = (n_l - n_u) pi e^2/(m c) gf
// lambda / (sigma_e v_th), with the populations per weight times 1.2 N(H);
// H the flux weight at l.
struct SobolevTerm {
  double eta, t, M;
};
SobolevTerm sobolev_term(const ForceCase& c, double lam, double gf, int l, int p) {
  const double XN = 1e8 / lam;
  const double CLINE = 3.990989e22 / (1.2 * c.setup.starcon.VTH);
  const double eta = 1.2 * (c.OCC(1, 1, p) - c.OCC(2, 1, p)) * CLINE * gf / XN;
  const double H = ForceCase::H0 * c.setup.starcon.VTH / c.setup.starcon.HSTAR * XN / c.setup.depthstr.RCRSQ(l);
  const double t = c.TD(l);
  return {eta, t, (1.0 - std::exp(-t * eta)) * H / t};
}

}  // namespace

TEST(LineForce, one_line_gives_the_sobolev_force_multiplier_at_every_grid_point) {
  ForceCase c;
  // The list holds single-precision values; 3000 is exact, gf as stored.
  const double lam = 3000.0, gf = static_cast<float>(0.4);
  c.line(1, lam, gf, 1100102);
  c.force(1);
  int ix = 0, thick = 0;
  for (int l = 1; l <= ForceCase::NTZ; ++l)
    for (int p = std::max(1, l - 1); p <= std::min(ForceCase::NTZ, l + 1); ++p) {
      ++ix;
      const SobolevTerm s = sobolev_term(c, lam, gf, l, p);
      EXPECT_NEAR(std::log10(c.sums->FMION(1, 1, ix)), std::log10(s.M), 1e-12) << "l " << l << " p " << p;
      if (p == l && s.eta > 1.0 / s.t) {
        EXPECT_DOUBLE_EQ(c.sums->FMTHK(1, 1, ix), c.sums->FMION(1, 1, ix));
        ++thick;
      }
    }
  EXPECT_EQ(ix, 19);
  EXPECT_GT(thick, 0);
  EXPECT_EQ(c.blk->NLINFM, 1);
}

// A line whose lower level is empty at two occupation depths adds nothing
// to the grid points of those depths and the Sobolev force of its strength
// at every other, the grid points of the depth points beside them included.
TEST(LineForce, a_line_without_strength_at_some_depths_adds_the_force_of_the_others) {
  ForceCase c;
  const double lam = 3000.0, gf = static_cast<float>(0.4);
  for (const int p : {3, 4}) c.OCC(1, 1, p) = c.OCC(2, 1, p) = 0.0;
  c.line(1, lam, gf, 1100102);
  c.force(1);
  int ix = 0, empty = 0;
  for (int l = 1; l <= ForceCase::NTZ; ++l)
    for (int p = std::max(1, l - 1); p <= std::min(ForceCase::NTZ, l + 1); ++p) {
      ++ix;
      const SobolevTerm s = sobolev_term(c, lam, gf, l, p);
      if (s.eta == 0.0) {
        EXPECT_EQ(c.sums->FMION(1, 1, ix), 0.0) << "l " << l << " p " << p;
        EXPECT_EQ(c.sums->FMTHK(1, 1, ix), 0.0) << "l " << l << " p " << p;
        ++empty;
        continue;
      }
      EXPECT_NEAR(c.sums->FMION(1, 1, ix) / s.M, 1.0, 1e-12) << "l " << l << " p " << p;
    }
  EXPECT_EQ(ix, 19);
  EXPECT_EQ(empty, 6);  // p = 3 and 4 at l = p - 1, p, p + 1
}

namespace {

// The continuum transfer's split of the moments J, H, K and N at depth
// point L into its four tables X4..X7 at column i.
void split_moments(const HYDGRID& hyd, int L, int i, double J, double H, double K, double N, core::Array2<double>& X4,
                   core::Array2<double>& X5, core::Array2<double>& X6, core::Array2<double>& X7) {
  auto D = [&](int k) { return hyd.dilm(k, L); };
  const double a = 3.0 * K - J, b = 5.0 * N - 3.0 * H;
  const double X = (a * D(11) + b * D(10)) / D(14), Y = (a * D(13) - b * D(12)) / D(14);
  X4(L, i) = 3.0 * H - 3.0 * Y * D(6) - X * D(5);
  X5(L, i) = 3.0 * H - 3.0 * Y * D(6) + X * D(8);
  X6(L, i) = J - Y * D(7) - X * D(6);
  X7(L, i) = J + Y * D(9) - X * D(6);
}

// A wind of 41 points from the photosphere (r = 1) to 50 stellar radii whose
// radiation field is the stellar core alone: intensity I0 inside the cone
// of the core, mu >= mu* = sqrt(1 - (Rc/r)^2), nothing outside. Its moments
// J = I0 (1 - mu*)/2, H = I0 (1 - mu*^2)/4, K = I0 (1 - mu*^3)/6,
// N = I0 (1 - mu*^4)/8; the flux H falls as r^-2.
struct CoreField {
  static constexpr int NTZ = 41;
  DEPTHSTR depth;
  HYDGRID hyd;
  core::Array1<double> mu{NDMAX};
  CoreField() {
    for (int L = 1; L <= NTZ; ++L) {
      const double r = std::pow(50.0, (L - 1) / 40.0);
      depth.RCRSQ(L) = 1.0 / (r * r);
      mu(L) = std::sqrt(1.0 - depth.RCRSQ(L));
      depth.WDIL(L) = 0.5 * (1.0 - mu(L));
    }
    core::OutputChannel out;
    dilution_moments(depth, NTZ, hyd, out);
  }
  double J(int L, double I0) const { return I0 * (1.0 - mu(L)) / 2.0; }
  double H(int L, double I0) const { return I0 * (1.0 - std::pow(mu(L), 2)) / 4.0; }
  double K(int L, double I0) const { return I0 * (1.0 - std::pow(mu(L), 3)) / 6.0; }
  double N(int L, double I0) const { return I0 * (1.0 - std::pow(mu(L), 4)) / 8.0; }
};

}  // namespace

// The work tables of the lines' strengths are made unset: every value a
// record reads must be one it wrote first. Tables filled with NaN before
// the force give the sums of tables filled with zeros, bit for bit, with
// the force grid from the photosphere and from farther out.
TEST(LineForce, work_tables_are_read_only_where_the_record_wrote_them) {
  for (int IFMBEG : {1, 3}) {
    std::vector<double> sums[2];
    for (double fill : {0.0, std::nan("")}) {
      ForceCase c;
      c.work->eta.fill(fill);
      c.work->taus.fill(fill);
      c.work->klt.fill(fill);
      c.line(1, 3000.0, 0.4, 1100102);
      c.line(2, 3100.0, 2.5, 1100102);
      c.line(3, 5000.0, 0.01, 1100102);
      c.force(3, IFMBEG);
      auto& s = sums[std::isnan(fill) ? 1 : 0];
      s.assign(c.sums->FMION.begin(), c.sums->FMION.end());
      s.insert(s.end(), c.sums->FMTHK.begin(), c.sums->FMTHK.end());
    }
    ASSERT_EQ(sums[0].size(), sums[1].size());
    EXPECT_EQ(std::memcmp(sums[0].data(), sums[1].data(), sums[0].size() * sizeof(double)), 0) << "IFMBEG " << IFMBEG;
    EXPECT_GT(*std::max_element(sums[0].begin(), sums[0].end()), 0.0) << "IFMBEG " << IFMBEG;
  }
}

TEST(LineForce, flux_rebuilt_from_the_core_field_tables_is_the_flux_of_the_core) {
  CoreField f;
  constexpr int NTZ = CoreField::NTZ;
  // The field reaches both kinds of depth point of the formal solution's
  // tables: those where the core still fills more than 1 % of the sky and
  // those outside, where the field is taken as beamed radially.
  ASSERT_GT(f.hyd.NJSCAT, 5);
  ASSERT_LT(f.hyd.NJSCAT, NTZ - 5);
  const double I0[3] = {1.0, 2.5e-3, 7.0};

  // The formal solution's tables at three blocking points with their own
  // intensities; the moments run over formal depth (1 = outermost).
  constexpr int NFBL = 3;
  formal::KeptArrays kept;
  kept.allocate();
  core::Array2<double> XJc(NFBL, NDMAX), XHc(NFBL, NDMAX);
  for (int j = 1; j <= NFBL; ++j) {
    core::Array1<double> MJ(NDMAX), MH(NDMAX), MK(NDMAX), MN(NDMAX);
    for (int L = 1; L <= NTZ; ++L) {
      const int d = NTZ + 1 - L;
      MJ(d) = f.J(L, I0[j - 1]);
      MH(d) = f.H(L, I0[j - 1]);
      MK(d) = f.K(L, I0[j - 1]);
      MN(d) = f.N(L, I0[j - 1]);
      XJc(j, d) = MJ(d);
      XHc(j, d) = MH(d);
    }
    formal::BLFACTOR(j, {MJ, MH, MK, MN}, NFBL, NTZ, f.hyd, XJc, XHc, kept);
  }
  // The continuum transfer's tables of the same field at three columns.
  core::Array2<double> X4(NDMAX, NFBL), X5(NDMAX, NFBL), X6(NDMAX, NFBL), X7(NDMAX, NFBL);
  for (int i = 1; i <= NFBL; ++i)
    for (int L = 1; L <= NTZ; ++L) {
      split_moments(f.hyd, L, i, f.J(L, I0[i - 1]), f.H(L, I0[i - 1]), f.K(L, I0[i - 1]), f.N(L, I0[i - 1]), X4, X5,
                    X6, X7);
    }

  for (const int IFMBEG : {1, 15}) {
    core::Array2<double> Hb(NDMAX, NFBL);
    flux_from_tables(blocking_grid_tables({&kept.BFC1, &kept.BFC2, &kept.BFC3, &kept.BFC4}), f.depth.RCRSQ, f.hyd,
                     IFMBEG, NTZ, 1, NFBL, Hb);
    core::Array2<double> Hc = X6;  // rebuilt in place, as for the sampled frequencies
    flux_from_tables({X4, X5, Hc, X7}, f.depth.RCRSQ, f.hyd, IFMBEG, NTZ, 1, NFBL, Hc);
    for (int L = IFMBEG; L <= NTZ; ++L) {
      for (int i = 1; i <= NFBL; ++i) {
        // The blocking tables run opposite to the grid index: column i holds
        // grid point NFBL + 1 - i.
        const double Hgrid = f.H(L, I0[NFBL - i]);
        EXPECT_NEAR(Hb(L, i) / Hgrid, 1.0, 1e-9) << "blocking grid, depth " << L << " column " << i;
        // The transfer's tables carry the core's anisotropy in X and Y,
        // which grow as (Rc/r)^-6 and cancel; far out that costs digits.
        EXPECT_NEAR(Hc(L, i) / f.H(L, I0[i - 1]), 1.0, 1e-6) << "continuum, depth " << L << " column " << i;
      }
    }
  }
}

// The transfer's moments carry the errors of its ray quadrature. Its split
// of the field divides moment differences by (1 - mu*^2)^3, so errors of
// 1e-3 in K and N make the split of the thin wind nonsense (taken as it
// stands, it put errors up to 1 % into the rebuilt flux); the rebuilt flux
// still is the flux of the stellar core, whose J and H the tables carry
// exactly.
TEST(LineForce, flux_rebuilt_from_tables_with_quadrature_errors_is_the_flux_of_the_core) {
  CoreField f;
  constexpr int NTZ = CoreField::NTZ;
  constexpr int NF = 2;
  const double I0[NF] = {1.0, 3e-4};
  const double err[NF] = {1e-3, -2e-3};
  core::Array2<double> X4(NDMAX, NF), X5(NDMAX, NF), X6(NDMAX, NF), X7(NDMAX, NF);
  for (int i = 1; i <= NF; ++i)
    for (int L = 1; L <= NTZ; ++L) {
      split_moments(f.hyd, L, i, f.J(L, I0[i - 1]), f.H(L, I0[i - 1]), f.K(L, I0[i - 1]) * (1.0 + err[i - 1]),
                    f.N(L, I0[i - 1]) * (1.0 - err[i - 1]), X4, X5, X6, X7);
    }
  core::Array2<double> H = X6;
  flux_from_tables({X4, X5, H, X7}, f.depth.RCRSQ, f.hyd, 1, NTZ, 1, NF, H);
  for (int L = 2; L <= NTZ; ++L)
    for (int i = 1; i <= NF; ++i)
      EXPECT_NEAR(H(L, i) / f.H(L, I0[i - 1]), 1.0, 1e-6) << "depth " << L << " column " << i;
}

TEST(LineForce, force_grid_follows_the_sonic_point) {
  struct Case {
    int sonic_at, NSONIC, IFMBEG, NX;
  };
  for (const Case k : {Case{1, 41, 1, 121}, Case{2, 40, 2, 119}, Case{0, 7, 35, 20}, Case{30, 12, 30, 35}}) {
    Options opt;
    SetupBlocks setup;
    atomic::ELEMABU abu;
    abu.ABUNR(2, 1) = 0.1;
    setup.starcon.TEFF = 40000.0;
    setup.starcon.VTH = 1.3e6;
    const double a = setup.starcon.VTH / std::sqrt(2.0 * (1.4 / (2.0 + 0.3)));
    for (int l = 1; l <= 41; ++l) setup.depthstr.VG(l) = (k.sonic_at > 0 && l >= k.sonic_at) ? a : 0.5 * a;
    const ForceGrid g = force_grid(opt, setup, abu, 7);
    EXPECT_EQ(g.NSONIC, k.NSONIC) << k.sonic_at;
    EXPECT_EQ(g.IFMBEG, k.IFMBEG) << k.sonic_at;
    EXPECT_EQ(g.NX, k.NX) << k.sonic_at;
  }
}

namespace {

// The line list of one record in `ABDIR`.
void write_line_list(const std::filesystem::path& ABDIR, const std::vector<float>& wav, const std::vector<float>& gf,
                     const std::vector<std::int32_t>& id) {
  const auto dir = ABDIR / "Line-List-Bin-Source";
  std::filesystem::create_directories(dir);
  auto one = [&](const char* name, auto put) {
    fortio::SequentialFile f;
    fortio::RecordBuilder r;
    put(r);
    ASSERT_TRUE(f.open(dir / name, fortio::SequentialFile::Mode::Write).ok());
    ASSERT_TRUE(f.write(r).ok());
    ASSERT_TRUE(f.close().ok());
  };
  one("nl3i", [&](fortio::RecordBuilder& r) { r.put_int32s(id); });
  one("nl3a", [&](fortio::RecordBuilder& r) { r.put_floats(wav); });
  one("nl3g", [&](fortio::RecordBuilder& r) { r.put_floats(gf); });
}

}  // namespace

// Lines whose strengths eta are spread as eta^(alpha - 2) over sixteen
// decades give M(t) = k t^-alpha (Castor, Abbott & Klein 1975, ApJ 195, 157)
// with k = M(1); with populations that do not change with depth, delta = 0.
TEST(LineForce, power_law_line_list_gives_the_law_that_the_fit_recovers) {
  constexpr int NTZ = 41;
  const double alpha = 0.6;
  ForceCase c;
  c.opt.depthctl.NTZ = NTZ;
  c.opt.blksamp.NSAMP = 1;
  c.grid->sampidx.IXSAMP(1) = 1;
  c.setup.starcon.TEFF = 40000.0;
  c.atoms->elemabu.ABUNR(2, 1) = 0.1;
  c.atoms->iontab.NSTMAX(1) = 1;
  c.IPRDEP(1) = 20;
  const double lam = 3000.0, XN = 1e8 / lam;
  const double CLINE = c.setup.depcon.SOBH;
  for (int L = 1; L <= NTZ; ++L) {
    c.ILOW(L, 1) = c.IMAX(L, 1) = 1;
    c.setup.depthstr.VG(L) = 1e8;  // supersonic everywhere: the grid is the whole wind
    c.setup.depthstr.RCRSQ(L) = 1.0;
    c.setup.depthstr.RG(L) = 1.0 + 0.05 * (L - 1);
    c.setup.depcon.DOPP(L) = 1.0;
    c.setup.depcon.SOBFAC(L) = 1.0;
    c.setup.starcon.HCKT(L) = 1.4388 / 30000.0;
    c.OCC(1, 1, L) = 10.0 * XN / (1.2 * CLINE);  // eta = 10 gf
    c.OCC(2, 1, L) = 0.0;
    c.TD(L) = std::pow(10.0, 2.0 - 0.15 * (L - 1));
    for (int k = 1; k <= c.grid->freqgrid.NF; ++k) c.XH(k, L) = ForceCase::H0;
  }
  const int N = 20000;
  const double emin = 1e-6, emax = 1e10;
  std::vector<float> wav(N, static_cast<float>(lam)), gf(N);
  std::vector<std::int32_t> id(N, 1100102);
  const double a1 = alpha - 1.0;
  for (int i = 0; i < N; ++i) {
    const double u = (i + 0.5) / N;
    const double eta = std::pow(std::pow(emax, a1) + u * (std::pow(emin, a1) - std::pow(emax, a1)), 1.0 / a1);
    gf[i] = static_cast<float>(eta / 10.0);
  }
  testsupport::ModelDir dir("force-law");
  write_line_list(dir.root(), wav, gf, id);
  c.atoms->fluxtab.NBLK = 0;
  c.atoms->fluxtab.NLAST = N;
  c.atoms->fluxtab.NLINES = N;
  atomic::LineList list(dir.root().string() + "/", c.atoms->fluxtab);

  const NlteSolution nlte{c.OCC, c.DEPCO, c.ILOW, c.IMAX, c.NLEVST};
  const ForceField field{c.XH, c.XJ2, {&c.XLF4, &c.XLF5, &c.XLF6, &c.XLF7}, {&c.XLF4, &c.XLF5, &c.XLF6, &c.XLF7}, 0,
                         c.IPRDEP};
  core::Array1<double> FMLOG(NXFMAX), WNE(NDMAX);
  for (int L = 1; L <= NTZ; ++L) WNE(L) = 1e11 * std::pow(10.0, 3.0 - 0.1 * (L - 1));
  int NX = 0, IFMBEG = 0;
  core::OutputChannel out;
  LINEF(false, c.TD, WNE, FMLOG, NX, IFMBEG, 7e11, true, list, c.opt, c.setup, *c.atoms, *c.grid, nlte, field,
        *c.blk, out);
  ASSERT_EQ(NX, 121);
  ASSERT_EQ(IFMBEG, 1);
  EXPECT_NE(out.text().find("FORCE MULTIPLIER(LOG)="), std::string::npos);

  double k = 0.0;
  const double H = ForceCase::H0 * c.setup.starcon.VTH / c.setup.starcon.HSTAR * XN;
  for (float g : gf) k += (1.0 - std::exp(-10.0 * static_cast<double>(g))) * H;

  core::Array1<double> V(NDMAX), RHO(NDMAX), T(NDMAX), EDENH(NDMAX);
  for (int L = 1; L <= NTZ; ++L) {
    V(L) = 100.0 + 50.0 * L;
    RHO(L) = 1e-11 * std::pow(10.0, -0.1 * (L - 1));
    T(L) = 35000.0;
    EDENH(L) = 1.2;
  }
  const auto table =
      line_force_table(NTZ, c.TD, WNE, c.setup.depthstr.RG, V, RHO, T, EDENH, FMLOG, NX, IFMBEG);
  const core::tmodel::TModelFile f(dir.data() / "TMODEL");
  f.write(table);
  core::tmodel::IntervalPoints old;
  for (int i = 1; i <= 7; ++i) {
    old.TD(i) = c.TD(5 * i);
    old.WNE(i) = old.RG(i) = old.VG(i) = old.RHO(i) = 1.0;
  }
  f.write(old);
  core::Array1<double> abund(30);
  abund(1) = 1.0;
  abund(2) = 0.1;
  core::abundan::write_uniform(abund, {}, dir.data() / "ABUNDAN");
  const testsupport::ProgramRun r = testsupport::run_program(dir, "Linefit");
  ASSERT_EQ(r.status, 0) << r.out;
  const auto p = f.read_force_multiplier_params();
  EXPECT_NEAR(p.ALPHA, alpha, 0.002);
  EXPECT_NEAR(p.DELTA, 0.0, 0.001);
  EXPECT_NEAR(p.CK / k, 1.0, 0.01);
}

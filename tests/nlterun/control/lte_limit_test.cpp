// \brief The LTE limit of the rate equations as the program runs them: the
// start ionisation chooses the stages, its LTE balance gives the reference
// populations, and the full statistical equilibrium of an atom with three
// stages treated and the ground of the stage above, in a Planck field at the
// local temperature, returns departure coefficients 1 at every depth point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../rates/rate_matrix_fixture.hpp"
#include "atomic/atomic_models.hpp"
#include "atomic/data_files.hpp"
#include "atomic/ion_catalogue.hpp"
#include "core/fatal.hpp"
#include "core/parallel.hpp"
#include "nlterun/control/rate_equations.hpp"
#include "nlterun/control/start_ionisation.hpp"
#include "nlterun/input/constants.hpp"
#include "nlterun/input/escape_tables.hpp"
#include "numerics/blas_threads.hpp"
#include "numerics/integration_weights.hpp"
#include "support/scratch_dir.hpp"

namespace {

using namespace nlte;

constexpr int NITROGEN = 7;

// Five depth points of a wind from 46 kK to 32 kK. N V dominates the inner
// points and N IV the outer ones; with the default stage choice (IONISSC
// = -1: one stage below the dominant one) depth point 4 first takes the
// range II-IV, and only the last point settles every point on III-V
// (nitrogen's three stages for a 40 kK star). The velocity grows in
// proportion to the radius (no Sobolev anisotropy: the direction averages
// of the escape probability then hold exactly on any quadrature), and the
// gas expands slowly and is cold in its lines (a heavy nitrogen without
// microturbulence), so that a line's interaction range holds the Planck
// function of the line's own frequency.
struct WindModel {
  static constexpr int NTZ = 5;
  std::vector<double> T{46000.0, 42000.0, 38000.0, 35000.0, 32000.0};
  std::vector<double> nH{1e13, 5e12, 2e12, 1e12, 5e11};
};

// The wavelength (Angstrom) of the transition between levels `low` and `up`
// of an ion from their energies, to the three decimals of the line file;
// `shipped` where the levels give none.
double level_wavelength(const atomic::LEVDAT& lev, int ion, int low, int up, double shipped) {
  const double dE = lev.XLEVEL(up, ion) - lev.XLEVEL(low, ion);
  char lam[16];
  std::snprintf(lam, sizeof lam, "%12.3f", dE > 0.0 ? 1e8 / dE : shipped);
  return std::stod(lam);
}

// The shipped atomic models with the lines of nitrogen's stages III to V
// at the wavelengths of their levels' energy differences: the shipped
// wavelengths are the multiplets' observed ones, up to 6 % off the
// differences of the levels (averaged over fine structure) that the
// Boltzmann factors use, and a Planck field at the line's wavelength is
// then no longer in balance with the levels' LTE populations. The other
// files are the shipped ones.
struct ConsistentLines {
  testsupport::ScratchDir dir{"lte-limit"};
  ConsistentLines(const atomic::IONCAT& cat, const atomic::LEVDAT& lev, int K) {
    namespace fs = std::filesystem;
    const fs::path from = fs::path(bftest::shipped_dir()) / atomic::ATOMIC_DIR;
    const fs::path to = dir / atomic::ATOMIC_DIR;
    fs::create_directories(to);
    for (const auto& f : fs::directory_iterator(from))
      if (f.path().filename() != "atomgf3") fs::create_symlink(f.path(), to / f.path().filename());
    std::ifstream in(from / "atomgf3");
    std::ofstream out(to / "atomgf3");
    std::string head;
    while (std::getline(in, head)) {
      out << head << '\n';
      int ion = 0, lines = 0;
      std::istringstream(head) >> ion >> lines;
      bool element = false;
      for (int J = 1; J <= 8; ++J) element = element || (cat.IONNO(K, J) != 0 && ion == cat.IONNO(K, J));
      for (int j = 1; j <= lines; ++j) {
        std::string rec;
        std::getline(in, rec);
        if (element) {
          const int code = std::stoi(rec.substr(2, 8));
          const double lambda =
              level_wavelength(lev, ion, (code % 100000) / 100, code % 100, std::stod(rec.substr(12, 12)));
          char lam[16];
          std::snprintf(lam, sizeof lam, "%12.3f", lambda);
          rec.replace(12, 12, lam);
        }
        out << rec << '\n';
      }
    }
  }
  std::string ABDIR() const { return dir.path().string() + "/"; }
};

// The program's state for the model, with the shipped atomic data, and
// hydrogen, helium and nitrogen as the only elements present.
struct LteRun {
  WindModel m;
  std::unique_ptr<State> s = std::make_unique<State>();
  core::OutputChannel out;
  std::unique_ptr<ConsistentLines> lines;
  std::unique_ptr<NlteRateEquations> rates;
  core::Array2<double> S{NDMAX, NFMAX}, CHI{NDMAX, NFMAX};
  int KJCT1 = 1;

  int K;
  explicit LteRun(bool OPTSELF, int K_ = NITROGEN) : K(K_) {
    State& st = *s;
    st.opt.optsel.OPTSELF = OPTSELF;
    const int NTZ = WindModel::NTZ;
    const std::string dir = bftest::shipped_dir();
    st.opt.dirpar.ABDIR = dir;
    AtomicData& a = st.atoms;
    (void)atomic::read_generalinfo(dir, a.ioncat, a.ioncat2, a.atdr, a.iontab);
    (void)atomic::read_ionisen(dir, a.ionpot);
    atomic::BASICR2(dir, a.basicdat);
    fortio::TextInput nl2 = bftest::ShippedAtoms::open("atomnl2");
    atomic::SUBNL2(a.ioncat.NLEVI, a.levdat, nl2);
    const auto flux = bftest::blackbody_flux(m.T[0]);
    a.fluxtab = *flux;

    st.opt.depthctl.NTZ = NTZ;
    st.setup.starcon.TEFF = 40000.0;
    st.setup.starpar.LOGG = 4.0;
    const int ICALC[9] = {1, 2, K, K, K, K, K, K, K};
    for (int i = 1; i <= 9; ++i) st.opt.tdepth.ICALC(i) = ICALC[i - 1];
    DEPTHSTR& d = st.setup.depthstr;
    for (int L = 1; L <= NTZ; ++L) {
      st.opt.tdepth.T(L) = st.run.T(L) = m.T[L - 1];
      const double r = 1.0 + 0.5 * (L - 1);
      d.RG(L) = 7e11 * r;
      d.VG(L) = 1e3 * r;
      d.SIGSOB(L) = 0.0;
      d.MUSTAR(L) = std::sqrt(1.0 - 1.0 / (r * r));
      d.WDIL(L) = 0.5 * (1.0 - d.MUSTAR(L));
      d.HYDN(L) = m.nH[L - 1];
      st.model.WNE(L) = 1.2 * d.HYDN(L) / d.WDIL(L);  // the start guess of n_e / W
      a.elemabu.ABUNR(1, L) = 1.0;
      a.elemabu.ABUNR(2, L) = 0.1;
      a.elemabu.ABUNR(K, L) = 1e-4;
    }
    st.opt.modopt.VMICRO = 0.0;
    a.basicdat.AWEIGHT(K) = 1e10;
    SETCONS(st.opt.modopt, st.opt.tdepth, NTZ, st.setup.starcon);
    SETCDEP(d, st.opt.tdepth, st.setup.starcon, st.opt.modopt, a.basicdat, a.ionpot, NTZ, st.setup.depcon);
    core::Array1<double> WBOOLE(9);
    numerics::GWEIGHT(WBOOLE);
    MUEINT(NTZ, d, st.opt.optsel, WBOOLE, st.setup.muetab, out);

    lines = std::make_unique<ConsistentLines>(a.ioncat, a.levdat, K);
    st.opt.dirpar.ABDIR = lines->ABDIR();
    rates = std::make_unique<NlteRateEquations>(st, out);
  }

  // The LTE start: the stage choice and the LTE factors, with n_e from the
  // Saha balance of all elements present. The model's n_e is the balance's
  // own (the first start gives it from the guess), so that the populations
  // of the start and the electron density the rates see agree.
  void start() {
    State& st = *s;
    for (int n = 0; n < 2; ++n)
      GROUND1(start_model(st), st.opt.modopt.IONISSC, false, st.model.WNE, st.setup.depthstr.EDENH, st.iter.start,
              *rates, out);
  }

  // A continuum grid that holds every threshold and stabilising transition
  // of the element and both limits of every line's interaction range, the
  // Planck field of each depth point on it, and the continuum that the lines
  // see: isotropic intensity B_nu(T) and the source function B_nu(T),
  // without continuum extinction in the lines' cores.
  void planck_field(int K) {
    State& st = *s;
    rmtest::AllAtoms ref;
    const bftest::Depths depths(m.T, m.nH);
    const bftest::ElementSetup edges(K, ref, depths, out);
    std::vector<double> points;
    const IONRANGE& r = st.rates.ionrange;
    for (int J = r.ILOW(1, K); J <= r.IMAX(1, K); ++J) {
      const int ion = ref.ioncat.IONNO(K, J), slot = ref.ioncat.IONSLOT(ion);
      for (int j = 1; j <= ref.ioncat.NLINI(ion); ++j) {
        const double nu = 1e8 / level_wavelength(ref.lev, ion, ref.line->LINLOW(j, slot), ref.line->LINUP(j, slot),
                                                 ref.line->LINPA(j, slot));
        points.push_back(nu / st.setup.depcon.FBLUE(K));
        points.push_back(nu / st.setup.depcon.FRED(K));
      }
    }
    const bftest::Field& e = edges.field;
    for (int i = 1; i <= e.fg->NF; ++i) points.push_back(e.fg->FREQ(i));
    const double lo = *std::min_element(points.begin(), points.end());
    bftest::Field grid;
    grid.build(2, 0.5 * lo, e.fg->FREQ(e.fg->NF), points);
    FREQGRID& fg = st.grid.freqgrid;
    fg.NF = grid.fg->NF;
    for (int i = 1; i <= fg.NF; ++i) fg.FREQ(i) = grid.fg->FREQ(i);
    st.iter.work.obtain_continuum_and_transfer(0);
    fill_planck();
    st.grid.radfld.KFIRST = 1;
    st.opt.blkpar.TAUKB = 1e30;  // no line given the strong-line treatment
    st.run.flags.NEWPASS = true;
    st.opt.optsel.OAUGER = false;  // Auger ionisation has no inverse process
    st.opt.modopt.OPTALI = false;  // the field is given: no approximate operator
    rates->use_overlap_sources({&S, &CHI, &KJCT1, nullptr, {}});
  }

  // The Planck field of each depth point's temperature on the grid.
  void fill_planck() {
    State& st = *s;
    const FREQGRID& fg = st.grid.freqgrid;
    auto& C = st.iter.work.continuum->C;
    for (int L = 1; L <= WindModel::NTZ; ++L)
      for (int i = 1; i <= fg.NF; ++i) {
        const double B = bftest::planck(fg.FREQ(i), m.T[L - 1]);
        st.grid.radfld.XJ2(i, L) = B;
        C[3](L, i) = C[2](L, i) = B;  // a(core), a(sky)
        C[1](L, i) = C[0](L, i) = 0.0;  // no dependence on the direction
        S(L, i) = B;
        CHI(L, i) = 0.0;
      }
  }

  // A temperature correction by the factor f at every depth point, as the
  // sweep applies it: the temperature and its per-depth constants, the LTE
  // start ionisation at the new temperature (without a new stage choice),
  // and the Planck field of the new temperature.
  void correct_temperature(double f) {
    State& st = *s;
    for (int L = 1; L <= WindModel::NTZ; ++L) {
      m.T[L - 1] *= f;
      st.opt.tdepth.T(L) = st.run.T(L) = m.T[L - 1];
    }
    SETCONS(st.opt.modopt, st.opt.tdepth, WindModel::NTZ, st.setup.starcon);
    SETCDEP(st.setup.depthstr, st.opt.tdepth, st.setup.starcon, st.opt.modopt, st.atoms.basicdat, st.atoms.ionpot,
            WindModel::NTZ, st.setup.depcon);
    for (int n = 0; n < 2; ++n)
      GROUND1(start_model(st), 100, false, st.model.WNE, st.setup.depthstr.EDENH, st.iter.start, *rates, out);
    st.run.flags.TCHANGED = true;  // cleared by the next sweep
    fill_planck();
  }

  // One iteration of phase NITC at every depth point for element K; the
  // largest |b - 1| of the element's variables there.
  double solve(int K, int NITC, int NIT) {
    State& st = *s;
    st.run.flags.NITC = NITC;
    for (int L = 1; L <= WindModel::NTZ; ++L) {
      rates->SETNLTE(K, NIT, L, Switches{}, false, NIT > 1, out);
      double ENEW = 0.0;
      const StageSolution sol = rates->OCCNUM(K, L, NITC, NIT, ENEW, false, out);
      EXPECT_EQ(sol.IER, 0) << "L=" << L;
    }
    return worst_departure(K);
  }

  // The same iteration with depth points 2..NTZ run as the items of a
  // parallel loop once depth point 1 is done, each printing to its item's
  // channel, as the control runs them.
  void solve_side_by_side(int K, int NITC, int NIT) {
    State& st = *s;
    st.run.flags.NITC = NITC;
    auto depth_point = [&](int L, core::OutputChannel& o) {
      rates->SETNLTE(K, NIT, L, Switches{}, false, NIT > 1, o);
      double ENEW = 0.0;
      const StageSolution sol = rates->OCCNUM(K, L, NITC, NIT, ENEW, false, o);
      if (sol.IER != 0) core::fatal("IER=" + std::to_string(sol.IER) + " at L=" + std::to_string(L));
    };
    depth_point(1, out);
    core::parallel_for(2, WindModel::NTZ, out, depth_point);
  }

  // The largest |b - 1| of element K's variables at any depth point.
  double worst_departure(int K) const {
    const State& st = *s;
    const IONRANGE& r = st.rates.ionrange;
    const int N = variable_count(st.atoms.iontab, {K, 1, r.ILOW(1, K), r.IMAX(1, K)});
    double worst = 0.0;
    for (int L = 1; L <= WindModel::NTZ; ++L)
      for (int i = 1; i <= N; ++i) worst = std::max(worst, std::abs(st.iter.occ.DEPCO(i, K, L) - 1.0));
    return worst;
  }
};

// Nitrogen III-V with the ground of N VI in a Planck field, through the
// iterations of a run: the restarts of phases 1 and 2 (their bound-free
// rates take the photospheric radiation temperatures, as in a run before
// any continuum sweep) take the LTE reference from the start ionisation,
// the later iterations carry it; then collisions and bound-free rates in
// the field, the lines added in the escape-probability form, and in the
// mean-intensity form. With OPTSELF the lines see the continuum at their
// frequency, the Planck function: every level is in LTE, N VI's ground
// included. Without it they see the photospheric intensity of the innermost
// point, too bright or too faint for the depth's temperature and diluted
// where the core is small.
TEST(LteLimit, EveryLevelOfThreeStagesAndTheStageAboveIsInLteInAPlanckField) {
  // The line file's wavelengths carry three decimals: at 200 Angstrom and
  // 32 kK the Planck function at the line and the levels' Boltzmann ratio
  // differ by up to 5e-5, which sets the tolerance once the lines take part
  // (9e-6 is reached).
  const struct {
    int NITC, NIT;
    const char* what;
    double lte, plain;  // largest |b - 1| with OPTSELF; at least that without (0: none)
  } iterations[] = {{1, 1, "restart of phase 1", 0.0, 0.0},
                    {2, 1, "restart of phase 2", 0.0, 0.0},
                    {2, 3, "collisions and bound-free rates", 1e-6, 0.0},  // 7e-7 is reached
                    {2, 5, "lines, escape-probability form", 2e-5, 1e-2},
                    {2, 7, "lines, mean-intensity form", 2e-5, 1e-2}};
  for (const bool OPTSELF : {true, false}) {
    SCOPED_TRACE(OPTSELF ? "OPTSELF" : "without OPTSELF");
    LteRun run(OPTSELF);
    run.start();
    const IONRANGE& r = run.s->rates.ionrange;
    for (int L = 1; L <= WindModel::NTZ; ++L) {
      ASSERT_EQ(r.ILOW(L, NITROGEN), 3) << L;
      ASSERT_EQ(r.IMAX(L, NITROGEN), 5) << L;
    }
    run.planck_field(NITROGEN);
    for (const auto& it : iterations) {
      SCOPED_TRACE(it.what);
      const double worst = run.solve(NITROGEN, it.NITC, it.NIT);
      if (!OPTSELF && it.plain > 0.0) {
        EXPECT_GE(worst, it.plain);
      } else if (it.lte > 0.0) {
        EXPECT_LE(worst, it.lte);
      }
    }
  }
}

}  // namespace

namespace {

// A temperature correction between two iterations of a pass: the start
// ionisation is renewed at the new temperature, and the next iteration is
// not a restart. In the Planck field of the new temperature every level is
// in LTE at that temperature, and its departure coefficient must say so:
// the LTE reference follows the temperature. A reference kept from the last
// restart puts a level of energy E below the continuum off by
// exp(hc E dT/kT^2), here 6 % of the temperature at 32-46 kK: factors up
// to 35 for nitrogen's levels.
TEST(LteLimit, DepartureCoefficientsStayAtOneAfterATemperatureCorrection) {
  LteRun run(true);
  run.start();
  run.planck_field(NITROGEN);
  run.solve(NITROGEN, 1, 1);
  run.solve(NITROGEN, 2, 1);
  ASSERT_LE(run.solve(NITROGEN, 2, 3), 1e-6) << "before the correction";
  // The iteration right after a correction renews the tables of the
  // temperature (TCHANGED); the next one has them.
  const struct {
    double f;
    int NIT;
    const char* what;
    double tolerance;
  } corrections[] = {{1.06, 4, "hotter; collisions and bound-free rates", 1e-5},  // 3e-6 is reached
                     {1.0 / 1.06, 6, "cooler; lines, escape-probability and mean-intensity forms", 2e-5}};
  for (const auto& c : corrections) {
    SCOPED_TRACE(c.what);
    run.correct_temperature(c.f);
    EXPECT_LE(run.solve(NITROGEN, 2, c.NIT), c.tolerance) << "the iteration that renews the tables";
    run.s->run.flags.TCHANGED = false;
    EXPECT_LE(run.solve(NITROGEN, 2, c.NIT + 1), c.tolerance) << "the next iteration";
  }
}

// The set-up and solution of depth points 2..NTZ read of the tables the
// depth points share only what depth point 1 renewed, and write their own
// depth point's work: run side by side on four threads after depth point 1,
// through the iterations of a run with and without the lines' overlap with
// the continuum (without it, the lines' photospheric intensities are a
// cache that depth point 1 fills), they leave the occupation numbers and
// departure coefficients of the run in depth order bit for bit. Under
// ThreadSanitizer the test also shows that no depth point writes what
// another reads.
TEST(LteLimit, DepthPointsBeyondTheFirstRunSideBySideAsInDepthOrder) {
  // As in the programs: a dense solve on more BLAS threads sums in another
  // order than on the item's one.
  numerics::use_one_blas_thread();
  struct Threads {
    int before = core::set_parallel_threads(4);
    ~Threads() { core::set_parallel_threads(before); }
  } threads;
  const std::pair<int, int> iterations[] = {{1, 1}, {2, 1}, {2, 3}, {2, 5}, {2, 7}};
  // The occupation numbers and departure coefficients of element K after
  // each iteration; one run at a time, as the fixture's
  // data folder is the run's own.
  struct Snapshot {
    std::vector<double> OCC, DEPCO;
  };
  auto snapshot = [](const LteRun& run) {
    Snapshot p;
    const OCCDAT& o = run.s->iter.occ;
    for (int L = 1; L <= WindModel::NTZ; ++L)
      for (int I = 1; I <= NLEVMAX; ++I) {
        p.OCC.push_back(o.OCC(I, NITROGEN, L));
        p.DEPCO.push_back(o.DEPCO(I, NITROGEN, L));
      }
    return p;
  };
  for (const bool OPTSELF : {true, false}) {
    SCOPED_TRACE(OPTSELF ? "OPTSELF" : "without OPTSELF");
    std::vector<Snapshot> ordered;
    {
      LteRun run(OPTSELF);
      run.start();
      run.planck_field(NITROGEN);
      for (const auto& [NITC, NIT] : iterations) {
        (void)run.solve(NITROGEN, NITC, NIT);
        ordered.push_back(snapshot(run));
      }
    }
    LteRun run(OPTSELF);
    run.start();
    run.planck_field(NITROGEN);
    for (std::size_t i = 0; i < std::size(iterations); ++i) {
      const auto& [NITC, NIT] = iterations[i];
      SCOPED_TRACE("NITC=" + std::to_string(NITC) + " NIT=" + std::to_string(NIT));
      run.solve_side_by_side(NITROGEN, NITC, NIT);
      const Snapshot side = snapshot(run);
      EXPECT_TRUE(side.OCC == ordered[i].OCC);
      EXPECT_TRUE(side.DEPCO == ordered[i].DEPCO);
    }
  }
}

// What the steps after an element's solution read of a depth point's work,
// kept while other elements' solutions run ahead and put back for those
// steps: putting back restores the element's values (its system's solution,
// LTE populations, the populations before and after, the stage totals),
// also after another element's values were put back in between, and a kept
// copy refilled after a putting back holds the values of then.
TEST(LteLimit, ValuesPutBackAtADepthPointAreThoseKeptForTheElement) {
  LteRun run(true);
  run.start();
  run.planck_field(NITROGEN);
  (void)run.solve(NITROGEN, 2, 1);
  const auto values = [](const ElementKeep& k) {
    std::vector<double> v(k.last.POPSTG.begin(), k.last.POPSTG.end());
    for (const core::Array2<double>* a : {&k.OCCST1, &k.OCCST2}) v.insert(v.end(), a->begin(), a->end());
    for (const core::Array1<double>* a : {&k.POPLTE, &k.XVEC}) v.insert(v.end(), a->begin(), a->end());
    return v;
  };
  NlteRateEquations& r = *run.rates;
  for (const int L : {2, WindModel::NTZ}) {
    SCOPED_TRACE("L=" + std::to_string(L));
    ElementKeep solved, other, seen;
    r.keep(L, solved);
    const std::vector<double> first = values(solved);
    // Another element's values: every entry moved.
    r.keep(L, other);
    other.last.POPSTG[0] += 1.0;
    for (core::Array2<double>* a : {&other.OCCST1, &other.OCCST2})
      for (double& x : *a) x = 2.0 * x + 1.0;
    for (core::Array1<double>* a : {&other.POPLTE, &other.XVEC})
      for (double& x : *a) x = 3.0 * x + 0.5;
    const std::vector<double> second = values(other);
    ASSERT_NE(first, second);
    r.put_back(L, other);
    r.keep(L, seen);
    EXPECT_EQ(values(seen), second);
    r.put_back(L, solved);
    r.keep(L, seen);
    EXPECT_EQ(values(seen), first);
    // The copy handed over is filled anew by the next keep.
    r.keep(L, other);
    EXPECT_EQ(values(other), first);
  }
}

// Depth point 1's bound-free refresh worked out ahead, as the control runs
// it: the elements' transitions are listed side by side, each element into
// a list and a scratch of its own, the lists joined in element order, and
// the set-up of the elements in order takes every listed transition with
// the inputs it was listed with. Hydrogen, helium and nitrogen through the
// iterations of a run, on one thread and on four: every transition listed
// is taken (a list joined out of place, or a listing that read another
// element's scratch, leaves some to the set-up), the four threads list
// what the one does, and the occupation numbers and departure coefficients
// are those of the set-up without the look-ahead, bit for bit.
TEST(LteLimit, ElementsListedSideBySideAtDepthPointOneAreTakenAsTheSerialListing) {
  numerics::use_one_blas_thread();
  const std::vector<int> elements{1, 2, NITROGEN};
  const std::pair<int, int> iterations[] = {{1, 1}, {2, 1}, {2, 3}, {2, 5}, {2, 7}};
  struct Run {
    std::vector<double> OCC, DEPCO;
    std::vector<NlteRateEquations::AheadUse> use;  // per iteration
  };
  auto run_with = [&](int threads, bool ahead) {
    const int before = core::set_parallel_threads(threads);
    Run out;
    LteRun run(true);
    run.start();
    run.planck_field(NITROGEN);
    State& st = *run.s;
    for (const auto& [NITC, NIT] : iterations) {
      st.run.flags.NITC = NITC;
      const bool ITPREV = NIT > 1;
      if (ahead) {
        // Each element listed alone: the joined list holds all of theirs.
        int alone = 0;
        for (const int K : elements) {
          run.rates->work_ahead({K}, NIT, Switches{}, false, ITPREV);
          alone += run.rates->ahead_use().listed;
          run.rates->drop_ahead();
        }
        run.rates->work_ahead(elements, NIT, Switches{}, false, ITPREV);
        EXPECT_EQ(run.rates->ahead_use().listed, alone);
      }
      for (const int K : elements) {
        run.rates->SETNLTE(K, NIT, 1, Switches{}, false, ITPREV, run.out);
        double ENEW = 0.0;
        EXPECT_EQ(run.rates->OCCNUM(K, 1, NITC, NIT, ENEW, false, run.out).IER, 0) << K;
      }
      out.use.push_back(run.rates->ahead_use());
      run.rates->drop_ahead();
      for (int L = 2; L <= WindModel::NTZ; ++L)
        for (const int K : elements) {
          run.rates->SETNLTE(K, NIT, L, Switches{}, false, ITPREV, run.out);
          double ENEW = 0.0;
          EXPECT_EQ(run.rates->OCCNUM(K, L, NITC, NIT, ENEW, false, run.out).IER, 0) << K << " L=" << L;
        }
      const OCCDAT& o = st.iter.occ;
      for (const int K : elements)
        for (int L = 1; L <= WindModel::NTZ; ++L)
          for (int I = 1; I <= NLEVMAX; ++I) {
            out.OCC.push_back(o.OCC(I, K, L));
            out.DEPCO.push_back(o.DEPCO(I, K, L));
          }
    }
    core::set_parallel_threads(before);
    return out;
  };
  const Run plain = run_with(1, false);
  const Run one = run_with(1, true);
  const Run four = run_with(4, true);
  int listed = 0;
  for (std::size_t i = 0; i < std::size(iterations); ++i) {
    SCOPED_TRACE("NITC=" + std::to_string(iterations[i].first) + " NIT=" + std::to_string(iterations[i].second));
    EXPECT_EQ(one.use[i].taken, one.use[i].listed);
    EXPECT_EQ(four.use[i].taken, four.use[i].listed);
    EXPECT_EQ(four.use[i].listed, one.use[i].listed);
    listed += four.use[i].listed;
  }
  EXPECT_GT(listed, 0);
  EXPECT_TRUE(one.OCC == plain.OCC);
  EXPECT_TRUE(one.DEPCO == plain.DEPCO);
  EXPECT_TRUE(four.OCC == plain.OCC);
  EXPECT_TRUE(four.DEPCO == plain.DEPCO);
}

}  // namespace

namespace {

constexpr int SULFUR = 16;

// The pass at fixed radiation field for element K alone, as it treats an
// element outside the iteration: three passes at every depth point, the
// bound-free rates of depth point 1 renewed in the first; the largest
// |b - 1| of the element's variables at the end.
double fixed_field_pass(LteRun& run, int K) {
  State& st = *run.s;
  st.run.flags.NITC = 0;
  st.run.flags.NEWPASS = true;
  for (int IT = 1; IT <= 3; ++IT)
    for (int L = 1; L <= WindModel::NTZ; ++L) {
      run.rates->SETNLTE(K, IT, L, Switches{}, L == 1 && (IT == 1 || IT == 3), true, run.out);
      double ENEW = 0.0;
      const StageSolution sol = run.rates->OCCNUM(K, L, 0, IT, ENEW, false, run.out);
      EXPECT_EQ(sol.IER, 0) << "IT=" << IT << " L=" << L;
    }
  return run.worst_departure(K);
}

// Sulfur IV-VI with the ground of S VII, an element that only the pass at
// fixed radiation field treats, in the Planck field of each depth point
// (46-32 kK, N(H) 1e13-5e11 cm^-3) with every channel of its rate
// equations but the Auger ionisation, which has no inverse: collisions,
// photoionisation and recombination, dielectronic recombination and its
// inverse, and the lines. Its photoionisation tables are set up in the
// first blocking pass; the iteration of the next pass corrects the
// temperature, and the correction is announced and cleared before the pass
// at fixed field sees the element. Its departure coefficients must still be
// 1: Boltzmann factors kept from the first pass would put the LTE ratio of
// every edge off by exp(h nu0 dT/kT^2) against the LTE reference of the
// new temperature, and the stages apart by factors 2-4.
TEST(LteLimit, AnElementOfTheFixedFieldPassStaysInLteAfterATemperatureCorrection) {
  LteRun run(true, SULFUR);
  run.start();
  const IONRANGE& r = run.s->rates.ionrange;
  ASSERT_EQ(r.ILOW(1, SULFUR), 4);
  ASSERT_EQ(r.IMAX(1, SULFUR), 6);
  run.planck_field(SULFUR);
  ASSERT_LE(fixed_field_pass(run, SULFUR), 2e-5) << "first blocking pass";
  const struct {
    double f;
    const char* what;
  } corrections[] = {{1.06, "hotter by 6 %"}, {1.0 / 1.06, "back to the first temperatures"}, {0.97, "cooler by 3 %"}};
  for (const auto& c : corrections) {
    SCOPED_TRACE(c.what);
    run.correct_temperature(c.f);
    run.s->run.flags.TCHANGED = false;  // cleared by the sweep before the pass at fixed field
    ++run.s->run.flags.NITB;
    EXPECT_LE(fixed_field_pass(run, SULFUR), 2e-5);
  }
}

}  // namespace

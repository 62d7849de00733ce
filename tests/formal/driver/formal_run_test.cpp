// \brief The set-up of a window run from its files: the control file, the
// model, the lower boundary, the rays, the line data, the continuum tables
// and the inner boundary, in order, and a stop naming each missing file.
#include "formal/driver/formal.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/paths.hpp"
#include "core/tmodel.hpp"
#include "formal/linelist/strength_world.hpp"
#include "fortio/binary.hpp"
#include "fortio/format.hpp"
#include "fortio/record_file.hpp"
#include "support/scratch_dir.hpp"
#include "support/stops.hpp"

namespace {

namespace fs = std::filesystem;
namespace tm = core::tmodel;
using formal::NDMAX;

constexpr double VINF = 2000.0;  // km/s
constexpr int NFLX = 50;         // points of the boundary and continuum tables

double radius_of(int i) { return std::pow(1.06, i - 1); }  // file point i, innermost first
double velocity_of(double r) { return VINF * (1.0 - 0.99 / r); }
double table_wavelength(int i) { return 5000.0 * std::pow(0.1, (i - 1.0) / (NFLX - 1.0)); }  // 5000 .. 500, descending

// The shipped atomic basics, a line list of Fe III lines every half
// Angstrom from 1000 Angstrom (alternately strong and weak), and the run's
// files for windows of 1500..1550 and 1560..1600 Angstrom.
struct WindowRun {
  testsupport::ScratchDir dir{"formal-run"};
  fs::path abdir = dir / "data";
  formaltest::World world;
  std::unique_ptr<formal::FormalBlocks> fb = std::make_unique<formal::FormalBlocks>();
  std::unique_ptr<formal::FLINES> flines = std::make_unique<formal::FLINES>();
  core::Array2<double> ABUNR{core::NELEM, NDMAX};
  core::OutputChannel out;
  int IULFOR = 4, NFBL = 0;

  WindowRun() {
    const fs::path shipped = fs::path(CORVANE_SOURCE_DIR) / "data/Ascii-Bin-DataInput/Atomic-Models-ASCII";
    fs::create_directories(abdir / "Atomic-Models-ASCII");
    for (const char* f : {"BASICN", "generalinfo"}) fs::copy_file(shipped / f, abdir / "Atomic-Models-ASCII" / f);
    write_line_list();
    // every level of iron equally populated, wherever the catalogue puts
    // the stages' levels
    for (int L = 1; L <= NDMAX; ++L)
      for (int i = 1; i <= 151; ++i) world.OCC(i, 26, L) = 1e-3;
    for (int L = 1; L <= NDMAX; ++L) ABUNR(2, L) = 0.1;
    std::ofstream(dir / "IX2") << 1e-9 * formaltest::HAND_STRENGTH << " " << 1e-9 * formaltest::HAND_STRENGTH
                               << " 2000. 2\n1500. 1550. 0.5\n1560. 1600. 0.5\n0.05 12 1\n";
    std::ofstream(dir / "FINFIELD") << "   40000.00   3.500 0.1000E+02 0.1000E+00   41\n";
    write_model();
    std::string flux = fortio::list_line(NFLX) + "\n";
    for (int i = 1; i <= NFLX; ++i) flux += fortio::list_line(i, table_wavelength(i), 30000.0, 30000.0) + "\n";
    std::ofstream(dir / "INPUT_FLUX") << flux;
    write_opaseq();
  }

  void write_line_list() {
    const fs::path d = abdir / "Line-List-Bin-Source";
    fs::create_directories(d);
    const int n = 2000;
    std::ofstream(d / "nl3info") << fortio::format("(I8,I4,I8)", n, 0, n) << '\n';
    std::vector<std::int32_t> id;
    std::vector<float> wav, gf;
    for (int i = 0; i < n; ++i) {
      id.push_back(26 * 1000000 + 3 * 100000 + 1 * 100 + 2);
      wav.push_back(static_cast<float>(1000.0 + i / 2.0));
      gf.push_back(i % 2 == 0 ? 0.5f : 1e-6f);
    }
    for (auto [name, put] : {std::pair<const char*, int>{"nl3i", 0}, {"nl3a", 1}, {"nl3g", 2}}) {
      fortio::RecordBuilder b;
      if (put == 0) b.put_int32s(id);
      if (put == 1) b.put_floats(wav);
      if (put == 2) b.put_floats(gf);
      ASSERT_TRUE(core::write_records_whole(d / name, std::span<const fortio::RecordBuilder>(&b, 1)).ok());
    }
  }

  void write_model() {
    tm::LineForceTable r6(NDMAX, 121);
    tm::IonisationRanges r7(NDMAX);
    for (int i = 1; i <= NDMAX; ++i) {
      const double r = radius_of(i);
      r6.RG(i) = r;
      r6.VG(i) = velocity_of(r);
      // densities that make the sound speed at 40000 K 30 km/s, below the
      // innermost point's 20 km/s
      r6.RHO(i) = 1.3806e-16 * 40000.0 * (1.1 + 1.2) * 1e10 / std::pow(30e5, 2);
      r6.T(i) = 30000.0;
      r6.TD(i) = r6.WNE(i) = r6.EDENH(i) = 1.0;
      r7.HYDN(i) = 1e10;
      r7.EDENH(i) = 1.2;
    }
    for (int k = 1; k <= core::NELEM; ++k) r7.ILOW(k) = r7.IMAX(k) = 1;
    r7.ILOW(26) = 2;
    r7.IMAX(26) = 3;
    const int ND1 = 199;
    tm::HydroGrid r1(ND1);
    r1.MDOT = 1e-6;
    const double rout = 1.1 * radius_of(NDMAX);
    for (int k = 1; k <= ND1; ++k) {
      r1.R(k) = rout * std::pow(1.0 / rout, (k - 1.0) / (ND1 - 1.0));
      r1.V(k) = velocity_of(r1.R(k));
    }
    r1.R(ND1) = 1.0;
    tm::TModelFile(dir / "TMODEL").write(r6);
    tm::TModelFile(dir / "TMODEL").write(r7);
    tm::TModelFile(dir / "TMODEL").write(r1);
  }

  // Opacity 10 / r^4 per stellar radius (a bottom optical depth above 1)
  // and a source function falling outward as 1e-4 / r^2.
  void write_opaseq() {
    std::vector<fortio::RecordBuilder> recs(2);
    recs[0].put_int32(NDMAX);
    recs[1].put_int32(NFLX);
    for (int i = 1; i <= NFLX; ++i) {
      fortio::RecordBuilder& r = recs.emplace_back();
      r.put_double(table_wavelength(i) * 1e-8);
      for (int q = 0; q < 3; ++q)
        for (int n = 1; n <= NDMAX; ++n) {
          const double rr = radius_of(n), chi = 10.0 / std::pow(rr, 4);
          r.put_double(q == 0 ? chi : chi * 1e-4 / (rr * rr));
        }
      r.put_double(10.0);
    }
    ASSERT_TRUE(core::write_records_whole(dir / "OPASEQ", recs).ok());
  }

  formal::FormalOptions options() const {
    return {.ABDIR = abdir.string() + "/", .folder = dir.path(), .VINFCM = 0.0, .OPTNOP = true, .ABUNR = ABUNR};
  }

  // The whole call, with the radiation-field arrays of the NLTE run.
  struct Field {
    core::Array2<double> XJ{formal::NFLXMAX, NDMAX}, XH{formal::NFLXMAX, NDMAX};
    nlte::HYDGRID hyd;
    atomic::IONCAT ioncat;
    atomic::LEVDAT levdat;
  };
  std::unique_ptr<Field> field = std::make_unique<Field>();
  void run_all() {
    // Fe III as ion 7 of the catalogue, its upper level at 1500 Angstrom
    field->ioncat.IONNO(26, 3) = 7;
    field->levdat.XLEVEL(2, 7) = 1e8 / 1500.0;
    const formal::FormalField ff{field->XJ, field->XH, field->hyd, field->ioncat, field->levdat};
    formal::FORMAL(false, options(), IULFOR, nullptr, nullptr, world.field, ff, *fb, *flines, NFBL, out);
  }

  // Blocking mode: 201 sampling points every 10 Angstrom from 1000, the
  // continuum of the window files held in memory (NLTE depth order, columns
  // in descending wavelength).
  static constexpr int NSAMP = 201;
  core::Array1<double> XSAMP{NSAMP};
  std::unique_ptr<nlte::COMLB4> comlb4 = std::make_unique<nlte::COMLB4>();
  void prepare_blocking() {
    std::ofstream(dir / "IX1") << 1e-9 * formaltest::HAND_STRENGTH << " " << 1e-9 * formaltest::HAND_STRENGTH
                               << " 2000. 2\n";
    for (int i = 1; i <= NSAMP; ++i) XSAMP(i) = 1000.0 + 10.0 * (i - 1);
    for (int m = 1; m <= NSAMP; ++m) {
      comlb4->FSVAL1(m) = comlb4->FSVAL2(m) = 30000.0;
      comlb4->FSVAL3(m) = 10.0;
      for (int l = 1; l <= NDMAX; ++l) {
        const double rr = radius_of(l), chi = 10.0 / std::pow(rr, 4);
        comlb4->CHILB(l, m) = chi;
        comlb4->ETALB(l, m) = comlb4->FSTAB(l, m) = chi * 1e-4 / (rr * rr);
      }
    }
  }
  void run_blocking() {
    field->ioncat.IONNO(26, 3) = 7;
    field->levdat.XLEVEL(2, 7) = 1e8 / 1500.0;
    const formal::SampledFluxes sampled{NSAMP, 1, XSAMP, comlb4->FSVAL1, comlb4->FSVAL2};
    const formal::FormalField ff{field->XJ, field->XH, field->hyd, field->ioncat, field->levdat};
    formal::FORMAL(true, options(), IULFOR, &sampled, comlb4.get(), world.field, ff, *fb, *flines, NFBL, out);
  }

  void run(formal::FormalLineSetup& ls) { finish_after(ls, nullptr); }

  // The set-up, then the closing outputs of a flat spectrum (FNORM 0.5)
  // when `o_end` is given.
  void finish_after(formal::FormalLineSetup& ls, const formal::FormalOptions* o_end) {
    const formal::FormalOptions o = options();
    const formal::FormalModelSetup ms = formal::prepare_model(false, o, IULFOR, nullptr, *fb, out);
    formal::prepare_lines(ms, o, nullptr, world.field, *fb, *flines, NFBL, ls, out);
    if (o_end == nullptr) return;
    formal::FormalResults res;
    const std::size_t n = static_cast<std::size_t>(ls.lines.grid.NFACT);
    res.spectrum = {std::vector<double>(n, 1.0), std::vector<double>(n, 2.0), std::vector<double>(n, 0.5)};
    formal::finish_formal(ms, ls, *o_end, res, *fb, out);
  }
};

TEST(FormalRun, window_set_up_from_the_files) {
  WindowRun r;
  auto ls = std::make_unique<formal::FormalLineSetup>();
  r.run(*ls);
  const formal::WavelengthGrid& g = ls->lines.grid;
  ASSERT_EQ(g.NFACT, 101 + 81);
  EXPECT_EQ(r.NFBL, 182);
  EXPECT_DOUBLE_EQ(g.WAVEL(1), 1500.0);
  EXPECT_NEAR(g.WAVEL(101), 1550.0, 1e-9);
  EXPECT_DOUBLE_EQ(g.WAVEL(102), 1560.0);
  EXPECT_NEAR(g.WAVEL(182), 1600.0, 1e-9);
  // the weights add up to the frequency range from the first window to the last
  double sum = 0.0;
  for (int K = 1; K <= g.NFACT; ++K) sum += ls->WNU(K);
  EXPECT_NEAR(sum, 2.997965e18 / 1500.0 - 2.997965e18 / 1600.0, 1e-9 * sum);
  // the continuum tables, ascending, and each grid point inside its interval
  ASSERT_EQ(ls->continuum.NOPAC, NFLX);
  const core::Array1<double>& WOPAC = r.fb->boundary.WOPAC;
  EXPECT_NEAR(WOPAC(1), 500.0, 1e-9);
  for (int K = 1; K <= g.NFACT; ++K) {
    EXPECT_LE(WOPAC(ls->KOPAC(K)), g.WAVEL(K) * (1 + 1e-12));
    EXPECT_GE(WOPAC(ls->KOPAC(K) + 1), g.WAVEL(K) * (1 - 1e-12));
  }
  EXPECT_TRUE(ls->OPTDIFF);
  EXPECT_DOUBLE_EQ(ls->WDILF(NDMAX), 0.5);
  EXPECT_EQ(ls->depths[8], NDMAX);
  EXPECT_LE(ls->lines.index.MAXNL, 200);
  EXPECT_GT(ls->lines.NLINES, 0);
  // a restart run takes the extrapolated departure coefficients from now on
  EXPECT_EQ(r.IULFOR, 3);
  EXPECT_TRUE(r.fb->ctl.OPTEXDEP);
  EXPECT_DOUBLE_EQ(r.fb->par.VMAX, velocity_of(radius_of(NDMAX)) * 1e5);
  // the listing in the order of the set-up
  const std::string& t = r.out.text();
  std::size_t at = 0;
  for (const char* step : {"Formal Integral - Spectral Formation", " LAMBDA-MIN =  0.15E+04   LAMBDA-MAX =  0.16E+04",
                           "Don't have radiation field for two-level approximation", " FMULTI NLTE-FLUXES USED",
                           "FORMAL: reading   50 records from file INPUT_FLUX", " RADIATION TEMPERATURES",
                           " USED INDEX FOR OUTPUT OF LINE-STRENGTHS", " CONTINUUM OPACITIES/EMISSIVITIES FROM OPACONT",
                           "FORMAL: Reading opacities/emissivities at    50", " AT THE BOTTOM OF THE ATMOSPHERE",
                           " DIFFUSION APPROXIMATION IS USED"}) {
    const std::size_t next = t.find(step, at);
    ASSERT_NE(next, std::string::npos) << step << "\n" << t;
    at = next;
  }
}

TEST(FormalRun, each_missing_file_stops_the_set_up_naming_it) {
  for (const char* name : {"IX2", "FINFIELD", "TMODEL", "INPUT_FLUX", "OPASEQ"}) {
    WindowRun r;
    fs::remove(r.dir / name);
    auto ls = std::make_unique<formal::FormalLineSetup>();
    const core::Stop s = testsupport::stop_of([&] { r.run(*ls); });
    EXPECT_NE(std::string(s.what()).find(name), std::string::npos) << name << ": " << s.what();
    EXPECT_FALSE(fs::exists(r.dir / name)) << name;  // an input is never created
  }
}

TEST(FormalRun, window_run_writes_the_spectrum_of_its_grid) {
  WindowRun r;
  r.run_all();
  std::ifstream f(r.dir / "STOFLUX");
  std::vector<std::string> lines;
  for (std::string l; std::getline(f, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 3u + 182u) << r.out.text();
  EXPECT_EQ(lines[0], "   182");
  double w = 0, H = 0, Hc = 0, Fn = 0, lo = 1e300, hi = -1e300;
  for (int K = 1; K <= 182; ++K) {
    std::istringstream(lines[2 + K]) >> w >> H >> Hc >> Fn;
    lo = std::min(lo, Fn), hi = std::max(hi, Fn);
    EXPECT_GT(Hc, 0.0) << K;
    EXPECT_NEAR(Fn, H / Hc, 1e-7 * std::abs(Fn) + 1e-12) << K;
    EXPECT_NEAR(Hc, r.field->XH(K, 1), 1e-7 * Hc) << K;  // the continuum pass's flux, kept for the NLTE run
  }
  // Lines every half Angstrom, spread by the wind over ten, whose source
  // function (the Planck function of 30000 K) far exceeds the continuum's:
  // emission at every point.
  EXPECT_GT(lo, 1.0);
  EXPECT_GT(hi, lo);
  EXPECT_FALSE(fs::exists(r.dir / "MERGESPEC"));  // a restart run merges nothing
  EXPECT_NE(r.out.text().find(" CONTINUUM TRANSFER CALCULATED"), std::string::npos);
  EXPECT_NE(r.out.text().find("  NF   WAVELENGTH  DEPTH  TRAD(J)"), std::string::npos);
}

TEST(FormalRun, window_run_merges_its_spectrum_unless_restarted) {
  for (bool OPTNOP : {false, true}) {
    WindowRun r;
    std::string hnu = fortio::format("(I4,1X,I5,1X,E12.4,2I6,3E16.8)", 1, 3, 4e4, 1, 3, 1.0, 10.0, 4e4) + "\n";
    for (double w : {3000.0, 1550.0, 1000.0}) hnu += fortio::format("(4E16.8)", w, 1.0, 1.0, 1.0) + "\n";
    hnu += fortio::format("(2I4)", 1, 1) + "\n" + fortio::format("(2E16.8)", 1.0, 4e4) + "\n";
    std::ofstream(r.dir / "HNU_FLUX") << hnu;
    formal::FormalOptions o = r.options();
    o.OPTNOP = OPTNOP;
    auto ls = std::make_unique<formal::FormalLineSetup>();
    r.finish_after(*ls, &o);
    EXPECT_TRUE(fs::exists(r.dir / "STOFLUX"));
    EXPECT_EQ(fs::exists(r.dir / "MERGESPEC"), !OPTNOP);
    EXPECT_EQ(r.out.text().find("FLUXTEST"), std::string::npos);  // blocking mode only
  }
}

TEST(FormalRun, blocking_run_keeps_its_grid_and_leaves_the_nlte_tables_as_they_were) {
  WindowRun r;
  r.prepare_blocking();
  const double chi = r.comlb4->CHILB(1, 1), eta = r.comlb4->ETALB(NDMAX, WindowRun::NSAMP);
  std::string first;
  for (int call = 1; call <= 2; ++call) {  // two blocking passes in a row see the same data
    r.run_blocking();
    std::ifstream f(r.dir / "STOMINE");
    std::stringstream text;
    text << f.rdbuf();
    if (call == 1) first = text.str();
    else EXPECT_EQ(text.str(), first);
  }
  EXPECT_EQ(r.comlb4->CHILB(1, 1), chi);
  EXPECT_EQ(r.comlb4->ETALB(NDMAX, WindowRun::NSAMP), eta);
  EXPECT_EQ(r.NFBL, WindowRun::NSAMP);
  // the grid is the sampling grid; the blocking grid its wavenumbers, ascending
  std::istringstream lines(first);
  std::string l;
  std::getline(lines, l);
  EXPECT_EQ(l, "   201");
  std::getline(lines, l);
  std::getline(lines, l);
  for (int K = 1; K <= WindowRun::NSAMP; ++K) {
    ASSERT_TRUE(std::getline(lines, l));
    double w = 0;
    std::istringstream(l) >> w;
    EXPECT_NEAR(w, r.XSAMP(K), 1e-4) << K;
    EXPECT_NEAR(r.fb->kept.FREQBL(WindowRun::NSAMP + 1 - K), 1e8 / r.XSAMP(K), 1e-9) << K;
  }
  // the per-frequency table at K = 1, 20, ..., 200 and the flux test
  const std::string& t = r.out.text();
  std::size_t rows = 0;
  for (std::size_t at = t.find("TAU = 1 AT DEPTH POINT"); at != std::string::npos;
       at = t.find("TAU = 1 AT DEPTH POINT", at + 1))
    ++rows;
  EXPECT_EQ(rows, 2u * 11u);
  EXPECT_NE(t.find("  FLUXTEST:  HFLUX="), std::string::npos);
  EXPECT_NE(t.find("FORMAL: Using continuum opacities and"), std::string::npos);
  for (const char* bad : {"NaN", "nan", "Inf", "inf"}) EXPECT_EQ(t.find(bad), std::string::npos) << bad;
}

}  // namespace

// \brief The continuum report against text worked out by hand from its field
// layout: the heading with the depth points and the edge list, the line
// blocks of the 7-, 14-, 21- and 41-point layouts and of the short layout,
// the shock block, the edge labels and their frames, and when the report
// prints, thins, announces and stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "fortio/format.hpp"
#include "nlterun/reports/continuum_report.hpp"
#include "support/stops.hpp"

namespace {

using namespace nlte;

// A count of zero or less gives an empty string, since the loop then never runs.
std::string rep(int n, const std::string& s) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}
// N must not be negative: the cast would turn it into a huge length and the string constructor
// would throw.
std::string sp(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// getline drops the line ends, so an empty line becomes an empty string, while the newline that
// closes the text adds no extra element. That is why the expected lists below can end with the
// last visible line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream is(text);
  for (std::string l; std::getline(is, l);) v.push_back(l);
  return v;
}

// The Planck intensity per Kayser-hertz at wavelength X (cm) and
// temperature T, with the constants of the radiation temperature: a core
// intensity whose radiation temperature is T.
double planck(double T, double X) {
  // The exponent is 1.43875 / (X T): 0.288 for 25000 K at 2e-4 cm, 5.755 at 1e-5 cm, where the
  // result is 1.26e-3. expm1 keeps the digits when the exponent is small. Above about 709 it
  // overflows to infinity and the quotient becomes exactly 0, which the last test uses.
  return 3.972970127e-16 / (X * X * X) / std::expm1(1.4387521282682698 / (X * T));
}

// Size of the edge arrays. NEDGL says how many entries are in use; the tests go up to 100, so this
// must not fall below that.
constexpr int NE = 135;

// A report of NTZ depth points at the last iteration (10) of phase 2 with
// shock emission; with OPT6 the depth-point list is rebuilt at iteration
// KILL4 = 10. Three edges: H level 2 (3647.05 A), the H ground level
// (911.76 A) and the He II ground level (227.84 A). Depth point L has
// log10 tau = 3 - (L-1)/8, J/(W Ic) = L/100 (1 at the outermost point),
// shock emissivity L * 1e-20 and shock ratios L/10 (frequency 1) and
// L/100 (frequency 2).
struct Fixture {
  core::Array1<std::string> CELTXT2{NE};
  core::Array1<int> IONEDG{NE}, LEVEDG{NE};
  core::Array1<double> EDGFRQ{NE}, DEPEDG{NE};
  int NEDGL = 3;
  // IEDGE is indexed by frequency and IXINT by depth point. A test can therefore not use a
  // frequency number above 40.
  core::Array1<int> IEDGE{40}, IXINT{41};
  core::Array1<double> TAU{41}, XJI{41}, WDIL{41}, ETASH{41}, RJW{41}, R{41};
  // First index depth point, second index frequency. Only frequencies 1 and 2 are filled, and the
  // tests that pass other frequency numbers or count single lines switch OSHOCK off.
  core::Array2<double> ETASHT{41, 20};
  MODOPT m;
  ReportStep it;
  // The report keeps state between calls: the depth-point list, the departure coefficient last
  // seen and the effect of nebula mode. A test that needs a fresh start must build a new Fixture.
  ContinuumReport report;
  // Handed to CONTOU2 on each call and kept here in between, so that one frequency can leave a
  // mark for the next.
  bool LEDGE = false;
  double ABL = 0.0, TFIT = 0.0;  // the fit line's ABL(K) and the radiation temperature of FFIT (0: none)
  core::OutputChannel out;

  // Depth arrays are filled for all 41 points whatever NTZ is; NTZ only decides which point counts
  // as the outermost one.
  explicit Fixture(int NTZ) {
    const auto edge = [&](int j, const char* s, int J, int lev, double lambda, double b) {
      // The edge frequency is stored in Kayser, 1e8 over the wavelength in Angstrom: 911.76 A
      // becomes about 109678. The report turns it back into the wavelength shown in the edge list.
      CELTXT2(j) = s, IONEDG(j) = J, LEVEDG(j) = lev, EDGFRQ(j) = 1.0e8 / lambda, DEPEDG(j) = b;
    };
    edge(1, " H", 1, 2, 3647.05, 1.26);
    edge(2, " H", 1, 1, 911.76, 0.5);
    edge(3, "HE", 2, 1, 227.84, 2.0e-3);
    // Positional initialisers, so they depend on the field order of ReportStep: iteration 10 of
    // phase 2, with 9 as LASTIT. Iteration 10 thus counts as the last one and the report prints.
    it = {10, 2, 9, NTZ, 0, true, false, false, false};
    // Together with KILL4 equal to the iteration this makes the heading build the depth-point
    // list. Without it a phase 2 heading leaves the list at zero.
    it.OPT6 = true;
    m.KILL4 = 10;
    for (int L = 1; L <= 41; ++L) {
      IXINT(L) = L;
      WDIL(L) = 0.5;
      // Steps of 1/8 are exact in three decimals, so the expected logarithms need no rounding:
      // point 1 gives 3.000, point 25 gives 0.000 and point 41 gives -2.000.
      TAU(L) = std::pow(10.0, 3.0 - 0.125 * (L - 1));
      ETASH(L) = L * 1e-20;
      ETASHT(L, 1) = L / 10.0;
      ETASHT(L, 2) = L / 100.0;
      // The ratio of 1 at the outermost point makes J/W there equal to the core intensity, so the
      // T-RAD column shows 25000 K (.250E+05) in all layouts, even where the short list leaves
      // that point out.
      R(L) = L == NTZ ? 1.0 : L / 100.0;
    }
    // Slot 1 of a frequency holds no ratio but the number printed at the end of the first shock
    // line: 3e30 appears as .300E+31, and 4e30 for frequency 2 as .400E+31. The ratios shown start
    // at depth point 2.
    ETASHT(1, 1) = 3e30;
    ETASHT(1, 2) = 4e30;
    // Frequency 1 belongs to edge 1 and the later ones to edge 2, the H ground level. The starred
    // line of frequency 2 therefore carries the label H11 and the frames.
    for (int K = 1; K <= 40; ++K) IEDGE(K) = K == 1 ? 1 : 2;
  }
  // Put together anew on each call, so a test may change NEDGL or the edge arrays right up to the
  // call.
  ReportEdges edges() const { return {CELTXT2, IONEDG, LEVEDG, EDGFRQ, DEPEDG, NEDGL}; }

  // With CONVPAR2 not below NEDGL the edges come as one plain list; with fewer, they are grouped
  // by ground-level edges. The default of 5 gives the plain list for the three edges set up here.
  void heading(int CONVPAR2 = 5) { report.CONTOUT(it, edges(), CONVPAR2, m, out); }
  // Frequency K: 20000 A with a plain line, or 1000 A with a starred
  // line (THINOFF) and BFIX = 1.3; the core intensity has the radiation
  // temperature 25000 K.
  void frequency(int K, double XLAM, bool THINOFF, bool SNWIN = false, double BFIX = 1.3) {
    // XICORE serves both as core intensity and as the scale of XJI, so J/(W Ic) comes back as
    // R(L). A plain line shows it as the temperature 25000, a starred line as the intensity
    // itself, .13E-02 at 1000 A.
    const double XICORE = planck(25000.0, XLAM);
    for (int L = 1; L <= it.NTZ; ++L) XJI(L) = XICORE * WDIL(L) * R(L);
    // Dividing 4e36 by XICORE takes the wavelength out of the result: times the outermost mean
    // intensity, 0.5 XICORE, it is 2e36, the .200E+37 ending the second shock line at both
    // frequencies. The designated initialisers must stay in the order in which ReportFrequency
    // declares its fields.
    const ReportFrequency f{.K = K, .IEDGE = IEDGE, .THINOFF = THINOFF, .XLAM = XLAM, .TAU = TAU, .XICORE = XICORE,
                            .XJI = XJI, .IXINT = IXINT, .WDIL = WDIL, .BFIX = BFIX, .SNWIN = SNWIN, .ETASH = ETASH,
                            .ETASHT = &ETASHT, .FLUMSH = 4e36 / XICORE, .ABL = ABL,
                            .FFIT = TFIT > 0.0 ? planck(TFIT, XLAM) : 0.0};
    report.CONTOU2(it, f, edges(), m, LEDGE, RJW, out);
  }
  // The heading has to come first because it builds the depth-point list that the longer layouts
  // read. Going from the plain to the starred line brings out the ANGST lines and the departure
  // coefficient message between the two blocks.
  std::vector<std::string> two_frequencies(bool SNWIN = false) {
    heading();
    frequency(1, 2.0e-4, false, SNWIN);
    frequency(2, 1.0e-5, true, SNWIN);
    return lines_of(out.text());
  }
};

// The frame of a labelled line of a ground-level edge (columns 115-122).
const std::string FRAME = sp(114) + rep(8, "=");
// Must hold the same value as the default BFIX of Fixture::frequency. The number goes through the
// list formatter, so these tests check where the message stands and not how 1.3 is spelled.
const std::string MSG = fortio::list_line(" USED DEPARTURE COEFFICIENT : ", 1.3);

// Expected heading for the given depth-number lines. The caller also supplies the empty line after
// them, because the 41-point layout has none.
std::vector<std::string> heading(const std::vector<std::string>& depths) {
  std::vector<std::string> v = {"", "", " CONTINUUM  NITC= 2 NIT=10", ""};
  v.insert(v.end(), depths.begin(), depths.end());
  // An edge entry joins element, ionisation stage and level, so " H", 1 and 2 read H12. The
  // coefficient is rounded to two digits: 1.26 becomes 0.13E+01.
  const std::vector<std::string> rest = {
      " EDGE NUMBER / ELEMENT IONISATION STAGE LEVEL / WAVELENGTH / CALCULATED DEPARTURE COEFFICIENT",
      "",
      " * 1/ H12/ 3647.05/0.13E+01 * 2/ H11/  911.76/0.50E+00 * 3/HE21/  227.84/0.20E-02 *",
      "",
      "FN LOG-ANGST IC-NUE  " + rep(15, "-") + "J(R>)/W*IC" + rep(21, "-") + "  " + rep(19, "-") +
          "LOG (TAU(R>)-NUE)" + rep(8, "-") + "T-RAD" + rep(4, "-"),
      "",
      rep(29, "-") + "ETA(SHOCK)/ETA(STANDARD)" + rep(14, "-") + "  " + rep(44, "-") + "L-SHOCK-A",
      "",
      rep(36, "-") + "ETA(SHOCK)" + rep(21, "-") + "  " + rep(44, "-") + "L-NUE-EM-",
      "",
  };
  v.insert(v.end(), rest.begin(), rest.end());
  return v;
}

// Joins the expected heading and the expected line blocks. The left side is taken by value, so it
// can be extended and returned without touching the caller's vector.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ContinuumReport, SevenDepthPointsOneLineWithTheLabelAfterTheTemperature) {
  // Negative ratios and a logarithm below -9.999 fill their fields with asterisks; OPTSH2 and SNWIN leave
  // the 7-point layout alone.
  Fixture s(7);
  // The ratio fields are 7 columns wide: .30E-01 fits, but -.30E-01 needs 8. In the same way the
  // logarithm -12.000 set up by the next line needs 7 columns where the field has 6.
  s.R(3) = -0.03;
  s.TAU(7) = 1e-12;
  // The first frequency is a plain line, with log10(20000) = 4.30, and has neither label nor
  // frame. The second is starred and shows its wavelength in Angstrom, the label behind the
  // temperature and a frame line above and below the whole block, shock lines included.
  const std::vector<std::string> want = heading({
      " DEPTH POINT NO.       1         2         3         4         5         6         7",
      "",
  }) + std::vector<std::string>{
      "   1    4.30 25000..10E-01.20E-01*******.40E-01.50E-01.60E-01.10E+01  3.000  2.875  2.750 2.625 2.500 2.375******/.250E+05",
      "                          .20E-19.30E-19.40E-19.50E-19.60E-19.70E-19                                             /.300E+31",
      "                          .20E+00.30E+00.40E+00.50E+00.60E+00.70E+00                                             /.200E+37",
      "",
      "    ANGST",
      "",
      MSG,
      FRAME,
      "   2*1000.00.13E-02.10E-01.20E-01*******.40E-01.50E-01.60E-01.10E+01  3.000  2.875  2.750 2.625 2.500 2.375******/.250E+05 H11",
      "                          .20E-19.30E-19.40E-19.50E-19.60E-19.70E-19                                             /.400E+31",
      "                          .20E-01.30E-01.40E-01.50E-01.60E-01.70E-01                                             /.200E+37",
      FRAME,
  };
  EXPECT_EQ(s.two_frequencies(true), want);
}

TEST(ContinuumReport, FourteenDepthPointsTwoLinesWithTheLabelEndingTheFirst) {
  // The supernova window marks the starred line with "+".
  Fixture s(14);
  // Seven values stand on a line, so the temperature and the two shock totals move to the end of
  // the second line of their pair, while the label stays on the first. Point 14 has the logarithm
  // 3 - 13/8 = 1.375.
  const std::vector<std::string> want = heading({
      " DEPTH POINT NO.       1         2         3         4         5         6         7",
      "                       8         9        10        11        12        13        14",
      "",
  }) + std::vector<std::string>{
      "   1    4.30 25000..10E-01.20E-01.30E-01.40E-01.50E-01.60E-01.70E-01  3.000  2.875  2.750 2.625 2.500 2.375 2.250",
      "                   .80E-01.90E-01.10E+00.11E+00.12E+00.13E+00.10E+01  2.125  2.000  1.875 1.750 1.625 1.500 1.375/.250E+05",
      "                          .20E-19.30E-19.40E-19.50E-19.60E-19.70E-19",
      "                   .80E-19.90E-19.10E-18.11E-18.12E-18.13E-18.14E-18                                             /.300E+31",
      "                          .20E+00.30E+00.40E+00.50E+00.60E+00.70E+00",
      "                   .80E+00.90E+00.10E+01.11E+01.12E+01.13E+01.14E+01                                             /.200E+37",
      "",
      "    ANGST",
      "",
      MSG,
      FRAME,
      "   2+1000.00.13E-02.10E-01.20E-01.30E-01.40E-01.50E-01.60E-01.70E-01  3.000  2.875  2.750 2.625 2.500 2.375 2.250      H11",
      "                   .80E-01.90E-01.10E+00.11E+00.12E+00.13E+00.10E+01  2.125  2.000  1.875 1.750 1.625 1.500 1.375/.250E+05",
      "                          .20E-19.30E-19.40E-19.50E-19.60E-19.70E-19",
      "                   .80E-19.90E-19.10E-18.11E-18.12E-18.13E-18.14E-18                                             /.400E+31",
      "                          .20E-01.30E-01.40E-01.50E-01.60E-01.70E-01",
      "                   .80E-01.90E-01.10E+00.11E+00.12E+00.13E+00.14E+00                                             /.200E+37",
      FRAME,
  };
  EXPECT_EQ(s.two_frequencies(true), want);
}

TEST(ContinuumReport, TwentyOneDepthPointsThreeLines) {
  Fixture s(21);
  // With OPTSH2 left on, 21 points would be cut to the 14 of the short layout. Switching it off
  // gives all points, and the starred line then keeps its "*" although SNWIN is passed as true.
  s.m.OPTSH2 = false;
  const std::vector<std::string> want = heading({
      " DEPTH POINT NO.       1         2         3         4         5         6         7",
      "                       8         9        10        11        12        13        14",
      "                      15        16        17        18        19        20        21",
      "",
  }) + std::vector<std::string>{
      "   1    4.30 25000..10E-01.20E-01.30E-01.40E-01.50E-01.60E-01.70E-01  3.000  2.875  2.750 2.625 2.500 2.375 2.250",
      "                   .80E-01.90E-01.10E+00.11E+00.12E+00.13E+00.14E+00  2.125  2.000  1.875 1.750 1.625 1.500 1.375",
      "                   .15E+00.16E+00.17E+00.18E+00.19E+00.20E+00.10E+01  1.250  1.125  1.000 0.875 0.750 0.625 0.500/.250E+05",
      "                          .20E-19.30E-19.40E-19.50E-19.60E-19.70E-19",
      "                   .80E-19.90E-19.10E-18.11E-18.12E-18.13E-18.14E-18",
      "                   .15E-18.16E-18.17E-18.18E-18.19E-18.20E-18.21E-18                                             /.300E+31",
      "                          .20E+00.30E+00.40E+00.50E+00.60E+00.70E+00",
      "                   .80E+00.90E+00.10E+01.11E+01.12E+01.13E+01.14E+01",
      "                   .15E+01.16E+01.17E+01.18E+01.19E+01.20E+01.21E+01                                             /.200E+37",
      "",
      "    ANGST",
      "",
      MSG,
      FRAME,
      "   2*1000.00.13E-02.10E-01.20E-01.30E-01.40E-01.50E-01.60E-01.70E-01  3.000  2.875  2.750 2.625 2.500 2.375 2.250      H11",
      "                   .80E-01.90E-01.10E+00.11E+00.12E+00.13E+00.14E+00  2.125  2.000  1.875 1.750 1.625 1.500 1.375",
      "                   .15E+00.16E+00.17E+00.18E+00.19E+00.20E+00.10E+01  1.250  1.125  1.000 0.875 0.750 0.625 0.500/.250E+05",
      "                          .20E-19.30E-19.40E-19.50E-19.60E-19.70E-19",
      "                   .80E-19.90E-19.10E-18.11E-18.12E-18.13E-18.14E-18",
      "                   .15E-18.16E-18.17E-18.18E-18.19E-18.20E-18.21E-18                                             /.400E+31",
      "                          .20E-01.30E-01.40E-01.50E-01.60E-01.70E-01",
      "                   .80E-01.90E-01.10E+00.11E+00.12E+00.13E+00.14E+00",
      "                   .15E+00.16E+00.17E+00.18E+00.19E+00.20E+00.21E+00                                             /.200E+37",
      FRAME,
  };
  EXPECT_EQ(s.two_frequencies(true), want);
}

TEST(ContinuumReport, FortyOneDepthPointsSixLinesTheLastWithSixValues) {
  // The sixth line leaves a 7-column gap before the logarithmic optical depths.
  Fixture s(41);
  s.m.OPTSH2 = false;
  // 41 points are five lines of seven and one of six. All six depth lines are used, so no empty
  // line follows them. From point 26 on the logarithm is negative, and the sign fills the last
  // free column of the 6-column fields: 0.000-0.125.
  const std::vector<std::string> want = heading({
      " DEPTH POINT NO.       1         2         3         4         5         6         7",
      "                       8         9        10        11        12        13        14",
      "                      15        16        17        18        19        20        21",
      "                      22        23        24        25        26        27        28",
      "                      29        30        31        32        33        34        35",
      "                      36        37        38        39        40        41",
  }) + std::vector<std::string>{
      "   1    4.30 25000..10E-01.20E-01.30E-01.40E-01.50E-01.60E-01.70E-01  3.000  2.875  2.750 2.625 2.500 2.375 2.250",
      "                   .80E-01.90E-01.10E+00.11E+00.12E+00.13E+00.14E+00  2.125  2.000  1.875 1.750 1.625 1.500 1.375",
      "                   .15E+00.16E+00.17E+00.18E+00.19E+00.20E+00.21E+00  1.250  1.125  1.000 0.875 0.750 0.625 0.500",
      "                   .22E+00.23E+00.24E+00.25E+00.26E+00.27E+00.28E+00  0.375  0.250  0.125 0.000-0.125-0.250-0.375",
      "                   .29E+00.30E+00.31E+00.32E+00.33E+00.34E+00.35E+00 -0.500 -0.625 -0.750-0.875-1.000-1.125-1.250",
      "                   .36E+00.37E+00.38E+00.39E+00.40E+00.10E+01        -1.375 -1.500 -1.625-1.750-1.875-2.000/.250E+05",
      "                          .20E-19.30E-19.40E-19.50E-19.60E-19.70E-19",
      "                   .80E-19.90E-19.10E-18.11E-18.12E-18.13E-18.14E-18",
      "                   .15E-18.16E-18.17E-18.18E-18.19E-18.20E-18.21E-18",
      "                   .22E-18.23E-18.24E-18.25E-18.26E-18.27E-18.28E-18",
      "                   .29E-18.30E-18.31E-18.32E-18.33E-18.34E-18.35E-18",
      "                   .36E-18.37E-18.38E-18.39E-18.40E-18.41E-18                                             /.300E+31",
      "                          .20E+00.30E+00.40E+00.50E+00.60E+00.70E+00",
      "                   .80E+00.90E+00.10E+01.11E+01.12E+01.13E+01.14E+01",
      "                   .15E+01.16E+01.17E+01.18E+01.19E+01.20E+01.21E+01",
      "                   .22E+01.23E+01.24E+01.25E+01.26E+01.27E+01.28E+01",
      "                   .29E+01.30E+01.31E+01.32E+01.33E+01.34E+01.35E+01",
      "                   .36E+01.37E+01.38E+01.39E+01.40E+01.41E+01                                             /.200E+37",
      "",
      "    ANGST",
      "",
      MSG,
      FRAME,
      "   2*1000.00.13E-02.10E-01.20E-01.30E-01.40E-01.50E-01.60E-01.70E-01  3.000  2.875  2.750 2.625 2.500 2.375 2.250      H11",
      "                   .80E-01.90E-01.10E+00.11E+00.12E+00.13E+00.14E+00  2.125  2.000  1.875 1.750 1.625 1.500 1.375",
      "                   .15E+00.16E+00.17E+00.18E+00.19E+00.20E+00.21E+00  1.250  1.125  1.000 0.875 0.750 0.625 0.500",
      "                   .22E+00.23E+00.24E+00.25E+00.26E+00.27E+00.28E+00  0.375  0.250  0.125 0.000-0.125-0.250-0.375",
      "                   .29E+00.30E+00.31E+00.32E+00.33E+00.34E+00.35E+00 -0.500 -0.625 -0.750-0.875-1.000-1.125-1.250",
      "                   .36E+00.37E+00.38E+00.39E+00.40E+00.10E+01        -1.375 -1.500 -1.625-1.750-1.875-2.000/.250E+05",
      "                          .20E-19.30E-19.40E-19.50E-19.60E-19.70E-19",
      "                   .80E-19.90E-19.10E-18.11E-18.12E-18.13E-18.14E-18",
      "                   .15E-18.16E-18.17E-18.18E-18.19E-18.20E-18.21E-18",
      "                   .22E-18.23E-18.24E-18.25E-18.26E-18.27E-18.28E-18",
      "                   .29E-18.30E-18.31E-18.32E-18.33E-18.34E-18.35E-18",
      "                   .36E-18.37E-18.38E-18.39E-18.40E-18.41E-18                                             /.400E+31",
      "                          .20E-01.30E-01.40E-01.50E-01.60E-01.70E-01",
      "                   .80E-01.90E-01.10E+00.11E+00.12E+00.13E+00.14E+00",
      "                   .15E+00.16E+00.17E+00.18E+00.19E+00.20E+00.21E+00",
      "                   .22E+00.23E+00.24E+00.25E+00.26E+00.27E+00.28E+00",
      "                   .29E+00.30E+00.31E+00.32E+00.33E+00.34E+00.35E+00",
      "                   .36E+00.37E+00.38E+00.39E+00.40E+00.41E+00                                             /.200E+37",
      FRAME,
  };
  EXPECT_EQ(s.two_frequencies(true), want);
}

TEST(ContinuumReport, ShortLayoutOfTwentyOnePoints) {
  // Fourteen listed depth points in two lines, in the depth heading too.
  Fixture s(21);
  // Points 1 to 8 are followed by the even ones from 10 to 20. Point 21 is not listed, yet the
  // temperature is still its 25000 K; point 20, with a ratio of 0.20, would give a lower one.
  const std::vector<std::string> want = heading({
      " DEPTH POINT NO.       1         2         3         4         5         6         7",
      "                       8        10        12        14        16        18        20",
      "",
  }) + std::vector<std::string>{
      "   1    4.30 25000..10E-01.20E-01.30E-01.40E-01.50E-01.60E-01.70E-01  3.000  2.875  2.750 2.625 2.500 2.375 2.250",
      "                   .80E-01.10E+00.12E+00.14E+00.16E+00.18E+00.20E+00  2.125  1.875  1.625 1.375 1.125 0.875 0.625/.250E+05",
      "                          .20E-19.30E-19.40E-19.50E-19.60E-19.70E-19",
      "                   .80E-19.10E-18.12E-18.14E-18.16E-18.18E-18.20E-18                                             /.300E+31",
      "                          .20E+00.30E+00.40E+00.50E+00.60E+00.70E+00",
      "                   .80E+00.10E+01.12E+01.14E+01.16E+01.18E+01.20E+01                                             /.200E+37",
      "",
      "    ANGST",
      "",
      MSG,
      FRAME,
      "   2+1000.00.13E-02.10E-01.20E-01.30E-01.40E-01.50E-01.60E-01.70E-01  3.000  2.875  2.750 2.625 2.500 2.375 2.250      H11",
      "                   .80E-01.10E+00.12E+00.14E+00.16E+00.18E+00.20E+00  2.125  1.875  1.625 1.375 1.125 0.875 0.625/.250E+05",
      "                          .20E-19.30E-19.40E-19.50E-19.60E-19.70E-19",
      "                   .80E-19.10E-18.12E-18.14E-18.16E-18.18E-18.20E-18                                             /.400E+31",
      "                          .20E-01.30E-01.40E-01.50E-01.60E-01.70E-01",
      "                   .80E-01.10E+00.12E+00.14E+00.16E+00.18E+00.20E+00                                             /.200E+37",
      FRAME,
  };
  EXPECT_EQ(s.two_frequencies(true), want);
}

TEST(ContinuumReport, ShortLayoutOfFortyOnePoints) {
  Fixture s(41);
  // The steps widen outwards: 1, 2, 3, then by three up to 27, then 31, 35 and 39. Each value has
  // to follow its listed point, such as 0.39 and 3 - 38/8 = -1.750 for point 39.
  const std::vector<std::string> want = heading({
      " DEPTH POINT NO.       1         2         3         6         9        12        15",
      "                      18        21        24        27        31        35        39",
      "",
  }) + std::vector<std::string>{
      "   1    4.30 25000..10E-01.20E-01.30E-01.60E-01.90E-01.12E+00.15E+00  3.000  2.875  2.750 2.375 2.000 1.625 1.250",
      "                   .18E+00.21E+00.24E+00.27E+00.31E+00.35E+00.39E+00  0.875  0.500  0.125-0.250-0.750-1.250-1.750/.250E+05",
      "                          .20E-19.30E-19.60E-19.90E-19.12E-18.15E-18",
      "                   .18E-18.21E-18.24E-18.27E-18.31E-18.35E-18.39E-18                                             /.300E+31",
      "                          .20E+00.30E+00.60E+00.90E+00.12E+01.15E+01",
      "                   .18E+01.21E+01.24E+01.27E+01.31E+01.35E+01.39E+01                                             /.200E+37",
      "",
      "    ANGST",
      "",
      MSG,
      FRAME,
      "   2+1000.00.13E-02.10E-01.20E-01.30E-01.60E-01.90E-01.12E+00.15E+00  3.000  2.875  2.750 2.375 2.000 1.625 1.250      H11",
      "                   .18E+00.21E+00.24E+00.27E+00.31E+00.35E+00.39E+00  0.875  0.500  0.125-0.250-0.750-1.250-1.750/.250E+05",
      "                          .20E-19.30E-19.60E-19.90E-19.12E-18.15E-18",
      "                   .18E-18.21E-18.24E-18.27E-18.31E-18.35E-18.39E-18                                             /.400E+31",
      "                          .20E-01.30E-01.60E-01.90E-01.12E+00.15E+00",
      "                   .18E+00.21E+00.24E+00.27E+00.31E+00.35E+00.39E+00                                             /.200E+37",
      FRAME,
  };
  EXPECT_EQ(s.two_frequencies(true), want);
}

// The lines of the edge statements: between the heading line of the edge
// list and the empty line before the column heading.
std::vector<std::string> edge_lines(const std::vector<std::string>& all) {
  // The range runs from the line after the edge heading up to, but without, the empty line before
  // the column heading. Both marker lines must be in the text, since the two positions are taken
  // from them.
  std::size_t b = 0, e = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].rfind(" EDGE NUMBER", 0) == 0) b = i + 1;
    if (all[i].rfind("FN LOG-ANGST", 0) == 0) e = i - 1;
  }
  return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(b),
                                  all.begin() + static_cast<std::ptrdiff_t>(e));
}

TEST(ContinuumReport, EdgesGroupedByGroundLevelEdges) {
  // More edges than the phase's ions: the H level-2 edge is listed
  // indented before the H ground edge, the He II ground edge has no
  // excited edge before it (a lone "*" in column 26), and the trailing
  // excited edge of C III is not listed.
  Fixture s(7);
  // Edges 1 to 3 stay as the fixture sets them; the fourth is an excited one with no ground-level
  // edge after it.
  s.NEDGL = 4;
  s.CELTXT2(4) = " C", s.IONEDG(4) = 3, s.LEVEDG(4) = 2, s.EDGFRQ(4) = 1.0e8 / 200.0, s.DEPEDG(4) = 1.0;
  // Two ions against four edges selects the grouped list. For each ground-level edge it writes an
  // empty line, the excited edges before it from column 26 on, another empty line and the ground
  // edge itself.
  s.heading(2);
  const std::vector<std::string> want = {
      "", sp(25) + "* 1/ H12/ 3647.05/0.13E+01 *",
      "", " * 2/ H11/  911.76/0.50E+00 *",
      "", sp(25) + "*",
      "", " * 3/HE21/  227.84/0.20E-02 *",
  };
  EXPECT_EQ(edge_lines(lines_of(s.out.text())), want);
}

TEST(ContinuumReport, EdgeStatementFourToALineWithAnEmptyLineEvery88) {
  // Excited-level edges of 1000 A with departure coefficient 1; numbers
  // above 99 overflow their I2 field.
  const auto entry = [](int j) {
    // Mirrors a two-column integer field: 7 is padded to " 7", 99 just fits, and 100 turns into
    // "**".
    const std::string n = j < 10 ? " " + std::to_string(j) : j < 100 ? std::to_string(j) : "**";
    return "*" + n + "/ H12/ 1000.00/0.10E+01 ";
  };
  const auto full = [&](int j) {  // entries j..j+3; the last 1X is not written
    // The blank that ends an entry is a column skip, and a skip at the end of a record writes
    // nothing. The closing blank of the fourth entry is therefore cut off.
    const std::string l = " " + entry(j) + entry(j + 1) + entry(j + 2) + entry(j + 3);
    return l.substr(0, l.size() - 1);
  };
  std::vector<std::string> lines88 = {""};
  // Starting at 1, 5, and so on up to 85 gives 22 lines of four entries, the 88 after which an
  // empty line is due.
  for (int j = 1; j <= 85; j += 4) lines88.push_back(full(j));
  struct Case {
    int N;
    std::vector<std::string> want;
  };
  // The closing "*" follows the last entry on a partly filled line (5 and 89), but takes a line of
  // its own after a full one (4 and 100). At exactly 88 entries the empty line ends the list and
  // no closing star is written.
  const std::vector<Case> cases = {
      {4, {"", full(1), " *"}},
      {5, {"", full(1), " " + entry(5) + "*"}},
      {88, lines88 + std::vector<std::string>{""}},
      {89, lines88 + std::vector<std::string>{"", " " + entry(89) + "*"}},
      {100, lines88 + std::vector<std::string>{"", full(89), full(93), full(97), " *"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.N);
    Fixture s(7);
    s.NEDGL = c.N;
    for (int j = 1; j <= c.N; ++j)
      s.CELTXT2(j) = " H", s.IONEDG(j) = 1, s.LEVEDG(j) = 2, s.EDGFRQ(j) = 1.0e5, s.DEPEDG(j) = 1.0;
    // Passing the number of edges itself keeps the plain list. The grouped form would drop these
    // edges, as none of them is a ground-level edge.
    s.heading(c.N);
    EXPECT_EQ(edge_lines(lines_of(s.out.text())), c.want);
  }
}

TEST(ContinuumReport, PrintedInTheLastIterationOfTheReportedPasses) {
  struct Case {
    int NIT, LASTIT, NITB;
    bool FINPASS, OPTNEB, heading, line;
  };
  // ITBLOCK is 25.
  const std::vector<Case> cases = {
      {10, 9, 0, false, false, true, true},   {9, 9, 0, false, false, false, false},
      {10, 9, 3, false, false, false, true},  {10, 9, 3, true, false, true, true},
      {10, 9, 25, false, false, true, true},  {3, 9, 3, false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.NIT << " " << c.LASTIT << " " << c.NITB << " " << c.FINPASS << " " << c.OPTNEB);
    Fixture s(7);
    // Without the shock block a printed frequency is exactly one line, so the line count below
    // tells whether it was printed.
    s.it.OSHOCK = false;
    s.it.NIT = c.NIT, s.it.LASTIT = c.LASTIT, s.it.NITB = c.NITB, s.it.FINPASS = c.FINPASS, s.it.OPTNEB = c.OPTNEB;
    s.heading();
    EXPECT_EQ(s.out.text().find("CONTINUUM  NITC") != std::string::npos, c.heading);
    // Drops the heading, so that only the lines of the frequency are counted.
    s.out.clear();
    s.frequency(1, 2.0e-4, false);
    EXPECT_EQ(lines_of(s.out.text()).size(), c.line ? 1u : 0u);
  }
}

TEST(ContinuumReport, DepthPointListRebuiltAtTheStartOfARun) {
  const std::vector<int> short21 = {1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 18, 20};
  const std::vector<int> short41 = {1, 2, 3, 6, 9, 12, 15, 18, 21, 24, 27, 31, 35, 39};
  struct Case {
    int NITC, NIT;
    bool OPT6;
    int NTZ;
    bool OPTSH2;
    std::vector<int> first;  // IPRDEP(1..14); empty: left as it was (zero)
  };
  std::vector<int> ident;
  for (int j = 1; j <= 14; ++j) ident.push_back(j);
  // The list is rebuilt in iteration 1 of phase 1, or under OPT6 in iteration KILL4. Iteration 2
  // of phase 1 and iteration 1 of phase 2 leave it alone. Only 21 and 41 points with OPTSH2 on get
  // a short list; the others count straight through.
  const std::vector<Case> cases = {
      {1, 1, false, 41, true, short41}, {1, 1, false, 21, true, short21}, {1, 1, false, 41, false, ident},
      {1, 1, false, 14, true, ident},   {1, 1, false, 7, true, ident},    {2, 10, true, 41, true, short41},
      {2, 10, false, 41, true, {}},     {1, 2, false, 41, true, {}},      {2, 1, false, 41, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.NITC << " " << c.NIT << " " << c.OPT6 << " " << c.NTZ << " " << c.OPTSH2);
    Fixture s(c.NTZ);
    s.it.NITC = c.NITC, s.it.NIT = c.NIT, s.it.OPT6 = c.OPT6, s.m.OPTSH2 = c.OPTSH2;
    s.heading();
    for (int j = 1; j <= 41; ++j) {
      // A rebuilt list is filled to its full length of 41 whatever NTZ is. Only the first 14
      // entries can differ from their own index, so entry 15 holds 15 even after a short list.
      const int want = c.first.empty() ? 0 : j <= 14 ? c.first[static_cast<std::size_t>(j - 1)] : j;
      EXPECT_EQ(s.report.IPRDEP()(j), want) << j;
    }
  }
}

TEST(ContinuumReport, NebulaModeSwitchesTheShortLayoutOffForTheRun) {
  Fixture s(21);
  s.it.NITC = 1, s.it.NIT = 1, s.it.OPTNEB = true;
  s.heading();
  // The second heading again falls on iteration 1 of phase 1 and so rebuilds the list. LASTIT = 0
  // makes that iteration the last one, since without OPTNEB nothing else would let it print.
  s.it.OPTNEB = false, s.it.NIT = 1, s.it.LASTIT = 0;
  s.out.clear();
  s.heading();
  // The short list for 21 points would hold 10 here, so 9 shows that the full list was built
  // although nebula mode is off again.
  EXPECT_EQ(s.report.IPRDEP()(9), 9);
  const std::vector<std::string> lines = lines_of(s.out.text());
  EXPECT_EQ(lines.at(6), "                      15        16        17        18        19        20        21");
  s.out.clear();
  s.frequency(1, 2.0e-4, false);
  EXPECT_EQ(lines_of(s.out.text()).size(), 3u);  // all 21 points; no shock block in phase 1
}

TEST(ContinuumReport, ThinningKeepsEveryTenthFrequencyAndTheFirstPastAnEdge) {
  struct Case {
    bool OPTSH1;
    double XLAM;
    std::vector<int> printed;
  };
  std::vector<int> all;
  for (int K = 1; K <= 32; ++K) all.push_back(K);
  const std::vector<Case> cases = {
      {true, 1.0e-5, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 17, 21, 31}},
      {true, 4.0e-7, all},  // 40 A: every frequency
      {false, 1.0e-5, all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.OPTSH1 << " " << c.XLAM);
    Fixture s(7);
    s.it.OSHOCK = false;
    s.m.OPTSH1 = c.OPTSH1;
    // The step from edge 1 to edge 2 lies at 17, away from the regular 11, 21 and 31, so its line
    // can only come from the edge rule.
    for (int K = 1; K <= 40; ++K) s.IEDGE(K) = K < 17 ? 1 : 2;
    std::vector<int> printed;
    for (int K = 1; K <= 32; ++K) {
      s.out.clear();
      s.frequency(K, c.XLAM, false);
      // A frequency line is long and has the last digit of its number in column 4. That keeps out
      // the empty lines and other short output, and the first four columns then give the frequency
      // number.
      for (const std::string& l : lines_of(s.out.text()))
        if (l.size() > 100 && l[3] != ' ') printed.push_back(std::stoi(l.substr(0, 4)));
    }
    EXPECT_EQ(printed, c.printed);
    EXPECT_FALSE(s.LEDGE);
  }
}

TEST(ContinuumReport, DepartureCoefficientAnnouncedOncePerValue) {
  struct Call {
    double BFIX;
    int level;
    bool starred, message;
  };
  // A message needs a starred line, an edge level of at most 5 and a value other than the one last
  // recorded. A coefficient of 1 at the start is not announced. In the third case the level 6 call
  // records 1.3 silently, so the level 1 call after it stays silent too.
  const std::vector<std::vector<Call>> cases = {
      {{1.3, 1, true, true}, {1.3, 1, true, false}, {2.0, 1, true, true}},
      {{1.0, 1, true, false}},
      {{1.3, 6, true, false}, {1.3, 1, true, false}},  // an edge above level 5 still records the value
      {{1.3, 5, true, true}},
      {{1.3, 1, false, false}, {1.3, 1, true, true}},  // a plain line leaves the value alone
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    // One fixture for each sequence of calls: the value last recorded has to last from call to
    // call, but must not reach the next case.
    Fixture s(7);
    s.it.OSHOCK = false;
    for (const Call& c : cases[i]) {
      s.out.clear();
      // Frequency 2 points to edge 2, so this entry sets the level that the call sees.
      s.LEVEDG(2) = c.level;
      s.frequency(2, 1.0e-5, c.starred, false, c.BFIX);
      const std::vector<std::string> lines = lines_of(s.out.text());
      const std::string msg = fortio::list_line(" USED DEPARTURE COEFFICIENT : ", c.BFIX);
      EXPECT_EQ(std::count(lines.begin(), lines.end(), msg), c.message ? 1 : 0);
    }
  }
}

TEST(ContinuumReport, FitLineWithTheInputFluxTemperature) {
  struct Case {
    bool OPTBL1;
    double ABL, TFIT;
    bool line;
    bool dark = false;  // no field left at the outermost point (underflowed)
  };
  // The line needs OPTBL1, a nonzero ABL, a nonzero input flux and a mean intensity left at the
  // outermost point; the last four cases each take away one of these.
  const std::vector<Case> cases = {
      {true, 123.456, 20000.0, true},  {false, 123.456, 20000.0, false}, {true, 0.0, 20000.0, false},
      {true, 123.456, 0.0, false},     {true, 123.456, 20000.0, false, true},
  };
  for (const Case& c : cases) {
    Fixture s(7);
    s.it.OSHOCK = false, s.it.OPTBL1 = c.OPTBL1;
    s.ABL = c.ABL, s.TFIT = c.TFIT;
    // A ratio of zero makes XJI(7) zero, so there is no radiation temperature to divide by. The
    // frequency line itself is still printed.
    if (c.dark) s.R(7) = 0.0;
    s.frequency(1, 2.0e-4, false);
    const std::vector<std::string> lines = lines_of(s.out.text());
    // ASSERT rather than EXPECT, because lines[1] is read below and must exist.
    ASSERT_EQ(lines.size(), c.line ? 2u : 1u);
    // TR-FIT 20000 K over the 25000 K of J/W at the outermost point.
    if (c.line) {
      EXPECT_EQ(lines[1], "        ABL=     123.46 TR-FIT=  0.2000E+05 RATIO(T-F/T)=   0.8000");
    }
  }
}

TEST(ContinuumReport, StopsWhereAValueCannotBeComputed) {
  struct Case {
    std::string name;
    std::function<void(Fixture&)> spoil;
    std::string stop;
  };
  // The first entry would need the logarithm of zero. In the second, XJI(2) is zero along with the
  // dilution factor, so the ratio would be 0/0. In the third no heading has run, so the list still
  // holds zeros and names no depth point.
  const std::vector<Case> cases = {
      {"zero optical depth", [](Fixture& s) { s.TAU(4) = 0.0; }, "CONTOU2: OPTICAL DEPTH"},
      {"no dilution", [](Fixture& s) { s.WDIL(2) = 0.0; }, "CONTOU2: MEAN INTENSITY OVER THE DILUTED CORE INTENSITY"},
      {"short list never built", [](Fixture& s) { s.it.NTZ = 21, s.it.NIT = 11; }, "CONTOU2: DEPTH-POINT LIST"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture s(21);
    c.spoil(s);
    // The frequency is called without a heading in all three cases. The first two still stop with
    // their own text and not with the one about the depth-point list.
    EXPECT_EQ(testsupport::stop_text([&] { s.frequency(1, 2.0e-4, false); }), c.stop);
  }
}

}  // namespace

namespace {

// At 5 Angstrom the 25000 K core intensity underflows to zero: the line has
// no ratios to show and is left out with a remark; the run goes on.
TEST(ContinuumReport, LeavesOutAFrequencyWithoutCoreIntensity) {
  // No heading is needed even at 21 points, as the frequency is left out before the depth-point
  // list matters.
  Fixture s(21);
  // The exponent is 1.43875 / (25000 * 5e-8), about 1151, so planck returns 0. XJI is then zero at
  // all points and FLUMSH, 4e36 divided by zero, is infinite.
  s.frequency(1, 5.0e-8, false);
  EXPECT_NE(s.out.text().find(" CONTOU2: NO CORE INTENSITY AT FREQUENCY"), std::string::npos) << s.out.text();
  // Zero over zero would print as NaN and the infinite FLUMSH as Inf, so neither word may turn up
  // in the output.
  for (const char* bad : {"NaN", "Inf"}) EXPECT_EQ(s.out.text().find(bad), std::string::npos) << s.out.text();
}

}  // namespace

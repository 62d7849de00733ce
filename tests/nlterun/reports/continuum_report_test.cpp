// \brief The continuum report against text worked out by hand from its field
// layout: the heading with the depth points and the edge list, the line
// blocks of the 7-, 14-, 21- and 41-point layouts and of the short layout,
// the shock block, the edge labels and their frames, and when the report
// prints, thins, announces and stops.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "fortio/format.hpp"
#include "nlterun/reports/continuum_report.hpp"
#include "support/stops.hpp"

namespace {

using namespace nlte;

std::string rep(int n, const std::string& s) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}
std::string sp(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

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
  return 3.972970127e-16 / (X * X * X) / std::expm1(1.4387521282682698 / (X * T));
}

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
  core::Array1<int> IEDGE{20}, IXINT{41};
  core::Array1<double> TAU{41}, XJI{41}, WDIL{41}, ETASH{41}, RJW{41}, R{41};
  core::Array2<double> ETASHT{41, 20};
  MODOPT m;
  ReportStep it;
  ContinuumReport report;
  bool LEDGE = false;
  core::OutputChannel out;

  explicit Fixture(int NTZ) {
    const auto edge = [&](int j, const char* s, int J, int lev, double lambda, double b) {
      CELTXT2(j) = s, IONEDG(j) = J, LEVEDG(j) = lev, EDGFRQ(j) = 1.0e8 / lambda, DEPEDG(j) = b;
    };
    edge(1, " H", 1, 2, 3647.05, 1.26);
    edge(2, " H", 1, 1, 911.76, 0.5);
    edge(3, "HE", 2, 1, 227.84, 2.0e-3);
    it = {10, 2, 9, NTZ, 0, true, false, false, false};
    m.OPT6 = true;
    m.KILL4 = 10;
    for (int L = 1; L <= 41; ++L) {
      IXINT(L) = L;
      WDIL(L) = 0.5;
      TAU(L) = std::pow(10.0, 3.0 - 0.125 * (L - 1));
      ETASH(L) = L * 1e-20;
      ETASHT(L, 1) = L / 10.0;
      ETASHT(L, 2) = L / 100.0;
      R(L) = L == NTZ ? 1.0 : L / 100.0;
    }
    ETASHT(1, 1) = 3e30;
    ETASHT(1, 2) = 4e30;
    for (int K = 1; K <= 20; ++K) IEDGE(K) = K == 1 ? 1 : 2;
  }
  ReportEdges edges() const { return {CELTXT2, IONEDG, LEVEDG, EDGFRQ, DEPEDG, NEDGL}; }

  void heading(int CONVPAR2 = 5) { report.CONTOUT(it, edges(), CONVPAR2, m, out); }
  // Frequency K: 20000 A with a plain line, or 1000 A with a starred
  // line (THINOFF) and BFIX = 1.3; the core intensity has the radiation
  // temperature 25000 K.
  void frequency(int K, double XLAM, bool THINOFF, bool SNWIN = false, double BFIX = 1.3) {
    const double XICORE = planck(25000.0, XLAM);
    for (int L = 1; L <= it.NTZ; ++L) XJI(L) = XICORE * WDIL(L) * R(L);
    const ReportFrequency f{.K = K, .IEDGE = IEDGE, .THINOFF = THINOFF, .XLAM = XLAM, .TAU = TAU, .XICORE = XICORE,
                            .XJI = XJI, .IXINT = IXINT, .WDIL = WDIL, .BFIX = BFIX, .SNWIN = SNWIN, .ETASH = ETASH,
                            .ETASHT = &ETASHT, .FLUMSH = 4e36 / XICORE};
    report.CONTOU2(it, f, edges(), m, LEDGE, RJW, out);
  }
  std::vector<std::string> two_frequencies(bool SNWIN = false) {
    heading();
    frequency(1, 2.0e-4, false, SNWIN);
    frequency(2, 1.0e-5, true, SNWIN);
    return lines_of(out.text());
  }
};

// The frame of a labelled line of a ground-level edge (columns 115-122).
const std::string FRAME = sp(114) + rep(8, "=");
const std::string MSG = fortio::list_line(" USED DEPARTURE COEFFICIENT : ", 1.3);

std::vector<std::string> heading(const std::vector<std::string>& depths) {
  std::vector<std::string> v = {"", "", " CONTINUUM  NITC= 2 NIT=10", ""};
  v.insert(v.end(), depths.begin(), depths.end());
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

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ContinuumReport, SevenDepthPointsOneLineWithTheLabelAfterTheTemperature) {
  // Negative ratios and a logarithm below -9.999 fill their fields with asterisks; OPTSH2 and SNWIN leave
  // the 7-point layout alone.
  Fixture s(7);
  s.R(3) = -0.03;
  s.TAU(7) = 1e-12;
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

}  // namespace

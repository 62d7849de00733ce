// \brief The printed continuum report of an iteration: the heading with the
// ionisation edges, then per frequency the mean intensity over the diluted
// core intensity, log optical depth and radiation temperature at the
// reported depth points (and the shock emissivities with shock emission).
#include "nlterun/reports/continuum_report.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "nlterun/rates/radiation_field.hpp"

namespace nlte {

namespace {

// The depth points of the short layout for 21 and for 41 depth points.
constexpr std::array<int, 14> SHORT21 = {1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 18, 20};
constexpr std::array<int, 14> SHORT41 = {1, 2, 3, 6, 9, 12, 15, 18, 21, 24, 27, 31, 35, 39};

using Items = std::vector<fortio::OutValue>;

void print_items(core::OutputChannel& out, const std::string& fmt, const Items& items) {
  out.line(fortio::cached_format(fmt).write(items));
}

// One edge statement: an empty line, then the entries four to a line, each
// line indented by `indent` blanks, a closing "*", and an empty line after
// every 88 entries.
void edge_statement(const std::vector<int>& list, const ReportEdges& e, int indent, core::OutputChannel& out) {
  Items items;
  for (int j : list) {
    items.emplace_back(static_cast<long long>(j));
    items.emplace_back(std::string_view(e.CELTXT2(j)));
    items.emplace_back(static_cast<long long>(e.IONEDG(j)));
    items.emplace_back(static_cast<long long>(e.LEVEDG(j)));
    items.emplace_back(1.0e8 / e.EDGFRQ(j));
    items.emplace_back(e.DEPEDG(j));
  }
  print_items(out, "(/,22(" + std::to_string(indent) + "X,4('*',I2,'/',A2,I1,I1,'/',F8.2,'/',E8.2,1X),/))", items);
}

void require_finite(double v, const char* what, int K) {
  if (!std::isfinite(v))
    core::fatal({fortio::list_line(" CONTOU2: THE ", what, " OF FREQUENCY", K, " IS NOT A FINITE NUMBER")},
                std::string("CONTOU2: ") + what);
}

}  // namespace

void ContinuumReport::CONTOUT(const ReportStep& it, const ReportEdges& edges, int CONVPAR2, const MODOPT& m,
                              core::OutputChannel& out) {
  if (it.OPTNEB) SH2OFF = true;
  const bool sh2 = short_layout(m);
  const int NDEP = NDMAX;
  if ((it.OPT6 && it.NIT == m.KILL4) || (it.NITC == 1 && it.NIT == 1)) {
    for (int j = 1; j <= NDEP; ++j) IPRDEP_(j) = j;
    if (sh2 && it.NTZ == 21)
      for (int j = 1; j <= 14; ++j) IPRDEP_(j) = SHORT21[j - 1];
    else if (sh2 && it.NTZ == NDEP)
      for (int j = 1; j <= 14; ++j) IPRDEP_(j) = SHORT41[j - 1];
  }

  if (!it.OPTNEB && !(it.NIT > it.LASTIT && (it.FINPASS || it.NITB == m.ITBLOCK || it.NITB == 0))) return;
  if (it.NTZ < 1 || it.NTZ > NDEP)
    core::fatal({fortio::list_line(" CONTOUT: NTZ=", it.NTZ, " OUTSIDE 1 ..", NDEP)}, "CONTOUT: DEPTH POINTS");
  if (edges.NEDGL < 0 || edges.NEDGL > edges.CELTXT2.extent(1))
    core::fatal({fortio::list_line(" CONTOUT: NEDGL=", edges.NEDGL, " OUTSIDE THE EDGE LIST")}, "CONTOUT: EDGES");

  out.print("(//,1X,'CONTINUUM  NITC=',I2,' NIT=',I2)", it.NITC, it.NIT);

  const int ND = sh2 && it.NTZ != 7 && it.NTZ != 14 ? 14 : it.NTZ;
  Items depths;
  for (int j = 1; j <= ND; ++j) depths.emplace_back(static_cast<long long>(IPRDEP_(j)));
  print_items(out, "(/,' DEPTH POINT NO.',6X,7(I2,8X),5(/,22X,7(I2,8X)))", depths);

  out.print("(' EDGE NUMBER / ELEMENT IONISATION STAGE LEVEL / ','WAVELENGTH / CALCULATED DEPARTURE COEFFICIENT')");

  // With more edges than the phase's ions, each ground-level edge closes a
  // group: the excited-level edges since the previous one, indented, then
  // the ground-level edge itself.
  if (edges.NEDGL > CONVPAR2) {
    std::vector<int> group;
    for (int j = 1; j <= edges.NEDGL; ++j) {
      if (edges.LEVEDG(j) != 1) {
        group.push_back(j);
        continue;
      }
      edge_statement(group, edges, 25, out);
      edge_statement({j}, edges, 1, out);
      group.clear();
    }
  } else {
    std::vector<int> all;
    for (int j = 1; j <= edges.NEDGL; ++j) all.push_back(j);
    edge_statement(all, edges, 1, out);
  }

  out.print("(/,'FN',1X,'LOG-ANGST',1X,'IC-NUE',2X,15('-'),'J(R>)/W*IC',21('-'),2X,19('-'),"
            "'LOG (TAU(R>)-NUE)',8('-'),'T-RAD',4('-'),/)");
  if (it.OSHOCK && it.NITC == 2) {
    out.print("(29('-'),'ETA(SHOCK)/ETA(STANDARD)',14('-'),2X,44('-'),'L-SHOCK-A',/)");
    out.print("(36('-'),'ETA(SHOCK)',21('-'),2X,44('-'),'L-NUE-EM-',/)");
  }
}

void ContinuumReport::CONTOU2(const ReportStep& it, const ReportFrequency& f, const ReportEdges& edges,
                              const MODOPT& m, bool& LEDGE, core::ArrayView<double, 1> RJW,
                              core::OutputChannel& out) {
  if (!it.OPTNEB && it.NIT <= it.LASTIT) return;
  const int K = f.K;
  if (K > 1 && f.IEDGE(K) > f.IEDGE(K - 1)) LEDGE = true;
  const double lambda = f.XLAM * 1.0e8;  // Angstrom
  // Short of 50 Angstrom every frequency is shown; longward, with OPTSH1,
  // every tenth and the first past each edge.
  if (m.OPTSH1 && K > 10 && lambda > 50.0 && K % 10 != 1 && !LEDGE) return;

  const int NTZ = it.NTZ;
  if (NTZ < 1 || NTZ > NDMAX)
    core::fatal({fortio::list_line(" CONTOU2: NTZ=", NTZ, " OUTSIDE 1 ..", NDMAX)}, "CONTOU2: DEPTH POINTS");
  // At the short-wavelength end the core's Planck intensity can underflow
  // to zero: the ratios of the line have no value there, and the line is
  // left out of the report rather than printed without one.
  if (!(f.XICORE > 0.0) || !std::isfinite(f.XICORE)) {
    out.print_list(" CONTOU2: NO CORE INTENSITY AT FREQUENCY", K, " - ITS LINE IS LEFT OUT");
    return;
  }
  core::Array1<double> LTAU(NTZ);
  for (int L = 1; L <= NTZ; ++L) {
    RJW(L) = f.XJI(f.IXINT(L)) / (f.XICORE * f.WDIL(L));
    require_finite(RJW(L), "MEAN INTENSITY OVER THE DILUTED CORE INTENSITY", K);
    if (!(f.TAU(L) > 0.0))
      core::fatal({fortio::list_line(" CONTOU2: OPTICAL DEPTH", f.TAU(L), "AT DEPTH", L, "OF FREQUENCY", K,
                                     "HAS NO LOGARITHM")},
                  "CONTOU2: OPTICAL DEPTH");
    LTAU(L) = std::log10(f.TAU(L));
  }
  const double TRADJ = TRADFUN(f.XICORE, RJW(NTZ), f.XLAM);
  require_finite(TRADJ, "RADIATION TEMPERATURE", K);

  double column;
  if (lambda > 10000.0) {
    column = std::log10(lambda);
    LOGLAM = true;
  } else {
    column = lambda;
    if (LOGLAM) out.print("(/,4X,'ANGST',/)");
    LOGLAM = false;
  }

  const bool starred = f.THINOFF;
  const bool labelled = LEDGE;
  const int E = f.IEDGE(K);
  if (labelled) {
    LEDGE = false;
    if (E < 1 || E > edges.NEDGL)
      core::fatal({fortio::list_line(" CONTOU2: FREQUENCY", K, "HAS THE EDGE", E, "OUTSIDE 1 ..", edges.NEDGL)},
                  "CONTOU2: EDGE LABEL");
    if (starred) {
      if (f.BFIX != DEPLST && f.BFIX != 1.0 && edges.LEVEDG(E) <= 5)
        out.print_list(" USED DEPARTURE COEFFICIENT : ", f.BFIX);
      DEPLST = f.BFIX;
    }
  }
  const double second = starred ? f.XICORE : TRADFUN(1.0, f.XICORE, f.XLAM);
  require_finite(second, "CORE INTENSITY OR ITS TEMPERATURE", K);

  // The depth points of the layout, seven to a line.
  std::vector<int> shown;
  bool fourteen = false;
  if (NTZ == 7) {
    for (int L = 1; L <= 7; ++L) shown.push_back(L);
  } else if (short_layout(m) || NTZ == 14) {
    fourteen = true;
    for (int j = 1; j <= 14; ++j) {
      const int L = IPRDEP_(j);
      if (L < 1 || L > NTZ)
        core::fatal({fortio::list_line(" CONTOU2: DEPTH POINT", L, "OF THE SHORT LAYOUT OUTSIDE 1 ..", NTZ)},
                    "CONTOU2: DEPTH-POINT LIST");
      shown.push_back(L);
    }
  } else if (NTZ == 21 || NTZ == 41) {
    for (int L = 1; L <= NTZ; ++L) shown.push_back(L);
  } else {
    core::fatal({fortio::list_line(" CONTOU2: NO REPORT LAYOUT FOR NTZ=", NTZ)}, "CONTOU2: DEPTH POINTS");
  }
  const int nshown = static_cast<int>(shown.size());
  const int lines = (nshown + 6) / 7;
  const auto chunk = [&](int i) { return std::min(7, nshown - 7 * i); };
  const auto add_label = [&](Items& items) {
    items.emplace_back(std::string_view(edges.CELTXT2(E)));
    items.emplace_back(static_cast<long long>(edges.IONEDG(E)));
    items.emplace_back(static_cast<long long>(edges.LEVEDG(E)));
  };

  const bool frame = labelled && edges.LEVEDG(E) == 1;
  if (frame) out.print("(114X,8('='))");

  std::string fmt = starred ? std::string("(I4,'") + (fourteen && f.SNWIN ? "+" : "*") + "',F7.2,E7.2"
                            : std::string("(I4,F8.2,F7.0");
  Items items{static_cast<long long>(K), column, second};
  for (int i = 0; i < lines; ++i) {
    const int n = chunk(i);
    if (i > 0) fmt += ",/,19X";
    fmt += "," + std::to_string(n) + "E7.2," + (n == 7 ? "3F7.3,4F6.3" : "7X,3F7.3," + std::to_string(n - 3) + "F6.3");
    for (int q = 0; q < n; ++q) items.emplace_back(RJW(shown[7 * i + q]));
    for (int q = 0; q < n; ++q) items.emplace_back(LTAU(shown[7 * i + q]));
    if (i == 0 && labelled && lines > 1) {
      fmt += ",5X,A2,I1,I1";
      add_label(items);
    }
  }
  fmt += ",'/',E8.3";
  items.emplace_back(TRADJ);
  if (labelled && lines == 1) {
    fmt += ",A2,I1,I1";
    add_label(items);
  }
  print_items(out, fmt + ")", items);

  // The shock emissivities at the depth points of the layout but the first.
  if (it.OSHOCK && it.NITC == 2) {
    if (f.ETASHT == nullptr || f.ETASH.extent(1) < NTZ)
      core::fatal({" CONTOU2: THE SHOCK EMISSIVITIES ARE NOT GIVEN"}, "CONTOU2: SHOCK EMISSION MISSING");
    std::string sfmt = "(";
    for (int i = 0; i < lines; ++i) {
      const int n = i == 0 ? chunk(i) - 1 : chunk(i);
      sfmt += (i == 0 ? "26X," : ",/,19X,") + std::to_string(n) + "E7.2";
    }
    sfmt += ",45X,'/',E8.3)";
    Items eta, ratio;
    for (int q = 1; q < nshown; ++q) {
      eta.emplace_back(f.ETASH(shown[q]));
      ratio.emplace_back((*f.ETASHT)(shown[q], K));
    }
    eta.emplace_back((*f.ETASHT)(1, K));
    ratio.emplace_back(f.FLUMSH * f.XJI(f.IXINT(NTZ)));
    print_items(out, sfmt, eta);
    print_items(out, sfmt, ratio);
  }
  if (frame) out.print("(114X,8('='))");

  // Where no field is left at the outermost point (its radiation
  // temperature is 0) there is nothing to compare the input flux with.
  if (it.OPTBL1 && f.FFIT != 0.0 && f.ABL != 0.0 && TRADJ > 0.0) {
    const double TRFIT = TRADFUN(1.0, f.FFIT, f.XLAM);
    require_finite(TRFIT / TRADJ, "FIT TEMPERATURE RATIO", K);
    out.print("(8X,'ABL= ',F10.2,' TR-FIT= ',E11.4,' RATIO(T-F/T)= ',F8.4)", f.ABL, TRFIT, TRFIT / TRADJ);
  }
}

}  // namespace nlte

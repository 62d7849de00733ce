// \brief Line opacity and source function per formal depth from the NLTE
// populations.
#include "formal/spectrum/line_opacity.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/fatal.hpp"
#include "core/parallel.hpp"
#include "fortio/format.hpp"

namespace formal {

namespace {

// Planck intensity per unit frequency, lambda in Angstrom.
double planck(double lambda, double T) {
  return 3.97297e8 / (lambda * lambda * lambda) / std::expm1(1.4387521e8 / (lambda * T));
}

void check_level(int level, const core::Array3<double>& OCC, const LineId& id) {
  if (level < 1 || level > OCC.bounds()[0].hi)
    core::fatal("OPACITL: LEVEL " + std::to_string(level) + " OF LINE " + std::to_string(id.encode()) +
                " OUTSIDE THE OCCUPATION TABLE");
}

}  // namespace

ActingRange acting_lines(const LineIndex& index, int K, int NLINES) {
  ActingRange r;
  if (NLINES <= 0) return r;
  r.first = std::max(index.IVECTOR(K, 1, 1), 1);
  r.last = std::min(index.IVECTOR(K, NVBIN, 2), NLINES);
  return r;
}

void OPACITL(int j, const KeptLine& line, const LineOpacityInput& in, LineOpacityTable& t, core::OutputChannel& out) {
  const LineId id = LineId::decode(line.ID);
  const int K = id.KEL, ION = id.ION;
  if (K < 1 || K > NELEM || ION < 1 || ION > KISF)
    core::fatal("OPACITL: LINE " + std::to_string(line.ID) + " OF NO ELEMENT OR STAGE");
  const double lambda = static_cast<double>(line.WAV);
  const double lambda_cm = lambda * 1e-8;
  const double gf = static_cast<double>(line.GF);
  const double VDOP = in.par.VDOP(K);
  if (!(VDOP > 0.0)) core::fatal("OPACITL: DOPPLER VELOCITY OF ELEMENT " + std::to_string(K) + " NOT POSITIVE");

  t.VRATIO(j) = in.par.VMAX / VDOP;
  t.IELION(j) = 10 * K + ION;
  t.KEL(j) = K;
  t.WLSLOT(j) = lambda;

  // pi e^2/(m c) gf lambda over the terminal velocity, in units of R*.
  const double C = gf * 0.02654 * lambda_cm * in.par.TFLOW * 1.2;
  const double B3 = 3.97297e-16 / (lambda_cm * lambda_cm * lambda_cm);  // 2hc/lambda^3
  const int LOFF = in.flines.LEVOFF(K, ION);
  const int LL = id.LOW + LOFF;
  const int LU = id.UP + LOFF;
  const StrengthField& f = in.field;
  check_level(LL, f.OCC, id);
  if (id.UP > 0) check_level(LU, f.OCC, id);

  // The level spacing of the model atom, in Kayser, for the upper level's
  // Boltzmann factor between the atom's levels and the catalogue wavelength.
  double dE = 0.0;
  if (id.UP > 0) {
    const int ion = in.ioncat.IONNO(K, ION);
    if (ion < 1) core::fatal("OPACITL: LINE " + std::to_string(line.ID) + " OF AN ION NOT IN THE CATALOGUE");
    dE = in.levdat.XLEVEL(id.UP, ion) - in.levdat.XLEVEL(id.LOW, ion);
  }
  const bool two_level = id.UP == 0 && in.ctl.OPTTWOLV;
  if (two_level && in.OPTNOP) core::fatal({fortio::list_line("No J for two-level approximation available")}, "");
  const int M = in.flines.NLEVF(K, ION) + LOFF;
  if (id.UP == 0 && !two_level && in.ctl.OPTEXDEP) {
    check_level(M - 2, f.DEPCO, id);
    check_level(M, f.DEPCO, id);
  }

  bool negative = false, inversion = false, near_inversion = false;
  for (int L = 1; L <= in.N; ++L) {
    const int d = in.N + 1 - L;
    const double nl = f.OCC(LL, K, d);
    const double T = in.TEMP(L);
    const double u = 1.4388e8 / (T * lambda);
    const double F = C * in.XNH(L);
    double nu = 0.0;
    if (id.UP > 0) {
      nu = f.OCC(LU, K, d) * std::exp((dE * lambda_cm - 1.0) * u);
    } else if (two_level) {
      const double Jbar = line_mean_intensity(lambda, 1e8 / lambda, line.IFRLO, line.IFRHI, d, f);
      nu = two_level_upper(nl, lambda, gf, T, Jbar, d, f);
    } else if (in.ctl.OPTEXDEP) {
      const double bl = f.DEPCO(LL, K, d);
      if (!(bl > 0.0)) core::fatal("OPACITL: DEPARTURE COEFFICIENT OF A LOWER LEVEL NOT POSITIVE");
      const double b = (f.DEPCO(M - 2, K, d) + f.DEPCO(M - 1, K, d) + f.DEPCO(M, K, d)) / 3.0;
      nu = nl * (b / bl) * std::exp(-u);
    } else if (in.ctl.OPTSBNU) {
      nu = nl * std::exp(-u);
    }
    if (nu < 0.0) negative = true;
    if (0.9 * nl > nu) {
      t.OPAL(L, j) = (nl - nu) * F;
      if (id.UP > 0 || two_level || in.ctl.OPTEXDEP)
        t.SLINE(L, j) = nu == 0.0 ? 0.0 : B3 / (nl / nu - 1.0);
      else if (in.ctl.OPTSBNU)
        t.SLINE(L, j) = planck(lambda, T);
      else
        t.SLINE(L, j) = 0.0;
    } else {
      t.OPAL(L, j) = -std::expm1(-u) * F * nl;
      t.SLINE(L, j) = planck(lambda, T);
      if (nu >= nl)
        inversion = true;
      else
        near_inversion = true;
    }
  }
  auto report = [&](const char* text) {
    out.print("(A,4I3,F9.3)", std::string(text), K, ION, id.LOW, id.UP, lambda);
  };
  if (negative) report("OPACITL: Negative occupation number: ");
  if (inversion && in.OPTALD) report("OPACITL:      NLTE and inversion:    ");
  if (near_inversion && in.OPTALD) report("OPACITL: NLTE and near inversion:    ");
}

LineOpacityTable line_opacities(const std::vector<KeptLine>& lines, const LineIndex& index, int NFACT,
                                const LineOpacityInput& in, core::OutputChannel& out) {
  const int NLINES = static_cast<int>(lines.size());
  LineOpacityTable t(NLINES, in.N);
  // The lines that act somewhere, each once, in list order.
  std::vector<int> acting;
  int done = 0;  // lines up to here are listed
  for (int K = 1; K <= NFACT; ++K) {
    const ActingRange r = acting_lines(index, K, NLINES);
    for (int j = std::max(r.first, done + 1); j <= r.last; ++j) acting.push_back(j);
    done = std::max(done, r.last);
  }
  // A line reads the model only and fills its own column: the lines run
  // side by side, their reports come out in list order and the stop is that
  // of the first line in list order that stops, as one line after another.
  core::parallel_for(1, static_cast<int>(acting.size()), out, [&](int i, core::OutputChannel& o) {
    const int j = acting[static_cast<std::size_t>(i - 1)];
    OPACITL(j, lines[static_cast<std::size_t>(j - 1)], in, t, o);
  });
  return t;
}

}  // namespace formal

// \brief What the tests and the benchmark of the bound-free rates share: the
// shipped atomic data, one element's photoionisation tables built by the
// set-up routines, a continuum grid that holds every threshold and every
// stabilising transition of the element as a grid point, an isothermal
// Planck field per depth point, and the depth tables of a few depth points.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "atomic/atomic_models.hpp"
#include "atomic/data_files.hpp"
#include "atomic/ion_catalogue.hpp"
#include "atomic/photo_files.hpp"
#include "core/output_channel.hpp"
#include "nlterun/rates/bound_free_coefficients.hpp"
#include "nlterun/rates/photo_data.hpp"

namespace bftest {

constexpr double C2 = 1.4387521282682698;
constexpr double SAHA = 2.0707006857354118e-16;

// The Planck function per Hz at wavenumber nu (Kayser), with the model's
// constants 2hc and hc/k.
inline double planck(double nu, double T) { return nlte::TWOHC_GRID * nu * nu * nu / std::expm1(C2 * nu / T); }

// Trapezoid in ln nu with n steps over [a, b] of g(nu) dnu: the reference
// quadrature of the rate integrals, independent of the continuum grid.
inline double trapezoid(const std::function<double(double)>& g, double a, double b, int n) {
  const double h = std::log(b / a) / n;
  double s = 0.0;
  for (int i = 0; i <= n; ++i) {
    const double nu = a * std::exp(i * h);
    s += (i == 0 || i == n ? 0.5 : 1.0) * g(nu) * nu;
  }
  return s * h;
}

inline std::string shipped_dir() { return std::string(CORVANE_SOURCE_DIR) + "/data/Ascii-Bin-DataInput/"; }

// The shipped ion catalogue, ionisation energies, element data, levels and
// dielectronic data, with the photoionisation files open.
struct ShippedAtoms {
  atomic::IONCAT ioncat;
  atomic::IONCAT2 ioncat2;
  atomic::ATDR atdr;
  atomic::IONTAB iontab;
  atomic::IONPOT ionpot;
  atomic::BASICDAT basic;
  atomic::LEVDAT lev;
  atomic::PHOSLOT phoslot;
  atomic::PhotoFiles files;
  fortio::TextInput atompho, atomlev;
  core::Array2<int> NLEVST{core::NELEM, atomic::KISN};
  // The photoionisation tables and lists: like the files, filled once for
  // the run and renewed per ion slot.
  std::unique_ptr<nlte::PHOTAB> photab = std::make_unique<nlte::PHOTAB>();
  std::unique_ptr<nlte::PHOWORK> work = std::make_unique<nlte::PHOWORK>();

  static fortio::TextInput open(const std::string& name) {
    return atomic::open_data_text(atomic::data_path(shipped_dir(), std::string(atomic::ATOMIC_DIR) + name), "TEST",
                                  name);
  }

  ShippedAtoms() : atompho(open("atompho")), atomlev(open("atomlev")) {
    const std::string dir = shipped_dir();
    (void)atomic::read_generalinfo(dir, ioncat, ioncat2, atdr, iontab);
    (void)atomic::read_ionisen(dir, ionpot);
    atomic::BASICR2(dir, basic);
    fortio::TextInput nl2 = open("atomnl2");
    atomic::SUBNL2(ioncat.NLEVI, lev, nl2);
    fortio::TextInput dr = open("atomnldr");
    atomic::RLINEDR(ioncat.IONSLOT, atdr, dr);
    for (int K = 1; K <= core::NELEM; ++K)
      for (int J = 1; J <= atomic::KISN; ++J) NLEVST(K, J) = std::min(iontab.NLEVEL(K, J), atomic::LPHN);
  }
};

// Depth points with their temperatures and densities, and the tables the
// rates read.
struct Depths {
  int NTZ = 0;
  core::Array1<double> T{core::NDMAX}, HCKT{core::NDMAX}, HYDN{core::NDMAX}, EDENH{core::NDMAX}, WDIL{core::NDMAX};
  core::Array1<double> SAHAEN{core::NDMAX}, COLSEA{core::NDMAX};

  Depths(const std::vector<double>& temps, const std::vector<double>& nH, double W = 1.0) {
    NTZ = static_cast<int>(temps.size());
    for (int L = 1; L <= NTZ; ++L) {
      T(L) = temps[L - 1];
      HCKT(L) = C2 / T(L);
      HYDN(L) = nH[L - 1];
      EDENH(L) = 1.1;
      WDIL(L) = W;
      SAHAEN(L) = HYDN(L) * std::pow(T(L), -1.5);
      COLSEA(L) = 1.55e13 * HYDN(L) / (HCKT(L) * std::sqrt(T(L)));
    }
  }
  nlte::BoundFreeDepth view(double TEFF = 40000.0) const {
    return {NTZ, T, HCKT, HYDN, EDENH, WDIL, SAHAEN, COLSEA, SAHA, TEFF};
  }
};

// The 41 depth points of a wind for the benchmarks: r = 1 + 0.03 (L-1)^2,
// the temperature falling from 40000 K to 30000 K outward, the hydrogen
// density of a beta = 0.8 velocity law; dilution W.
inline std::unique_ptr<Depths> wind_depths(double W = 1.0) {
  std::vector<double> T, nH;
  for (int L = 1; L <= core::NDMAX; ++L) {
    const double r = 1.0 + 0.03 * (L - 1) * (L - 1);
    T.push_back(40000.0 * (0.75 + 0.25 / r));
    nH.push_back(1e14 / (r * r * (0.01 + std::pow(1.0 - 0.99 / r, 0.8))));
  }
  return std::make_unique<Depths>(T, nH, W);
}

// The continuum grid and its field.
struct Field {
  std::unique_ptr<nlte::FREQGRID> fg = std::make_unique<nlte::FREQGRID>();
  std::unique_ptr<nlte::BoundFreeGrid> bfg = std::make_unique<nlte::BoundFreeGrid>();
  core::Array2<double> XJ2{nlte::NFMAX, core::NDMAX}, XJ{nlte::NFMAX, core::NDMAX};

  // Grid points: n points even in ln nu over [lo, hi] and the given ones.
  void build(int n, double lo, double hi, std::vector<double> extra) {
    for (int i = 0; i < n; ++i) extra.push_back(lo * std::pow(hi / lo, i / (n - 1.0)));
    std::sort(extra.begin(), extra.end());
    std::vector<double> f;
    for (double v : extra)
      if (f.empty() || v > f.back() * (1.0 + 1e-9)) f.push_back(v);
    if (static_cast<int>(f.size()) > nlte::NFMAX) throw std::runtime_error("grid too large");
    fg->NF = static_cast<int>(f.size());
    for (int i = 1; i <= fg->NF; ++i) fg->FREQ(i) = f[i - 1];
  }
  // J(nu, L) at the grid points, then the grid tables.
  template <class F>
  void fill(const Depths& d, F J) {
    for (int L = 1; L <= d.NTZ; ++L)
      for (int i = 1; i <= fg->NF; ++i) XJ2(i, L) = J(fg->FREQ(i), L);
    nlte::PHOGFIX(d.NTZ, 1.0, *fg, d.HCKT, XJ2, *bfg, XJ);
  }
};

// One element's stages 1..JHIGH (up to its highest stage with a slot) set up as
// the rate equations set them up, on a grid that holds every threshold and
// stabilising transition, in the Planck field of each depth point.
struct ElementSetup {
  int K = 0;
  int JHIGH = 0;
  nlte::PHOTAB* photab = nullptr;
  nlte::PHOWORK* work = nullptr;
  std::vector<nlte::NextIon> up;
  Field field;
  core::Array2<int> KDR{nlte::NDRMAX, atomic::NSLOT};

  // base_points: grid points even in ln nu besides the thresholds; top:
  // the highest stage treated, when below the element's highest with a slot;
  // extra: more grid points (Kayser).
  ElementSetup(int K_, ShippedAtoms& a, const Depths& d, core::OutputChannel& out, int base_points = 400,
               int top = atomic::KISN, const std::vector<double>& extra = {})
      : K(K_), photab(a.photab.get()), work(a.work.get()), up(atomic::KISN + 1) {
    // The stages with a slot among the NLTE ions, from the neutral atom up.
    while (JHIGH < std::min(a.iontab.NSTMAX(K), top) && a.ioncat.IONNO(K, JHIGH + 1) != 0 &&
           a.ioncat.IONSLOT(a.ioncat.IONNO(K, JHIGH + 1)) != 0)
      ++JHIGH;
    nlte::PhotoIteration it;
    nlte::PhotoSources src{a.files, a.phoslot, a.atompho, a.atomlev};
    // A provisional grid for the set-up pass.
    field.build(50, 100.0, 1e8, {});
    std::vector<double> points;
    for (int J = 1; J <= JHIGH; ++J) {
      const int i = a.ioncat.IONNO(K, J), s = slot(a, J);
      // A run of its own: the tables the shared atoms keep from another
      // test's grid and temperatures are not this set-up's.
      photab->boltzmann_of[static_cast<std::size_t>(s)].clear();
      photab->edges_of[static_cast<std::size_t>(s)].clear();
      nlte::PHINIT(i, s, 1, it, true, a.ioncat, a.ioncat2, src, *photab, *work, out);
      up[J] = nlte::TRANSIT(i, K, J, JHIGH, true, s, a.ioncat, a.iontab, a.lev, a.basic, *work);
      nlte::PHOTOCS(a.NLEVST(K, J), K, J, JHIGH, i, s, true, true, {1, d.NTZ, d.HCKT, false, false}, a.ionpot,
                    a.lev, a.basic, up[J], *field.fg, *work, *photab);
      for (int l = 1; l <= a.NLEVST(K, J); ++l)
        for (int k = 1; k <= photab->MERKL(l, s); ++k) points.push_back(nlte::PHOTOCS1(l, k, d.NTZ, s, *photab).FQKT);
      for (int m = 1; m <= a.atdr.NDRTR(i); ++m)
        if (a.atdr.DRPB(m, s) > 1e-7) points.push_back(a.atdr.DRPA(m, s));
    }
    const auto [lo, hi] = std::minmax_element(points.begin(), points.end());
    const double low = 0.5 * *lo, high = 40.0 * *hi;
    points.insert(points.end(), extra.begin(), extra.end());
    field.build(base_points, low, high, points);
    field.fill(d, [&](double nu, int L) { return planck(nu, d.T(L)); });
    for (int J = 1; J <= JHIGH; ++J) {
      const int i = a.ioncat.IONNO(K, J), s = slot(a, J);
      nlte::PHOTOCS(a.NLEVST(K, J), K, J, JHIGH, i, s, false, true, {1, d.NTZ, d.HCKT, false, true}, a.ionpot, a.lev,
                    a.basic, up[J], *field.fg, *work, *photab);
      for (int m = 1; m <= a.atdr.NDRTR(i); ++m) (void)nlte::next_grid_frequency(*field.fg, a.atdr.DRPA(m, s), KDR(m, s));
    }
  }
  int slot(const ShippedAtoms& a, int J) const { return a.ioncat.IONSLOT(a.ioncat.IONNO(K, J)); }
};

// A photospheric flux table from 1000 Angstrom upward with the Eddington
// flux of a black body of temperature T; shortward of it the intensity is
// the Planck function of min(TEFF, T(1)).
inline std::unique_ptr<atomic::FLUXTAB> blackbody_flux(double T) {
  auto f = std::make_unique<atomic::FLUXTAB>();
  auto H = [T](double lam) { return 0.25 * 2.0 * 6.6262e-27 * 8.98755e20 / std::pow(lam, 5) / std::expm1(C2 / (lam * T)); };
  for (int i = 1; i <= atomic::NFLUXW; ++i) f->WAVEKUR(i) = 1e-5 * std::pow(1.02, i - 1);
  for (int i = 1; i <= atomic::NFLUXW; ++i) f->FLUXKUR1(i) = H(f->WAVEKUR(i));
  for (int i = 1; i < atomic::NFLUXW; ++i)
    f->FLUXKUR2(i) = (f->FLUXKUR1(i + 1) - f->FLUXKUR1(i)) / (f->WAVEKUR(i + 1) - f->WAVEKUR(i));
  return f;
}

// The blocks a BFRCF call reads besides the element's set-up.
struct RateBlocks {
  std::unique_ptr<nlte::ALISEL> alisel = std::make_unique<nlte::ALISEL>();
  std::unique_ptr<nlte::OCCDAT> occ = std::make_unique<nlte::OCCDAT>();
  std::unique_ptr<nlte::AliLevelCounts> counts = std::make_unique<nlte::AliLevelCounts>();
  std::unique_ptr<nlte::EDGEDAT> edge = std::make_unique<nlte::EDGEDAT>();
  std::unique_ptr<nlte::BoundFreeWork> work = std::make_unique<nlte::BoundFreeWork>();
  nlte::IONWORK ion;
  int IDR = 1;
};

}  // namespace bftest

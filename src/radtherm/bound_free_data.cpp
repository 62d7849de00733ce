// \brief Photoionisation data, upper-ion levels and threshold cross sections
// of the treated stages of an element, and its edge tables.
#include "radtherm/bound_free_data.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>
#include <vector>

#include "atomic/photo_files.hpp"
#include "atomic/photoionisation.hpp"
#include "core/fatal.hpp"
#include "fortio/format.hpp"

namespace radtherm {

namespace {

// The slot of catalogue ion I, which must lie in 1..75 for an ion whose
// data are used.
int slot_of(int I, const ELEMTAB& elem, const char* routine) {
  const int s = elem.ISLOT(I);
  if (s < 1 || s > atomic::NSLOT)
    core::fatal({fortio::list_line(" ", routine, ": ION N=", I, " SLOT=", s)},
                std::string(routine) + ": ION HAS NO SLOT");
  return s;
}

bool same_numbering(const core::Array1<int>& a, const core::Array1<int>& b) {
  for (int I = 1; I <= IIN; ++I)
    if (a(I) != b(I)) return false;
  return true;
}

// SUB11: the ion's photoionisation data, the store re-read first when the
// slot numbering has changed since it was read.
void SUB11(int I, IonPhoto& ph, const ATOMDATA& atoms, const ELEMTAB& elem, PHOTODAT& store, ATOMUNITS& units) {
  if (!store.PHOREAD || !same_numbering(store.PHONUM, elem.ISLOT)) {
    atomic::read_atompho(units.atompho, atoms.ioncat2.NPHI, elem.ISLOT, store.slot, store.IPARS);
    store.PHONUM = elem.ISLOT;
    store.PHOREAD = true;
  }
  const int s = slot_of(I, elem, "SUB11");
  int last = 1;
  for (int j = 1; j <= ph.NSA; ++j) {
    ph.ILEV(j) = store.slot.LPHS(j, s);
    ph.SIG0(j) = store.slot.SIG0S(j, s) * 1e-18;
    ph.ALPHA(j) = store.slot.BETPHS(j, s);
    ph.S(j) = store.slot.SPHS(j, s);
    ph.IPAR(j) = store.IPARS(j, s);
    if (ph.ILEV(j) < last || ph.ILEV(j) > LPHN)
      core::fatal({fortio::list_line(" SUB11: ION N=", I, " DATUM", j, " LEVEL=", ph.ILEV(j))}, "SUB11");
    last = ph.ILEV(j);
  }
}

// SUB12: the ion's level designations, the store re-read first when the
// slot numbering has changed since it was read.
void SUB12(int I, IonPhoto& ph, const ATOMDATA& atoms, const ELEMTAB& elem, PHOTODAT& store, ATOMUNITS& units) {
  if (!store.LEVREAD || !same_numbering(store.LEVNUM, elem.ISLOT)) {
    atomic::read_atomlev(units.atomlev, atoms.ioncat2.NDS, elem.ISLOT, store.slot);
    store.LEVNUM = elem.ISLOT;
    store.LEVREAD = true;
  }
  const int s = slot_of(I, elem, "SUB12");
  for (int e = 1; e <= ph.NDS; ++e) {
    ph.LEVIDX(e) = store.slot.LDESS(e, s);
    ph.DESIG(e) = store.slot.CDESS(e, s);
  }
}

// A two-digit integer field of a designation (columns c, c+1); blanks
// count as nothing, an empty field as 0.
int designation_field(const std::string& D, int c, int I, int e) {
  std::string_view f = std::string_view(D).substr(std::min<std::size_t>(D.size(), c - 1), 2);
  int v = 0;
  bool neg = false;
  for (std::size_t k = 0; k < f.size(); ++k) {
    const char ch = f[k];
    if (ch == ' ') continue;
    if (ch == '-' && v == 0 && !neg) {
      neg = true;
    } else if (std::isdigit(static_cast<unsigned char>(ch))) {
      v = 10 * v + (ch - '0');
    } else {
      core::fatal({fortio::list_line(" PHINIT: ION N=", I, " DESIGNATION", e, " '" + D + "'")},
                  "PHINIT: DESIGNATION FIELD NOT AN INTEGER");
    }
  }
  return neg ? -v : v;
}

// F and M of every designation and the group weights GW(M, N): each
// ungrouped entry opens its group (its level's N and its M) and collects
// the weights of all later entries of the same N and M.
void group_designations(int I, const IonLevels& lev, IonPhoto& ph) {
  for (int e = 1; e <= ph.NDS; ++e) {
    ph.F(e) = designation_field(ph.DESIG(e), 4, I, e);
    ph.M(e) = designation_field(ph.DESIG(e), 10, I, e);
    if (ph.LEVIDX(e) < 1 || ph.LEVIDX(e) > lev.NLEV)
      core::fatal({fortio::list_line(" PHINIT: ION N=", I, " DESIGNATION", e, " LEVEL=", ph.LEVIDX(e), " LEVELS=",
                                     lev.NLEV)},
                  "PHINIT: DESIGNATION OF A LEVEL THE ION DOES NOT HAVE");
    if (ph.M(e) < 1 || ph.M(e) > atomic::NDESMAX)
      core::fatal({fortio::list_line(" PHINIT: ION N=", I, " DESIGNATION", e, " GROUP=", ph.M(e))},
                  "PHINIT: DESIGNATION GROUP OUTSIDE 1 TO 50");
  }
  std::vector<bool> grouped(ph.NDS + 1, false);
  for (int e = 1; e <= ph.NDS; ++e) {
    if (grouped[e]) continue;
    const int N = lev.NQL(ph.LEVIDX(e));
    const int M0 = ph.M(e);
    if (N > 10) core::fatal({fortio::list_line(" ION N=", I, " LEVEL=", ph.LEVIDX(e), " N=", N)}, "MAIN QUANTUM NO. GT.10!");
    if (N < 1)
      core::fatal({fortio::list_line(" PHINIT: ION N=", I, " LEVEL=", ph.LEVIDX(e), " N=", N)},
                  "PHINIT: MAIN QUANTUM NUMBER BELOW 1");
    for (int e2 = e; e2 <= ph.NDS; ++e2) {
      if (!grouped[e2] && lev.NQL(ph.LEVIDX(e2)) == N && ph.M(e2) == M0) {
        grouped[e2] = true;
        ph.GW(M0, N) += lev.G(ph.LEVIDX(e2));
      }
    }
  }
}

// BETASFR: ALPHA, S, the parent level and the threshold of level L; `exact`
// tells whether the ion's data hold the level.
struct Threshold {
  double ALPHA = 2.0;
  double S = 2.0;
  int parent = 1;
  double FQKT = 0.0;
  bool exact = false;
};

Threshold BETASFR(int L, int K, int J, int JHIGH, int I, const IonLevels& lev, const IonPhoto& ph, const UpperIon& up,
                  const ELEMTAB& elem, const PhotoCursor& cur) {
  Threshold t;
  const bool top = J == JHIGH;
  if (ph.NSA > 0 && ph.ILEV(cur.IPH) == L) {
    t.ALPHA = ph.ALPHA(cur.IPH);
    t.S = ph.S(cur.IPH);
    t.exact = true;
    t.parent = top ? 1 : ph.IPAR(cur.IPH);
  } else if (!top && ph.NDS > 0 && ph.LEVIDX(cur.IDS) == L) {
    t.parent = ph.M(cur.IDS);
  }
  // The fit exponent in half steps between 1 and 5.
  t.S = atomic::seaton_exponent(t.S);
  if (t.parent < 1 || t.parent > std::max(up.NUP, 1))
    core::fatal({fortio::list_line(" BETASFR: ION N=", I, " LEVEL", L, " PARENT LEVEL", t.parent, " UPPER LEVELS",
                                   up.NUP)},
                "BETASFR: PARENT LEVEL NOT IN THE UPPER ION");
  t.FQKT = elem.ENERGY(K, J) - lev.XLEVEL(L) + up.XUP(t.parent);
  if (!(t.FQKT > 0.0))
    core::fatal({"FQKT IN BETASFR LESS OR EQUAL 0!", fortio::list_line("K=", K, " IS=", J, " I=", L),
                 fortio::list_line("ENERGY(K,IS)=", elem.ENERGY(K, J), " XLEVEL(I)=", lev.XLEVEL(L))},
                "BETASFR: FQKT<=0");
  return t;
}

// RCJIFUN: the edge of level L (one of the five lowest) of stage J.
void RCJIFUN(int L, int K, int J, int I, const IonLevels& lev, const UpperIon& up, const LevelEdge& e,
             const ELEMTAB& elem, double SAHAREC, EDGETAB& edges) {
  const atomic::GroundEdge g = atomic::ground_edge(I, elem.ENERGY(K, J), lev.XLEVEL(L), up.XUP(1), lev.G(L), up.GUP(1),
                                                   SAHAREC);
  edges.FQ1(L, J) = g.frequency;
  edges.FQKT(L, J) = e.FQKTL;
  edges.SIG0(L, J) = e.SIG0L;
  edges.ALPHA(L, J) = e.ALPHAL;
  edges.S(L, J) = e.SL;
  edges.GRAT(L, J) = g.saha_weight;
}

}  // namespace

IonPhoto PHINIT(int I, const IonLevels& lev, const ATOMDATA& atoms, const ELEMTAB& elem, PHOTODAT& store,
                ATOMUNITS& units) {
  IonPhoto ph;
  ph.NSA = atoms.ioncat2.NPHI(I);
  if (ph.NSA > atomic::NPHMAX)
    core::fatal({fortio::list_line(" ION N=", I, " NPH=", ph.NSA)}, "NUMBER OF SA-DATA IS TOO LARGE");
  if (ph.NSA > 0) SUB11(I, ph, atoms, elem, store, units);
  ph.NDS = atoms.ioncat2.NDS(I);
  if (ph.NDS > atomic::NDESMAX)
    core::fatal({fortio::list_line(" ION N=", I, " NDS=", ph.NDS)}, "PHINIT: TOO MANY DESIGNATIONS");
  if (ph.NDS > 0) {
    for (int e = 1; e <= atomic::NDESMAX; ++e) ph.DESIG(e) = "0           ";
    SUB12(I, ph, atoms, elem, store, units);
    group_designations(I, lev, ph);
  }
  if (elem.NTAB(I) > 0) core::fatal(" NO EXACT PH-IONIS.-X-SECTIONS (UNIT17) AVAILABLE");
  return ph;
}

UpperIon TRANSIT(int K, int J, int JHIGH, const IonPhoto& ph, const ELEMTAB& elem, const IONIS& ion,
                 const atomic::LEVDAT& lev, const core::Array1<int>& JSTATWK) {
  UpperIon up;
  for (int j = 1; j <= ph.NSA; ++j) up.EXPARENT = up.EXPARENT || ph.IPAR(j) != 1;
  if (!up.EXPARENT)
    for (int e = 1; e <= ph.NDS; ++e) up.EXPARENT = up.EXPARENT || ph.M(e) != 1;

  const int Iup = J < KISN ? elem.IONNO(K, J + 1) : 0;
  const int nup = Iup != 0 ? ion.NLEV(K, J + 1) : 0;
  if (J == JHIGH) {
    // Photoionisation of the top treated stage leads to the ground level
    // of the next ion: its own weight when its levels are known (the
    // ground population it is compared with has that weight), the weight
    // above the highest listed stage otherwise.
    up.NUP = 1;
    up.GUP(1) = nup > 0 ? lev.GLEV(1, Iup) : JSTATWK(K);
    return up;
  }
  if (nup == 0)
    core::fatal({fortio::list_line(" TRANSIT: ELEMENT K=", K, " STAGE J=", J + 1, " HAS NO LEVELS")},
                "TRANSIT: NEXT ION WITHOUT LEVELS");
  up.NUP = nup;
  for (int n = 1; n <= nup; ++n) {
    up.XUP(n) = lev.XLEVEL(n, Iup);
    up.GUP(n) = lev.GLEV(n, Iup);
    up.NQUP(n) = lev.NQLEV(n, Iup);
  }
  return up;
}

LevelEdge PHOTOCS(int L, int K, int J, int JHIGH, int I, const IonLevels& lev, const IonPhoto& ph, const UpperIon& up,
                  const ELEMTAB& elem, const atomic::BASICDAT& basic, PhotoCursor& cur) {
  const Threshold t = BETASFR(L, K, J, JHIGH, I, lev, ph, up, elem, cur);
  LevelEdge e;
  e.N = lev.NQL(L);
  e.NEL = atomic::NELF(L, I, e.N, basic);
  e.ALPHAL = t.ALPHA;
  e.SL = t.S;
  e.FQKTL = t.FQKT;
  e.IPARL = t.parent;
  if (t.exact) {
    e.SIG0L = ph.SIG0(cur.IPH);
    // Past every datum of this level; after the ion's last datum back to
    // its first.
    while (true) {
      if (cur.IPH == ph.NSA) {
        cur.IPH = 1;
        break;
      }
      ++cur.IPH;
      if (ph.ILEV(cur.IPH) != L) break;
    }
  }
  const bool designated = ph.NDS > 0 && ph.LEVIDX(cur.IDS) == L;
  if (designated) {
    if (!t.exact) {
      const double GW = ph.GW(ph.M(cur.IDS), e.N);
      if (!(GW > 0.0))
        core::fatal({fortio::list_line(" PHOTOCS: ION N=", I, " LEVEL", L, " GROUP WEIGHT=", GW)},
                    "PHOTOCS: DESIGNATION GROUP WITHOUT WEIGHT");
      e.SIG0L = lev.G(L) * ph.F(cur.IDS) / GW * 8.6723e-13 / (e.N * t.FQKT);
    }
    cur.IDS = cur.IDS == ph.NDS ? 1 : cur.IDS + 1;
  } else if (!t.exact) {
    if (e.N < 1)
      core::fatal({fortio::list_line(" PHOTOCS: ION N=", I, " LEVEL", L, " N=", e.N)},
                  "PHOTOCS: MAIN QUANTUM NUMBER BELOW 1");
    // Kramers' hydrogenic threshold cross section, 7.91e-18 n / Z^2 cm^2
    // for a level of weight 2 n^2 at the threshold Z^2 Ry / n^2.
    e.SIG0L = 4.336145e-13 * lev.G(L) * e.NEL / (std::pow(e.N, 3) * t.FQKT);
  }
  return e;
}

void OCCBF(int ND, int K, int JLOW, int JHIGH, const ELEMTAB& elem, const IONIS& ion, const ATOMDATA& atoms,
           double SAHAREC, PHOTODAT& store, ATOMUNITS& units, EDGETAB& edges) {
  for (int J = JLOW; J <= JHIGH; ++J) {
    const int I = elem.IONNO(K, J);
    if (I == 0)
      core::fatal({fortio::list_line(" OCCBF: ELEMENT K=", K, " STAGE J=", J, " IS NOT IN THE ION CATALOGUE")},
                  "OCCBF: TREATED STAGE WITHOUT AN ION");
    IonLevels lev;
    lev.NLEV = ion.NLEV(K, J);
    for (int L = 1; L <= lev.NLEV; ++L) {
      lev.XLEVEL(L) = atoms.lev.XLEVEL(L, I);
      lev.NQL(L) = atoms.lev.NQLEV(L, I);
      lev.G(L) = atoms.lev.GLEV(L, I);
    }
    const IonPhoto ph = PHINIT(I, lev, atoms, elem, store, units);
    const UpperIon up = TRANSIT(K, J, JHIGH, ph, elem, ion, atoms.lev, atoms.basic.JSTATWK);
    PhotoCursor cur;
    for (int L = 1; L <= lev.NLEV; ++L) {
      const LevelEdge e = PHOTOCS(L, K, J, JHIGH, I, lev, ph, up, elem, atoms.basic, cur);
      if (L <= NEDGL && ND == 1) RCJIFUN(L, K, J, I, lev, up, e, elem, SAHAREC, edges);
    }
  }
}

}  // namespace radtherm

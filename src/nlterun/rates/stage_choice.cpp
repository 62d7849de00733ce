// \brief The ionisation stages that the NLTE problem treats (SETION).
#include "nlterun/rates/stage_choice.hpp"

#include <algorithm>
#include <span>

#include "core/fatal.hpp"
#include "fortio/format.hpp"

namespace nlte {

namespace {

// Ranges of ionisation stages are chosen element by element, first for each depth on its own and
// then, at the outermost depth, for the element as a whole. SETION shifts the dominant stage, puts
// a window of up to three stages around it and marks a rare element off with IMAX = 0. When L
// reaches NTZ it either copies the range of LREF to all depths or lets final_range merge several
// depths. The last element of each depth triggers finish_selection, which numbers the ion slots at
// L = NTZ. The calls must therefore run through K inside L, since the later steps read rows stored
// by earlier ones.
bool is_one_of(int K, std::initializer_list<int> list) { return std::find(list.begin(), list.end(), K) != list.end(); }

bool in_calc(int K, const core::Array1<int>& ICALC) {
  for (int i = 1; i <= 9; ++i)
    if (ICALC(i) == K) return true;
  return false;
}

// The zeroed counts are also what finish_selection tests, so a removed element gets no ion slots.
void remove_element(int K, atomic::IONTAB& iontab) {
  for (int J = 1; J <= atomic::KISN; ++J) iontab.NLEVEL(K, J) = 0;
}

// The dominant stage as the options move it.
void adjust_dominant_stage(int K, int NS, int L, int& IS, int IONISSC, const StageChoiceInput& in,
                           core::OutputChannel& out) {
  if (!in.OPTLTE) {
    if (IONISSC == 1) {
      if (IS < NS - 1 && is_one_of(K, {7, 8, 9, 11, 12, 18, 19, 20})) ++IS;
      if (K == 14 && IS > 1) --IS;
    } else if (IONISSC == 0) {
      if (K == 14 && IS > 1) --IS;
    }
    if (IONISSC < 0 && IS > 2) --IS;
  } else if (in.TEFF <= 70000.0) {
    if (IONISSC < 0 && IS > 2) --IS;
  } else if (L == 1 && K == in.ICALC(1)) {
    out.print_list(" IF OPTLTE=T > IONISSC WAS IGNORED!");
  }
  // Placed last so that it overrides every shift above.
  if (in.OPTNEB) IS = 1;
}

// The element's range for all depths (OPTLTE): from the reference depth,
// the innermost and the outermost point, narrowed to three stages, with
// the rules of single elements; an element off anywhere is removed.
void final_range(int K, int NS, int IONISSC, const core::Array1<double>& S, int LREF,
                 const core::Array1<int>& NSK, const StageChoiceInput& in, atomic::IONTAB& iontab, IONRANGE& r,
                 core::OutputChannel& out) {
  const int NTZ = in.NTZ;
  const double TEFF = in.TEFF;
  int lo, hi;
  if (IONISSC < 0) {
    lo = r.ILOW(LREF, K);
    hi = r.IMAX(LREF, K);
  } else {
    // The union of both depths can span more than three stages; it is narrowed again below.
    lo = std::min(r.ILOW(LREF, K), r.ILOW(1, K));
    hi = std::max(r.IMAX(LREF, K), r.IMAX(1, K));
  }
  const double Tout = in.T(NTZ);
  if (Tout >= 0.2 * TEFF) {
    lo = std::min(lo, r.ILOW(NTZ, K));
    hi = std::max(hi, r.IMAX(NTZ, K));
  }
  if (K == 8 && TEFF >= 28000.0 && (IONISSC == 1 || IONISSC == -2)) {
    lo = 4;
    hi = 6;
    out.print_list(" O VI IS AT THE BORDER OF CONSIDERATION!");
  }
  // A difference of 2 already means three stages, so only larger values need narrowing.
  const int d = hi - lo;
  if (Tout > 0.2 * TEFF) {
    if (d > 3) {
      // S(K) belongs to the outermost depth here, and a small value means that stage NS+1 is well
      // populated, which favours the upper stages. For example, 2..6 becomes 4..6 if NS is at
      // least 6 and S(K) is below 1e20, otherwise 3..5.
      lo += (hi <= NS && S(K) < 1e20) ? 2 : 1;
      hi = lo + 2;
    } else if (d == 3) {
      if (hi <= NS && S(K) < 1e50) ++lo;
      hi = lo + 2;
    }
  } else {
    const int top = NSK(K);
    if (hi > top) {
      hi = top;
      lo = top - 2;
      out.print_list(" Te(NTZ) IS TOO LOW IONIS OF K=", K, " WAS TAKEN");
    } else if (S(K) > 1e148 && hi == top) {
      hi = top - 1;
      lo = top - 3;
      out.print_list(" Te(NTZ) IS TOO LOW IONIS-1 OF K=", K, " WAS TAKEN");
    } else if (d > 2) {
      if (S(K) > 1e188 && hi == top - 1) {
        hi = hi - 1;
        lo = hi - 2;
      } else {
        lo = hi - 2;
        out.print_list(" Te(NTZ) IS TOO LOW IMAX OF K=", K, " WAS TAKEN");
      }
    }
    // The subtractions above can fall below the first stage: top = 2 gives lo = 0, which becomes
    // 1.
    lo = std::max(lo, 1);
  }
  if (K == 6 && hi > 4 && (TEFF <= 50000.0 || (TEFF <= 60000.0 && IONISSC < 0))) {
    lo = 2;
    hi = 4;
    out.print_list(" C -- WAS REDUCED!");
  }
  if (K == 7) {
    if (hi > 5 && (TEFF < 49000.0 || (TEFF <= 65000.0 && IONISSC < 0))) {
      lo = 3;
      hi = 5;
      out.print_list(" N -- WAS REDUCED!");
    } else if (hi < 5 && TEFF >= 28000.0) {
      ++lo;
      ++hi;
      out.print_list(" N -- WAS ENHANCED!");
    }
  }
  if (IONISSC == 1 && is_one_of(K, {18, 26, 28})) {
    if (TEFF > 35000.0 && lo < 4) {
      lo = 4;
      hi = 6;
      out.print_list(" IMAX=", 6, " OF K=", K, " IS AT THE LOWER BORDER");
    } else if (TEFF < 52000.0 && lo > 5) {
      lo = 5;
      hi = 7;
      out.print_list(" IMAX=", 7, " OF K=", K, " IS AT THE UPPER BORDER");
    }
  }
  // One depth with IMAX = 0 switches the element off everywhere; lo and hi are then discarded.
  bool off_somewhere = false;
  for (int L = 1; L <= NTZ; ++L) off_somewhere = off_somewhere || r.IMAX(L, K) == 0;
  if (off_somewhere) {
    for (int L = 1; L <= NTZ; ++L) r.ILOW(L, K) = r.IMAX(L, K) = 0;
    remove_element(K, iontab);
  }
  if (r.IMAX(1, K) != 0) {
    out.print("(' ILOW=',I4,' IMAX=',I4,' K=',I4)", lo, hi, K);
    for (int L = 1; L <= NTZ; ++L) {
      r.ILOW(L, K) = lo;
      r.IMAX(L, K) = hi;
    }
  }
}

// After the last element at depth L: the elements that the effective
// temperature excludes, and at the outermost point the ion slots of the
// treated ions.
void finish_selection(int L, const StageChoiceInput& in, StageChoiceTables& tab, IONRANGE& r) {
  static constexpr int HOT_OFF[] = {22, 23, 30};  // Ti, V, Zn
  static constexpr int COOL_OFF[] = {9, 19};      // F, K
  const std::span<const int> off = in.TEFF > 32000.0 ? std::span<const int>(HOT_OFF) : std::span<const int>(COOL_OFF);
  for (int K : off) {
    r.IMAX(L, K) = 0;
    if (L == in.NTZ) remove_element(K, tab.iontab);
  }
  if (L != in.NTZ) return;
  // Slots are numbered from 1 without gaps, by element and then by stage, so three stages of one
  // element take 1..3 and the next element starts at 4. A slot of 0 marks an untreated ion.
  tab.ioncat.IONSLOT.fill(0);
  int n = 0;
  for (int K = 1; K <= core::NELEM; ++K) {
    if (tab.iontab.NLEVEL(K, tab.iontab.NSTMAX(K)) == 0) continue;
    // An element that is off at depth 1 has IMAX = 0 below its ILOW, so the loop body is not
    // entered.
    for (int J = r.ILOW(1, K); J <= r.IMAX(1, K); ++J) {
      ++n;
      if (n > atomic::NSLOT)
        core::fatal({fortio::list_line(" SETION: MORE THAN", atomic::NSLOT, "IONS IN THE TREATED RANGES")},
                    "BURST OF IELNO");
      const int ion = tab.ioncat.IONNO(K, J);
      if (ion < 1)
        core::fatal({fortio::list_line(" SETION: ELEMENT K=", K, " STAGE J=", J, " IS NOT IN THE ION CATALOGUE")},
                    "SETION: TREATED STAGE WITHOUT AN ION");
      tab.ioncat.IONSLOT(ion) = n;
    }
  }
}

}  // namespace

void SETION(int K, int NS, int L, int& IS, int IONISSC, const core::Array1<double>& S, int LREF,
            const core::Array1<int>& NSK, const StageChoiceInput& in, StageChoiceTables& tab, IONRANGE& r,
            core::OutputChannel& out) {
  adjust_dominant_stage(K, NS, L, IS, IONISSC, in, out);

  // With NS = 5, a dominant stage of 5 gives 3..5, 1 gives 1..3 and 3 gives 2..4. The limits keep
  // the window inside 1..NS when fewer than three stages exist.
  if (IS == NS) {
    r.ILOW(L, K) = std::max(NS - 2, 1);
    r.IMAX(L, K) = NS;
  } else if (IS == 1) {
    r.ILOW(L, K) = 1;
    r.IMAX(L, K) = std::min(NS, 3);
  } else {
    r.ILOW(L, K) = IS - 1;
    r.IMAX(L, K) = IS + 1;
  }

  const auto& ABUNR = in.abu.ABUNR;
  if (ABUNR(K, L) < ABUNR(in.ICALC(9), L) && ABUNR(K, L) < 3e-9 * ABUNR(in.ICALC(1), L)) r.IMAX(L, K) = 0;

  if (L == in.NTZ) {
    const bool calc = in_calc(K, in.ICALC);
    for (int Lp = 1; Lp <= in.NTZ; ++Lp) {
      // The dominant stage of the outermost depth, after its adjustment, is stored for all depths.
      r.ICMAX(1, K, Lp) = calc ? IS : 0;
      if (calc && !in.OPTLTE) {
        r.ILOW(Lp, K) = r.ILOW(LREF, K);
        r.IMAX(Lp, K) = r.IMAX(LREF, K);
      }
    }
    if (in.OPTLTE) final_range(K, NS, IONISSC, S, LREF, NSK, in, tab.iontab, r, out);
  }

  if (K == core::NELEM) finish_selection(L, in, tab, r);
}

}  // namespace nlte

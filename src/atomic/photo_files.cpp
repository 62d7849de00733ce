// \brief Readers of "atompho" and "atomlev" and the per-ion copies of their
// tables.
#include "atomic/photo_files.hpp"

#include <vector>

#include "atomic/data_files.hpp"
#include "core/cputime.hpp"
#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "fortio/list_read.hpp"

namespace atomic {

namespace {

// Loads two sequential per-ion files into tables indexed by slot and hands out one ion's share per
// call. The first SUB11 or SUB12 call reads its whole file through read_atompho or read_atomlev;
// later calls copy from PHOSLOT, so the same tables and slot assignment must be passed throughout
// the run. The catalogue counts NPHI and NDS decide which ions have a block in the files, and the
// header checks catch a file that is out of step with them. SUB11 also counts the transitions of
// each level into MERKL.
constexpr std::string_view PHO_EXPECTED =
    "per ion the ion number and entry count, then six values per entry "
    "(level, upper level, cross section in Mb, beta, s, an integer)";
constexpr std::string_view LEV_EXPECTED =
    "per ion a header (2X,I4,2X,I4) and its entries (I10,2X,A12)";

// Counts lines and not values, so skipping an ion's entries relies on each entry having a line of
// its own. An early end of file stops with the number of the last line read.
void skip_lines(fortio::TextInput& in, int n, std::string_view routine, std::string_view expected) {
  std::string line;
  for (int m = 0; m < n; ++m) {
    if (!in.next_line(line)) {
      stop_bad_data(fortio::IoStatus::end(in.name() + ": end of file after line " +
                                          std::to_string(in.line_number())),
                    routine, expected);
    }
  }
}

// Slot 0 passes, since it marks an ion whose data are not kept; SUB11 and SUB12 themselves insist
// on a slot of at least 1.
void check_slot(int s, int i, std::string_view routine) {
  if (s < 0 || s > NSLOT) {
    core::fatal({fortio::list_line("N=", i, " SLOT=", s)},
                std::string(routine) + ": ION SLOT OUTSIDE 1 TO 75");
  }
}

}  // namespace

void read_atompho(fortio::TextInput& unit11, const core::Array1<int>& NPHI, const core::Array1<int>& IONSLOT,
                  PHOSLOT& phoslot, core::Array2<int>& KUPS) {
  unit11.rewind();
  for (int ion = 1; ion <= IIN; ++ion) {
    // An ion with a zero count has no header in the file, so reading one here would take the
    // header of the next ion.
    if (NPHI(ion) == 0) continue;
    int nr = 0, n = 0;
    const fortio::IoStatus h = fortio::read_list(unit11, nr, n);
    if (!h.ok()) stop_bad_data(h, "SUB11", PHO_EXPECTED);
    // The file is read strictly in ion order, so a wrong number or count means that all later
    // blocks would be assigned to the wrong ions.
    if (nr != ion || n != NPHI(ion)) core::fatal("CHECK PHOTO DATA");
    const int s = IONSLOT(ion);
    check_slot(s, ion, "SUB11");
    if (s == 0) {
      skip_lines(unit11, n, "SUB11", PHO_EXPECTED);
      continue;
    }
    if (n < 0 || n > NPHMAX) {
      core::fatal({fortio::list_line("N=", ion, " NPH=", n, " NPHMAX=", NPHMAX)},
                  "SUB11: TOO MANY PHOTO DATA");
    }
    // The lists are filled here first and then moved to the slot column. The sixth value of an
    // entry, taken into dummy, is read to keep the position in the file and is not stored.
    std::vector<int> lev(n), up(n), dummy(n);
    std::vector<double> sig(n), beta(n), sexp(n);
    std::vector<fortio::InRef> items;
    items.reserve(6 * static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) {
      items.emplace_back(&lev[j]);
      items.emplace_back(&up[j]);
      items.emplace_back(&sig[j]);
      items.emplace_back(&beta[j]);
      items.emplace_back(&sexp[j]);
      items.emplace_back(&dummy[j]);
    }
    const fortio::IoStatus e = fortio::read_list_items(unit11, items);
    if (!e.ok()) stop_bad_data(e, "SUB11", PHO_EXPECTED);
    for (int j = 1; j <= n; ++j) {
      phoslot.LPHS(j, s) = lev[j - 1];
      KUPS(j, s) = up[j - 1];
      phoslot.SIG0S(j, s) = sig[j - 1];
      phoslot.BETPHS(j, s) = beta[j - 1];
      phoslot.SPHS(j, s) = sexp[j - 1];
    }
  }
}

void read_atomlev(fortio::TextInput& unit12, const core::Array1<int>& NDS, const core::Array1<int>& IONSLOT,
                  PHOSLOT& phoslot) {
  unit12.rewind();
  for (int ion = 1; ion <= IIN; ++ion) {
    if (NDS(ion) == 0) continue;
    int nr = 0, n = 0;
    const fortio::IoStatus h = fortio::read(unit12, "(2X,I4,2X,I4)", nr, n);
    if (!h.ok()) stop_bad_data(h, "SUB12", LEV_EXPECTED);
    // As for the photo data, the header must match both the ion expected next and the catalogue
    // count.
    if (nr != ion || n != NDS(ion)) core::fatal("CHECK DESIG. DATA");
    const int s = IONSLOT(ion);
    check_slot(s, ion, "SUB12");
    if (s == 0) {
      skip_lines(unit12, n, "SUB12", LEV_EXPECTED);
      continue;
    }
    if (n < 0 || n > NDESMAX) {
      core::fatal({fortio::list_line("N=", ion, " NDES=", n, " NDESMAX=", NDESMAX)},
                  "SUB12: TOO MANY DESIGNATIONS");
    }
    for (int j = 1; j <= n; ++j) {
      const fortio::IoStatus e = fortio::read(unit12, "(I10,2X,A12)", phoslot.LDESS(j, s), phoslot.CDESS(j, s));
      if (!e.ok()) stop_bad_data(e, "SUB12", LEV_EXPECTED);
    }
  }
}

void PhotoFiles::SUB11(int i, int NPH, std::span<int> LPH, std::span<double> SIG0,
                       std::span<double> BETPH, std::span<double> SPH, core::Array2<int>& KUPS,
                       core::Array1<int>& IPHPOS, core::Array2<int>& MERKL,
                       const core::Array1<int>& NPHI, const core::Array1<int>& IONSLOT,
                       PHOSLOT& phoslot, fortio::TextInput& unit11, core::OutputChannel& out) {
  // The slot tables are filled with the IONSLOT of this first call; a different assignment passed
  // later would pick the wrong columns.
  if (first11_) {
    first11_ = false;
    read_atompho(unit11, NPHI, IONSLOT, phoslot, KUPS);
    out.print_list("SUB11");
    core::CPUTIME(out);
    // Second, third and fourth transitions of the levels that may have them.
    for (int p = 51; p <= 84; ++p) IPHPOS(p) = p;
    // Closes the gaps between the three ranges: 51 to 84 stay, 101 to 122 become 85 to 106 and 151
    // to 158 become 107 to 114. The ranges hold 34, 22 and 8 levels, the same limits that the
    // MERKL check below enforces.
    for (int p = 101; p <= 122; ++p) IPHPOS(p) = p - 16;
    for (int p = 151; p <= 158; ++p) IPHPOS(p) = p - 44;
  }

  const int s = IONSLOT(i);
  if (s < 1 || s > NSLOT) core::fatal({fortio::list_line("N=", i, " SLOT=", s)}, "SUB11: ION HAS NO SLOT");
  // NPH is tested against the length of LPH; SIG0, BETPH and SPH must hold at least NPH values
  // too.
  if (NPH < 0 || NPH > NPHMAX || static_cast<std::size_t>(NPH) > LPH.size()) {
    core::fatal({fortio::list_line("N=", i, " NPH=", NPH)}, "SUB11: TOO MANY PHOTO DATA");
  }
  for (int j = 1; j <= NPH; ++j) {
    LPH[j - 1] = phoslot.LPHS(j, s);
    // Megabarn to cm^2: a stored 6.3 becomes 6.3e-18.
    SIG0[j - 1] = phoslot.SIG0S(j, s) * 1e-18;
    BETPH[j - 1] = phoslot.BETPHS(j, s);
    SPH[j - 1] = phoslot.SPHS(j, s);
  }
  // Cleared on every call, so asking for the same ion again does not add to its old counts.
  for (int L = 1; L <= 51; ++L) MERKL(L, s) = 0;
  int L = 1;
  for (int j = 1; j <= NPH; ++j) {
    // The entries must come grouped by level in increasing order.
    while (LPH[j - 1] != L) {
      // L moves only upward. Levels 1, 1, 3 give MERKL 2 for level 1 and 1 for level 3, whereas 3
      // followed by 2 runs past 51 and stops.
      ++L;
      if (L > 51) core::fatal("SUB11");
    }
    const int c = ++MERKL(L, s);
    // A second transition is allowed up to level 34, a third up to 22 and a fourth up to 8.
    // Raising a limit requires the IPHPOS ranges above to grow with it.
    if (c > 4 || (c == 4 && L > 8) || (c == 3 && L > 22) || (c == 2 && L > 34)) {
      core::fatal({fortio::list_line("N=", i, " L=", L, " MERKL=", c)},
                  " SUB11-CHANGE LMX ");
    }
  }
  for (int l = 1; l <= 50; ++l) {
    // A level without entries still counts as having one transition. Row 51 collects the
    // transitions beyond the first: counts 2, 0, 3 become 2, 1, 3 and add 1 + 2 = 3 to it.
    if (MERKL(l, s) == 0) {
      MERKL(l, s) = 1;
    } else if (MERKL(l, s) > 1) {
      MERKL(51, s) += MERKL(l, s) - 1;
    }
  }
}

void PhotoFiles::SUB12(int i, int NDES, std::span<int> LDES, std::span<std::string> CDES,
                       const core::Array1<int>& NDS, const core::Array1<int>& IONSLOT,
                       PHOSLOT& phoslot, fortio::TextInput& unit12, core::OutputChannel& out) {
  // This flag is separate from that of SUB11, so the two routines can be first called in either
  // order.
  if (first12_) {
    first12_ = false;
    read_atomlev(unit12, NDS, IONSLOT, phoslot);
    out.print_list("SUB12");
    core::CPUTIME(out);
  }
  const int s = IONSLOT(i);
  if (s < 1 || s > NSLOT) core::fatal({fortio::list_line("N=", i, " SLOT=", s)}, "SUB12: ION HAS NO SLOT");
  // CDES must be at least as long as LDES needs to be, that is NDES elements.
  if (NDES < 0 || NDES > NDESMAX || static_cast<std::size_t>(NDES) > LDES.size()) {
    core::fatal({fortio::list_line("N=", i, " NDES=", NDES)}, "SUB12: TOO MANY DESIGNATIONS");
  }
  for (int j = 1; j <= NDES; ++j) {
    LDES[j - 1] = phoslot.LDESS(j, s);
    CDES[j - 1] = phoslot.CDESS(j, s);
  }
}

}  // namespace atomic

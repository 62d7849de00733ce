// \brief Readers of "BASICN", "atomnl2", "atomgf3", "atomnldr" and
// "atomcol", with their capacity checks and the level-pair indices.
#include "atomic/atomic_models.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "atomic/data_files.hpp"
#include "core/cputime.hpp"
#include "core/fatal.hpp"
#include "core/output_channel.hpp"
#include "fortio/format.hpp"
#include "fortio/namelist.hpp"

namespace atomic {

namespace {

// One formatted READ of a record that must be there and be well formed.
template <class... Refs>
void read_record(fortio::TextInput& in, std::string_view fmt, std::string_view routine,
                 std::string_view expected, Refs&&... refs) {
  // Any status but ok ends the program in stop_bad_data, which does not return, so callers may use
  // the fields straight after the call without a test of their own.
  const fortio::IoStatus s = fortio::read(in, fmt, std::forward<Refs>(refs)...);
  if (!s.ok()) stop_bad_data(s, routine, expected);
}

// Skips n records of an ion that takes no part in the calculation.
void skip_records(fortio::TextInput& in, int n, std::string_view routine,
                  std::string_view expected) {
  // The records are only counted off, not parsed, so the next read starts at the header of the
  // following ion. With n = 0 nothing is consumed.
  std::string line;
  for (int m = 0; m < n; ++m) {
    if (!in.next_line(line)) {
      stop_bad_data(fortio::IoStatus::end(in.name() + ": end of file after line " +
                                          std::to_string(in.line_number()) + " while skipping " +
                                          std::to_string(n) + " records"),
                    routine, expected);
    }
  }
}

// A slot outside 1..75 cannot be stored: the catalogue is wrong.
void check_slot(int s, int i, std::string_view routine) {
  // Slot 0 passes on purpose: it marks an ion outside the NLTE set, and the callers then step over
  // its records instead of storing them.
  if (s < 0 || s > NSLOT) {
    core::fatal({fortio::list_line(" N=", i, " SLOT=", s)},
                std::string(routine) + ": ION SLOT OUTSIDE 1 TO 75");
  }
}

// These texts only go into the stop message. The formats that do the reading stand at the
// read_record calls, so a change of layout has to be made in both places.
constexpr std::string_view NL2_EXPECTED =
    "per ion a header 2(2X,I4) and its levels (F12.1,2X,I2,2X,I4)";
constexpr std::string_view GF3_EXPECTED =
    "per ion a header 2(2X,I4) and its lines (2X,I8,2X,F12.3,2X,E8.2)";
constexpr std::string_view NLDR_EXPECTED =
    "per ion a header 3(2X,I4), per entry 2(2X,I4) and its transitions (2X,F10.1,2X,E10.3)";
constexpr std::string_view COL_EXPECTED =
    "per ion a header 2(2X,I4) and its transitions (2(2X,I4),2X,E8.2,2X,E8.2,2X,I4)";

}  // namespace

void BASICR2(std::string_view ABDIR, BASICDAT& basic) {
  const std::string path = data_path(ABDIR, std::string(ATOMIC_DIR) + "BASICN");
  constexpr std::string_view expected = "namelist group BASICN with IIN, KELN, KISN, LPHN, LDRN, "
                                        "IELNO, AWEIGHT, JSTATWK, SOLABN, STRING1, STRING2, NOEL, INOEL";
  fortio::TextInput in = open_data_text(path, "BASICR2", expected);
  // The declared dimensions go into locals so that they can be compared with the compiled
  // constants; STRING2 is also received locally and is dropped on return.
  int IIN_r = 0, KELN_r = 0, KISN_r = 0, LPHN_r = 0, LDRN_r = 0;
  std::array<std::string, 11> STRING2;
  fortio::Namelist group("BASICN");
  group.add("IIN", IIN_r)
      .add("KELN", KELN_r)
      .add("KISN", KISN_r)
      .add("LPHN", LPHN_r)
      .add("LDRN", LDRN_r)
      .add("IELNO", basic.IELNO)
      .add("AWEIGHT", basic.AWEIGHT)
      .add("JSTATWK", basic.JSTATWK)
      .add("SOLABN", basic.SOLABN)
      .add("STRING1", basic.STRING1)
      .add("STRING2", STRING2)
      .add("NOEL", basic.NOEL)
      .add("INOEL", basic.INOEL);
  const fortio::IoStatus s = group.read(in);
  if (!s.ok()) stop_bad_data(s, "BASICR2", expected);
  // The arrays of BASICDAT are already filled at this point. The comparison keeps a file written
  // for other dimensions from being used by the rest of the program.
  if (IIN_r != IIN || KELN_r != KELN || KISN_r != KISN || LPHN_r != LPHN || LDRN_r != LDRN) {
    core::fatal({"1", fortio::list_line("The BASIC Data are not COMPATIBLE!"),
                 fortio::list_line("II=", IIN_r, "     ", "KEL=", KELN_r, "     ", "KIS=", KISN_r, "    ",
                           "LPHN  =", LPHN_r, "    ", "LDRN=", LDRN_r)},
                "CHECK BASIC DATA!");
  }
}

void print_basic_data(const BASICDAT& basic, core::OutputChannel& out) {
  out.print("('1',A)", "The BASIC Data");
  // These are the compiled constants, not values from the file; they agree with the file once
  // BASICR2 has returned.
  out.print_list(" IIN =", IIN, " KELN=", KELN, " KISN=", KISN, " LPHN=", LPHN, " LDRN=", LDRN);
  out.print("(5A)", "  IEL", " NAME", "   AWEIGHT", "SOLABN", "JSTATWK");
  for (int k = 1; k <= KELN; ++k) {
    out.print("(I5,A2,F10.3,F10.3,I10)", basic.IELNO(k), basic.STRING1(k), basic.AWEIGHT(k),
              basic.SOLABN(k), basic.JSTATWK(k));
  }
  out.print("(3A)", "  ION", "  NOEL", " INOEL");
  for (int i = 1; i <= IIN; ++i) out.print("(I5,I6,I6)", i, basic.NOEL(i), basic.INOEL(i));
}

void SUBNL2(const core::Array1<int>& NLEVI, LEVDAT& levdat, fortio::TextInput& unit4) {
  unit4.rewind();
  for (int i = 1; i <= IIN; ++i) {
    // An ion without levels in the catalogue must have no header in the file either, since the
    // next header read is compared with the next ion that has levels.
    if (NLEVI(i) <= 0) continue;
    int N = 0, LEVN = 0;
    read_record(unit4, "(2(2X,I4))", "SUBNL2", NL2_EXPECTED, N, LEVN);
    // The file is read strictly in sequence, so a missing or extra record shows up here as a wrong
    // ion number or count, before any level is stored under the wrong ion.
    if (N != i || LEVN != NLEVI(i)) {
      core::fatal({fortio::list_line(" N=", i, " LEVN=", NLEVI(i), " NR=", N, " LEVR=", LEVN)},
                  "CHECK LEVEL DATA");
    }
    // This must precede the loop, because l runs to LEVN and the level arrays have LPHN rows. The
    // columns are ion numbers, not slots, so levels are kept for untreated ions too.
    if (LEVN > LPHN) core::fatal({fortio::list_line(" N=", i, " LEVN=", LEVN)}, "CHANGE MAX.DIM OF LEVEL DATA");
    for (int l = 1; l <= LEVN; ++l) {
      // The two-digit field is the principal quantum number, the four-digit
      // field the statistical weight (weights of heavy ions exceed 99).
      read_record(unit4, "(F12.1,2X,I2,2X,I4)", "SUBNL2", NL2_EXPECTED, levdat.XLEVEL(l, i),
                  levdat.NQLEV(l, i), levdat.GLEV(l, i));
    }
  }
}

void build_pair_index(int ntrans, int nlev, int s, const core::Array2<int>& LOW,
                      const core::Array2<int>& UP, const core::Array2<int>& NPERLV,
                      core::Array2<int>& INDEX) {
  // Both callers share this routine, so the transition limit is the larger one, that of the lines;
  // SUB13 applies the smaller collision limit itself when it reads.
  if (ntrans > LINM || nlev > LPHN) {
    core::fatal({fortio::list_line(" NTRANS=", ntrans, " NLEV=", nlev, " SLOT=", s)},
                "LEVEL-PAIR INDEX: MORE THAN 612 TRANSITIONS OR 50 LEVELS");
  }
  // Clearing first is what leaves 0 on transitions that the walk below does not reach. Entries
  // beyond ntrans are not touched.
  for (int j = 1; j <= ntrans; ++j) INDEX(j, s) = 0;
  int O = 0;
  int p = 1;
  for (int k = 1; k <= nlev - 1; ++k) {
    // The pointer p moves only when its transition starts at level k, so a level without
    // transitions is passed over. With nlev = 4 and lower levels 1, 3, 2 in the list, p stops at
    // the third transition, whose level 2 has already gone by, and that one keeps index 0.
    if (p <= ntrans && LOW(p, s) == k) {
      // A count that includes transitions of level k found elsewhere must
      // not run past the last transition.
      for (int m = 0; m < NPERLV(k, s) && p + m <= ntrans; ++m)
        INDEX(p + m, s) = O + UP(p + m, s) - LOW(p + m, s);
      p += NPERLV(k, s);
    }
    // Level k forms nlev - k pairs with the levels above it, so O is the number of pairs with a
    // lower level below the next k. For nlev = 4, O is 0, 3 and 5 for k = 1, 2 and 3, and the pair
    // (2,4) gets 3 + 4 - 2 = 5.
    O += nlev - k;
  }
}

void RLINE(const core::Array1<int>& NLINI, const core::Array1<int>& NLEVI,
           const core::Array1<int>& ISLOT, int NITB, bool OPTJSIN, ATLINE& atline,
           core::Array2<int>& LINTR, core::Array2<double>& XMULTIJ, fortio::TextInput& unit8,
           core::OutputChannel& out) {
  // The tables stay in atline between calls, so a call with NITB = 0 has to come before the
  // others; later calls only rebuild the index from them.
  if (NITB == 0) {
    unit8.rewind();
    for (int i = 1; i <= IIN; ++i) {
      if (NLINI(i) <= 0) continue;
      int N = 0, LIN = 0;
      read_record(unit8, "(2(2X,I4))", "RLINE", GF3_EXPECTED, N, LIN);
      // The header is compared before the slot is looked up, so a file out of step with the
      // catalogue stops even at an ion that is not treated.
      if (N != i || LIN != NLINI(i)) core::fatal("CHECK LINE DATA");
      if (LIN > LINM) core::fatal({fortio::list_line(" N=", i, " LIN=", LIN, " LINM=", LINM)}, "CHANGE MAX.DIM OF LINE DATA");
      const int s = ISLOT(i);
      check_slot(s, i, "RLINE");
      if (s == 0) {
        skip_records(unit8, LIN, "RLINE", GF3_EXPECTED);
        continue;
      }
      // The counts are built by adding 1 per line below, so without this reset a second read would
      // double them.
      for (int k = 1; k <= LPHN; ++k) atline.NLINLV(k, s) = 0;
      for (int j = 1; j <= LIN; ++j) {
        int C = 0;
        read_record(unit8, "(2X,I8,2X,F12.3,2X,E8.2)", "RLINE", GF3_EXPECTED, C,
                    atline.LINPA(j, s), atline.LINPB(j, s));
        // The last two digits of C are the upper level and the three before them the lower level;
        // higher digits are dropped here. C = 2600307 leaves 307, which gives lower level 3 and
        // upper level 7.
        atline.LINLOW(j, s) = (C % 100000) / 100;
        atline.LINUP(j, s) = C % 100;
        const int low = atline.LINLOW(j, s);
        // The top level cannot be the lower level of a line, hence NLEVI(i) - 1, and LPHN keeps
        // the subscript inside NLINLV. A line outside this range is stored but not counted, and
        // the count is what moves the pointer in build_pair_index.
        if (low >= 1 && low <= std::min(NLEVI(i) - 1, LPHN)) atline.NLINLV(low, s) += 1;
      }
    }
    out.print_list("RLINE");
    core::CPUTIME(out);
  }
  for (int i = 1; i <= IIN; ++i) {
    const int s = ISLOT(i);
    // On calls with NITB other than 0 check_slot has not run, so the slot range is tested again
    // before it serves as a subscript.
    if (s <= 0 || s > NSLOT || NLINI(i) <= 0) continue;
    build_pair_index(NLINI(i), NLEVI(i), s, atline.LINLOW, atline.LINUP, atline.NLINLV, LINTR);
  }
  for (int s = 1; s <= NSLOT; ++s) XMULTIJ(1, s) = 0.0;
  if (!OPTJSIN) core::fatal("STRUCTURE OF XMULTIJ HAS TO BE CLARIFIED");
}

void RLINEDR(const core::Array1<int>& ISLOT, ATDR& atdr, fortio::TextInput& unit9) {
  // There is no NITB switch here: each call rewinds the file and reads it in full.
  unit9.rewind();
  for (int i = 1; i <= IIN; ++i) {
    if (atdr.NDRLEV(i) <= 0) continue;
    int N = 0, LEVDR = 0, LINDR = 0;
    read_record(unit9, "(3(2X,I4))", "RLINEDR", NLDR_EXPECTED, N, LEVDR, LINDR);
    if (N != i || LEVDR != atdr.NDRLEV(i) || LINDR != atdr.NDRTR(i)) {
      core::fatal("CHECK DR. DATA");
    }
    // The bounds on both counts are checked before anything is stored, as LINDR limits the rows of
    // DRPA and DRPB and LEVDR those of DRLEV and DRFIRST.
    if (LINDR > LDRN) core::fatal({fortio::list_line(" N=", i, " LINDR=", LINDR, " LDR=", LDRN)}, "CHANGE MAX.DIM OF DR. DATA");
    if (LEVDR > LPHN) core::fatal({fortio::list_line(" N=", i, " LEVDR=", LEVDR, " LPHN=", LPHN)}, "RLINEDR: LEVDR > 50");
    const int s = ISLOT(i);
    check_slot(s, i, "RLINEDR");
    if (s == 0) {
      for (int k = 1; k <= LEVDR; ++k) {
        int lev = 0, NTR = 0;
        read_record(unit9, "(2(2X,I4))", "RLINEDR", NLDR_EXPECTED, lev, NTR);
        skip_records(unit9, NTR, "RLINEDR", NLDR_EXPECTED);
      }
      continue;
    }
    // DRFIRST is a running start index into the transition rows of the slot. Counts of 3, 0 and 2
    // give starts 1, 4 and 4, and the last row is then 5, which must equal LINDR.
    atdr.DRFIRST(1, s) = 1;
    for (int k = 1; k <= LEVDR; ++k) {
      int NTR = 0;
      read_record(unit9, "(2(2X,I4))", "RLINEDR", NLDR_EXPECTED, atdr.DRLEV(k, s), NTR);
      const int first = atdr.DRFIRST(k, s);
      const int last = first + NTR - 1;
      // Transitions beyond LINDR (or a negative count) can never add up.
      if (NTR < 0 || last > LINDR || (k == LEVDR && last != LINDR)) {
        core::fatal({fortio::list_line("N=", i, "LINDR=", LINDR, "LEVDR=", LEVDR)}, "CHECK DR. DATA-2");
      }
      // The last level has no successor, so no start is written past LEVDR. A reader of the table
      // has to take LINDR as the end of that level.
      if (k < LEVDR) atdr.DRFIRST(k + 1, s) = first + NTR;
      if (NTR == 0) {
        // One READ with an empty list still consumes its record.
        skip_records(unit9, 1, "RLINEDR", NLDR_EXPECTED);
        continue;
      }
      // The row j runs on through all levels of the ion and does not restart per level; the check
      // above keeps it within LINDR.
      for (int j = first; j <= last; ++j) {
        read_record(unit9, "(2X,F10.1,2X,E10.3)", "RLINEDR", NLDR_EXPECTED, atdr.DRPA(j, s),
                    atdr.DRPB(j, s));
      }
    }
  }
}

void SUB13(const core::Array1<int>& NCOLI, const core::Array1<int>& NLEVI,
           const core::Array1<int>& ISLOT, int NITB, ATCOL& atcol, core::Array2<int>& COLTR,
           fortio::TextInput& unit13, core::OutputChannel& out) {
  // As in RLINE, the collision tables are read once and kept in atcol, while the index below is
  // rebuilt on every call.
  if (NITB == 0) {
    unit13.rewind();
    for (int i = 1; i <= IIN; ++i) {
      if (NCOLI(i) <= 0) continue;
      int N = 0, ICOL = 0;
      read_record(unit13, "(2(2X,I4))", "SUB13", COL_EXPECTED, N, ICOL);
      if (N != i || ICOL != NCOLI(i)) core::fatal("CHECK COL. DATA");
      if (ICOL > LINMC) core::fatal({fortio::list_line(" N=", i, " ICOL=", ICOL, " LINMC=", LINMC)}, "CHANGE MAX.DIM OF COL. DATA");
      const int s = ISLOT(i);
      check_slot(s, i, "SUB13");
      if (s == 0) {
        skip_records(unit13, ICOL, "SUB13", COL_EXPECTED);
        continue;
      }
      // Cleared for all LPHN levels, since the loop below only increments.
      for (int k = 1; k <= LPHN; ++k) atcol.NCOLLV(k, s) = 0;
      for (int j = 1; j <= ICOL; ++j) {
        // The fifth field of the record is read to match the format and then discarded.
        int unused = 0;
        read_record(unit13, "(2(2X,I4),2X,E8.2,2X,E8.2,2X,I4)", "SUB13", COL_EXPECTED,
                    atcol.COLLOW(j, s), atcol.COLUP(j, s), atcol.COLPA(j, s), atcol.COLPB(j, s),
                    unused);
        const int low = atcol.COLLOW(j, s);
        // Same counting rule as for the lines, but the level numbers come from their own columns
        // and need no unpacking.
        if (low >= 1 && low <= std::min(NLEVI(i) - 1, LPHN)) atcol.NCOLLV(low, s) += 1;
      }
    }
    out.print_list("SUB13");
    core::CPUTIME(out);
  }
  for (int i = 1; i <= IIN; ++i) {
    const int s = ISLOT(i);
    if (s <= 0 || s > NSLOT || NCOLI(i) <= 0) continue;
    build_pair_index(NCOLI(i), NLEVI(i), s, atcol.COLLOW, atcol.COLUP, atcol.NCOLLV, COLTR);
  }
}

}  // namespace atomic

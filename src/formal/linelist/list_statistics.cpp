// \brief The statistics of the reduced line list and its check that the
// overlap reduction left no crowded interval.
#include "formal/linelist/list_statistics.hpp"

#include <algorithm>
#include <string>

#include "core/fatal.hpp"
#include "formal/linelist/overlap_reduction.hpp"
#include "fortio/format.hpp"

namespace formal {

namespace {
// Locates the wavelength limits as positions in the ascending reduced list, then examines how many
// lines overlap from each tested line onwards. A count larger than one record stops the run;
// otherwise the extremes and the average are printed and returned with the positions.
constexpr const char* HYPHENS55 = "-------------------------------------------------------";

// The last line (from 1) at or below w, searched from line `from`: the one
// before the first line above w, NLINES when none is above.
int last_at_or_below(std::span<const float> W, int from, double w) {
  // A start of 0 is raised to 1, which matters when no line lies at or below ANGSTMA. If the first
  // line searched is already above w, the result is the position before it.
  int i = std::max(from, 1);
  const int n = static_cast<int>(W.size());
  while (i <= n && W[static_cast<std::size_t>(i - 1)] <= w) ++i;
  return i - 1;
}
}  // namespace

ListStatistics CHECK(std::span<const float> WLINE, int IRECL1, double ALMIN, double FAC, double ANGSTMA,
                     double ANGSTMI, double ASWITCH, core::OutputChannel& out) {
  const int NLINES = static_cast<int>(WLINE.size());
  auto W = [&](int i) { return static_cast<double>(WLINE[static_cast<std::size_t>(i - 1)]); };
  ListStatistics st;
  st.I1 = last_at_or_below(WLINE, 1, ALMIN) + 1;
  // Also catches an empty list, so W(NLINES) below has a line to read.
  if (st.I1 > NLINES) core::fatal("ALMIN NOT FOUND IN ANGST");
  st.I6 = last_at_or_below(WLINE, st.I1, ANGSTMI) + 1;
  st.I5 = last_at_or_below(WLINE, st.I1, ANGSTMA);
  if (ASWITCH <= ANGSTMA) {
    st.IA = std::min(last_at_or_below(WLINE, st.I1, ASWITCH), st.I5);
  } else if (ASWITCH >= W(NLINES)) {
    st.IA = NLINES;
  } else {
    // Lines up to I5 are at or below ANGSTMA, hence below ASWITCH, so the search can start there.
    st.IA = last_at_or_below(WLINE, st.I5, ASWITCH);
  }

  // Overlap counts of the tested lines I1..I5, from the line on.
  const std::vector<int> nov = overlap_counts(WLINE, FAC, st.I5);
  long long SUM = 0;
  // Larger counts stop the run, so IRECL1 is a valid starting minimum; if every count equals it,
  // WMIN is never set here.
  st.NMIN = IRECL1;
  for (int i = st.I1; i <= st.I5; ++i) {
    const int n = nov[static_cast<std::size_t>(i - 1)];
    if (n > IRECL1)
      core::fatal({fortio::list_line(" NUMBER OF LINES AT ", W(i), " = ", n)},
                  "  DEFINITELY A PROBLEM WITH L200 SUBROUTINE!!");
    SUM += n;
    // A new maximum restarts the tally: counts 3, 5, 5, 4 end with NMAX = 5 and NCOUNT = 2.
    if (n > st.NMAX) {
      st.NMAX = n;
      st.NCOUNT = 1;
    } else if (n == st.NMAX) {
      ++st.NCOUNT;
    }
    if (n < st.NMIN) {
      st.NMIN = n;
      st.WMIN = W(i);
    }
  }
  // Integer division drops the fraction, 17 over 4 lines giving 4; the test avoids dividing by
  // zero when no line is tested.
  st.AVG = st.I5 >= st.I1 ? static_cast<int>(SUM / (st.I5 - st.I1 + 1)) : 0;

  out.line("");
  out.print_list("            MESSAGE FROM CHECK: ");
  out.print_list(HYPHENS55);
  out.print("(' NUMBER OF LINES WITH WAVELENGTH < ',E9.2,' ANGSTROMS IS ',I7)", ASWITCH, st.IA - st.I1 + 1);
  out.print("(' NUMBER OF LINES WITH WAVELENGTH > ',E9.2,' ANGSTROMS IS ',I7)", ASWITCH, NLINES - st.IA);
  out.print("(' NUMBER OF LINES WITH WAVELENGTH < ',E9.2,' ANGSTROMS IS ',I7)", ANGSTMI, st.I6 - st.I1);
  out.print("(' NUMBER OF LINES WITH WAVELENGTH > ',E9.2,' ANGSTROMS IS ',I7)", ANGSTMA, NLINES - st.I5);
  out.line("");
  out.print_list(" MAX. NUMBER OF LINES = ", st.NMAX, " FOR ", st.NCOUNT, " INTERVALS ");
  out.line("");
  out.print_list(" MIN. NUMBER OF LINES = ", st.NMIN, " AT ", st.WMIN, " A ");
  out.line("");
  out.print_list(" AVERAGE NUMBER OF LINES IN EACH OVERLAP INTER", "VAL = ", st.AVG);
  // A short list only brings a warning; the statistics are still returned.
  if (NLINES < NOVMAX) {
    out.line("");
    out.print_list("  ***FEWER THAN 200 LINES IN REDUCED LIST***");
    out.line("");
    out.print_list("  YOU SHOULD RESET THE MINIMUM LINE STRENGTHS");
  }
  out.print_list(HYPHENS55);
  out.line("");
  return st;
}

}  // namespace formal

// \brief Conversion of the flat table of tabulated cross sections of one ion.
#include "atomic/tabulated_cross_sections.hpp"

#include <cmath>
#include <string>

#include "atomic/atomic_blocks.hpp"
#include "core/fatal.hpp"
#include "fortio/format.hpp"

namespace atomic {

namespace {

constexpr int RECORD = 1 + 2 * TabulatedCrossSections::NXSPTS;  // second code, points, values

// A code of the table as an integer, truncated toward zero; a value that is
// no integer in range (NaN, huge) cannot be a level code.
int code_of(double v, int ion, int j) {
  if (!std::isfinite(v) || std::fabs(v) > 1e9)
    core::fatal({fortio::list_line(" N=", ion, " J=", j, " CODE=", v)}, "SUB17: LEVEL CODE IS NOT A NUMBER");
  return static_cast<int>(std::trunc(v));
}

}  // namespace

TabulatedCrossSections SUB17(int ion, int n, std::span<const double> table) {
  using T = TabulatedCrossSections;
  if (ion < 1 || ion > IIN) core::fatal({fortio::list_line(" N=", ion)}, "SUB17: ION OUTSIDE 1 TO 149");
  if (n < 0 || n > T::NXSMAX)
    core::fatal({fortio::list_line(" N=", ion, " NXS=", n)}, "SUB17: MORE THAN 50 TABLES");
  if (table.size() < static_cast<std::size_t>(n) * (1 + RECORD))
    core::fatal({fortio::list_line(" N=", ion, " NXS=", n, " VALUES=", static_cast<int>(table.size()))},
                "SUB17: TABLE SHORTER THAN ITS COUNT");

  T xs;
  xs.NXS = n;
  for (int j = 1; j <= n; ++j) {
    const int lev = code_of(table[static_cast<std::size_t>(j - 1)], ion, j);
    if (lev > 100 || (j > 1 && lev < xs.XSLEV(j - 1))) core::fatal("SUB11");
    if (lev < 1) core::fatal({fortio::list_line(" N=", ion, " J=", j, " LEVEL=", lev)}, "SUB17: LEVEL CODE BELOW 1");
    xs.XSLEV(j) = lev;
    const std::size_t rec = static_cast<std::size_t>(n) + static_cast<std::size_t>(j - 1) * RECORD;
    xs.XSUP(j) = code_of(table[rec], ion, j);
    for (int k = 1; k <= T::NXSPTS; ++k) {
      xs.XSFREQ(k, j) = table[rec + static_cast<std::size_t>(k)];
      xs.XSSIG(k, j) = table[rec + static_cast<std::size_t>(T::NXSPTS + k)];
    }
  }
  // A level without a table still has one transition (by the default law).
  for (int l = 1; l <= T::NXSMAX; ++l) {
    int count = 0;
    for (int j = 1; j <= n; ++j) count += xs.XSLEV(j) == l ? 1 : 0;
    xs.NXSL(l) = count > 0 ? count : 1;
  }
  return xs;
}

}  // namespace atomic

// \brief The departure coefficients b = n / n_LTE of the report elements:
// the stages ranked by population at one depth point, the coefficients of
// their levels kept per rank, and the test that the ground and highest
// level of the leading stage of C, N, O and Fe have settled to two
// significant digits between calls.
#include "nlterun/reports/departure_tables.hpp"

#include <cmath>
#include <string>

#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "numerics/sorting.hpp"

namespace nlte {

double DIGIT(double X) {
  const double g = std::log10(X);
  const double n = std::trunc(g);
  return std::pow(10.0, g > 0.0 ? g - n + 1.0 : g - n + 2.0);
}

void DepartureTables::DEPC(int K, int ILOW, int IMAX, int NIT, int L, int& NCONV,
                           const std::array<double, 9>& POPSTG, const core::Array2<int>& NLEVST,
                           const core::Array1<double>& HYDN, const core::Array1<double>& POPLTE,
                           const core::Array1<double>& XVEC) {
  int P = 0;
  for (int p = 1; p <= NREPEL; ++p)
    if (IELDEP[static_cast<std::size_t>(p - 1)] == K) P = p;
  if (P == 0) return;

  // The stages ranked by decreasing population (hydrogen and helium rank
  // their one and two lowest stages).
  const int NST = K == 1 ? 1 : K == 2 ? 2 : IMAX - ILOW + 1;
  if (NST < 1 || ILOW < 1 || ILOW + NST - 1 > static_cast<int>(POPSTG.size()))
    core::fatal({fortio::list_line(" DEPC: ELEMENT", K, " HAS NO STAGES", ILOW, " TO", ILOW + NST - 1)},
                "DEPC: STAGE RANGE");
  std::array<double, 9> WA{}, WB{};
  for (int m = 1; m <= NST; ++m) {
    WA[static_cast<std::size_t>(m - 1)] = POPSTG[static_cast<std::size_t>(ILOW + m - 2)];
    WB[static_cast<std::size_t>(m - 1)] = ILOW + m - 1;
  }
  if (NST > 1) numerics::SORTH2(NST, WA.data(), WB.data(), false);
  for (int r = 1; r <= 3; ++r) DEPST_(P, r) = NST >= r ? static_cast<int>(std::lround(WB[static_cast<std::size_t>(r - 1)])) : 99;

  const bool settles = NIT > 3 && (K == 6 || K == 7 || K == 8 || K == 26);
  bool rank3 = false;
  int OFF = 0;
  for (int J = ILOW; J <= IMAX; OFF += NLEVST(K, J), ++J) {
    int r = 0;
    for (int q = 3; q >= 1; --q)
      if (DEPST_(P, q) == J) r = q;
    if (r == 0) core::fatal({"STOP: FEHLER IN DEPC !"}, "DEPC !");
    const int NL = NLEVST(K, J);
    if (NL < 1 || NL > NREPLEV || OFF + NL > static_cast<int>(POPLTE.size()))
      core::fatal({fortio::list_line(" DEPC: ELEMENT", K, " STAGE", J, " HAS", NL, " LEVELS")}, "DEPC: LEVEL COUNT");
    const auto b = [&](int i) { return XVEC(OFF + i) * HYDN(L) / POPLTE(OFF + i); };
    // Settled when the first two significant digits of the departure
    // coefficients of the ground and the highest level of the most
    // populated stage moved by at most one since the previous call.
    if (settles && r == 1 && DEPRAT_(P, 1, NL) != 0.0) {
      const double D1 = std::abs(DIGIT(b(1)) - DIGIT(DEPRAT_(P, 1, 1)));
      const double bN = b(NL);
      const double D2 = bN < 0.001 ? 0.0 : std::abs(DIGIT(bN) - DIGIT(DEPRAT_(P, 1, NL)));
      if (D1 <= 1.1 && D2 <= 1.1) ++NCONV;
    }
    if (r == 3) rank3 = true;
    for (int i = 1; i <= NREPLEV; ++i) DEPRAT_(P, r, i) = 0.0;
    if (J == IMAX && !rank3)
      for (int i = 1; i <= NREPLEV; ++i) DEPRAT_(P, 3, i) = -1.0e110;
    for (int i = 1; i <= NL; ++i) DEPRAT_(P, r, i) = b(i);
  }
}

}  // namespace nlte

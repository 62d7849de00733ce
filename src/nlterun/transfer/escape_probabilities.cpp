// \brief Sobolev escape probabilities of the lines from the tables of the
// depth point.
#include "nlterun/transfer/escape_probabilities.hpp"

#include <algorithm>
#include <cmath>

#include "core/array.hpp"

namespace nlte {

namespace {

// TAUGRD holds log10 of the depth, but the weights are linear in the depth itself, hence the
// conversion. TAUNEG holds the depths directly.
double TAUVAL(int n) { return std::pow(10.0, TAUGRD(n)); }

// Linear weight between nodes n - 1 and n of the positive grid.
double positive_weight(double TAUS, int n) { return (TAUS - TAUVAL(n - 1)) / (TAUVAL(n) - TAUVAL(n - 1)); }
// Both weights read node n - 1, so callers must not use them at n = 1.
double negative_weight(double TAUS, int n) { return (TAUS - TAUNEG(n - 1)) / (TAUNEG(n) - TAUNEG(n - 1)); }

// A table of positive depths at node n (n = 1 the node value; otherwise
// linear in tau between n - 1 and n).
double positive_value(const core::Array2<double>& T, int L, int n, double w) {
  if (n == 1) return T(L, 1);
  return w * T(L, n) + (1.0 - w) * T(L, n - 1);
}

// A table of negative depths: node 1 itself; beyond the grid (-0.001 <=
// tau < 0) linear from the nodes -0.006 and -0.001; otherwise geometric.
double negative_value(const core::Array2<double>& T, int L, int n, double TAUS, double w) {
  if (n == 1) return T(L, 1);
  // Node 70 is passed over. At -0.0005 the weight x is 1.1, so between -0.001 and zero the line
  // through nodes 69 and 71 is extrapolated.
  if (n == 72) {
    const double x = (TAUS + 0.006) / 0.005;
    return T(L, 69) + (T(L, 71) - T(L, 69)) * x;
  }
  // The weighted geometric mean needs positive table entries: 4 and 9 with w = 0.5 give 6.
  return std::pow(T(L, n - 1), 1.0 - w) * std::pow(T(L, n), w);
}

}  // namespace

// n is the upper node of the interval, and 1 means at or below the first positive node or below
// the first negative one. If no node fits, n keeps its initial value; the callers treat 72 as
// beyond the grid. The negative test is strict, so a depth equal to a node falls in the next
// interval with weight 0.
TauNode tau_node(double TAUS) {
  TauNode t;
  if (TAUS > 0.0) {
    t.LGTAUS = std::log10(TAUS);
    for (int n = 1; n <= NTAUGRD - 1; ++n)
      if (t.LGTAUS <= TAUGRD(n)) {
        t.n = n;
        break;
      }
  } else if (TAUS < 0.0) {
    for (int n = 1; n <= NTAUNEG; ++n)
      if (TAUS < TAUNEG(n)) {
        t.n = n;
        break;
      }
  }
  return t;
}

LineEscape plain_escape(double TAUS, const EscapeDepth& d) {
  LineEscape e;
  // Zero depth returns the initial values of LineEscape, which keeps the divisions by TAUS below
  // away from zero.
  if (TAUS == 0.0) return e;
  const int L = d.L;
  const TauNode node = tau_node(TAUS);
  const int n = node.n;
  double E1, E2;
  if (TAUS > 0.0) {
    if (n == 72) {
      const double sig = d.depth.SIGSOB(L), mu = d.depth.MUSTAR(L);
      // For large depth the escape falls as 1/TAUS. The terms sig/3 and sig (1 + mu + mu^2)/3 are
      // sig times the mean squared direction cosine over 0..1 and over mu..1. With sig = 0 and
      // TAUS = 1e4, E1 is 1e-4.
      E1 = std::min(1.0, (1.0 + sig / 3.0) / TAUS);
      E2 = std::min(1.0, d.depth.WDIL(L) * (1.0 + sig * (1.0 + mu + mu * mu) / 3.0) / TAUS);
    } else {
      const double w = n == 1 ? 0.0 : positive_weight(TAUS, n);
      E1 = std::min(1.0, positive_value(d.tab.ESCT1, L, n, w));
      E2 = std::min(1.0, positive_value(d.tab.ESCT2, L, n, w));
    }
  } else {
    const double w = (n == 1 || n == 72) ? 0.0 : negative_weight(TAUS, n);
    // No limit of 1 is applied here, since at negative depth the line amplifies and the value can
    // exceed 1.
    E1 = negative_value(d.tab.ESCN1, L, n, TAUS, w);
    E2 = negative_value(d.tab.ESCN2, L, n, TAUS, w);
  }
  e.BETA = E1;
  e.BETAC = E2;
  return e;
}

LineEscape overlap_escape(double TAUS, const LineContinuum& lc, const EscapeDepth& d) {
  LineEscape e;
  if (TAUS == 0.0) return e;
  const int L = d.L;
  const TauNode node = tau_node(TAUS);
  const int n = node.n;
  const double b = lc.b;
  // m = 77 means b lies above the whole TAUSEL grid. There, and at m = 1, wb stays 0 so that no
  // node outside the grid is read.
  int m = 77;
  for (int k = 1; k <= NBETA; ++k)
    if (b <= TAUSEL(k)) {
      m = k;
      break;
    }
  const double wb = (m > 1 && m < 77) ? (b - TAUSEL(m - 1)) / (TAUSEL(m) - TAUSEL(m - 1)) : 0.0;
  const auto& c = lc.c;
  const double sig = d.depth.SIGSOB(L), mu = d.depth.MUSTAR(L), W = d.depth.WDIL(L);
  if (TAUS > 0.0) {
    double E1, E2, E3, E5, w = 0.0;
    if (n == 72) {
      // Unlike in plain_escape, E1 is not limited here; the limit comes after DU has been added.
      E1 = (1.0 + sig / 3.0) / TAUS;
      E3 = (mu + sig * mu * mu * mu / 3.0) / (2.0 * TAUS);
      E2 = W * (1.0 + sig * (1.0 + mu + mu * mu) / 3.0) / TAUS;
      E5 = W * ((1.0 + mu) + sig * (1.0 + mu + mu * mu + mu * mu * mu) / 2.0) / (2.0 * TAUS);
    } else {
      w = n == 1 ? 0.0 : positive_weight(TAUS, n);
      E1 = positive_value(d.tab.ESCT1, L, n, w);
      E2 = positive_value(d.tab.ESCT2, L, n, w);
      E3 = positive_value(d.tab.ESCT3, L, n, w);
      E5 = positive_value(d.tab.ESCT5, L, n, w);
    }
    auto Y = [&](int i, int j) { return d.tab.ESCSELF(L, i, j); };
    double DU = 0.0;
    // DU is what the continuum adds to the pure line escape. It is dropped for b at or below the
    // first node and for strong lines.
    if (m == 1 || lc.strong) {
      DU = 0.0;
    } else if (n == 1) {
      if (m == 77) {
        DU = Y(1, 76);
      } else {
        // Below the first depth node the table is extended linearly from rows 1 and 3: s is 0 at
        // TAUS = 1e-9 and 1 at 1e-10, where the value becomes 2 Y(1) - Y(3).
        const double s = (1e-9 - TAUS) / 9e-10;
        DU = (1.0 - wb) * (Y(1, m - 1) - (Y(3, m - 1) - Y(1, m - 1)) * s) + wb * (Y(1, m) - (Y(3, m) - Y(1, m)) * s);
      }
    } else if (n == 72) {
      DU = m == 77 ? 1.0 : (1.0 - wb) * Y(65, m - 1) + wb * Y(65, m);
    } else if (m == 77) {
      DU = (1.0 - w) * Y(n - 1, 76) + w * Y(n, 76);
    } else {
      DU = (1.0 - w) * ((1.0 - wb) * Y(n - 1, m - 1) + wb * Y(n - 1, m)) + w * ((1.0 - wb) * Y(n, m - 1) + wb * Y(n, m));
    }
    // E1 = 0.7 with DU = 0.4 gives BETA = 1. BETAC is only kept from going negative and has no
    // upper limit.
    e.BETA = std::clamp(E1 + DU, 0.0, 1.0);
    e.BETAC = std::max(0.0, (c[0] + c[1]) * E2 + 2.0 * c[1] * E3 + (c[2] - c[3]) * E5 + c[4] * DU);
    return e;
  }
  double w = 0.0;
  if (n != 1 && n != 72) {
    w = negative_weight(TAUS, n);
    // A depth exactly on a node would give weight 0; the small shift keeps both neighbouring nodes
    // in the interpolation.
    if (w == 0.0) w = 0.001;
    if (w == 1.0) w = 0.999;
  }
  const double E1 = negative_value(d.tab.ESCN1, L, n, TAUS, w);
  const double E2 = negative_value(d.tab.ESCN2, L, n, TAUS, w);
  const double E3 = negative_value(d.tab.ESCN3, L, n, TAUS, w);
  const double E5 = negative_value(d.tab.ESCN5, L, n, TAUS, w);
  auto Z = [&](int i, int j) { return d.tab.ESCNSELF(L, i, j); };
  double V;
  if (m == 1 || lc.strong) {
    V = E1;
  } else if (m == 77) {
    // Above the b grid the excess over 1 falls as 1/b: b = 100 gives V = 1.0039894.
    V = 1.0 + 0.39894 / b;
  } else if (n == 1) {
    V = 1.0 + std::pow(Z(1, m - 1), 1.0 - wb) * std::pow(Z(1, m), wb);
  } else if (n == 72) {
    // Depths between the last negative node and zero use row 71 alone, so V depends only on b
    // there.
    V = 1.0 + (1.0 - wb) * Z(71, m - 1) + wb * Z(71, m);
  } else if (b < 1.0) {
    // Below b = 1 the interpolation is linear in b and geometric in depth; from b = 1 on it is
    // geometric in b and linear in depth.
    V = 1.0 + std::pow(wb * Z(n, m) + (1.0 - wb) * Z(n, m - 1), w) *
                  std::pow(wb * Z(n - 1, m) + (1.0 - wb) * Z(n - 1, m - 1), 1.0 - w);
  } else {
    V = 1.0 + w * std::pow(Z(n, m), wb) * std::pow(Z(n, m - 1), 1.0 - wb) +
        (1.0 - w) * std::pow(Z(n - 1, m), wb) * std::pow(Z(n - 1, m - 1), 1.0 - wb);
  }
  e.BETA = V;
  // V is the whole escape, not an excess like DU, so c[4] also takes off 2 E2 + 2 E3. In the
  // thick-limit formulas above these add up to E1 when W = (1 - mu)/2, which leaves c[4] weighting
  // only the part beyond the pure line escape.
  e.BETAC = (c[0] + c[1] - 2.0 * c[4]) * E2 + (2.0 * c[1] - 2.0 * c[4]) * E3 + (c[2] - c[3]) * E5 + c[4] * V;
  return e;
}

}  // namespace nlte

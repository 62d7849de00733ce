// \brief The compiled-in table UTABB of lg U(t, beta) at lg t = -2.0 (0.2) 2.0.
#pragma once

namespace nlte {

inline constexpr int NBETA = 76;   // beta values of the grid
inline constexpr int NUTABB = 21;  // lg t nodes

// UTABB_DATA[K-1][n-1]: row of beta K, column of lg t = -2 + 0.2 (n - 1).
extern const double UTABB_DATA[NBETA][NUTABB];

}  // namespace nlte

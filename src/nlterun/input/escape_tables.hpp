// \brief The direction averages of the Sobolev escape probability per depth
// point on fixed grids of the line optical depth (MUEINT), and the
// functions U and U2 of the line treatment with continuum that replace it
// for the self-consistent lines.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "nlterun/input/options.hpp"
#include "nlterun/input/sobolev_u_table.hpp"
#include "nlterun/input/structure.hpp"

namespace nlte {

inline constexpr int NTAUGRD = 65;  // positive optical depths (decimal logarithms)
inline constexpr int NTAUNEG = 71;  // negative optical depths

// The grids of the tables: TAUGRD(I) = lg tau, TAUNEG(J) = tau < 0 and
// TAUSEL(K) = beta.
double TAUGRD(int I);
double TAUNEG(int J);
double TAUSEL(int K);
// The positive grid as optical depths: TAUVAL(I) = 10^TAUGRD(I).
double TAUVAL(int I);

// The escape-probability tables of every depth point (first index the
// depth, so that a depth point writes only its own entries).
struct MUETAB {
  core::Array2<double> ESCT1{NDMAX, NTAUGRD}, ESCT2{NDMAX, NTAUGRD}, ESCT3{NDMAX, NTAUGRD},
      ESCT4{NDMAX, NTAUGRD}, ESCT5{NDMAX, NTAUGRD};
  core::Array2<double> ESCN1{NDMAX, NTAUNEG}, ESCN2{NDMAX, NTAUNEG}, ESCN3{NDMAX, NTAUNEG},
      ESCN4{NDMAX, NTAUNEG}, ESCN5{NDMAX, NTAUNEG};
  core::Array3<double> ESCSELF{NDMAX, NTAUGRD, NBETA};
  core::Array3<double> ESCNSELF{NDMAX, NTAUNEG, NBETA};
  // Names the tables' contents: new_escape_table_key() taken by MUEINT each
  // time it writes them; 0 where tables are filled otherwise (a copy of
  // them must then not be kept).
  std::uint64_t key = 0;
};

// The key of one writing of the escape-probability tables: unique for the
// process, never 0.
std::uint64_t new_escape_table_key();

// U(t, beta_K) and U2(t, beta_K) for the 76 beta of TAUSEL, interpolated in
// their tables; the parts that depend on beta alone are prepared once.
class SobolevU {
 public:
  SobolevU();
  // t > 0.
  double U(double t, int K) const;
  // t = |t| > 0.
  double U2(double t, int K) const;

 private:
  core::Array2<double> UROW_;   // UTABA interpolated to beta_K, at lg t = 2..10
  core::Array2<double> U2ROW_;  // U2TAB combined for beta_K, at the 16 t nodes up to 100
};

// The five direction averages of an escape probability q(t), t = tau/(1 +
// sigma mu^2), by the Boole rule over eight intervals: over all directions;
// half the integral over the core directions mu* <= mu <= 1; and, with
// `outside`, half the integrals of q and mu q over 0 <= mu <= mu* and of
// mu q over the core directions (otherwise those three are 0).
struct DirectionAverages {
  double all = 0.0;
  double core = 0.0;
  double outside = 0.0;
  double outside_mu = 0.0;
  double core_mu = 0.0;
};
DirectionAverages direction_averages(double tau, double sigma, double mustar, const core::Array1<double>& WBOOLE,
                                     bool outside, const std::function<double(double)>& q);

// The escape probability (1 - e^-t)/t, 1/t beyond t = 100.
double escape_probability(double t);

// The closed forms at tau <= 1e-5 (q = 1) and at tau >= 1e5 (q = 1/t).
DirectionAverages thin_averages(double W);
DirectionAverages thick_averages(double tau, double sigma, double mustar, double W);

// All tables for the depth points 1..NTZ from SIGSOB, MUSTAR and WDIL,
// the tables of U and U2 only with OPTSELF; the depth points run in the
// parallel loop. Prints its progress with the stopwatch.
void MUEINT(int NTZ, const DEPTHSTR& depth, const OPTSEL& optsel, const core::Array1<double>& WBOOLE,
            MUETAB& muetab, core::OutputChannel& out);

}  // namespace nlte

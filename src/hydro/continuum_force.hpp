// \brief Continuum-force function, sound speed squared and electron density
// of an earlier model at a radius u = -1/r, with their u-derivatives.
#pragma once

#include "hydro/blocks.hpp"

namespace hydro {

// The three families of entries over the tables of CFTMOD. Within a family
// entry 0 locates u in its table and keeps the location; entries 1, 2 (and
// 3) reuse it and the lower derivatives, so a caller calls them in order at
// the same u. The G entries read the sound speed S0 and its derivative S1
// at the current point from the critical-point block; the seven-point
// electron density may be made constant by the Eddington check of the first
// EDEN0 call of the run.
class ContinuumForce {
 public:
  ContinuumForce(ContinuumTables& tab, const StarParams& star, const DerivedParams& der,
                 const CriticalPoint& crit)
      : tab_(tab), star_(star), der_(der), crit_(crit) {}

  // G(u) = Gamma - 1 - 2 a^2/(u GM) - (da^2/du)/GM and its derivatives; the
  // second argument receives n_e/n_H of the 41-point table and its
  // derivatives.
  double GFCFT0(double u, double& NE);
  double GFCFT1(double u, double& NE1);
  double GFCFT2(double u, double& NE2);

  // a^2(u) and its derivatives; SFCFT0 also sets OPAROS.
  double SFCFT0(double u);
  double SFCFT1(double u);
  double SFCFT2(double u);
  double SFCFT3(double u);

  // n_e/n_H of the seven-point table and its derivatives.
  double EDEN0(double u);
  double EDEN1(double u);
  double EDEN2(double u);

  double OPAROS = 0.0;  // Rosseland opacity at the u of the last SFCFT0

  // Saved state of the families (case: -3..-1 inside the inner end, 0 in
  // the table, 1 beyond the outer end).
  double XUG = -10.0, DXG = 0.0;
  int ICASEG = 0, IINTG = 3;
  double DXDUG = 1.0, DGDX = 1.0, DNEDXG = 1.0;
  double XUS = -10.0, DXS = 0.0;
  int ICASES = 0, IINTS = 3;
  double DXDUS = 1.0, DVSDX = 1.0, D2XDU2S = 1.0, D2VSDX = 1.0;
  double XUE = 10.0, DXE = 0.0;
  int ICASEE = 0, IINTE = 3;
  double DXDUE = 1.0, DNEDXE = 1.0;

 private:
  ContinuumTables& tab_;
  const StarParams& star_;
  const DerivedParams& der_;
  const CriticalPoint& crit_;
};

}  // namespace hydro

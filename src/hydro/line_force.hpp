// \brief Position factor of the line force: finite-cone factor times the
// density term (n_e/W)^delta, in closed form and from the finite-cone table
// of the previous pass, with two u-derivatives.
#pragma once

#include "hydro/blocks.hpp"

namespace hydro {

// The closed-form family FMPLS0..2 (finite-cone factor in its limit for a
// steep velocity gradient) and the table family FMPL0..2 (the factor of the
// table, times the closed-form density term). Each family keeps the
// intermediate terms of its value entry for the derivative entries, so a
// caller calls 0, then 1, then 2 at the same u. The table entries pass MODE
// to the interval search (0 full, 1 outward, 2 inward). FMPLS0 sets IFMWARN
// of the integration for a point inside L RPHOT.
class LineForceFactor {
 public:
  LineForceFactor(const StarParams& star, const FmParams& fm, const CriticalPoint& crit, const IntervalGrid& grid,
                  IntegrationState& integ, FiniteConeTable& table)
      : star_(star), fm_(fm), crit_(crit), grid_(grid), integ_(integ), table_(table) {}

  double FMPLS0(double U);
  double FMPLS1(double U);
  double FMPLS2(double U);

  double FMPL0(int MODE, double U);
  double FMPL1(int MODE, double U);
  double FMPL2(int MODE, double U);

  // True only while a table entry calls its closed-form counterpart: the
  // closed-form finite-cone factor then drops out (factor 1, derivatives 0).
  bool OPTFMPL = false;

  // State of the closed-form family.
  double RU2 = 0.0, AP1 = 0.0, FDC = 0.0, FDC1 = 0.0, WDF = 0.0, WDF1 = 0.0, WDW1 = 0.0;
  bool LCONE = false, LFAR = false;
  // State of the table family.
  int IFM = 0;
  double DUFM = 0.0, FMT0 = 0.0, FMS0 = 0.0, FMT1 = 0.0, FMS1 = 0.0;

 private:
  enum class Side { inside, beyond_outer, beyond_inner };
  double Wr_ = 0.0;  // (1 - sqrt(S))/U^2 of the last FMPLS0 or FMPLS1
  Side side_ = Side::inside;

  const StarParams& star_;
  const FmParams& fm_;
  const CriticalPoint& crit_;
  const IntervalGrid& grid_;
  IntegrationState& integ_;
  FiniteConeTable& table_;
};

// Tabulates the finite-cone factor along the NP-point solution of the pass
// just ended (HydroGrid point 1 outermost), straightens the outer part of the
// table where it has a local maximum, and fits the spline that the table
// family evaluates in the next pass.
void FMPLNC(int NP, double ASOUND2, const HydroGrid& hyd, const IntegrationState& integ, const StarParams& star,
            const FmParams& fm, const RunControl& run, FiniteConeTable& table);

// Straightens the table beyond the outer end UH(1) of the solution just
// computed, from the first curved interval at or inside it.
void FMPCOR(const HydroGrid& hyd, const StarParams& star, FiniteConeTable& table);

}  // namespace hydro

// \brief Integration factors of one frequency interval of a bound-free rate:
// exact power-law weights, the Planck factor and the stimulated-emission
// correction, and the interval's share of the ionisation and recombination
// integrals.
#pragma once

namespace numerics {

// End-point weights of a power-law integrand over one interval:
// integral from FR1 to FR2 of nu^-S f(nu) dnu = W1 f(FR1) + W2 f(FR2),
// exact for every f linear in nu (the hat functions of the two ends times
// nu^-S). S is any real exponent; where a moment of the integrand is
// nu^-1 (S = 2 for the first moment, S = 1 for the zeroth) the integral is
// the logarithm ln(FR2/FR1), and exponents near those are evaluated without
// loss of precision. FR1 = FR2 gives zero weights. Stops with
// "BFWEIGH: WRONG INTERVAL" unless 0 < FR1 <= FR2 and S is finite.
void BFWEIGH(double FR1, double FR2, double S, double& W1, double& W2);

// The Planck factor 2hc nu^3 = 3.9729677e-16 nu^3 (nu in Kayser) and the
// stimulated-emission correction 1 - exp(-x) at one frequency, x = hc nu/kT.
// INTCORM sets the frequency and x; the secondary entry points read what it
// derived or move the same frequency to another x (another temperature)
// without recomputing the Planck factor.
class PlanckCorrection {
 public:
  // Sets frequency FR >= 0 and x. The exponential exp(-x) is taken as 0 when
  // |x| > 100 (so the correction is then 1). Stops with
  // "INTCORM: WRONG ARGUMENT" for a negative FR or a non-finite FR or x.
  void INTCORM(double FR, double X);
  // Secondary entry: a new x at the frequency of the last INTCORM.
  void new_exponent(double X);

  double planck_factor() const { return PL3; }  // 3.9729677e-16 FR^3
  double boltzmann() const { return EXK; }      // exp(-x), 0 beyond |x| > 100
  double correction() const { return COR; }     // 1 - exp(-x)
  // Planck function in the same units, 2hc nu^3 exp(-x) / (1 - exp(-x)).
  // Stops with "INTCORM: NO PLANCK FUNCTION" at x = 0 or on overflow.
  double planck() const;

 private:
  double FR = 0.0;
  double X = 0.0;
  double PL3 = 0.0;
  double EXK = 1.0;
  double COR = 0.0;
};

// One end of a frequency interval of a bound-free integral.
struct IntervalEnd {
  double FR = 0.0;   // frequency, Kayser
  double PL3 = 0.0;  // 2hc FR^3
  double EXK = 0.0;  // exp(-hc FR/kT), 0 beyond the cut-off
  double COR = 0.0;  // 1 - EXK
  double BNU = 0.0;  // Planck function of the local temperature, PL3 EXK / COR
  double W = 0.0;    // weight of this end in the integral of sigma(nu)/nu
};

// Integration factors of one interval [FR1, FR2] of a bound-free rate.
struct BoundFreeInterval {
  double DFR = 0.0;  // width FR2 - FR1
  double FRM = 0.0;  // mid-point (FR1 + FR2)/2
  IntervalEnd E1;    // lower end
  IntervalEnd E2;    // upper end
};

// Factors of the interval [FR1, FR2] (Kayser, FQKT <= FR1 <= FR2) for the
// cross section sigma(nu) = SIG0 [BETA (FQKT/nu)^S + (1 - BETA)(FQKT/nu)^(S+1)]
// at a temperature given by HCKT = hc/kT (cm): width and mid-point, at each
// end the Planck factor, exp(-hc nu/kT), the correction and the Planck
// function (through INTCORM), and weights W with
// integral of sigma(nu)/nu f(nu) dnu = E1.W f(FR1) + E2.W f(FR2)
// exact for f linear in nu (through BFWEIGH with the exponents S+1, S+2).
// Since dnu/nu is the same in Kayser and in Hz, the rate integrals are these
// sums times 4 pi/h. Stops with "INTFAC: WRONG ARGUMENT" for an interval
// below the threshold, a non-positive threshold or HCKT, a negative SIG0, or
// non-finite BETA or S.
void INTFAC(double FR1, double FR2, double FQKT, double SIG0, double BETA, double S, double HCKT,
            BoundFreeInterval& F);

// Adds the share of the interval F (from INTFAC) to the ionisation integral
// SUMI = integral of sigma J/nu dnu and to the recombination integral
// SUMR = integral of sigma/nu (2hc nu^3 + J) exp(-hc nu/kT) dnu, each with
// its integrand linear in nu between the ends:
//   IOPT 1  the mean intensity XJ1, XJ2 at the two ends;
//   IOPT 2  the Planck field of the local temperature (XJ1, XJ2 not read),
//           for which detailed balance makes both shares equal.
// Any other option stops with "NO PATH IN THE PRESENT VERSION"; a share that
// is not a finite number stops with "INTSTEP: INTEGRAND NOT A NUMBER".
void INTSTEP(int IOPT, const BoundFreeInterval& F, double XJ1, double XJ2, double& SUMI,
             double& SUMR);

}  // namespace numerics

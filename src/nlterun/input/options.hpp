// \brief The run options of the NLTE program: the blocks that the standard
// input fills (namelist members with their defaults), each block named as
// the program names it, read-only once the input is read; beside them the
// run-time state (RunState) that starts from them and changes while the
// program runs.
#pragma once

#include <string>

#include "core/array.hpp"
#include "core/capacities.hpp"

namespace nlte {

using core::NDMAX;   // depth places of every depth array
using core::NELEM;   // elements H..Zn

inline constexpr int NCALC = 9;       // elements whose opacity enters the continuum
inline constexpr int NSAMPMAX = 2000;  // opacity-sampling points

// Iteration, transfer and temperature-correction options.
struct MODOPT {
  double HCC2 = 2.977666616996619e-06;  // 2h/c^2 scaled for Kayser, read by the start ionisation and EMINT
  double C2 = 1.4387521282682698;       // hc/k (cm K)
  double ATURB = 0.0;
  double VMICRO = 10.0;
  double TAUBIC = 1.0;
  double GAMH = 2.0;    // the Hopf parameters as read (or from the start model's table);
  double Q0H = 0.47;    // the run's copies are RunState::hopf
  double QINFH = 0.8;
  double TLOW = 0.38;
  double TMCUT = 0.75;
  double SOPASN = 1.0;
  double SNWIN1 = 0.0, SNWIN2 = 0.0;  // the supernova window of CONTROLIB
  bool OPTABU = false;
  bool OPT6 = false;  // as read; the run copy is IterationFlags::OPT6
  int KILL4 = 10;
  int KILL1 = 4, KILL2 = 10, KILL3 = 20;  // iteration constants of CONTRU and the transfer
  bool OPTALEX = false;
  bool OPTALI = true;
  bool OPTALD = false;
  bool OPTSH2 = true;
  bool OPTSH1 = true;
  bool OPTDIFF = true;
  bool OPTLTE = true;
  bool OPTDEP = true;
  int ITBMIN = 19;
  int ITB3 = 30;
  int ITB1 = 2;
  int ITBLOCK = 25;
  bool OPTVOIGT = false;
  bool OPTUL = true;
  bool OPTSIN = false;
  bool OPTLB3 = true;
  bool OPTLUM = true;
  bool OPTSHIFT = true;
  bool OPTLB2 = true;
  bool OPTSOUT = false;
  int ITEMP = 1;
  bool OPTHOPF = false;
  bool OPTNEGH = false;
  bool OPTUPQ0 = true;
  bool OPTTHCO = true;
  bool OPTHOUT = false;
  int IONISSC = -1;
  bool OPTOUT = false;
  bool OPTNL = true;
  bool OPTFM = false;
  bool OPT1C = false;
  bool OPT1B = true;
  bool OPT1A = false;
  int IBSN = 0;
  bool OPTSN = false;                     // supernova mode (R* above 500 solar radii)
};

// Continuum and accelerated-operator options.
struct OPTSEL {
  bool OPTFBIG = true;
  bool OPTTHIN = false;
  bool OPTSELF = true;
  bool OPTEXL = true;
  bool OPTLUD = true;
  bool OPTBL1 = true;
  double TAUDUM = 20.0;
  bool OAUGER = true;
  bool OPTBLOCK = false;
  bool OPTDIL = false;
  int NTDIL = 0;
};

// Line-blocking and pass control.
struct BLKPAR {
  double TJCH = 0.1;
  double RANGE = 4.0;
  double TAU0B = 1e-6;
  double TAU0KB = 1.0;
  double TAUKB = 1000.0;
  bool OULTLA = false;
  bool OPTCORR = true;
  double TAUUL = 0.0;
  bool OPTNEB = false;
  double RATNEB = 0.0;  // stellar over nebular inner radius
  bool OPTBADD = true;
  int NOPTBM = 1;
  bool OPTSPEC = true;
  bool OPTNOP = false;
  int IULFOR = 4;  // as read; the run copy is RunState::IULFOR
};

// NLTE iteration switches and the choice of the input flux.
struct NLTECTL {
  double TRM3 = 0.74, TRM2 = 0.86, TRM1 = 0.7;
  double WAV3 = 911.0, WAV2 = 375.0, WAV1 = 300.0;
  double RNEB = 0.1;  // inner radius of a nebula (pc)
  double DLAM = 0.0;
  int MODSCKM = 0;
  int MODSCAL = 1;
  int MODEL = 0;
  int NFLUXM = 0;
  bool OPTELEM = false;
  bool OPTCONT = true;
  bool OPTJSIN = true;
  bool OPTCOL = true;
  bool OPTPHO = true;
  bool OPTDR = true;
};

// Shock X-ray emission of the wind.
struct SHOCKPAR {
  bool OSHOCK = false;
  double TURBVR = 0.1;
  double BETAS = 0.4;
  double XLBOLL = -6.4;
  double EDHA = 1.0;
  double VTERM = 0.0;  // km/s as read, cm/s after the depth structure
  double VMINM = 1.0;
  double VMAXM = 1.0;
  int ISHK = 0;
  bool OSHOCK2 = true;
  double TMINSH = 1.0;
  double VMINSM = 0.0;
  double TMINSM = 0.0;
  double VMINLM = 0.0;
  double TMINLM = 0.0;
};

// Depth-point control.
struct DEPTHCTL {
  int NTZ = 41;
  int NTZ0 = 0;
  bool OPTINT = true;
  bool OPTFF = true;
};

// The data directory and the core rays of the transfer.
struct DIRPAR {
  int NCORE = 5;
  std::string ABDIR = "./";
};

// The elements treated in the continuum and the start temperature per depth
// point (index 1 the innermost point) as the input builds it; the run's
// temperature is RunState::T.
struct TDEPTH {
  core::Array1<int> ICALC{NCALC};
  core::Array1<double> T{NDMAX};
  TDEPTH() {
    const int calc[NCALC] = {1, 2, 6, 7, 8, 10, 12, 14, 16};
    for (int i = 1; i <= NCALC; ++i) ICALC(i) = calc[i - 1];
    const double seven[7] = {0.85, 0.83, 0.78, 0.60, 0.45, 0.37, 0.30};
    for (int L = 1; L <= 7; ++L) T(L) = seven[L - 1];
  }
};

// Opacity sampling and the scalars of the temperature correction.
struct BLKSAMP {
  int NSAMP = 1000;
  double WAVRED = 0.0;
  double WAVBLUE = 0.0;
  double GAMH = 0.0, Q0H = 0.0, QINF0 = 0.0;  // Hopf parameters of the start model
  double ACC = 0.0;
  double FLUXCT = 0.0;
};

// All option blocks of the standard input.
struct Options {
  MODOPT modopt;
  OPTSEL optsel;
  BLKPAR blkpar;
  NLTECTL nltectl;
  SHOCKPAR shockpar;
  DEPTHCTL depthctl;
  DIRPAR dirpar;
  TDEPTH tdepth;
  BLKSAMP blksamp;
};

// The iteration's flags and pass counter: what the passes, the phases and
// the temperature correction switch while the program runs.
struct IterationFlags {
  bool NEWPASS = false;   // set by NLTEOCN at each pass; cleared by SETNLTE once the atomic data are read anew
  bool TCCALL = false;    // set by CONTRU per iteration (cleared by NLTEOCN): the temperature correction is due
  bool TCHANGED = false;  // set by TFIT when it corrected the temperature; cleared by INIT and NLTEOCN
  bool BLKON = false;     // set by NLTEOCN: the sampled line opacity enters this pass
  int NITC = 0;           // set by CONTRU: the phase (1 or 2) of the iteration; 0 in FIXCONT
  bool EARLYIT = false;   // set by CONTRU: iterations 1 and 2 of phase 1
  int NBADD = 0;          // counted by NLTEOCN and BLOCKFACT: the additional blocking passes begun
  int NITB = 0;           // counted by NLTEOCN: the blocking pass under way, from 0
  bool OPTBL1 = true;     // from the input; cleared by NLTEOCN once the sampled line opacity enters
  bool OPTBLOCK = false;  // from the input; set by BLOCKFACT when dynamic blocking begins
  bool OPT6 = false;      // from the input; cleared by NLTEOCN from the first blocking pass on (restart at KILL4)
};

// The parameters of the Hopf law q(tau) = QINFH + (Q0H - QINFH) exp(-GAMH tau)
// as the temperature correction steers them by the flux ratio.
struct HopfState {
  double QINFH = 0.0, Q0H = 0.0, GAMH = 0.0;  // from the input; updated by TFIT
  int HSTAGE = 0;  // set by TFIT in dynamic blocking (1: q(inf) done, 2: q(0) done); cleared by BLOCKFACT
};

// What changes while the program runs, beside the options it starts from.
struct RunState {
  IterationFlags flags;
  HopfState hopf;
  core::Array1<double> T{NDMAX};  // temperature per depth point (1 innermost): from the input; corrected by TFIT
  int IULFOR = 4;  // upper-level treatment of the formal solution's lines: from the input; its control file may change it

  // The run copies take their start values from the options read at input.
  void start_from(const Options& opt) {
    flags.OPTBL1 = opt.optsel.OPTBL1;
    flags.OPTBLOCK = opt.optsel.OPTBLOCK;
    flags.OPT6 = opt.modopt.OPT6;
    hopf.QINFH = opt.modopt.QINFH;
    hopf.Q0H = opt.modopt.Q0H;
    hopf.GAMH = opt.modopt.GAMH;
    T = opt.tdepth.T;
    IULFOR = opt.blkpar.IULFOR;
  }
};

}  // namespace nlte

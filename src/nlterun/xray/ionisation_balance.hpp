// \brief Ionisation balance of one element in a plasma ionised by electron
// collisions (NQUIL): total ionisation and recombination rate coefficients
// of every stage, then the steady state between neighbouring stages.
#pragma once

#include "nlterun/xray/blocks.hpp"

namespace nlte::xray {

// Switches of the balance.
struct BalanceOptions {
  bool SKIPBAL = false;  // compute the rates but keep CONC
  bool METAON = true;    // metastable levels
  bool CTON = true;      // charge transfer with H and He
};

// Fills RATION, RATREC, FMET and (unless SKIPBAL) CONC(1..Z+1) of `el` for
// element Z at temperature T [K] and electron density DENE [cm^-3]. Reads
// IP, EIN, NJ, ELIN, FOSC, PA1..PA4, HRATIO, FHE1, FHE2 of `el` and ABLOG(1)
// (helium) of `xr`.
void NQUIL(double T, int Z, double DENE, const BalanceOptions& opt, const XRAYDAT& xr, ELEMDAT& el);

}  // namespace nlte::xray

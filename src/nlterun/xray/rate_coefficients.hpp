// \brief Ionisation and recombination rate coefficients of the shock plasma
// [cm^3 s^-1, per ion and electron]: collisional ionisation, excitation-
// autoionisation, radiative recombination (hydrogenic shells, ground state,
// valence shell), dielectronic recombination (general formula, metastable
// levels, low temperature) and charge transfer with H and He.
#pragma once

#include "nlterun/xray/blocks.hpp"

namespace nlte::xray {

// f(y) = e^y E1(y) (series below 1, rational fit above); y > 0.
double fexp1(double y);

// Collisional ionisation of stage I of element Z across threshold E [eV].
double CION(int Z, int I, double E, double T);
// Dielectronic recombination of stage I through its line j (global slot K)
// and the correction factor of that formula by sequence and line.
double ALPHADI(const ELEMDAT& el, int Z, int I, int j, int K, double T);
double DELT(int Z, int I, int j);
// Excitation-autoionisation of the Na- to Si-like stages of Mg and above.
double AUTOIN(int Z, int I, double T);
// Low-temperature dielectronic recombination of C, N and O ions.
double ALFLO(int Z, int I, double T);
// Dielectronic recombination from the metastable level of stage I; A and
// the density suppression DS come from the balance.
double DIMET(int Z, int I, double T, double A, double DS);
// Charge transfer: recombination of stage I with H0 and He0, ionisation of
// stage I by H+ and He+.
double CTHR(int Z, int I, double T);
double CTHI(int Z, int I, double T);
double CTHER(int Z, int I, double T);
double CTHEI(int Z, int I, double T);
// Radiative recombination into the ground state of stage I from its
// photoionisation fit (PA1..PA4 of ELEMDAT) with threshold E [eV].
double GREC(const ELEMDAT& el, int Z, int I, double E, double T);
// Hydrogenic recombination function of shell n (real) at scaled temperature x.
double SEATON(double x, double n);
// Principal quantum number of the ground shell of a stage whose recombining
// partner has k electrons.
double GND(int k);
// Effective vacancies of the valence shell (k = Z - I, q = I) for k = 2, 3
// and k >= 10.
double EFFNEW(int k, double T, double q, int Z);

}  // namespace nlte::xray

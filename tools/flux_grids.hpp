// \brief The input-flux grids of the synthetic data set: the hot-star grid
// "EMTFLUX" resampled from Kurucz ATLAS9 model fluxes and the supernova grid
// "EMTFLUX_SN".
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace shipped {

inline constexpr int NWAVE = 342;
inline constexpr int NMODEL = 60;

struct FluxGrid {
  std::vector<double> wave;            // cm, ascending, 342
  std::vector<double> teff, second;    // per model: TEFF and log g (or epoch)
  std::vector<std::vector<double>> H;  // per model: H_lambda (erg cm^-2 s^-1 cm^-1) on the wavelengths
  std::vector<std::string> origin;     // per model: where its flux comes from
};

// A model's flux far out on the Wien tail is written as a floor, 1e-200 of
// the model's peak times lambda/lambda_max: no reader meets an exact zero or
// a subnormal number, and floored neighbours keep a non-zero slope.
inline constexpr double FLUX_FLOOR = 1e-200;

// Wavelengths of both grids: logarithmic from 5 A to 1e6 A, with a pair of
// points 0.02 A either side of the H I, He I and He II edges.
std::vector<double> flux_wavelengths();

// One published model atmosphere flux: wavelengths in Angstrom, ascending,
// and the Eddington flux H_lambda in erg cm^-2 s^-1 A^-1.
struct SourceFlux {
  std::vector<double> lambda, H;
};

// The ATLAS9 model of solar metallicity, TEFF and log g in the folder of the
// Kurucz (1991) fluxes ("fp00tTTTTTgGGk2.txt"); throws std::runtime_error
// when the model is missing or unreadable.
SourceFlux read_atlas9(const std::filesystem::path& dir, int TEFF, double logg);

// Hot stars: TEFF 15000..70000 K in steps of 5000, log g 3.0..5.0 in steps of
// 0.5, from the ATLAS9 models in `atlas9_dir` (Kurucz 1991; Kurucz 1993,
// CD-ROM 13), resampled so that every grid interval keeps the model's flux;
// the rows and wavelengths ATLAS9 does not cover are filled as
// flux_grids.cpp describes.
FluxGrid hot_star_grid(const std::filesystem::path& atlas9_dir);
// Supernovae: TEFF 6000..17000 K in steps of 1000, epochs 10..30 d in steps
// of 5: blackbody fluxes with the ultraviolet blanketed, renormalised.
FluxGrid supernova_grid();

// The slope column of a grid model: (H_i - H_i+1)/(w_i - w_i+1), the last
// value repeated.
std::vector<double> flux_slopes(const std::vector<double>& wave, const std::vector<double>& H);

// Integral of a grid model over the grid's wavelengths (trapezoid rule), in
// erg cm^-2 s^-1: sigma TEFF^4 / (4 pi) for a model that carries its flux.
double flux_integral(const std::vector<double>& wave, const std::vector<double>& H);

}  // namespace shipped

// \brief The plots at the end of a job: the command files that gnuplot reads
// before the plot script ("Title", "dummy.gp"), the equivalent width of each
// spectral window from the emergent spectrum "STOFLUX", and the sequence of
// the flux plot and of the window plots.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/core/settings.hpp"

namespace driver {

// The emergent spectrum of the formal solution: wavelength (Angstrom,
// ascending) and the flux relative to the continuum.
struct Spectrum {
  std::vector<double> wavelength, flux;
};

// Reads "STOFLUX": the number of points, then four values per point
// (wavelength, two not used here, relative flux), free-format. Nothing when
// the file is missing, cannot be read or holds no point.
std::optional<Spectrum> read_stoflux(const std::filesystem::path& file);

// EQWIDTH: moves both edges onto the spectrum's wavelengths (the first
// point at or beyond each; a window beyond the last point collapses to the
// first point) and returns the equivalent width (Angstrom, positive for an
// absorption line): the width of the window less the integral of the
// relative flux over it. A collapsed window gives 0. The edges and the
// width are single-precision values.
float EQWIDTH(const Spectrum& s, float& left, float& right);

// The title of window plot i: model, label, equivalent width (F7.2) and the
// edges (F6.0), each followed by gnuplot's octal escape of the Angstrom sign.
std::string window_plot_title(std::string_view model_name, std::string_view label, float width, float left,
                              float right);

// A plot title as a window shows it: gnuplot's octal escape "\305" of the
// Angstrom sign (in gnuplot's Latin-1 encoding) becomes the sign itself.
std::string shown_title(std::string_view gnuplot_title);

// The lines of the command files.
std::string flux_title_line(std::string_view model_name);        // " set title '<model>'"
std::string window_title_line(std::string_view title);           // "set title \"<title>\""
std::string window_range_line(float left, float right);           // " set xrange [  a:  b]"

// The first name "<stem>nn<extension>" (nn = 1 .. 99 right-aligned in two
// characters) that does not exist in `folder`; nothing when all are taken.
std::optional<std::filesystem::path> first_free_numbered(const std::filesystem::path& folder, std::string_view stem,
                                                         std::string_view extension);

// What the plots need of the windows and of the processes.
class PlotHost {
 public:
  virtual ~PlotHost() = default;
  // The screen before the plots, and the user's go.
  virtual void plot_screen() = 0;
  // The frame while gnuplot runs (begin) and after it; `status` for field 0.
  virtual void plotting(bool begin, std::string_view status) = 0;
  // Runs the program with its arguments in the data folder and waits; its
  // exit status, or -1 when it could not be started.
  virtual int run_and_wait(const std::vector<std::string>& argv) = 0;
  // The plot script in the text editor, when gnuplot cannot be started.
  virtual void edit_and_wait(const std::filesystem::path& file) = 0;
  // A plot that gnuplot drew as a PNG picture.
  virtual void show_picture(const std::filesystem::path& png, std::string_view title) = 0;
};

struct PlotPlaces {
  std::filesystem::path driver_folder;      // holds the plot program and the scripts
  std::filesystem::path data_folder;        // the current folder of the plot program
  std::filesystem::path working_directory;  // where the kept window plots go
  std::string model_name;
};

// The pictures a flux plot and a window plot leave in the data folder.
inline constexpr const char* FLUX_PICTURE = "flux.png";
inline constexpr const char* FLUX_POSTSCRIPT = "flux.ps";

// PLOTFLUX: "Title" with the model name, then the plot program on "Title"
// and the script; its picture is shown.
void PLOTFLUX(const PlotPlaces& at, std::string_view program, std::string_view script, std::string_view running,
              std::string_view final, PlotHost& host);

// PLOTSPEC: one plot per window of the table, each with its range in
// "dummy.gp" and its equivalent width in the title; the window's edges move
// onto the spectrum's grid, and its PostScript file and picture are kept in
// the working directory as "Spwr-nn.ps" and "Spwr-nn.png".
void PLOTSPEC(const PlotPlaces& at, SPECWIN& windows, std::string_view program, std::string_view script,
              std::string_view running, std::string_view final, PlotHost& host);

}  // namespace driver

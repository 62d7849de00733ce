// \brief Command files, equivalent widths and the plot sequences.
#include "driver/core/plots.hpp"

#include <fstream>
#include <system_error>

#include "core/fatal.hpp"
#include "driver/core/text_lines.hpp"
#include "fortio/format.hpp"
#include "fortio/list_read.hpp"
#include "fortio/text_input.hpp"
#include "numerics/integration_weights.hpp"

namespace driver {

namespace fs = std::filesystem;

namespace {

// Truncates first, so the file holds exactly one line whatever an earlier plot left in it.
bool write_one_line(const fs::path& file, const std::string& line) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << line << '\n';
  return static_cast<bool>(out);
}

// The error_code form keeps a file that is not there, or cannot be removed, from raising an
// exception in the middle of a plot sequence.
void remove_file(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
}

// The plot program on "Title" and the script; the script in the editor when
// the program cannot be started.
int run_plot(const PlotPlaces& at, std::string_view program, std::string_view script, PlotHost& host) {
  const fs::path script_path = at.driver_folder / script;
  // "Title" goes as a bare name because the host runs the program in the data folder, where that
  // file is written; the script lives in the driver folder and so needs its full path.
  const int r = host.run_and_wait({(at.driver_folder / program).string(), "Title", script_path.string()});
  // Only -1 opens the editor; a program that started and ended with an error status does not.
  if (r == -1) host.edit_and_wait(script_path);
  return r;
}

}  // namespace

std::optional<Spectrum> read_stoflux(const fs::path& file) {
  fortio::TextInput in(file);
  if (!in.is_open()) return std::nullopt;
  int n = 0;
  if (!fortio::read_list(in, n).ok() || n <= 0) return std::nullopt;
  Spectrum s;
  s.wavelength.resize(static_cast<std::size_t>(n));
  s.flux.resize(static_cast<std::size_t>(n));
  std::vector<fortio::InRef> items;
  // Takes the second and third value of each point, which must be read to reach the flux but are
  // then dropped.
  std::vector<double> unused(2 * static_cast<std::size_t>(n));
  // The items hold pointers into the vectors, so these must have their final size before this loop
  // and not grow until the read is done. For n = 2 the order is wavelength[0], unused[0],
  // unused[1], flux[0], wavelength[1], unused[2], unused[3], flux[1].
  for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
    items.emplace_back(&s.wavelength[i]);
    items.emplace_back(&unused[2 * i]);
    items.emplace_back(&unused[2 * i + 1]);
    items.emplace_back(&s.flux[i]);
  }
  // One read takes all 4n values; if it fails, the partly filled spectrum is discarded.
  if (!fortio::read_list_items(in, items).ok()) return std::nullopt;
  return s;
}

float EQWIDTH(const Spectrum& s, float& left, float& right) {
  const int N = static_cast<int>(s.wavelength.size());
  if (N == 0) return 0.0f;
  int J = 0, K = 0;  // 1-based; 0: none found
  // Wavelengths 10, 20, 30, 40 with edges 15 and 30 give J = 2 and K = 3, so the edges become 20
  // and 30.
  for (int i = 1; i <= N && J == 0; ++i)
    if (s.wavelength[i - 1] >= left) J = i;
  // Starting at J keeps K from falling below J, even if the right edge was given left of the left
  // one. Without a J the search starts past N and is skipped.
  for (int i = J > 0 ? J : N + 1; i <= N && K == 0; ++i)
    if (s.wavelength[i - 1] >= right) K = i;
  if (J == 0 || K == 0) J = K = 1;
  left = static_cast<float>(s.wavelength[J - 1]);
  right = static_cast<float>(s.wavelength[K - 1]);
  const float width = right - left;
  // A window of one point has no extent and nothing to integrate.
  if (K == J) return 0.0f;
  const int n = K - J + 1;
  std::vector<double> W(static_cast<std::size_t>(n));
  // Flux and wavelength are both passed from point J on, n consecutive values each, so the
  // integral covers just the window. With edges 20 and 30, a flux of 1 throughout integrates to 10
  // and gives width 0; a flux of 0.5 gives 5.
  const double integral = numerics::FREINT(&s.flux[J - 1], W.data(), 1, n, n, &s.wavelength[J - 1], 1, "NEW",
                                           numerics::FreintRules::driver());
  return width - static_cast<float>(integral);
}

std::string window_plot_title(std::string_view model_name, std::string_view label, float width, float left,
                              float right) {
  return "Star = " + rtrim(model_name) + "  Region = " + rtrim(label) + "  Eq.width = " +
         fortio::format("(F7.2)", static_cast<double>(width)) + " \\305" + " from " +
         fortio::format("(F6.0)", static_cast<double>(left)) + " \\305" + " to " +
         fortio::format("(F6.0)", static_cast<double>(right)) + " \\305";
}

std::string shown_title(std::string_view gnuplot_title) {
  std::string t(gnuplot_title);
  const std::string escape = "\\305", angstrom = "\u00C5";
  // The search resumes behind the inserted sign, whose length differs from that of the
  // four-character escape.
  for (std::size_t at = t.find(escape); at != std::string::npos; at = t.find(escape, at + angstrom.size()))
    t.replace(at, escape.size(), angstrom);
  return t;
}

std::string flux_title_line(std::string_view model_name) { return " set title '" + rtrim(model_name) + "'"; }

// The title is cut to 249 characters before the closing quote is added, so a long label cannot
// cost the quote. Double quotes are needed here: gnuplot interprets the octal escape in them, but
// not in single quotes.
std::string window_title_line(std::string_view title) {
  return rtrim("set title \"" + std::string(title.substr(0, 249)) + "\"");
}

std::string window_range_line(float left, float right) {
  // The cast drops the fraction, so 4468.7 is written as 4468.
  const auto integer = [](float x) { return rtrim(fortio::list_line(static_cast<int>(x))); };
  return " set xrange [" + integer(left) + ":" + integer(right) + "]";
}

std::optional<fs::path> first_free_numbered(const fs::path& folder, std::string_view stem, std::string_view extension) {
  std::error_code ec;
  for (int n = 1; n <= 99; ++n) {
    // I2 pads with a blank, so the first name tried for "Spwr-" and ".ps" is "Spwr- 1.ps".
    const fs::path name = folder / (std::string(stem) + fortio::format("(I2)", n) + std::string(extension));
    if (!fs::exists(name, ec)) return name;
  }
  return std::nullopt;
}

void PLOTFLUX(const PlotPlaces& at, std::string_view program, std::string_view script, std::string_view running,
              std::string_view final, PlotHost& host) {
  host.plot_screen();
  host.plotting(true, running);
  const fs::path title = at.data_folder / "Title";
  write_one_line(title, flux_title_line(at.model_name));
  // An old picture must go before the run; otherwise the existence test at the end would show it
  // as the new plot.
  remove_file(at.data_folder / FLUX_PICTURE);
  run_plot(at, program, script, host);
  remove_file(title);
  host.plotting(false, final);
  std::error_code ec;
  if (fs::exists(at.data_folder / FLUX_PICTURE, ec)) host.show_picture(at.data_folder / FLUX_PICTURE, at.model_name);
}

void PLOTSPEC(const PlotPlaces& at, SPECWIN& windows, std::string_view program, std::string_view script,
              std::string_view running, std::string_view final, PlotHost& host) {
  host.plot_screen();
  host.plotting(true, running);
  const fs::path title = at.data_folder / "Title";
  const fs::path range = at.data_folder / "dummy.gp";
  // Read once for all windows. Without a spectrum the plots are still drawn, with width 0 in the
  // title and the table's edges unchanged.
  const std::optional<Spectrum> spectrum = read_stoflux(at.data_folder / "STOFLUX");
  for (int i = 0; i < windows.count && i < MAX_WINDOWS; ++i) {
    SpectralWindow& w = windows.window[static_cast<std::size_t>(i)];
    float left = static_cast<float>(w.left), right = static_cast<float>(w.right);
    // Written before EQWIDTH moves the edges, so the plotted range is the requested one while the
    // title names the grid points.
    write_one_line(range, window_range_line(left, right));
    float width = 0.0f;
    if (spectrum) {
      try {
        width = EQWIDTH(*spectrum, left, right);
      } catch (const core::Stop&) {
        // A grid that the weights cannot serve (two equal wavelengths) gives
        // no width; the plot is drawn all the same.
        width = 0.0f;
      }
      // EQWIDTH sets both edges before it integrates, so they are already on the grid even when
      // the integration stopped and the width is 0.
      w.left = left;
      w.right = right;
    }
    const std::string T = window_plot_title(at.model_name, w.label, width, left, right);
    write_one_line(title, window_title_line(T));
    // Clears the previous window's picture, which may still be here if it was not moved away.
    remove_file(at.data_folder / FLUX_PICTURE);
    run_plot(at, program, script, host);
    // Kept under the first free number; when all 99 are taken the files
    // stay where gnuplot wrote them.
    std::error_code ec;
    // Only the ".ps" name is tested for being free; the picture takes the same number so that the
    // pair stays together.
    if (const auto kept = first_free_numbered(at.working_directory, "Spwr-", ".ps")) {
      fs::rename(at.data_folder / FLUX_POSTSCRIPT, *kept, ec);
      fs::path picture = *kept;
      picture.replace_extension(".png");
      fs::rename(at.data_folder / FLUX_PICTURE, picture, ec);
      if (fs::exists(picture, ec)) host.show_picture(picture, shown_title(T));
    } else if (fs::exists(at.data_folder / FLUX_PICTURE, ec)) {
      host.show_picture(at.data_folder / FLUX_PICTURE, shown_title(T));
    }
    remove_file(range);
  }
  remove_file(title);
  host.plotting(false, final);
}

}  // namespace driver

// \brief Equivalent widths from the emergent spectrum, the plot command
// files and titles, and the order of a window plot's steps.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "driver/core/plots.hpp"
#include "support/model_run.hpp"

namespace fs = std::filesystem;
using testsupport::put_text;
using testsupport::slurp;

namespace {

// A spectrum on an even grid from `from` in steps of `step`.
driver::Spectrum grid(double from, double step, int n, double (*flux)(double)) {
  // Each wavelength is computed from its index, not by adding the step repeatedly, so rounding
  // does not build up. With from 4400, step 0.2 and n 1001 the last point is 4600.
  driver::Spectrum s;
  for (int i = 0; i < n; ++i) {
    s.wavelength.push_back(from + step * i);
    s.flux.push_back(flux(s.wavelength.back()));
  }
  return s;
}

}  // namespace

TEST(EquivalentWidth, flat_spectrum_deep_line_and_collapsed_window) {
  const auto flat = grid(4400.0, 0.2, 1001, [](double) { return 1.0; });
  // EQWIDTH moves both edges in place onto grid points, so l and r are set afresh before each
  // further call; otherwise the last call's edges would carry over.
  float l = 4468.0f, r = 4478.0f;
  EXPECT_NEAR(driver::EQWIDTH(flat, l, r), 0.0f, 1e-4f);

  // Half the continuum over the whole window of 10 Angstrom: 5 Angstrom.
  const auto half = grid(4400.0, 0.2, 1001, [](double) { return 0.5; });
  l = 4468.0f, r = 4478.0f;
  EXPECT_NEAR(driver::EQWIDTH(half, l, r), 5.0f, 1e-3f);

  // A line 0.5 deep and 10 Angstrom wide (a box) inside a wider window.
  const auto box = grid(4400.0, 0.25, 801, [](double x) { return x > 4460.0 && x < 4470.0 ? 0.5 : 1.0; });
  // Only the 39 points from 4460.25 to 4469.75 lie at 0.5, as 4460 and 4470 themselves stay at 1.
  // At 0.5 * 0.25 each they add up to 4.875, and the tolerance leaves room for two points.
  l = 4440.0f, r = 4490.0f;
  EXPECT_NEAR(driver::EQWIDTH(box, l, r), 5.0f, 0.26f);  // the box edges fall between grid points

  // A Gaussian line: W = depth sigma sqrt(2 pi).
  const auto gauss = grid(4400.0, 0.05, 4001, [](double x) { return 1.0 - 0.5 * std::exp(-0.5 * std::pow((x - 4500.0) / 2.0, 2)); });
  // The window reaches 15 sigma to either side, so the cut wings do not show within the tolerance;
  // the expected width is 0.5 * 2 * 2.5066 = 2.5066.
  l = 4470.0f, r = 4530.0f;
  EXPECT_NEAR(driver::EQWIDTH(gauss, l, r), 0.5 * 2.0 * std::sqrt(2.0 * M_PI), 1e-3);

  // Beyond the last point: both edges collapse onto the first point.
  l = 5000.0f, r = 6000.0f;
  // The flat grid ends at 4600, below both edges. With both on one point there is no range left to
  // sum, so the comparison with zero can be exact.
  EXPECT_EQ(driver::EQWIDTH(flat, l, r), 0.0f);
  EXPECT_EQ(l, 4400.0f);
  EXPECT_EQ(r, 4400.0f);
  // A window inside one grid step collapses onto one point.
  l = 4468.05f, r = 4468.1f;
  EXPECT_EQ(driver::EQWIDTH(flat, l, r), 0.0f);
}

TEST(EquivalentWidth, edges_move_onto_the_grid) {
  // Points 0.2 apart starting 0.1 below the window's left edge.
  const auto s = grid(4467.9, 0.2, 200, [](double) { return 1.0; });
  // Both edges move up to the next point, so 4478 becomes 4478.1, outside the window asked for.
  // Floats near 4468 are about 0.0005 apart, which the tolerance of 0.001 allows for.
  float l = 4468.0f, r = 4478.0f;
  driver::EQWIDTH(s, l, r);
  EXPECT_NEAR(l, 4468.1f, 1e-3f);
  EXPECT_NEAR(r, 4478.1f, 1e-3f);
}

TEST(EquivalentWidth, stoflux_is_read_free_format) {
  testsupport::ScratchDir dir("stoflux");
  // The count comes first, then four values per point: the first is the wavelength, the fourth the
  // flux. The third point starts on the second point's line and ends on the next, so line ends
  // must not matter.
  put_text(dir / "STOFLUX",
           "     3\n\n\n  0.10000000E+04  0.1E-02  0.2E-02  0.50000000E+00\n"
           "  0.10010000E+04  0.1E-02  0.2E-02  0.50000000E+00  0.10020000E+04\n 1 1 0.5\n");
  const auto s = driver::read_stoflux(dir / "STOFLUX");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->wavelength, (std::vector<double>{1000.0, 1001.0, 1002.0}));
  EXPECT_EQ(s->flux, (std::vector<double>{0.5, 0.5, 0.5}));
  float l = 1000.0f, r = 1002.0f;
  EXPECT_NEAR(driver::EQWIDTH(*s, l, r), 1.0f, 1e-5f);
  // Three points announced but one given yields no spectrum rather than a partial one. A missing
  // file and a count of zero give the same result.
  put_text(dir / "short", "     3\n 1000 0 0 1\n");
  EXPECT_FALSE(driver::read_stoflux(dir / "short"));
  EXPECT_FALSE(driver::read_stoflux(dir / "missing"));
  put_text(dir / "empty", "     0\n");
  EXPECT_FALSE(driver::read_stoflux(dir / "empty"));
}

TEST(PlotFiles, title_range_and_numbered_names) {
  EXPECT_EQ(driver::window_plot_title("D-40 Sample run", "H--gamma  ", 1.5f, 4468.0f, 4478.0f),
            "Star = D-40 Sample run  Region = H--gamma  Eq.width =    1.50 \\305 from  4468. \\305 to  4478. \\305");
  // A window shows the Angstrom sign where gnuplot reads its octal escape.
  EXPECT_EQ(driver::shown_title("Eq.width =    1.50 \\305 from  4468. \\305"), "Eq.width =    1.50 \u00C5 from  4468. \u00C5");
  EXPECT_EQ(driver::window_title_line("a  b"), "set title \"a  b\"");
  // The title is cut to 249 characters; the other 12 are the command word, its blanks and the two
  // quotes.
  EXPECT_EQ(driver::window_title_line(std::string(300, 'x')).size(), 249u + 12u);
  // The limits are cut to whole numbers, not rounded: 4468.9 becomes 4468.
  EXPECT_EQ(driver::window_range_line(4468.9f, 4478.2f), " set xrange [        4468:        4478]");
  EXPECT_EQ(driver::flux_title_line("D-40 Sample run  "), " set title 'D-40 Sample run'");

  testsupport::ScratchDir scratch("names");
  const fs::path dir = scratch.path();
  // Numbers below 10 are padded with a blank to two places. The names run up to 99, and once all
  // are taken no name is returned.
  for (int n : {1, 2, 3}) put_text(dir / ("Spwr- " + std::to_string(n) + ".ps"), "");
  EXPECT_EQ(driver::first_free_numbered(dir, "Spwr-", ".ps"), dir / "Spwr- 4.ps");
  for (int n = 4; n <= 99; ++n)
    put_text(dir / ("Spwr-" + std::string(n < 10 ? " " : "") + std::to_string(n) + ".ps"), "");
  EXPECT_FALSE(driver::first_free_numbered(dir, "Spwr-", ".ps"));
}

namespace {

// Plays the plot program: records each run with the command files it found,
// and writes the files a window script writes.
class FakePlotter : public driver::PlotHost {
 public:
  fs::path data;
  // What run_and_wait returns; with anything but 0 no picture files are written.
  int result = 0;
  std::vector<std::string> events;
  void plot_screen() override { events.push_back("screen"); }
  void plotting(bool begin, std::string_view status) override {
    events.push_back(std::string(begin ? "begin " : "end ") + std::string(status));
  }
  int run_and_wait(const std::vector<std::string>& argv) override {
    // Title and dummy.gp have to be read during the run, since they are gone once the plot call
    // returns. The script is the third argument, and a dash marks an absent dummy.gp.
    events.push_back("run " + fs::path(argv.at(2)).filename().string() + " | " + slurp(data / "Title") + " | " +
                     (fs::exists(data / "dummy.gp") ? slurp(data / "dummy.gp") : std::string("-")));
    if (result == 0) {
      put_text(data / "flux.ps", "ps");
      put_text(data / "flux.png", "png");
    }
    return result;
  }
  void edit_and_wait(const fs::path& file) override { events.push_back("edit " + file.filename().string()); }
  void show_picture(const fs::path& png, std::string_view) override {
    events.push_back("show " + png.filename().string());
  }
};

}  // namespace

TEST(PlotSequence, window_plots_keep_numbered_files_and_move_edges) {
  testsupport::ScratchDir scratch("plotspec");
  const fs::path dir = scratch.path();
  const fs::path data = dir / "data";
  fs::create_directories(data);
  // Number 1 is taken, so the two plots must get 2 and 3.
  put_text(dir / "Spwr- 1.ps", "");
  std::string stoflux = "   101\n\n\n";
  for (int i = 0; i <= 100; ++i) stoflux += std::to_string(4467.9 + 0.2 * i) + " 1 1 0.5\n";
  put_text(data / "STOFLUX", stoflux);
  FakePlotter host;
  host.data = data;
  driver::SPECWIN windows;
  windows.window[1] = {4470.0, 4475.0, 0.2, "second"};
  driver::PLOTSPEC(driver::PlotPlaces{dir / "bin", data, dir, "Star"}, windows, "Utilities/CorvanePlot", "Utilities/Mwsrps.plt",
                   "Plot Spectrum", "   Run-Job", host);
  ASSERT_EQ(host.events.size(), 7u);
  EXPECT_EQ(host.events[0], "screen");
  EXPECT_EQ(host.events[1], "begin Plot Spectrum");
  EXPECT_EQ(host.events[2],
            "run Mwsrps.plt | set title \"Star = Star  Region = H--gamma  Eq.width =    5.00 \\305 from  4468. \\305 "
            "to  4478. \\305\"\n |  set xrange [        4468:        4478]\n");
  EXPECT_EQ(host.events[3], "show Spwr- 2.png");
  EXPECT_EQ(host.events[5], "show Spwr- 3.png");
  EXPECT_EQ(host.events[6], "end    Run-Job");
  // The moved edges stay in the caller's table: 4475 becomes 4475.1, the point 36 steps after
  // 4467.9.
  EXPECT_NEAR(windows.window[0].left, 4468.1, 1e-3);
  EXPECT_NEAR(windows.window[1].right, 4475.1, 1e-3);
  EXPECT_TRUE(fs::exists(dir / "Spwr- 2.ps"));
  EXPECT_TRUE(fs::exists(dir / "Spwr- 3.ps"));
  EXPECT_FALSE(fs::exists(data / "Title"));
  EXPECT_FALSE(fs::exists(data / "dummy.gp"));
}

TEST(PlotSequence, unstartable_plotter_opens_the_script_and_no_window_runs_nothing) {
  testsupport::ScratchDir scratch("plotflux");
  const fs::path dir = scratch.path();
  const fs::path data = dir / "data";
  fs::create_directories(data);
  FakePlotter host;
  host.data = data;
  // After a failed run the script goes to the editor in place of a picture, while the closing
  // status and the removal of Title still follow.
  host.result = -1;
  driver::PLOTFLUX(driver::PlotPlaces{dir / "bin", data, dir, "Star"}, "Utilities/CorvanePlot", "Utilities/Mfluxps.plt",
                   "Plot Spectrum", "   Run-Job", host);
  EXPECT_EQ(host.events, (std::vector<std::string>{"screen", "begin Plot Spectrum",
                                                   "run Mfluxps.plt |  set title 'Star'\n | -", "edit Mfluxps.plt",
                                                   "end    Run-Job"}));
  EXPECT_FALSE(fs::exists(data / "Title"));

  FakePlotter none;
  none.data = data;
  driver::SPECWIN windows;
  // With no windows the status is still begun and ended, although this folder holds no STOFLUX.
  windows.count = 0;
  driver::PLOTSPEC(driver::PlotPlaces{dir / "bin", data, dir, "Star"}, windows, "p", "s", "Plot Spectrum", "   Run-Job", none);
  EXPECT_EQ(none.events, (std::vector<std::string>{"screen", "begin Plot Spectrum", "end    Run-Job"}));
}

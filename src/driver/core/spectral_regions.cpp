// \brief Region lines, the moves between the lists and the OK checks of the
// spectral-window dialog.
#include "driver/core/spectral_regions.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "driver/core/free_format.hpp"
#include "driver/core/list_file.hpp"
#include "driver/core/text_lines.hpp"
#include "fortio/format.hpp"
#include "fortio/list_read.hpp"

namespace driver {

std::string region_line(const SpectralWindow& w) {
  // F9.0 shows the edges without decimals, so 4468.4 becomes "4468."; the resolution keeps two.
  // Accepting a line built here therefore yields the rounded values.
  std::string line = fortio::format("(F9.0,',',F9.0,',',F7.2,' ,  ')", w.left, w.right, w.resolution);
  const std::string label = rtrim(w.label);
  if (!label.empty()) line += "'" + label + "'";
  return line;
}

std::optional<SpectralWindow> read_region_line(std::string_view line, bool with_label) {
  std::array<double, 3> v{};
  if (!read_reals(line, v)) return std::nullopt;
  SpectralWindow w{v[0], v[1], v[2], ""};
  if (with_label) {
    double l = 0, r = 0, s = 0;
    std::string label;
    // The three numbers are parsed again only to reach the label behind them; the window keeps
    // those from read_reals. A missing label makes the whole read fail.
    if (!fortio::read_list_text(line, "region", l, r, s, label).ok() || label.empty()) return std::nullopt;
    w.label = rtrim(std::string_view(label).substr(0, 12));
  }
  return w;
}

// Gathers the messages of all checks so that the user sees them together, and leaves the table
// untouched unless there are none.
std::vector<DialogMessage> accept_regions(const std::vector<std::string>& used, SPECWIN& table) {
  std::vector<DialogMessage> messages;
  const std::size_t n = used.size();
  if (n < 2 || n > static_cast<std::size_t>(MAX_WINDOWS)) {
    messages.push_back({"ERROR: Choose at least 2 and at most 20 Regions", "ERROR reading Information"});
    // Too many entries end the checks at once, while too few still go through the rest.
    if (n > static_cast<std::size_t>(MAX_WINDOWS)) return messages;
  }
  std::vector<SpectralWindow> work(n);
  std::vector<bool> readable(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    if (auto w = read_region_line(used[i], false)) {
      work[i] = *w;
      readable[i] = true;
    }
  }
  if (std::find(readable.begin(), readable.end(), false) != readable.end())
    messages.push_back({"ERROR reading Information in List Field", "ERROR reading Information"});
  // The entries that could not be read take no part in the other checks.
  double points = 0.0;
  // 4468 to 4478 at 0.2 counts 50 points. A zero resolution gives infinity, or NaN for an empty
  // window; the negated comparison below refuses both.
  for (std::size_t i = 0; i < n; ++i)
    if (readable[i]) points += (work[i].right - work[i].left) / work[i].resolution;
  // A resolution of zero or below gives no finite count of points: refused
  // with the same message.
  if (!(points <= MAX_REGION_POINTS))
    messages.push_back({"Wavelength range too large or resolution too small!", "ERROR reading Regions"});
  bool overlap = false;
  // Compares neighbours in list order, so the regions must be listed by ascending wavelength:
  // 6520-6600 ahead of 4468-4478 counts as an overlap. Regions that merely touch are allowed.
  for (std::size_t i = 1; i < n; ++i)
    if (readable[i - 1] && readable[i] && work[i - 1].right > work[i].left) overlap = true;
  if (overlap) messages.push_back({"The choosen regions overlap! Not allowed!", "ERROR reading Regions"});
  if (!messages.empty()) return messages;

  for (std::size_t i = 0; i < n; ++i) {
    // Labels are read only now because a missing one is no error: the region is accepted with an
    // empty label.
    const std::optional<SpectralWindow> labelled = read_region_line(used[i], true);
    work[i].label = labelled ? labelled->label : std::string();
  }
  table.count = static_cast<int>(n);
  for (std::size_t i = 0; i < n; ++i) table.window[i] = work[i];
  return messages;
}

void move_regions(std::vector<std::string>& source, std::vector<std::string>& target,
                  const std::vector<int>& selected) {
  // Copies before removing, since the selected places refer to the source list as it stands on
  // entry. Places outside the list are skipped, and the target receives the lines in the order of
  // the selection.
  for (int p : selected)
    if (p >= 0 && static_cast<std::size_t>(p) < source.size()) target.push_back(source[static_cast<std::size_t>(p)]);
  remove_places(source, selected);
}

std::vector<std::string> used_lines(const SPECWIN& table) {
  std::vector<std::string> lines;
  for (int i = 0; i < table.count && i < MAX_WINDOWS; ++i) lines.push_back(region_line(table.window[i]));
  return lines;
}

}  // namespace driver

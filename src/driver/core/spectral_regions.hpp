// \brief The spectral-window dialog's working parts: the region line, the
// region library "Synspecr.swr", the moves between its two lists and the
// checks that make the used regions the window table.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/core/settings.hpp"

namespace driver {

// The region library below the driver's folder.
inline constexpr const char* REGION_FILE = "System/Synspecr.swr";
// A region line is read up to this column.
inline constexpr std::size_t REGION_LINE_WIDTH = 55;
// The formal solution's limit on the wavelength points of all windows; the
// check allows a little less.
inline constexpr double MAX_REGION_POINTS = 4370.0;

// Window i as a list entry: left and right (F9.0) and resolution (F7.2),
// a comma after each of the first two, then " ,  " and the label in single
// quotes when it is not blank.
std::string region_line(const SpectralWindow& w);

// The three numbers of a region line and, with `with_label`, its label (up
// to 12 characters, quoted or not); nothing when the line does not hold them.
std::optional<SpectralWindow> read_region_line(std::string_view line, bool with_label);

// A message box of the dialog.
struct DialogMessage {
  std::string text, caption;
  bool operator==(const DialogMessage&) const = default;
};

// OK: checks the used regions (their count 2 to 20, each readable, at most
// MAX_REGION_POINTS points together, in ascending order without overlap)
// and returns the message of each failed check. When none failed, the
// regions with their labels (blank where a line has none) become the
// table and its count.
std::vector<DialogMessage> accept_regions(const std::vector<std::string>& used, SPECWIN& table);

// ">>" and "<": the entries at the selected places (0-based, ascending) of
// `source` go to the end of `target` in their order, and leave `source` as
// the dialog's lists leave it (remove_places).
void move_regions(std::vector<std::string>& source, std::vector<std::string>& target,
                  const std::vector<int>& selected);

// The "Used" list that the dialog opens with: the lines of the table.
std::vector<std::string> used_lines(const SPECWIN& table);

}  // namespace driver

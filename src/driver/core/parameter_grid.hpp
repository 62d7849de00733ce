// \brief The basic-parameter dialog's working parts: the parameter line of
// the parameter grid "PaCoIn1.dat", the grid as a list, the texts the fields
// show, and what its buttons do to BASICPARS.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/core/front_end.hpp"
#include "driver/core/settings.hpp"

namespace driver {

// The grid file below the driver's folder.
inline constexpr const char* GRID_FILE = "System/PaCoIn1.dat";
// A grid line is read up to this column.
inline constexpr std::size_t GRID_LINE_WIDTH = 120;

// One parameter line: Teff (F7.0), log g (F6.2), R/Rsun (F6.1), K, alpha,
// delta (F7.3 each), a blank, v_inf (F6.0), Mdot (E9.2), N(He)/N(H) (F6.2),
// Z/Zsolar (E9.2), a blank and the model name cut to 15 characters; no
// trailing blanks.
std::string parameter_line(const BASICPARS& b, double vinf, double mdot, std::string_view model_name);

// The ten numbers of a parameter line, in the order they stand (the name
// after them is not read); nothing when the line does not hold ten numbers.
struct ParameterValues {
  double TEFF, LOGG, RSTAR, CK, ALPHA, DELTA, VINF, MDOT, YHE, ZSOL;
};
std::optional<ParameterValues> read_parameter_line(std::string_view line);

// The parameter grid as the dialog's list holds it.
struct ParameterGrid {
  std::vector<std::string> entries;

  // Appends the line as a new entry.
  void add(std::string line);
  // Removes the first entry equal to the line (trailing blanks ignored),
  // the entries after it moving up; false when there is none.
  bool remove(std::string_view line);
  // The entry the dialog opens with when the model has no Teff: number
  // (count div 4), the first entry for fewer than four, nothing when empty.
  std::optional<std::string> opening_entry() const;
};

// The eight fields the user types into, in the order TEST/SET CHANGES reads
// them.
enum BasicField { F_TEFF, F_LOGG, F_RSTAR, F_YHE, F_ZSOL, F_CK, F_ALPHA, F_DELTA, BASIC_FIELD_COUNT };
using BasicFieldTexts = std::array<std::string, BASIC_FIELD_COUNT>;

// What the fields show of BASICPARS (Teff F7.0, log g F6.2, R/Rsun F5.1,
// N(He)/N(H) and Z/Zsolar F6.2, K, alpha, delta F6.3), without blanks.
BasicFieldTexts basic_field_texts(const BASICPARS& b);
// Title of the message box for a field that cannot be read.
std::string_view basic_field_error_title(BasicField f);

// The fields that only show values: the estimate and the solved model.
struct ShownWindValues {
  std::string MDOT_GUESS, VINF_GUESS, VINF_VESC_GUESS;
  std::string MASS, LOGL, LOG_WIND_MOMENTUM, LOG_WIND_MOMENTUM_WLR, MDOT, MDOT_WLR, VINF, VINF_VESC;
  std::string CK_MEAN, ALPHA_MEAN, DELTA_MEAN, LOG_DENSITY;
};
ShownWindValues shown_wind_values(const BASICPARS& b);

// TEST/SET CHANGES: reads the fields in order into BASICPARS (Z/Zsolar and
// K through new values), rescales K with the metallicity (K (Z/Zold)^(1 -
// alpha)) unless a new K was typed, and runs the wind estimate into
// `window`. Returns the first field that could not be read (the fields
// before it stay read, nothing after it happens).
std::optional<BasicField> test_set_changes(BASICPARS& b, const BasicFieldTexts& fields, TextWindow& window);

// SET PARAMETERS: takes the ten numbers of the line into BASICPARS and
// clears the estimate; false when the line does not hold them.
bool set_parameters(BASICPARS& b, std::string_view line);

// Cancel: the values that the input file's rewrite would take become zero,
// so that the rewrite changes nothing.
void clear_basic_values(BASICPARS& b);

// The grid file's place; the first one is the installation's.
struct GridFilePlace {
  std::filesystem::path file;
  static GridFilePlace installation(const std::filesystem::path& driver_folder) {
    return {driver_folder / GRID_FILE};
  }
};

}  // namespace driver

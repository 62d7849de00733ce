// \brief The parameter grid and the basic-parameter dialog's buttons.
#include "driver/core/parameter_grid.hpp"

#include <cmath>

#include "driver/core/free_format.hpp"
#include "driver/core/guesswind.hpp"
#include "driver/core/text_lines.hpp"
#include "fortio/format.hpp"

namespace driver {

namespace {

// The format gives a fixed width; an edit field needs the bare number, so 8500 in F7.0 becomes
// "8500.". A result of blanks only gives an empty text.
std::string shown(std::string_view fmt, double v) {
  std::string s = fortio::format(fmt, v);
  const auto first = s.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : rtrim(std::string_view(s).substr(first));
}

}  // namespace

// The numbers fill 71 columns, so the name starts in column 73 and ends by column 87, well within
// GRID_LINE_WIDTH. `vinf` and `mdot` come from the caller, as `b` holds both estimated and solved
// values.
std::string parameter_line(const BASICPARS& b, double vinf, double mdot, std::string_view model_name) {
  std::string line = fortio::format("(F7.0,F6.2,F6.1,3F7.3,1X,F6.0,E9.2,F6.2,E9.2)", b.TEFF, b.LOGG, b.RSTAR,
                                    b.CK, b.ALPHA, b.DELTA, vinf, mdot, b.YHE, b.ZSOL);
  line += " ";
  line += model_name.substr(0, 15);
  return rtrim(line);
}

std::optional<ParameterValues> read_parameter_line(std::string_view line) {
  std::array<double, 10> v{};
  if (!read_reals(line, v)) return std::nullopt;
  // Filled by position: the members of ParameterValues must keep the order in which
  // `parameter_line` writes the numbers.
  return ParameterValues{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]};
}

void ParameterGrid::add(std::string line) { entries.push_back(std::move(line)); }

// Both sides are trimmed before comparing. Of several equal entries only the first goes, so a
// duplicate stays in the grid.
bool ParameterGrid::remove(std::string_view line) {
  const std::string wanted = rtrim(line);
  for (auto e = entries.begin(); e != entries.end(); ++e) {
    if (rtrim(*e) == wanted) {
      entries.erase(e);
      return true;
    }
  }
  return false;
}

std::optional<std::string> ParameterGrid::opening_entry() const {
  if (entries.empty()) return std::nullopt;
  // The number counts from 1, the index from 0: ten entries give number 2 and so `entries[1]`,
  // three entries give 0 and so the first.
  const std::size_t n = entries.size() / 4;
  return entries[n >= 1 ? n - 1 : 0];
}

// The order must be that of BasicField, because `test_set_changes` reads the texts back by that
// index.
BasicFieldTexts basic_field_texts(const BASICPARS& b) {
  return {shown("(F7.0)", b.TEFF), shown("(F6.2)", b.LOGG),  shown("(F5.1)", b.RSTAR), shown("(F6.2)", b.YHE),
          shown("(F6.2)", b.ZSOL), shown("(F6.3)", b.CK),    shown("(F6.3)", b.ALPHA), shown("(F6.3)", b.DELTA)};
}

std::string_view basic_field_error_title(BasicField f) {
  // Indexed by BasicField as well, so a new field needs its title at the same place.
  static constexpr std::string_view titles[BASIC_FIELD_COUNT] = {
      "ERROR READING INFORMATION IN EDIT FIELD Teff",  "ERROR READING INFORMATION IN EDIT FIELD log g",
      "ERROR READING INFORMATION IN EDIT FIELD Rstar", "ERROR READING INFORMATION IN EDIT FIELD Yhe",
      "ERROR READING INFORMATION IN EDIT FIELD Z/Zs",  "ERROR READING INFORMATION IN EDIT FIELD K",
      "ERROR READING INFORMATION IN EDIT FIELD Alpha", "ERROR READING INFORMATION IN EDIT FIELD Delta"};
  return titles[f];
}

ShownWindValues shown_wind_values(const BASICPARS& b) {
  ShownWindValues s;
  // E9.2 and E8.2 look alike once the blanks are gone: 1.5E-6 shows as "0.15E-05" in both.
  s.MDOT_GUESS = shown("(E9.2)", b.MDOT_GUESS);
  s.VINF_GUESS = shown("(F6.0)", b.VINF_GUESS);
  s.VINF_VESC_GUESS = shown("(F6.2)", b.VINF_VESC_GUESS);
  s.MASS = shown("(F6.2)", b.MASS);
  s.LOGL = shown("(F6.2)", b.LOGL);
  s.LOG_WIND_MOMENTUM = shown("(F6.2)", b.LOG_WIND_MOMENTUM);
  s.LOG_WIND_MOMENTUM_WLR = shown("(F6.2)", b.LOG_WIND_MOMENTUM_WLR);
  s.MDOT = shown("(E8.2)", b.MDOT);
  s.MDOT_WLR = shown("(E8.2)", b.MDOT_WLR);
  s.VINF = shown("(F7.1)", b.VINF);
  s.VINF_VESC = shown("(F7.1)", b.VINF_VESC);
  s.CK_MEAN = shown("(F6.3)", b.CK_MEAN);
  s.ALPHA_MEAN = shown("(F6.3)", b.ALPHA_MEAN);
  s.DELTA_MEAN = shown("(F6.3)", b.DELTA_MEAN);
  s.LOG_DENSITY = shown("(F7.2)", b.LOG_DENSITY);
  return s;
}

std::optional<BasicField> test_set_changes(BASICPARS& b, const BasicFieldTexts& fields, TextWindow& window) {
  // Z/Zsolar and K have no target, because their old values are still needed after the loop for
  // the ratio and for the comparison of K.
  double* const target[BASIC_FIELD_COUNT] = {&b.TEFF, &b.LOGG, &b.RSTAR, &b.YHE, nullptr, nullptr, &b.ALPHA, &b.DELTA};
  double zsol_new = 0.0, ck_new = 0.0;
  for (int f = 0; f < BASIC_FIELD_COUNT; ++f) {
    const std::optional<double> v = read_real(fields[f]);
    // Leaves before the rescaling and the estimate; Z/Zsolar and K in `b` then still have their
    // old values.
    if (!v) return static_cast<BasicField>(f);
    if (f == F_ZSOL) {
      zsol_new = *v;
    } else if (f == F_CK) {
      ck_new = *v;
    } else {
      *target[f] = *v;
    }
  }
  // A previous metallicity of zero gives no ratio: the new one is then taken
  // without rescaling.
  const double zratio = b.ZSOL != 0.0 ? zsol_new / b.ZSOL : 1.0;
  // Must follow the ratio above, which needs the old metallicity.
  b.ZSOL = zsol_new;
  // The fields hold single-precision values: a K that shows as it was
  // stored counts as unchanged.
  if (b.CK != 0.0 && static_cast<float>(ck_new) != static_cast<float>(b.CK)) {
    b.CK = ck_new;
  } else {
    // Alpha is the value just read from its field. With Z/Zsolar going from 1 to 0.5 and alpha
    // 0.6, the factor is 0.5^0.4 = 0.758, and K = 0.12 becomes 0.091.
    b.CK = ck_new * std::pow(zratio, 1.0 - b.ALPHA);
  }
  window.clear();
  GUESSWIND(b, window);
  return std::nullopt;
}

bool set_parameters(BASICPARS& b, std::string_view line) {
  const std::optional<ParameterValues> v = read_parameter_line(line);
  // The line is read as a whole before anything is assigned, so a bad line leaves `b` untouched.
  if (!v) return false;
  b.TEFF = v->TEFF;
  b.LOGG = v->LOGG;
  b.RSTAR = v->RSTAR;
  b.CK = v->CK;
  b.ALPHA = v->ALPHA;
  b.DELTA = v->DELTA;
  b.YHE = v->YHE;
  b.ZSOL = v->ZSOL;
  // The estimate belonged to the previous parameters. The line's own VINF and MDOT are not taken
  // over.
  b.VINF_GUESS = 0.0;
  b.MDOT_GUESS = 0.0;
  b.VINF_VESC_GUESS = 0.0;
  return true;
}

// Overwrites the values in `b` itself, so they have to be read from the input file again when they
// are next needed.
void clear_basic_values(BASICPARS& b) {
  b.TEFF = b.LOGG = b.RSTAR = b.CK = b.ALPHA = b.DELTA = 0.0;
  b.VINF_GUESS = b.MDOT_GUESS = 0.0;
  b.YHE = b.ZSOL = 0.0;
}

}  // namespace driver

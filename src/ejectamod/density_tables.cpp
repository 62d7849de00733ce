// \brief Readers of the explosion-model density tables (READW7 and
// READDENSITY), with the mass and kinetic energy of each table.
#include "ejectamod/density_tables.hpp"

#include <cmath>
#include <string>

#include "core/fatal.hpp"
#include "ejectamod/blocks.hpp"
#include "ejectamod/masses.hpp"
#include "fortio/format.hpp"
#include "fortio/list_read.hpp"
#include "fortio/text_input.hpp"

namespace ejectamod {

namespace {

constexpr double TW7 = 2724624.0;  // reference epoch of the explosion-model table, 31.535 d in s

// A file name as the 250-character text field that holds it.
std::string name_field(const std::string& name) {
  std::string field = name.substr(0, 250);
  field.resize(250, ' ');
  return field;
}

// Mass and energy of an external table on its own points, in cm and cm/s.
MassAndEnergy table_mass(const DensityTable& t) {
  core::Array1<double> r(t.NZ), v(t.NZ);
  for (int i = 1; i <= t.NZ; ++i) {
    r(i) = t.R(i) * RSUN;
    v(i) = t.V(i) * 1e5;
  }
  return TOTALMASS2(r.data(), t.RHO.data(), v.data(), t.NZ);
}

}  // namespace

DensityTable READW7(double TSEC, const std::filesystem::path& file, const std::string& file_name,
                    core::OutputChannel& out) {
  out.line("");
  out.print("(2X,'READW7: Datafile: ',A)", file_name);
  fortio::TextInput in(file);
  if (!in.is_open())
    core::fatal({"", fortio::list_line("READW7: Error reading density structure from ", name_field(file_name))}, "");
  DensityTable t{NZW7, core::Array1<double>(NZW7), core::Array1<double>(NZW7), core::Array1<double>(NZW7)};
  for (int i = 1; i <= NZW7; ++i) {
    double a = 0.0, b = 0.0;
    const fortio::IoStatus s = fortio::read_list(in, a, b);
    if (!s.ok())
      core::fatal({s.message, fortio::list_line("READW7: the table needs", NZW7,
                                                "records of log10 radius (solar radii) and log10 density")},
                  "READW7: density table ends or is wrong");
    t.R(i) = std::pow(10.0, a) * RSUN;
    t.RHO(i) = std::pow(10.0, b);
  }
  // Homologous expansion: radii grow with time, densities fall as t^-3.
  const double f = TW7 / TSEC;
  for (int i = 1; i <= NZW7; ++i) {
    t.R(i) = TSEC * t.R(i) / DAY / 31.535;
    t.RHO(i) = f * f * f * t.RHO(i);
    t.V(i) = t.R(i) / TSEC;
  }
  const MassAndEnergy me = TOTALMASS(t.R.data(), t.RHO.data(), t.V.data(), NZW7);
  out.line("");
  out.print_list("W7 model: mass       :", me.M / MSUN);
  out.print_list("          kin. energy:", me.E);
  out.line("");
  for (int i = 1; i <= NZW7; ++i) {
    t.R(i) = t.R(i) / RSUN;
    t.V(i) = t.V(i) * 1e-5;
  }
  return t;
}

DensityTable READDENSITY(const std::filesystem::path& file, const std::string& file_name, double& EPOCH,
                         core::OutputChannel& out) {
  const std::string stars(54, '*');
  fortio::TextInput in(file);
  if (!in.is_open())
    core::fatal({"", fortio::list_line("READDENSITY: Error opening density structure file ", name_field(file_name))},
                stars);
  auto read_failure = [&](const fortio::IoStatus& s) {
    core::fatal({"", fortio::list_line("READDENSITY: Error reading density structure file ", name_field(file_name)),
                 s.message},
                stars);
  };
  int NZ = 0;
  double EPF = 0.0;
  if (const fortio::IoStatus s = fortio::read_list(in, NZ, EPF); !s.ok()) read_failure(s);
  if (NZ > NZMAX) core::fatal({}, "nzmax in READDENSITY too small!");
  // A table needs points and an epoch after the explosion to be scaled.
  if (NZ < 1 || !(EPF > 0.0))
    core::fatal({fortio::list_line("READDENSITY: the table announces", NZ, "points at epoch", EPF)},
                "READDENSITY: no density table");
  DensityTable t{NZ, core::Array1<double>(NZMAX), core::Array1<double>(NZMAX), core::Array1<double>(NZMAX)};
  for (int i = 1; i <= NZ; ++i)
    if (const fortio::IoStatus s = fortio::read_list(in, t.R(i), t.RHO(i)); !s.ok()) read_failure(s);
  // The start model interpolates the table in radius: its points must lie
  // outward one after the other (a radius that repeats or goes back would
  // give a density profile that is no function of the radius).
  for (int i = 2; i <= NZ; ++i)
    if (!(t.R(i) > t.R(i - 1)))
      core::fatal({"", fortio::list_line("READDENSITY: radius", i, "=", t.R(i), "of density structure file",
                                         file_name),
                   fortio::list_line("READDENSITY: is not above radius", i - 1, "=", t.R(i - 1),
                                     "; the points must be listed with increasing radius")},
                  "READDENSITY: RADII NOT INCREASING");
  if (std::abs(EPF - EPOCH) >= 1e-6) {
    out.print_list("    " + std::string(63, '*'));
    out.print("(2X,A,A)", "Epochs of input file and density structure file ", "do no match!");
    out.print("(2X,'Will assume epoch of density structure file: ',F13.5)", EPF);
    out.print_list("    " + std::string(63, '*'));
    EPOCH = EPF;
  }
  for (int i = 1; i <= NZMAX; ++i) {
    t.R(i) = t.R(i) * EPOCH / EPF;
    t.RHO(i) = t.RHO(i) * std::pow(EPF / EPOCH, 3);
    t.V(i) = t.R(i) * RSUN / EPOCH / DAY * 1e-5;
  }
  const MassAndEnergy me = table_mass(t);
  out.line("");
  out.print("(/,A)", "Input hydro model:");
  out.print("(2X,'  Total mass: ',F15.6,' Msun')", me.M / MSUN);
  out.print("(2X,' kin. energy: ',1PE15.6,' erg',/)", me.E);
  return t;
}

}  // namespace ejectamod

// \brief The main routine CHEMCOMP of the abundance program and its reader of
// depth-dependent abundances DEPCOMP.
#include "mixcomp/chemcomp.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/abundan.hpp"
#include "core/fatal.hpp"
#include "core/paths.hpp"
#include "fortio/format.hpp"
#include "fortio/list_read.hpp"
#include "mixcomp/abundance_table.hpp"

namespace mixcomp {

namespace {

// A file name as the 250-character text field that holds it.
std::string name_field(const std::filesystem::path& file) {
  std::string field = file.string();
  field.resize(250, ' ');
  return field;
}

std::vector<std::string> write_failure_lines(const fortio::IoStatus& s) {
  return {"THERE HAS BEEN AN ERROR IN WRITING ABUNDAN.", fortio::format("(A,I0)", "IOS1=", s.code), s.message};
}

// The text of `path` in a temporary file beside it, not yet in place; a
// failure removes the temporary file and stops the run.
std::filesystem::path stage_text_file(const std::filesystem::path& path, const std::string& text) {
  const std::filesystem::path temp = core::temporary_beside(path);
  fortio::IoStatus s;
  auto fail = [&](const std::string& what) {
    const int err = errno;
    if (s.ok()) s = fortio::IoStatus{err != 0 ? err : fortio::IoStatus::ERROR, what + ": " + std::strerror(err)};
  };
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (f == nullptr) {
    fail("cannot create \"" + temp.string() + "\"");
  } else {
    if (std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fflush(f) != 0 || ::fsync(fileno(f)) != 0)
      fail("cannot write \"" + temp.string() + "\"");
    if (std::fclose(f) != 0) fail("cannot close \"" + temp.string() + "\"");
  }
  if (s.ok()) return temp;
  std::error_code ignored;
  std::filesystem::remove(temp, ignored);
  core::fatal(write_failure_lines(s), "CHEMCOMP: CANNOT WRITE " + path.filename().string());
}

// Puts a staged file in place.
void commit_text_file(const std::filesystem::path& temp, const std::filesystem::path& path) {
  const fortio::IoStatus s = core::rename_over(temp, path);
  if (s.ok()) return;
  std::error_code ignored;
  std::filesystem::remove(temp, ignored);
  core::fatal(write_failure_lines(s), "CHEMCOMP: CANNOT WRITE " + path.filename().string());
}

// Three lines of ten pairs (element number, value), each after a blank line.
void print_element_table(core::OutputChannel& out, const char* title, const core::Array1<double>& v) {
  out.print("(/,A)", title);
  for (int row = 0; row < 3; ++row) {
    std::vector<fortio::OutValue> items;
    for (int i = 10 * row + 1; i <= 10 * row + 10; ++i) {
      items.emplace_back(static_cast<long long>(i));
      items.emplace_back(v(i));
    }
    out.line(fortio::cached_format("(/,10(I3,E10.2))").write(items));
  }
}

[[noreturn]] void unreadable_input(const fortio::IoStatus& s, const std::string& expected) {
  core::fatal({"CHEMCOMP: " + s.message, "CHEMCOMP: expected " + expected}, "CHEMCOMP: CANNOT READ STANDARD INPUT");
}

[[noreturn]] void unreadable_depth_file(const std::filesystem::path& file, const fortio::IoStatus& s,
                                        const std::string& expected) {
  core::fatal({fortio::format("(A,A)", "Error reading abundance data from file ", name_field(file)),
               fortio::format("(A,I4)", "  IOSTAT=", s.code), "DEPCOMP: " + s.message, "DEPCOMP: expected " + expected},
              "DEPCOMP: CANNOT READ " + file.string());
}

}  // namespace

core::Array2<double> DEPCOMP(const core::Array1<double>& weights, core::OutputChannel& out,
                             const std::filesystem::path& file) {
  out.print("(/,A,/,A,A,/)", "Using depth dependend abundances.", "File: ", name_field(file));

  fortio::TextInput in(file);
  if (!in.is_open()) {
    // The stream does not say why; ask the system for the reason.
    const int fd = ::open(file.c_str(), O_RDONLY);
    const int err = fd < 0 ? errno : EIO;
    // Opened only to learn the reason, read-only: its close can lose nothing.
    if (fd >= 0) (void)::close(fd);
    unreadable_depth_file(file, fortio::IoStatus{err, "cannot open \"" + file.string() + "\": " + std::strerror(err)},
                          "the zone count and 30 mass fractions per zone");
  }

  int NZ = 0;
  fortio::IoStatus s = fortio::read_list(in, NZ);
  if (!s.ok()) unreadable_depth_file(file, s, "the zone count NZ (an integer 1 to 1000) as the first item");
  if (NZ < 1 || NZ > NZMAX)
    core::fatal({"DEPCOMP: " + file.string() + " announces NZ = " + std::to_string(NZ) + " zones; 1 to " +
                 std::to_string(NZMAX) + " are possible."},
                "DEPCOMP: WRONG NUMBER OF ZONES IN " + file.string());

  core::Array2<double> ratios(NELEM, NZ);
  core::Array1<double> x(NELEM);
  for (int k = 1; k <= NZ; ++k) {
    s = fortio::read_list(in, x.span());
    if (!s.ok())
      unreadable_depth_file(file, s,
                            "30 mass fractions for zone " + std::to_string(k) + " of " + std::to_string(NZ));
    const Composition c = zone_composition(x, weights, k);
    for (int i = 1; i <= NELEM; ++i) ratios(i, k) = c.n(i);
  }
  return ratios;
}

void CHEMCOMP(fortio::TextInput& in, core::OutputChannel& out) {
  out.print("(/,A,/,A,/,A,/)", "==========", "ABUNDANCES", "==========");
  const SolarTable sun = solar_table();

  int IOPT = 0;
  fortio::IoStatus s = fortio::read_list(in, IOPT);
  if (!s.ok()) unreadable_input(s, "the option IOPT (an integer 0 to 5) as the first item");

  if (IOPT == 0) {
    const core::Array2<double> ABRATIO = DEPCOMP(atomic_weights(), out);
    const int NZONE = ABRATIO.extent(2);
    std::string table;
    for (int k = 1; k <= NZONE; ++k) {
      std::vector<fortio::OutValue> items{static_cast<long long>(k)};
      for (int i = 1; i <= NELEM; ++i) items.emplace_back(ABRATIO(i, k));
      table += fortio::cached_format("(I4,30E12.5)").write(items) + '\n';
    }
    // Both files or neither: the side table is staged first and put in place
    // only once "ABUNDAN" is written, so that a failure with either leaves
    // the folder as it was and no table that "ABUNDAN" does not match.
    core::check_listing(out);
    const std::filesystem::path staged = stage_text_file(TABLE_FILE, table);
    try {
      core::abundan::write_zoned(ABRATIO, write_failure_lines);
    } catch (...) {
      std::error_code ignored;
      std::filesystem::remove(staged, ignored);
      throw;
    }
    commit_text_file(staged, TABLE_FILE);
    return;
  }

  Composition c;
  switch (IOPT) {
    case 1:
      c = solar_composition(sun);
      break;
    case 2:
    case 3: {
      core::Array1<double> f(NELEM);
      if (IOPT == 2) {
        s = fortio::read_list(in, f.span());
        if (!s.ok()) unreadable_input(s, "30 scale factors for the elements H to Zn");
      } else {
        double fm = 0.0;
        s = fortio::read_list(in, f(1), f(2), fm);
        if (!s.ok()) unreadable_input(s, "three scale factors: hydrogen, helium, the metals");
        for (int i = 3; i <= NELEM; ++i) f(i) = fm;
      }
      c = scaled_composition(sun, f);
      break;
    }
    case 4:
    case 5: {
      core::Array1<double> x(NELEM);
      s = fortio::read_list(in, x.span());
      if (!s.ok()) unreadable_input(s, "30 mass fractions for the elements H to Zn");
      c = given_mass_fractions(sun, x, IOPT);
      break;
    }
    default:
      // No composition: the mass fractions stay zero and fail the unity check.
      check_unity(c.X);
  }

  print_element_table(out, "THE NUMBER RATIOS OF THE ELEMENTS", c.n);
  print_element_table(out, "THE MASS FRACTIONS OF THE ELEMENTS", c.X);
  core::check_listing(out);
  core::abundan::write_uniform(c.n, write_failure_lines);
}

}  // namespace mixcomp

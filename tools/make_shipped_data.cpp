// \brief Generator of the shipped data directory: writes the ion catalogue,
// ionisation energies, model atoms, photoionisation and designation files,
// X-ray atomic data, binary line list, flux grids and the explosion-model
// density table, the same bytes on every run.
//
// Usage: make_shipped_data OUTPUT_ROOT IONISATION_TABLE ATOMIC_SOURCES [--summary] [--lines FILE]
// writes OUTPUT_ROOT/Ascii-Bin-DataInput/... and
// OUTPUT_ROOT/Hydro/Hydrodata/W7density.dat; ATOMIC_SOURCES is the folder the
// build unpacks tools/atomic-sources into; the published sources of the
// X-ray data are read from atomic-sources/xray/ beside the table, the ATLAS9
// model fluxes of the hot-star grid from ATOMIC_SOURCES/atlas9-kurucz1991.
// With --summary it lists the figures of the conversion and the origin of
// every hot-star flux model on standard output; with --lines FILE it writes
// FILE, the source of every line of the binary list.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "atomic_model.hpp"
#include "atomic_sources.hpp"
#include "real_atoms.hpp"
#include "core/elements.hpp"
#include "fortio/binary.hpp"
#include "fortio/format.hpp"
#include "flux_grids.hpp"
#include "fortio/record_file.hpp"
#include "xray_and_flux.hpp"

namespace fs = std::filesystem;
using namespace shipped;

namespace {

void save(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // The text may stay in the stream's buffer until the close writes it.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void check(const fortio::IoStatus& s) {
  if (!s.ok()) throw std::runtime_error(s.message);
}

// A real in a field of w columns with as many decimals as fit after one
// leading blank; a whole number that needs all columns is written as such
// (a reader with zero implied decimals takes it as it stands).
std::string fixed_field(double v, int w) {
  const double a = std::fabs(v);
  int digits = a < 1.0 ? 1 : static_cast<int>(std::floor(std::log10(a))) + 1;
  if (v < 0) ++digits;
  const int d = w - 2 - digits;
  if (d >= 0) return fortio::format("(F" + std::to_string(w) + "." + std::to_string(d) + ")", v);
  if (digits + 1 <= w) return fortio::format("(F" + std::to_string(w) + ".0)", v);
  return fortio::format("(I" + std::to_string(w) + ")", static_cast<long long>(std::llround(v)));
}

// Ions that hold a slot in the catalogue as shipped: all stages of H, He,
// C, N, O, Ne, Mg, Si, S and Fe. The NLTE program renumbers the slots.
bool default_slot(int Z) {
  for (int k : {1, 2, 6, 7, 8, 10, 12, 14, 16, 26})
    if (Z == k) return true;
  return false;
}

int line_code(const Ion& ion, int low, int up) { return ion.Z * 1000000 + ion.stage * 100000 + low * 100 + up; }

// A positive or negative real in eight columns with as many digits as fit:
// 1.23E+04, or -1.2E+04 for a negative value (the readers' E8.2 takes the
// decimal point as written).
std::string e8(double v) {
  if (v >= 0.0) return fortio::format("(1PE8.2)", v);
  return fortio::format("(1PE8.1)", v);
}

void write_atomic_models(const fs::path& dir, const std::vector<Ion>& ions, const IonisationTable& table) {
  std::ostringstream gi, nl2, gf3, nldr, col, pho, lev, ionisen, basic;
  int slot = 0;
  for (std::size_t k = 0; k < ions.size(); ++k) {
    const Ion& ion = ions[k];
    const int i = static_cast<int>(k) + 1;
    const int s = default_slot(ion.Z) ? ++slot : 0;
    int ntr = 0;
    for (const DrEntry& e : ion.dr) ntr += static_cast<int>(e.transitions.size());
    fortio::write(gi, "(10I4)", s, ion.Z, ion.stage, ion.collisions.size(), 1, ion.photo.size(),
                  ion.lines.size(), ion.dr.size(), ntr, ion.levels.size());

    fortio::write(nl2, "(2(2X,I4))", i, ion.levels.size());
    for (const Level& l : ion.levels) fortio::write(nl2, "(F12.1,2X,I2,2X,I4)", l.E, l.n, l.g);

    fortio::write(gf3, "(2(2X,I4))", i, ion.lines.size());
    for (const Line& l : ion.lines)
      fortio::write(gf3, "(2X,I8,2X,F12.3,2X,A)", line_code(ion, l.low, l.up), l.lambda, e8(l.gf));

    if (!ion.dr.empty()) {
      fortio::write(nldr, "(3(2X,I4))", i, ion.dr.size(), ntr);
      for (const DrEntry& e : ion.dr) {
        fortio::write(nldr, "(2(2X,I4))", e.level, e.transitions.size());
        for (const auto& [nu, f] : e.transitions) fortio::write(nldr, "(2X,F10.1,2X,1PE10.3)", nu, f);
      }
    }

    // The readers skip the block of an ion without collision data.
    if (!ion.collisions.empty()) fortio::write(col, "(2(2X,I4))", i, ion.collisions.size());
    for (const Collision& c : ion.collisions)
      fortio::write(col, "(2(2X,I4),2X,A,2X,A,2X,I4)", c.low, c.up, e8(c.a), e8(c.b), 1);

    fortio::write(pho, "(2I6)", i, ion.photo.size());
    for (const PhotoEntry& p : ion.photo)
      fortio::write(pho, "(2I4,E16.8,2(1X,F6.2),I3)", p.level, 1, p.sigma_mb, p.beta, p.s, 0);

    fortio::write(lev, "(2X,I4,2X,I4)", i, 1);
    fortio::write(lev, "(I10,2X,A12)", 1, ion.designation);
  }
  if (slot > 75) throw std::runtime_error("more than 75 slots");

  for (int Z = 1; Z <= NELEM; ++Z) {
    std::vector<double> e(NSTAGE, 0.0);
    for (int j = 1; j <= NSTAGE; ++j)
      if (table.has(Z, j)) e[j - 1] = table.kayser[Z][j];
    fortio::write(ionisen, "(8(F9.1,1X))", e);
  }

  // Element data: atomic weights, the ground weight of the ion above the
  // highest stage in the catalogue, solar abundances (log, H = 12), symbols.
  static constexpr double AWEIGHT[NELEM] = {
      1.008, 4.003, 6.941, 9.012, 10.811, 12.011, 14.007, 15.999, 18.998, 20.180,
      22.990, 24.305, 26.982, 28.086, 30.974, 32.065, 35.453, 39.948, 39.098, 40.078,
      44.956, 47.867, 50.942, 51.996, 54.938, 55.845, 58.933, 58.693, 63.546, 65.380};
  static constexpr double SOLABN[NELEM] = {
      12.00, 10.93, 1.05, 1.38, 2.70, 8.43, 7.83, 8.69, 4.56, 7.93, 6.24, 7.60, 6.45, 7.51, 5.41,
      7.12, 5.50, 6.40, 5.03, 6.34, 3.15, 4.95, 3.93, 5.64, 5.43, 7.50, 4.99, 6.22, 4.19, 4.56};
  std::vector<int> ielno, jstatwk, noel, inoel;
  std::vector<double> aw(AWEIGHT, AWEIGHT + NELEM), sol(SOLABN, SOLABN + NELEM);
  for (int Z = 1; Z <= NELEM; ++Z) {
    ielno.push_back(Z);
    jstatwk.push_back(ground_weight(Z, Z - catalogue_stages(Z)));
  }
  for (const Ion& ion : ions) {
    noel.push_back(ion.zeta);
    inoel.push_back(1);
  }
  basic << fortio::format("(1X,A)", "&BASICN") << '\n';
  basic << fortio::format("(1X,A,I3,A,I2,A,I1,A,I2,A,I3,A)", "IIN=", 149, ", KELN=", 30, ", KISN=", 8,
                          ", LPHN=", 50, ", LDRN=", 394, ",")
        << '\n';
  auto int_rows = [&](const char* name, const std::vector<int>& v) {
    basic << fortio::format("(1X,A,'=')", name) << '\n';
    for (std::size_t a = 0; a < v.size(); a += 10) {
      const std::vector<int> row(v.begin() + a, v.begin() + std::min(v.size(), a + 10));
      basic << fortio::format("(1X,10(I5,','))", row) << '\n';
    }
  };
  auto real_rows = [&](const char* name, const std::vector<double>& v) {
    basic << fortio::format("(1X,A,'=')", name) << '\n';
    for (std::size_t a = 0; a < v.size(); a += 10) {
      const std::vector<double> row(v.begin() + a, v.begin() + std::min(v.size(), a + 10));
      basic << fortio::format("(1X,10(F8.3,','))", row) << '\n';
    }
  };
  int_rows("IELNO", ielno);
  real_rows("AWEIGHT", aw);
  int_rows("JSTATWK", jstatwk);
  real_rows("SOLABN", sol);
  basic << fortio::format("(1X,A)", "STRING1=") << '\n';
  for (int Z = 1; Z <= NELEM; Z += 10) {
    std::string row = " ";
    for (int k = Z; k < Z + 10; ++k) row += fortio::format("(4A)", "'", core::element_symbol2(k), "',", " ");
    basic << row << '\n';
  }
  basic << fortio::format("(1X,A)", "STRING2=") << '\n';
  {
    std::string row = " ";
    for (const char* r : {"   I", "  II", " III", "  IV", "   V", "  VI", " VII", "VIII", "  IX", "   X", "  XI"})
      row += fortio::format("(4A)", "'", r, "',", " ");
    basic << row << '\n';
  }
  int_rows("NOEL", noel);
  int_rows("INOEL", inoel);
  basic << fortio::format("(1X,A)", "/") << '\n';

  save(dir / "generalinfo", gi.str());
  save(dir / "ionisen", ionisen.str());
  save(dir / "BASICN", basic.str());
  save(dir / "atomnl2", nl2.str());
  save(dir / "atomgf3", gf3.str());
  save(dir / "atomnldr", nldr.str());
  save(dir / "atomcol", col.str());
  save(dir / "atompho", pho.str());
  save(dir / "atomlev", lev.str());
}

void write_atomic_xray(const fs::path& dir, const XraySources& sources) {
  std::ostringstream out;
  for (int Z : XRAY_ELEMENTS) {
    for (const XrayIon& ion : xray_element(sources, Z)) {
      const int nrec = static_cast<int>((ion.lines.size() + 2) / 3);
      std::string head = fortio::format("(2I5)", ion.N, ion.J) + fixed_field(ion.IP, 5) + fixed_field(ion.EIN, 7);
      for (double p : ion.PA) head += fixed_field(p, 7);
      head += fortio::format("(I5)", nrec);
      out << head << '\n';
      for (int r = 0; r < nrec; ++r) {
        std::string rec;
        for (int m = 0; m < 3; ++m) {
          const std::size_t k = static_cast<std::size_t>(3 * r + m);
          const XrayLine l = k < ion.lines.size() ? ion.lines[k] : XrayLine{};
          rec += fixed_field(l.wavl, 6) + fixed_field(l.elin, 6) + fixed_field(l.fosc, 6);
        }
        out << rec << '\n';
      }
    }
  }
  save(dir / "ATOMIC", out.str());
}

void write_line_list(const fs::path& dir, const std::vector<Ion>& ions) {
  struct Entry {
    float wave, gf;
    std::int32_t id;
  };
  std::vector<Entry> all;
  for (const Ion& ion : ions)
    for (const Line& l : ion.list_lines)
      all.push_back({static_cast<float>(l.lambda), static_cast<float>(l.gf), line_code(ion, l.low, l.up)});
  std::sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) {
    return std::tie(a.wave, a.id) < std::tie(b.wave, b.id);
  });
  const int NLINES = static_cast<int>(all.size());
  const int NBLK = NLINES / 50000;
  const int NLAST = NLINES - 50000 * NBLK;
  save(dir / "nl3info", fortio::format("(I8,I4,I8)", NLINES, NBLK, NLAST) + "\n");
  fortio::SequentialFile fi, fa, fg;
  check(fi.open(dir / "nl3i", fortio::SequentialFile::Mode::Write));
  check(fa.open(dir / "nl3a", fortio::SequentialFile::Mode::Write));
  check(fg.open(dir / "nl3g", fortio::SequentialFile::Mode::Write));
  for (int b = 0; b <= NBLK; ++b) {
    fortio::RecordBuilder ri, ra, rg;
    const int first = 50000 * b;
    const int last = std::min(NLINES, first + 50000);
    for (int k = first; k < last; ++k) {
      ri.put_int32(all[k].id);
      ra.put_float(all[k].wave);
      rg.put_float(all[k].gf);
    }
    check(fi.write(ri));
    check(fa.write(ra));
    check(fg.write(rg));
  }
  check(fi.close());
  check(fa.close());
  check(fg.close());
}

// The source of every line of the binary list: code, wavelength and gf as
// the list holds them (4-byte reals, written with the digits that recover
// them exactly), and the collection the line came from.
void write_line_report(const fs::path& path, const std::vector<Ion>& ions) {
  std::ostringstream out;
  out.precision(9);
  for (const Ion& ion : ions)
    for (const Line& l : ion.list_lines)
      out << line_code(ion, l.low, l.up) << ' ' << static_cast<float>(l.lambda) << ' ' << static_cast<float>(l.gf)
          << ' ' << (l.source.empty() ? std::string("hydrogenic") : l.source) << '\n';
  save(path, out.str());
}

void write_flux_grid(const fs::path& path, const FluxGrid& g) {
  fs::create_directories(path.parent_path());
  fs::remove(path);
  fortio::DirectFile f;
  check(f.open(path, 1368 * 4, fortio::DirectFile::Mode::Unknown));
  for (int m = 0; m < NMODEL; ++m) {
    fortio::RecordBuilder r;
    r.put_doubles(g.H[m]);
    r.put_doubles(flux_slopes(g.wave, g.H[m]));
    check(f.write(m + 1, r));
  }
  fortio::RecordBuilder p;
  p.put_doubles(g.wave);
  p.put_doubles(g.teff);
  p.put_doubles(g.second);
  check(f.write(61, p));
  check(f.close());
}

void write_w7(const fs::path& path) {
  std::ostringstream out;
  for (const auto& [r, rho] : w7_density_rows()) fortio::write(out, "(2F12.6)", r, rho);
  save(path, out.str());
}

// The figures of the conversion: per real ion its collections and sizes,
// the largest conversion error of the collision strengths, the line list.
void print_summary(const std::vector<Ion>& ions, const BuildReport& report) {
  long list = 0;
  for (const Ion& ion : ions) {
    list += static_cast<long>(ion.list_lines.size());
    if (!ion.real) continue;
    std::cout << fortio::format("(I3,I2,2X,A,I4,' levels',I5,' lines',I4,' collisions',I3,' DR',I7,' listed')", ion.Z,
                                ion.stage, std::string(core::element_symbol2(ion.Z)), ion.levels.size(), ion.lines.size(),
                                ion.collisions.size(),
                                ion.dr.empty() ? 0 : ion.dr[0].transitions.size(), ion.list_lines.size())
              << "  " << ion.origin << '\n';
  }
  std::cout << "collision strengths fitted: " << report.collisions_fitted
            << ", largest error 10-100 kK: " << report.max_collision_error
            << " (collections' data: " << report.max_collision_error_source << "), worse than 10 %: "
            << report.collisions_over_10 << ", than 25 %: " << report.collisions_over_25 << "\n";
  std::cout << "Morton lines used: " << report.morton_lines_used
            << ", source lines without their lower level in the model: " << report.lines_without_lower_level << '\n';
  std::cout << "line list: " << list << " lines\n";
  // Where each source's lines went: counts, and between 912 and 2000
  // Angstrom the gf sums and the gf exp(-hc E_lower/kT) sums at 40 kK.
  std::cout << "lines per source (count / 912-2000 A gf / 912-2000 A gf exp(-E_l/kT) at 40 kK):"
               " in; one level; earlier source; radio; lower level not in the model; listed\n";
  auto tally = [](const LineAccount::Tally& t) {
    return fortio::format("(I7,' /',1PE9.2,' /',1PE9.2)", t.lines, t.gf, t.weighted);
  };
  for (const LineAccount& a : report.line_accounts)
    std::cout << fortio::format("(I3,I2,2X,A)", a.Z, a.stage, a.source) << '\n'
              << "   " << tally(a.in) << ";" << tally(a.no_pair) << ";" << tally(a.earlier) << ";" << tally(a.radio)
              << "\n   " << tally(a.no_lower) << ";" << tally(a.listed) << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  bool summary = false;
  std::string line_report;
  bool usage = argc < 4;
  for (int a = 4; a < argc; ++a) {
    if (std::string(argv[a]) == "--summary") {
      summary = true;
    } else if (std::string(argv[a]) == "--lines" && a + 1 < argc) {
      line_report = argv[++a];
    } else {
      usage = true;
    }
  }
  if (usage) {
    std::cerr << "usage: make_shipped_data OUTPUT_ROOT IONISATION_TABLE ATOMIC_SOURCES [--summary] [--lines FILE]\n";
    return 2;
  }
  try {
    const fs::path root = argv[1];
    const IonisationTable table = read_ionisation_table(argv[2]);
    std::vector<Ion> ions = build_catalogue(table);
    const BuildReport report = apply_sources(ions, AtomicSources(argv[3]));
    if (summary) print_summary(ions, report);
    if (!line_report.empty()) write_line_report(line_report, ions);
    const fs::path ab = root / "Ascii-Bin-DataInput";
    write_atomic_models(ab / "Atomic-Models-ASCII", ions, table);
    write_atomic_xray(ab / "Atomic-Models-ASCII",
                      read_xray_sources(fs::path(argv[2]).parent_path() / "atomic-sources" / "xray"));
    write_line_list(ab / "Line-List-Bin-Source", ions);
    const FluxGrid hot = hot_star_grid(fs::path(argv[3]) / "atlas9-kurucz1991");
    if (summary) {
      for (std::size_t m = 0; m < hot.origin.size(); ++m)
        std::cout << fortio::format("('EMTFLUX',I3,F8.0,F4.1,2X,A)", m + 1, hot.teff[m], hot.second[m], hot.origin[m])
                  << '\n';
    }
    write_flux_grid(ab / "EmKurFlux-Bin-Source" / "EMTFLUX", hot);
    write_flux_grid(ab / "EmKurFlux-Bin-Source" / "EMTFLUX_SN", supernova_grid());
    write_w7(root / "Hydro" / "Hydrodata" / "W7density.dat");
  } catch (const std::exception& e) {
    std::cerr << "make_shipped_data: " << e.what() << '\n';
    return 1;
  }
  return 0;
}

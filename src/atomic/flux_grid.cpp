// \brief Readers of the input-flux grid and of the line-list header.
#include "atomic/flux_grid.hpp"

#include <initializer_list>
#include <span>
#include <string>
#include <utility>

#include "atomic/data_files.hpp"
#include "core/fatal.hpp"
#include "fortio/binary.hpp"
#include "fortio/format.hpp"
#include "fortio/record_file.hpp"

namespace atomic {

namespace {

// Reads the flux grid by record number and the line-list header as text. The parameter record has
// to be read before a model, because read_flux_model copies its wavelengths from there into
// FLUXTAB. Each record read opens the file anew, so calls share no file state. A grid file that
// cannot be opened stops the program, while a record that cannot be read comes back as a status
// for the caller to test.
fortio::DirectFile open_flux_grid(const std::string& path) {
  fortio::DirectFile file;
  const fortio::IoStatus s = file.open(path, FLUX_RECORD_BYTES, fortio::DirectFile::Mode::ReadOnly);
  if (!s.ok()) {
    core::fatal({"MAININP: " + s.message,
                 "EXPECTED: flux grid, direct access, 61 records of 1368 four-byte words"},
                "MAININP: MISSING INPUT FILE");
  }
  return file;
}

}  // namespace

std::string flux_grid_path(std::string_view ABDIR, bool supernova) {
  return data_path(ABDIR, std::string(FLUX_DIR) + (supernova ? "EMTFLUX_SN" : "EMTFLUX"));
}

namespace {

// Record n of the flux grid into the named fields in record order; the first
// field that cannot be read ends the read with its status.
fortio::IoStatus read_flux_record(const std::string& path, int n,
                                  std::initializer_list<std::pair<std::span<double>, const char*>> fields) {
  fortio::DirectFile file = open_flux_grid(path);
  fortio::Bytes record;
  fortio::IoStatus s = file.read(n, record);
  if (!s.ok()) return s;
  fortio::RecordReader r(record, path, n);
  // The fields are taken one after another, so the order of the list and the span lengths define
  // the layout: a model record is 342 + 342 = 684 doubles. If a later field fails, the earlier
  // ones have already been overwritten.
  for (const auto& [values, name] : fields) {
    s = r.get_doubles(values, name);
    if (!s.ok()) break;
  }
  return s;
}

}  // namespace

fortio::IoStatus read_flux_grid_parameters(const std::string& path, FluxGridParameters& grid) {
  return read_flux_record(path, FLUX_PARAMETER_RECORD,
                          {{grid.WAVEKUR.span(), "WAVEKUR"}, {grid.TEFFS.span(), "TEFFS"}, {grid.LOGGS.span(), "LOGGS"}});
}

fortio::IoStatus read_flux_model(const std::string& path, int MODEL, const FluxGridParameters& grid,
                                 FLUXTAB& fluxtab) {
  // Without this check MODEL = 61 would read the parameter record as if it were fluxes.
  if (MODEL < 1 || MODEL > NFLUXMOD) {
    core::fatal({fortio::list_line(" MODEL=", MODEL)},
                "MAININP: MODEL OF THE FLUX GRID OUTSIDE 1 TO 60");
  }
  const fortio::IoStatus s =
      read_flux_record(path, MODEL, {{fluxtab.FLUXKUR1.span(), "FLUXKUR1"}, {fluxtab.FLUXKUR2.span(), "FLUXKUR2"}});
  // After a failed read WAVEKUR keeps its former values.
  if (s.ok()) {
    for (int i = 1; i <= NFLUXW; ++i) fluxtab.WAVEKUR(i) = grid.WAVEKUR(i);
  }
  return s;
}

void read_nl3info(std::string_view ABDIR, FLUXTAB& fluxtab) {
  constexpr std::string_view expected = "line-list header NLINES, NBLK, NLAST (I8,I4,I8)";
  const std::string path = data_path(ABDIR, std::string(LINELIST_DIR) + "nl3info");
  fortio::TextInput in = open_data_text(path, "MAININP", expected);
  int NLINES = 0, NBLK = 0, NLAST = 0;
  const fortio::IoStatus s = fortio::read(in, "(I8,I4,I8)", NLINES, NBLK, NLAST);
  if (!s.ok()) stop_bad_data(s, "MAININP", expected);
  // For example, NBLK = 3 and NLAST = 1200 require NLINES = 151200.
  if (NBLK < 0 || NLAST < 0 || NLAST > NBLKLEN ||
      static_cast<long long>(NBLK) * NBLKLEN + NLAST != NLINES) {
    core::fatal({fortio::list_line(" NLINES=", NLINES, " NBLK=", NBLK, " NLAST=", NLAST),
                 "MAININP: " + path + " DOES NOT COUNT 50000 LINES PER FULL BLOCK"},
                "MAININP: BAD LINE-LIST HEADER");
  }
  // The fields are set only after the counts agree, so fluxtab does not receive an inconsistent
  // header.
  fluxtab.NLINES = NLINES;
  fluxtab.NBLK = NBLK;
  fluxtab.NLAST = NLAST;
}

}  // namespace atomic

// \brief Readers of the ion catalogue "generalinfo" and the ionisation
// energies "ionisen".
#include "atomic/ion_catalogue.hpp"

#include <array>
#include <string>

#include "atomic/data_files.hpp"
#include "core/fatal.hpp"
#include "fortio/format.hpp"

namespace atomic {

namespace {

// Fills the per-ion columns from fixed-format records, then derives the tables that go the other
// way, from element and stage to ion number and level count. read_generalinfo must run before
// total_levels and total_lines, which just sum columns it has filled. read_ionisen is independent
// of it and fills its own block. In both readers a malformed record comes back as a status for the
// caller to judge, while inconsistent or unusable data stops the run.
constexpr std::string_view GENERALINFO_EXPECTED =
    "ion catalogue, 149 records of ten integers (10I4)";
constexpr std::string_view IONISEN_EXPECTED =
    "ionisation energies, 30 records of 8(F9.1,1X) in Kayser";

}  // namespace

fortio::IoStatus read_generalinfo(std::string_view ABDIR, IONCAT& ioncat, IONCAT2& ioncat2,
                                  ATDR& atdr, IONTAB& iontab, int* records_read) {
  const std::string path = data_path(ABDIR, std::string(ATOMIC_DIR) + "generalinfo");
  fortio::TextInput in = open_data_text(path, "MAININP", GENERALINFO_EXPECTED);

  fortio::IoStatus status;
  if (records_read) *records_read = 0;
  for (int i = 1; i <= IIN; ++i) {
    std::array<int, 10> f{};
    status = fortio::read(in, "(10I4)", f);
    if (status.end_of_file()) {
      // End of file becomes success, so a caller can recognise a short catalogue by records_read
      // but not by the status.
      status = fortio::IoStatus::success();
      break;
    }
    // Leaves the loop instead of returning, so that the tables below are still built; the error
    // status survives to the final return.
    if (status.error()) break;
    // The columns are not cleared here: ions beyond the last record read keep the values the
    // blocks had on entry.
    ioncat.IONSLOT(i) = f[0];
    ioncat.IONELM(i) = f[1];
    ioncat.IONSTG(i) = f[2];
    ioncat2.NCOLI(i) = f[3];
    ioncat2.NDS(i) = f[4];
    ioncat2.NPHI(i) = f[5];
    ioncat.NLINI(i) = f[6];
    atdr.NDRLEV(i) = f[7];
    atdr.NDRTR(i) = f[8];
    ioncat.NLEVI(i) = f[9];
    if (records_read) *records_read = i;
  }

  // Ion number of each element and stage; an empty record (element 0) is a
  // catalogue entry without an ion.
  ioncat.IONNO.fill(0);
  for (int i = 1; i <= IIN; ++i) {
    const int k = ioncat.IONELM(i);
    const int j = ioncat.IONSTG(i);
    // Both fields must be zero to count as an empty entry. Element 0 with stage 2, for example,
    // goes on to the range check and stops.
    if (k == 0 && j == 0) continue;
    if (k < 1 || k > KELN || j < 1 || j > KISN) {
      core::fatal({"MAININP: ION " + std::to_string(i) + " OF " + path + " HAS ELEMENT " +
                       std::to_string(k) + " AND STAGE " + std::to_string(j),
                   "EXPECTED: element 1 to 30 and stage 1 to 8"},
                  "MAININP: BAD ION CATALOGUE");
    }
    // Ion numbers start at 1, so 0 in IONNO means that no ion has claimed this element and stage
    // yet.
    if (ioncat.IONNO(k, j) != 0) {
      core::fatal({"MAININP: IONS " + std::to_string(ioncat.IONNO(k, j)) + " AND " +
                       std::to_string(i) + " OF " + path + " ARE BOTH ELEMENT " +
                       std::to_string(k) + " STAGE " + std::to_string(j)},
                  "MAININP: BAD ION CATALOGUE");
    }
    ioncat.IONNO(k, j) = i;
  }
  for (int k = 1; k <= KELN; ++k) {
    iontab.NSTMAX(k) = 1;
    for (int j = 1; j <= KISN; ++j) {
      const int ion = ioncat.IONNO(k, j);
      iontab.NLEVEL(k, j) = ion != 0 ? ioncat.NLEVI(ion) : 0;
      // Stages are visited in rising order, so the last assignment wins: an element with ions at
      // stages 1 and 3 gets 3, the highest stage and not the number of ions.
      if (ion != 0) iontab.NSTMAX(k) = j;
    }
  }
  return status;
}

fortio::IoStatus read_ionisen(std::string_view ABDIR, IONPOT& ionpot) {
  const std::string path = data_path(ABDIR, std::string(ATOMIC_DIR) + "ionisen");
  fortio::TextInput in = open_data_text(path, "MAININP", IONISEN_EXPECTED);
  for (int k = 1; k <= KELN; ++k) {
    std::array<double, KISN> e{};
    const fortio::IoStatus status = fortio::read(in, "(8(F9.1,1X))", e);
    // Unlike the catalogue, this table must be complete, so an early end of file is not accepted.
    if (status.end_of_file()) stop_bad_data(status, "MAININP", IONISEN_EXPECTED);
    if (status.error()) return status;
    for (int j = 1; j <= KISN; ++j) ionpot.IONPOT(k, j) = e[j - 1];
  }
  return fortio::IoStatus::success();
}

int total_levels(const IONCAT& ioncat) {
  int n = 0;
  for (int i = 1; i <= IIN; ++i) n += ioncat.NLEVI(i);
  return n;
}

int total_lines(const IONCAT& ioncat) {
  int n = 0;
  for (int i = 1; i <= IIN; ++i) n += ioncat.NLINI(i);
  return n;
}

}  // namespace atomic

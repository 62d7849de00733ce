// \brief The restart files: occupation numbers, departure coefficients,
// flux correction and sampled line opacities.
#include "nlterun/files/restart_files.hpp"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "fortio/list_read.hpp"
#include "fortio/record_file.hpp"
#include "fortio/text_input.hpp"
#include "nltedata/whole_file.hpp"

namespace nlte::files {

namespace {

// Writes and reads back the data one run leaves for a later one, as unformatted record files and
// one text line. Each writer builds its content in memory and hands it to a whole-file write,
// while the readers load all records first and check their byte lengths before unpacking anything.
// RESTORE chains the flux-correction reader and two level-table reads. SAMPREAD mirrors
// write_opacity_sample, so the record layout in those two must change together. Bad input ends the
// run through bad_input_file or core::fatal, so no reader returns an error to its caller.
constexpr std::size_t LEVEL_TABLE_BYTES = sizeof(double) * NLEVMAX * core::NELEM * core::NDMAX;

// The records of a sequential file, read whole; a missing file, a damaged
// record or fewer than `count` records stop the run.
std::vector<fortio::Bytes> read_records(const std::filesystem::path& path, int count, std::size_t longest,
                                        std::string_view routine, const std::string& expected) {
  fortio::SequentialFile f;
  fortio::IoStatus s = f.open(path, fortio::SequentialFile::Mode::Read);
  if (!s.ok()) bad_input_file(path, routine, s.message, expected);
  // The count is fixed beforehand, so a file with further records after these is accepted and the
  // rest is not read.
  std::vector<fortio::Bytes> records(count);
  for (auto& r : records) {
    s = f.read(r, longest);
    // End of file is tested apart from other failures so that the message can say how many records
    // were found.
    if (s.end_of_file()) bad_input_file(path, routine, "THE FILE ENDS AFTER " + std::to_string(f.record_number()) +
                                                           " RECORDS", expected);
    if (!s.ok()) bad_input_file(path, routine, s.message, expected);
  }
  return records;
}

// A record that must hold exactly `bytes` bytes.
void require_length(const std::filesystem::path& path, const fortio::Bytes& r, std::size_t bytes, int record,
                    std::string_view routine, const std::string& expected) {
  // The unpacking that follows copies a fixed number of values, so a record of another length has
  // to stop the run here.
  if (r.size() != bytes)
    bad_input_file(path, routine,
                   "RECORD " + std::to_string(record) + " HOLDS " + std::to_string(r.size()) + " BYTES, NOT " +
                       std::to_string(bytes),
                   expected);
}

}  // namespace

// The whole table is written whatever NTZ is, so the second record has the same length for every
// depth count, which lets the reader check it against a constant.
void write_level_table(const std::filesystem::path& path, int NTZ, const core::Array3<double>& A) {
  fortio::RecordBuilder records[2];
  records[0].put_int32(NTZ);
  records[1].put_doubles(std::span<const double>(A.data(), A.size()));
  write_sequential_whole(path, records, "FIXCONT");
}

// A must have the full 151 x 30 x 41 shape: A.size() values are unpacked from a record checked
// against LEVEL_TABLE_BYTES, that is 185730 doubles or 1485840 bytes. Depths beyond the returned
// count are overwritten too.
int read_level_table(const std::filesystem::path& path, core::Array3<double>& A) {
  const std::string expected = "THE DEPTH COUNT AND A TABLE OF 151 x 30 x 41 LEVEL VALUES";
  const auto r = read_records(path, 2, LEVEL_TABLE_BYTES, "RESTORE", expected);
  require_length(path, r[0], 4, 1, "RESTORE", expected);
  require_length(path, r[1], LEVEL_TABLE_BYTES, 2, "RESTORE", expected);
  std::int32_t N = 0;
  fortio::detail::unpack_le(&N, r[0].data(), 1);
  fortio::detail::unpack_le(A.data(), r[1].data(), A.size());
  return N;
}

void write_flux_correction(const std::filesystem::path& path, double FLUXCORR) {
  write_text_whole(path, fortio::list_line(FLUXCORR) + "\n", "TAUROSC");
}

double read_flux_correction(const std::filesystem::path& path) {
  const std::string expected = "ONE LINE WITH THE FLUX-CORRECTION FACTOR";
  fortio::TextInput in(path);
  if (!in.is_open()) bad_input_file(path, "RESTORE", "THE FILE CANNOT BE OPENED", expected);
  double FLUXCORR = 0.0;
  const fortio::IoStatus s = fortio::read_list(in, FLUXCORR);
  if (!s.ok()) bad_input_file(path, "RESTORE", s.message, expected);
  // A value can be read without error and still be NaN or infinite, so this test keeps such a
  // factor from reaching the caller.
  if (!std::isfinite(FLUXCORR)) bad_input_file(path, "RESTORE", "THE FACTOR IS NOT A FINITE NUMBER", expected);
  return FLUXCORR;
}

// FLUXCORR and occ are overwritten in place, in the order factor, occupation numbers, departure
// coefficients; the first unreadable file ends the run before the later ones are opened.
void RESTORE(const RunFolder& folder, double& FLUXCORR, OCCDAT& occ, core::OutputChannel& out) {
  FLUXCORR = read_flux_correction(folder / "FLUXCORR");
  const int N1 = read_level_table(folder / "OCCSEQ", occ.OCC);
  out.print_list("RESTORE: ", N1, " depth points in OCCSEQ");
  const int N2 = read_level_table(folder / "ODQSEQ", occ.DEPCO);
  out.print_list("RESTORE: ", N2, " depth points in ODQSEQ");
}

void write_opacity_sample(const std::filesystem::path& path, int NTZ, const SamplingWindow& w,
                          const core::Array1<double>& HYDN, const OpacitySample& s) {
  fortio::RecordBuilder records[2];
  // Three 4-byte integers and two doubles make 28 bytes, the length SAMPREAD demands of this
  // record.
  records[0].put_int32(w.NSAMP).put_int32(NTZ).put_int32(core::NDMAX).put_double(w.WAVBLUE).put_double(w.WAVRED);
  fortio::RecordBuilder& b = records[1];
  // This is the exact size of the record: NTZ = 41 and NSAMP = 2 give 41 + 2 * 83 = 207 doubles,
  // or 1656 bytes.
  b.reserve(sizeof(double) * (NTZ + w.NSAMP * (1 + 2 * NTZ)));
  // These NTZ values lead the record; SAMPREAD steps over them, so their number must stay NTZ.
  for (int L = 1; L <= NTZ; ++L) b.put_double(1.2 * HYDN(L));
  for (int j = 1; j <= w.NSAMP; ++j) b.put_double(s.XSAMP(j));
  // Depth runs fastest within each sampling point, and all of OPAS1 comes before OPAS2. The loops
  // in SAMPREAD follow the same order.
  for (int j = 1; j <= w.NSAMP; ++j)
    for (int L = 1; L <= NTZ; ++L) b.put_double(s.OPAS1(L, j));
  for (int j = 1; j <= w.NSAMP; ++j)
    for (int L = 1; L <= NTZ; ++L) b.put_double(s.OPAS2(L, j));
  write_sequential_whole(path, records, "LINEB");
}

SampleLimits SAMPREAD(const std::filesystem::path& path, int NTZ, SamplingWindow& w, OpacitySample& s,
                      core::OutputChannel& out) {
  const std::string expected = "THE SAMPLING COUNTS AND WINDOW, THEN THE SAMPLED OPACITIES";
  // The upper limit uses the largest depth and sampling counts because the actual ones are known
  // only after the first record is decoded.
  const std::size_t longest = sizeof(double) * (core::NDMAX + NSAMPMAX_FILE * (1 + 2 * core::NDMAX));
  const auto r = read_records(path, 2, longest, "SAMPREAD", expected);
  require_length(path, r[0], 12 + 16, 1, "SAMPREAD", expected);
  fortio::RecordReader head(r[0], path.string(), 1);
  std::int32_t NS = 0, NT = 0, dim = 0;
  double WAVBLUE = 0.0, WAVRED = 0.0;
  (void)head.get_int32(NS, "NS");
  (void)head.get_int32(NT, "NT");
  (void)head.get_int32(dim, "41");
  (void)head.get_double(WAVBLUE, "WAVBLUE");
  (void)head.get_double(WAVRED, "WAVRED");
  // The length and layout of the second record depend on the depth count, so a file made for
  // another count cannot be mapped onto this run's tables.
  if (NT != NTZ) {
    out.print_list(" ****> SAMPREAD:  NTZ =", NTZ);
    out.print_list("                  NTZ0=", NT);
    core::fatal("SAMPREAD: OPASAMP HOLDS ANOTHER NUMBER OF DEPTH POINTS");
  }
  // This must precede the size calculation and the loops below, since NS sets how many entries of
  // XSAMP and columns of the tables are filled.
  if (NS < 1 || NS > NSAMPMAX_FILE)
    bad_input_file(path, "SAMPREAD", "THE SAMPLING COUNT IS " + std::to_string(NS),
                   "BETWEEN 1 AND 2000 SAMPLING POINTS");
  // The count in the file wins over the caller's, and w is changed so that later users of the
  // window see the number of points actually loaded.
  if (NS != w.NSAMP) {
    out.print_list(" ****> SAMPREAD: NSAMP = ", w.NSAMP, "-->", NS);
    w.NSAMP = NS;
  }
  w.WAVBLUE = WAVBLUE;
  w.WAVRED = WAVRED;
  require_length(path, r[1], sizeof(double) * (NTZ + NS * (1 + 2 * NTZ)), 2, "SAMPREAD", expected);
  fortio::RecordReader body(r[1], path.string(), 2);
  // Skips the NTZ leading values of 1.2 HYDN, which are not needed here, so that reading starts at
  // XSAMP.
  body.seek(sizeof(double) * NTZ);
  for (int j = 1; j <= NS; ++j) (void)body.get_double(s.XSAMP(j), "XSAMP");
  for (int j = 1; j <= NS; ++j)
    for (int L = 1; L <= NTZ; ++L) (void)body.get_double(s.OPAS1(L, j), "OPAS1");
  for (int j = 1; j <= NS; ++j)
    for (int L = 1; L <= NTZ; ++L) (void)body.get_double(s.OPAS2(L, j), "OPAS2");
  // NS is at least 1 here, so both entries were read from the file; with a single point the two
  // limits are equal.
  return {s.XSAMP(1), s.XSAMP(NS)};
}

}  // namespace nlte::files

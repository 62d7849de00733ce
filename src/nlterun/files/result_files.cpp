// \brief The unit table of the NLTE program: the intermediate files of the
// last sweep, the flux blocks and the ionisation report.
#include "nlterun/files/result_files.hpp"

#include <vector>

#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "nltedata/whole_file.hpp"

namespace nlte::files {

// The files of a sweep, held until its last frequency.
struct ResultFiles::Sweep {
  // One record for NTZ, one for NF, then one per frequency in the order of the calls.
  std::vector<fortio::RecordBuilder> opaseq;
  std::string input_flux;
  std::string opacity_dat;
};

ResultFiles::ResultFiles(RunFolder folder, bool OPTSN) : folder_(std::move(folder)), OPTSN_(OPTSN) {
  // Both reports are emptied as soon as the object is built, so what an earlier run left in them
  // is lost even if this run stops early.
  for (auto [f, name] : {std::pair{&iontest_, "IONTEST"}, std::pair{&hnu_flux_, "HNU_FLUX"}}) {
    f->open(folder_ / name, std::ios::binary | std::ios::trunc);
    if (!*f) core::fatal({" SUBOPEN: " + (folder_ / name).string() + " CANNOT BE OPENED FOR WRITING"},
                         std::string("SUBOPEN: CANNOT OPEN ") + name);
  }
}

// Defined here because the unique_ptr member needs the complete Sweep type to delete it, and the
// header only declares that type.
ResultFiles::~ResultFiles() = default;

void ResultFiles::append(std::ofstream& f, const char* name, const std::string& text) {
  // Flushed at once: the merged spectrum of the formal solution reads
  // "HNU_FLUX" back while the run still holds it open.
  f << text << std::flush;
  // Testing after the flush catches errors that appear only when the buffered text is handed to
  // the system.
  if (!f) core::fatal({" " + (folder_ / name).string() + " COULD NOT BE WRITTEN"}, std::string("CANNOT WRITE ") + name);
}

void ResultFiles::OPAWRIT(const SweepFrequency& f, int NTZ, int NSAMP, int KJCT, int& KJCT1,
                          const SamplingColumns& cols) {
  // Only the final iteration of phase 2 passes; other calls leave KJCT1, the columns and the
  // buffers untouched.
  if (!(f.NITC == 2 && f.NIT > f.LASTIT)) return;
  const int i = f.IFR;
  // Frequency 1 replaces any sweep still held, so records of an abandoned sweep cannot mix with
  // the new ones.
  if (i == 1) {
    sweep_ = std::make_unique<Sweep>();
    sweep_->opaseq.reserve(f.NF + 2);
    sweep_->opaseq.emplace_back().put_int32(NTZ);
    sweep_->opaseq.emplace_back().put_int32(f.NF);
    sweep_->input_flux = fortio::list_line(f.NF) + "\n";
    if (OPTSN_) sweep_->opacity_dat = fortio::list_line(NTZ) + "\n" + fortio::list_line(f.NF) + "\n";
  } else if (!sweep_) {
    core::fatal({fortio::list_line(" OPAWRIT: FREQUENCY", i, " OF THE FINAL SWEEP CAME BEFORE FREQUENCY 1")},
                "OPAWRIT: SWEEP WITHOUT ITS FIRST FREQUENCY");
  }
  // Has to be computed before the sampling block below, which overwrites column m of CHILB and may
  // hit column i itself.
  const double last = f.chi[0] + f.RSTAR * cols.CHILB(1, i);
  fortio::RecordBuilder& rec = sweep_->opaseq.emplace_back();
  // Each frequency record holds 3 NTZ + 2 doubles, for example 125 doubles or 1000 bytes with NTZ
  // = 41.
  rec.put_double(f.WLCM);
  rec.put_doubles(f.chi.first(NTZ));
  rec.put_doubles(f.etaJ2.first(NTZ));
  rec.put_doubles(f.ETAFJ.first(NTZ));
  rec.put_double(last);
  // The factor 1e8 turns cm into Angstrom: 5e-5 cm becomes 5000.
  sweep_->input_flux += fortio::list_line(i, 1e8 * f.WLCM, f.V1, f.V2) + "\n";
  // The value 1 marks KJCT1 as not yet set; once it holds a larger KJCT + 1, later frequencies
  // leave it alone.
  if (KJCT1 == 1) KJCT1 = KJCT + 1;
  if (const int k = f.KSAMP; k > 0) {
    // Columns run opposite to the sampling points: with NSAMP = 100, point 1 goes to column 100
    // and point 100 to column 1. KSAMP values of 0 and -1 have no column and were skipped by the
    // test above.
    const int m = NSAMP - k + 1;
    cols.FSVAL1(m) = f.V1;
    cols.FSVAL2(m) = f.V2;
    cols.FSVAL3(m) = last;
    for (int L = 1; L <= NTZ; ++L) {
      cols.CHILB(L, m) = f.chi[L - 1];
      cols.ETALB(L, m) = f.etaJ2[L - 1];
      cols.FSTAB(L, m) = f.ETAFJ[L - 1];
    }
  }
  if (OPTSN_) sweep_->opacity_dat += fortio::list_line(1e8 * f.WLCM, f.CHIC1, f.OPASNR) + "\n";
  // Nothing reaches the disk until the call with IFR = NF, so the frequencies must arrive in order
  // with the last one at the end.
  if (i < f.NF) return;
  write_sequential_whole(folder_ / "OPASEQ", sweep_->opaseq, "OPAWRIT");
  write_text_whole(folder_ / "INPUT_FLUX", sweep_->input_flux, "OPAWRIT");
  if (OPTSN_) write_text_whole(folder_ / "OPACITY.DAT", sweep_->opacity_dat, "OPAWRIT");
  // Dropping the buffers makes the next sweep start with frequency 1 again.
  sweep_.reset();
}

// The block is built as one string, with a header, NF flux lines, a second header and NTZ depth
// lines, and is appended in a single write.
void ResultFiles::FLUXWRIT(const FluxBlock& b) {
  std::string text = fortio::format("(I4,1X,I5,1X,E12.4,2I6,3E16.8)", block_, b.NF, b.LLCORE(1), b.NSFIRST,
                                    b.NSLAST, b.HSTAR, b.RSTAR, b.TEFF) +
                     "\n";
  // Both fluxes are scaled by the squared radius of the innermost point, NTZ; the ratio below uses
  // the unscaled values, as the factor would cancel.
  const double R2 = b.R(b.NTZ) * b.R(b.NTZ);
  for (int i = 1; i <= b.NF; ++i) {
    // Far in the Wien tail both fluxes underflow to 0: nothing is blocked
    // there, and the ratio is 1 rather than the 0/0 that no reader takes.
    const double H = b.XH(i, b.NTZ), Hc = b.XHOUT(i);
    const double ratio = H == 0.0 && Hc == 0.0 ? 1.0 : H / Hc;
    // 1e8 / FREQ converts Kayser to Angstrom: 20000 gives 5000.
    text += fortio::format("(4E16.8)", 1e8 / b.FREQ(i), R2 * H, R2 * Hc, ratio) + "\n";
  }
  text += fortio::format("(2I4)", block_, b.NTZ) + "\n";
  for (int L = 1; L <= b.NTZ; ++L) text += fortio::format("(2E16.8)", b.TAUROS(L), b.LLCORE(L)) + "\n";
  append(hnu_flux_, "HNU_FLUX", text);
  ++block_;
}

void ResultFiles::IONWRIT(int K, const std::array<double, 9>& A) {
  append(iontest_, "IONTEST", fortio::format("(I3,2X,9(1X,E9.3))", K, std::span<const double>(A)) + "\n");
}

void ResultFiles::IONWRIT_pass(int NITB) {
  append(iontest_, "IONTEST", fortio::format("(1X,5('*'),/,'  NITB=',I5,/,1X,5('*'))", NITB) + "\n");
}

void ResultFiles::IONWRIT_depth(int L, double T, double LLCORE) {
  append(iontest_, "IONTEST", fortio::format("(' Depth Point: ',I5,F8.0,F8.4)", L, T, LLCORE) + "\n");
}

// Only the sweep held in memory goes; the open reports and the files already on disk are not
// touched.
void ResultFiles::SUBREW() { sweep_.reset(); }

// Errors at closing are reported only here, as the destructor checks nothing. A stream already
// closed is skipped, so a second call does no harm.
void ResultFiles::SUBCLOS() {
  sweep_.reset();
  for (auto [f, name] : {std::pair{&iontest_, "IONTEST"}, std::pair{&hnu_flux_, "HNU_FLUX"}}) {
    if (!f->is_open()) continue;
    f->flush();
    // The state after the flush is kept and tested together with the state after the close, so a
    // failure at either step stops the run.
    const bool ok = static_cast<bool>(*f);
    f->close();
    if (!ok || !*f) core::fatal({" " + (folder_ / name).string() + " COULD NOT BE WRITTEN"},
                                std::string("CANNOT WRITE ") + name);
  }
}

}  // namespace nlte::files

// \brief The merged spectrum: the last flux block of the NLTE run with the
// window spectrum inserted, renormalised to sigma Teff^4 / (4 pi).
#include "formal/driver/merged_spectrum.hpp"

#include <string>
#include <vector>

#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "fortio/list_read.hpp"
#include "fortio/text_input.hpp"
#include "nltedata/whole_file.hpp"
#include "numerics/integration_weights.hpp"

namespace formal {

namespace {

constexpr int NDMAX_FLUX = 41;  // depth rows of a flux block
constexpr double DEPTAB_FILL = 1.234;

// The last block of "HNU_FLUX" as MERGESPEC uses it.
struct FluxBlocks {
  int NF = 0, IFSAMP = 0, ILSAMP = 0, ND = 0;
  double HSTAR = 0.0, RSTAR = 0.0, TEFF = 0.0;
  core::Array2<double> HNUTAB{NFMAX_FLUX, 4};
  core::Array2<double> DEPTAB{NDMAX_FLUX, 4};
  bool any = false;
};

[[noreturn]] void bad_flux_file(const std::filesystem::path& path, const std::string& detail) {
  nlte::files::bad_input_file(path, "MERGESPEC", detail,
                              "blocks of a header line, the flux rows, a depth header and the depth rows");
}

void require(const fortio::IoStatus& st, const std::filesystem::path& path) {
  if (!st.ok()) bad_flux_file(path, st.message);
}

// Reads every block; the last one's spectrum and header stay, and the depth
// table of the block before it is kept in DEPTAB columns 3 and 4.
FluxBlocks read_flux_blocks(const std::filesystem::path& path) {
  fortio::TextInput in(path);
  if (!in.is_open()) bad_flux_file(path, "the file cannot be opened");
  FluxBlocks b;
  for (int L = 1; L <= NDMAX_FLUX; ++L)
    for (int c = 1; c <= 4; ++c) b.DEPTAB(L, c) = DEPTAB_FILL;
  for (;;) {
    int block = 0, NF = 0, IFSAMP = 0, ILSAMP = 0;
    double T1 = 0.0, HSTAR = 0.0, RSTAR = 0.0, TEFF = 0.0;
    const fortio::IoStatus head = fortio::read_list(in, block, NF, T1, IFSAMP, ILSAMP, HSTAR, RSTAR, TEFF);
    if (head.end_of_file()) break;
    require(head, path);
    if (NF > NFMAX_FLUX)
      bad_flux_file(path, "a block of " + std::to_string(NF) + " rows, more than " + std::to_string(NFMAX_FLUX));
    b.NF = NF, b.IFSAMP = IFSAMP, b.ILSAMP = ILSAMP, b.HSTAR = HSTAR, b.RSTAR = RSTAR, b.TEFF = TEFF;
    b.any = true;
    for (int L = 1; L <= NDMAX_FLUX; ++L) {
      b.DEPTAB(L, 3) = b.DEPTAB(L, 1);
      b.DEPTAB(L, 4) = b.DEPTAB(L, 2);
    }
    for (int i = 1; i <= NF; ++i)
      require(fortio::read_list(in, b.HNUTAB(i, 1), b.HNUTAB(i, 2), b.HNUTAB(i, 3), b.HNUTAB(i, 4)), path);
    int ND = 0;
    require(fortio::read_list(in, block, ND), path);
    if (ND > NDMAX_FLUX)
      bad_flux_file(path, "a depth table of " + std::to_string(ND) + " rows, more than " + std::to_string(NDMAX_FLUX));
    b.ND = ND;
    for (int L = 1; L <= ND; ++L) require(fortio::read_list(in, b.DEPTAB(L, 1), b.DEPTAB(L, 2)), path);
  }
  return b;
}

}  // namespace

void MERGESPEC(const std::filesystem::path& hnu_flux, const std::filesystem::path& mergespec,
               const core::Array1<double>& WAVEL, const core::Array1<double>& FLUXN, int NFACT,
               core::OutputChannel& out) {
  const FluxBlocks b = read_flux_blocks(hnu_flux);
  const core::Array2<double>& HNUTAB = b.HNUTAB;
  const int NF = b.NF;
  if (!b.any || NF < 1) {
    out.print_list("MERGESPEC: No wavelengths bluer than WAVEL(NFACT)");
    return;
  }
  // Rows redder than or at the window's red end precede it.
  int k = 1;
  while (k <= NF && !(HNUTAB(k, 1) < WAVEL(NFACT))) ++k;
  if (k > NF) {
    out.print_list("MERGESPEC: No wavelengths bluer than WAVEL(NFACT)");
    return;
  }
  const int NRED = k - 1;  // rows in front of the window (none when the window reaches beyond row 1)
  int KBLUE = NRED < 1 ? 1 : NRED;
  while (KBLUE <= NF && !(HNUTAB(KBLUE, 1) < WAVEL(1))) ++KBLUE;
  if (KBLUE > NF) {
    out.print_list("MERGESPEC: No wavelengths bluer than WAVEL(1)");
    return;
  }

  // The block's continuum at the window points, linear in wavelength between
  // the bracketing rows.
  core::Array1<double> CONTI(NFACT), FABS(NFACT);
  int j = KBLUE;
  for (int i = 1; i <= NFACT; ++i) {
    while (j >= 1 && HNUTAB(j, 1) <= WAVEL(i)) --j;
    if (j < 1) {
      CONTI(i) = HNUTAB(1, 3);
    } else {
      const double t = (WAVEL(i) - HNUTAB(j + 1, 1)) / (HNUTAB(j, 1) - HNUTAB(j + 1, 1));
      CONTI(i) = t * HNUTAB(j, 3) + (1.0 - t) * HNUTAB(j + 1, 3);
    }
    FABS(i) = FLUXN(i) * CONTI(i);
  }

  // The merged spectrum in descending wavelength.
  const int NTOT = NRED + NFACT + (NF - KBLUE + 1);
  core::Array2<double> SPECM(NTOT, 4);
  int n = 0;
  auto put = [&](double w, double f, double c, double r) {
    ++n;
    SPECM(n, 1) = w, SPECM(n, 2) = f, SPECM(n, 3) = c, SPECM(n, 4) = r;
  };
  for (int r = 1; r <= NRED; ++r) put(HNUTAB(r, 1), HNUTAB(r, 2), HNUTAB(r, 3), HNUTAB(r, 4));
  for (int i = NFACT; i >= 1; --i) put(WAVEL(i), FABS(i), CONTI(i), FLUXN(i));
  for (int r = KBLUE; r <= NF; ++r) put(HNUTAB(r, 1), HNUTAB(r, 2), HNUTAB(r, 3), HNUTAB(r, 4));

  std::vector<double> lambda(NTOT), WFREQ(NTOT);
  for (int r = 1; r <= NTOT; ++r) lambda[r - 1] = SPECM(r, 1);
  numerics::FREINT(nullptr, WFREQ.data(), 0, 0, NTOT, lambda.data(), 2, "NOI");
  double S = 0.0;
  for (int r = 1; r <= NTOT; ++r) S += WFREQ[r - 1] * SPECM(r, 2);
  const double FLXSCAL = S / b.HSTAR;
  if (!(FLXSCAL > 0.0))
    core::fatal({fortio::list_line(" MERGESPEC: THE MERGED FLUX INTEGRATES TO", S, " AGAINST HSTAR =", b.HSTAR)},
                "MERGESPEC: NO POSITIVE FLUX TO NORMALISE");
  for (int r = 1; r <= NTOT; ++r) {
    SPECM(r, 2) /= FLXSCAL;
    SPECM(r, 3) /= FLXSCAL;
  }

  std::string text = fortio::format("('  1 ',I6,E16.8,2I6,3E16.8,/,/)", NTOT, FLXSCAL, b.IFSAMP, b.ILSAMP, b.HSTAR,
                                    b.RSTAR, b.TEFF) +
                     "\n";
  for (int r = 1; r <= NTOT; ++r)
    text += fortio::format("(4E16.8)", SPECM(r, 1), SPECM(r, 2), SPECM(r, 3), SPECM(r, 4)) + "\n";
  text += "\n\n" + fortio::format("('  1 ',I6)", b.ND) + "\n";
  for (int L = 1; L <= b.ND; ++L) text += fortio::format("(2E16.8)", b.DEPTAB(L, 3), b.DEPTAB(L, 4)) + "\n";
  nlte::files::write_text_whole(mergespec, text, "MERGESPEC");
}

}  // namespace formal

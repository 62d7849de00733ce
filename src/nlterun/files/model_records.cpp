// \brief The model-file records and the final-structure files of the NLTE
// program.
#include "nlterun/files/model_records.hpp"

#include <cmath>
#include <optional>
#include <string>

#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "nltedata/whole_file.hpp"

namespace nlte::files {

namespace {

using core::tmodel::LineForceTable;

// Moves the model structure between the working arrays, the model file and two text files. At the
// start REDUCE thins or floors the arrays in place and builds a line-force record, which
// write_initial_line_force stores. At the end update_model_records reads the old records, checks
// the new values and only then writes; the record it returns supplies the structure that
// write_final_fields prints. The mean opacities turn from per volume to per mass on the way, so
// update_model_records must run once for each fresh set of them.
const char* const RULE = " ===================================================================================================";

// No value that cannot be computed reaches the model file.
void require_finite(const core::Array1<double>& a, int n, const char* name) {
  // Stops at the first NaN or infinity; n = 0 checks nothing, so an empty line-force table passes.
  for (int L = 1; L <= n; ++L)
    if (!std::isfinite(a(L)))
      core::fatal({fortio::list_line(" STWITFIN:", name, "(", L, ") =", a(L))},
                  std::string("STWITFIN: ") + name + " IS NOT A FINITE NUMBER");
}

// A record 3 as a table on the listing.
void opacity_table(const core::tmodel::OpacityStructure& r, core::OutputChannel& out) {
  out.line("  NT   OPAFLUX2    OPAFLUX3     OPAROSH      RG         VG         RHOG         TEFFG      EDENH       HYDN");
  out.line("");
  for (int L = 1; L <= r.ND(); ++L)
    out.print("(1X,I3,9E12.4)", L, r.OPAFLUX2(L), r.OPAFLUX3(L), r.OPAROSH(L), r.RG(L), r.VG(L), r.RHO(L), r.T(L),
              r.EDENH(L), r.HYDN(L));
  out.line("");
}

}  // namespace

void TEMPH1(int NTZ, core::Array1<double>& T, double TEFF, core::OutputChannel& out) {
  // The exact comparison works because the floor below assigns one identical value to the outer
  // points. It needs NTZ of at least 2.
  if (T(NTZ) == T(NTZ - 1)) return;
  out.print_list("TEMPH1 WAS CALLED !");
  const double TMIN = 0.45 * TEFF;
  int first = 0;
  for (int L = 1; L <= NTZ && first == 0; ++L)
    if (T(L) < TMIN) first = L;
  if (first == 0) {
    out.print_list("COULD NOT RISE TEMPERATURE IN OUTER LAYERS");
    return;
  }
  out.print_list("TEFFG-MIN WAS SET TO 0.45*TEFF !");
  // Points beyond the first cool one are overwritten even if they are warmer than the floor: with
  // TEFF = 40000 the floor is 18000, and 20000, 17000, 19000 become 20000, 18000, 18000.
  for (int J = first; J <= NTZ; ++J) T(J) = TMIN;
}

LineForceTable REDUCE(const StructureArrays& s, int NTZ, double TEFF, core::OutputChannel& out) {
  if (NTZ == 14 || NTZ == 21)
    s.each([NTZ](core::Array1<double>& a) {
      // Thinning in place is sound only with i ascending: the source index 3i - 1 or 2i - 1 is
      // never below i, so no value is overwritten before it is read. Both end at point 41 (i = 14
      // or i = 21), which keeps the outer boundary.
      for (int i = 1; i <= NTZ; ++i) a(i) = NTZ == 14 ? a(3 * i - 1) : a(2 * i - 1);
    });
  // Comes before the printing and the copy into the record, so that both carry the floored
  // temperatures.
  if (NTZ == core::NDMAX) TEMPH1(NTZ, s.T, TEFF, out);
  out.line("");
  out.print_list("REDUCED FIELDS :");
  out.line("");
  out.print("(7X,'TD',11X,'WNE',10X,'RG',9X,'VG',9X,'RHOG',8X,'TEMPG')");
  for (int L = 1; L <= NTZ; ++L)
    out.print("(1X,I2,1X,6(E11.5,1X))", L, s.TD(L), s.WNE(L), s.RG(L), s.VG(L), s.RHO(L), s.T(L));

  LineForceTable rec(NTZ, core::tmodel::NXMAX);
  rec.IXFM = 1;
  core::tmodel::copy_structure(s, rec, NTZ);
  for (int L = 1; L <= NTZ; ++L) rec.EDENH(L) = 1.0;
  for (int i = 1; i <= rec.NX(); ++i) rec.XFM(i) = 1.0;
  return rec;
}

void write_initial_line_force(const core::tmodel::TModelFile& tmodel, const LineForceTable& rec,
                              core::OutputChannel& out) {
  tmodel.write(rec);
  out.line("");
  out.print_list("FILE 'STWMIT' PRODUCED !");
  out.line("");
}

LineForceTable update_model_records(const core::tmodel::TModelFile& tmodel, const FinalModel& m,
                                    const MeanOpacities& opa, core::OutputChannel& out) {
  const int NTZ = m.NTZ;
  // Everything is read and checked first.
  std::optional<core::tmodel::DepthStructure> rec2;
  // Stays empty for other depth counts; the write step below tests it to decide whether record 2
  // is due.
  if (NTZ == core::NDMAX) rec2 = tmodel.read_depth_structure();
  const LineForceTable old6 = tmodel.read_line_force_table(NTZ);
  // Must be read before record 3 is replaced, since the listing shows the old table after the new
  // one is on file.
  const core::tmodel::OpacityStructure old3 = tmodel.read_opacity_structure(NTZ);
  require_finite(m.T, NTZ, "T");
  require_finite(m.EDENH, NTZ, "EDENH");
  require_finite(m.HYDN, NTZ, "HYDN");
  // The range test precedes the check of XFM and the sizing of record 6, which both rely on NX.
  if (m.NX < 0 || m.NX > core::tmodel::NXMAX)
    core::fatal({fortio::list_line(" STWITFIN: NX =", m.NX)}, "STWITFIN: NX OUTSIDE 0..121");
  require_finite(m.XFM, m.NX, "XFM");

  LineForceTable rec6(NTZ, m.NX);
  rec6.IXFM = m.IXFM;
  // The structure of the record as it was, with the new temperatures.
  core::tmodel::copy_structure(
      core::tmodel::ConstStructureColumns{old6.TD, old6.WNE, old6.RG, old6.VG, old6.RHO, m.T}, rec6, NTZ);
  for (int L = 1; L <= NTZ; ++L) rec6.EDENH(L) = m.EDENH(L);
  for (int i = 1; i <= m.NX; ++i) rec6.XFM(i) = m.XFM(i);

  core::tmodel::IonisationRanges rec7(NTZ);
  for (int L = 1; L <= NTZ; ++L) {
    rec7.HYDN(L) = m.HYDN(L);
    rec7.EDENH(L) = m.EDENH(L);
  }
  for (int K = 1; K <= core::NELEM; ++K) {
    // The record holds one stage range per element, taken from depth point 1; ranges that differed
    // with depth would not be kept.
    rec7.ILOW(K) = m.ILOW(1, K);
    rec7.IMAX(K) = m.IMAX(1, K);
  }

  core::tmodel::OpacityStructure rec3(NTZ);
  for (int L = 1; L <= NTZ; ++L) {
    // Per volume over density gives per mass: 2e-10 cm^-1 at 1e-12 g cm^-3 becomes 200 cm^2/g.
    rec3.OPAFLUX2(L) = opa.OPAFLUX2(L) / rec6.RHO(L);
    rec3.OPAFLUX3(L) = opa.OPAFLUX3(L) / rec6.RHO(L);
    rec3.OPAROSH(L) = opa.OPAROSH(L) / rec6.RHO(L);
    rec3.RG(L) = rec6.RG(L);
    rec3.VG(L) = rec6.VG(L);
    rec3.RHO(L) = rec6.RHO(L);
    rec3.T(L) = m.T(L);
    rec3.EDENH(L) = m.EDENH(L);
    rec3.HYDN(L) = m.HYDN(L);
  }
  rec3.C1 = 1.0;
  rec3.C2 = 1.0;
  // Checked after the division, because a zero density shows up only here, as an infinity or NaN,
  // and still before the first write.
  require_finite(rec3.OPAFLUX2, NTZ, "OPAFLUX2");
  require_finite(rec3.OPAFLUX3, NTZ, "OPAFLUX3");
  require_finite(rec3.OPAROSH, NTZ, "OPAROSH");

  // Then the records are written.
  if (rec2) {
    // Only the temperatures change; the other columns go back as they were read.
    for (int L = 1; L <= NTZ; ++L) rec2->T(L) = m.T(L);
    tmodel.write(*rec2);
    out.line("");
    out.line("          FILE 'STWITHD1' UPDATED WITH NEW TEFFG!");
  }
  tmodel.write(rec6);
  out.line("          FILE 'STWMIT'   UPDATED ");
  tmodel.write(rec7);
  for (int L = 1; L <= NTZ; ++L) {
    // Changes the caller's arrays through the references in opa. A stop in the checks above leaves
    // them per unit volume.
    opa.OPAFLUX2(L) = rec3.OPAFLUX2(L);
    opa.OPAFLUX3(L) = rec3.OPAFLUX3(L);
    opa.OPAROSH(L) = rec3.OPAROSH(L);
  }
  tmodel.write(rec3);

  out.line("");
  out.line("   OLD FILE STWITROS:");
  out.line(RULE);
  opacity_table(old3, out);
  out.line("");
  out.line("   STWITROS UPDATED WITH NEW T(R) AND NLTE-OPACITIES ");
  out.line(RULE);
  opacity_table(rec3, out);
  return rec6;
}

void write_final_fields(const std::filesystem::path& folder, const StarSummary& star, const LineForceTable& rec6,
                        const core::Array1<double>& T, const core::Array1<double>& TAUROS, core::OutputChannel& out) {
  const int NTZ = rec6.ND();
  // Gathers the whole file as text while the same depth lines go to the listing, so the two agree
  // digit for digit.
  std::string finfield = fortio::format("(1X,F10.2,1X,F7.3,1X,E10.4,1X,E10.4,1X,I4)", star.TEFF, star.LOGG,
                                        star.RSTAR, star.YHE, NTZ) +
                         "\n";
  out.print_list("FINAL FIELDS :");
  out.print("(/,7X,'TD',11X,'WNE',10X,'RG',9X,'VG',9X,'RHOG',8X,'TEMPG',7X,'TAUROS',/)");
  for (int L = 1; L <= NTZ; ++L) {
    const std::string line = fortio::format("(1X,I2,1X,7(E11.5,1X))", L, rec6.TD(L), rec6.WNE(L), rec6.RG(L),
                                            rec6.VG(L), rec6.RHO(L), T(L), TAUROS(L));
    out.line(line);
    finfield += line + "\n";
  }
  write_text_whole(folder / "FINFIELD", finfield, "STWITFIN");

  // The velocity at the outermost depth point serves as the terminal velocity.
  const double VINF = rec6.VG(NTZ);
  // From units of 1e-6 to solar masses per year: 2.5 becomes 2.5e-6.
  const double MDOT = 1e-6 * star.MDOT;
  // The three Hopf parameters fill six columns each with no blank between them, so a value such as
  // 10.000 touches its neighbour and the line has to be read by column.
  write_text_whole(folder / "BHOPFP",
                   fortio::format("(F8.1,1X,F5.3,1X,E10.4,2(1X,E8.2),1X,F6.3,1X,3(F6.3))", star.TEFF, star.LOGG,
                                  star.RSTAR, MDOT, VINF, star.YHE, star.QINFH, star.Q0H, star.GAMH) +
                       "\n",
                   "STWITFIN");
  out.line("");
  out.line(RULE);
  out.print_list(" NEW HOPF-MODEL: ");
  out.line("");
  out.print_list(" QINF  Q0   GAMMA");
  out.print_list("----- ----- -----");
  out.print("(3(F6.3))", star.QINFH, star.Q0H, star.GAMH);
  out.print_list("----- ----- -----");
  out.line("");
  out.print_list("  TEFF   LOG G  RSTAR   MDOT    VINF      YHE   ");
  out.print_list("-------- ----- ------ -------- --------  -----  ");
  out.print("(F8.1,1X,F5.3,1X,E10.4,2(1X,E8.2),1X,F6.3)", star.TEFF, star.LOGG, star.RSTAR, MDOT, VINF, star.YHE);
  out.line(RULE);
  out.line("");
}

}  // namespace nlte::files

// \brief The set-up and the closing outputs of a formal-solution run.
#include "formal/driver/formal.hpp"

#include <cmath>
#include <memory>
#include <vector>

#include "core/cputime.hpp"
#include "core/fatal.hpp"
#include "formal/driver/merged_spectrum.hpp"
#include "formal/model/continuum_opacity.hpp"
#include "formal/model/doppler_widths.hpp"
#include "fortio/format.hpp"
#include "numerics/integration_weights.hpp"

namespace formal {

namespace {

// The stop in prepare_lines compares with a strict greater-than, so 200 lines pass and 201 stop.
// Its message "ILMAX.GT.200" spells the number out, so a change here needs the text changed too.
constexpr int MAXNL_LIMIT = 200;  // lines the frequency loop can follow at one grid point

void print_banner(bool OPTBLOCK, core::OutputChannel& out) {
  out.print("(/,'====================================')");
  out.line(OPTBLOCK ? "Formal Integral - Line Blocking" : "Formal Integral - Spectral Formation");
  out.print("('====================================',/)");
}

}  // namespace

// The search starts from gradient 0 at L = 1, so a model with only negative gradients returns
// those starting values, while one with all gradients zero ends at NDMAX. LGRADMAX is a position
// in IDXMOD, not the index DVDR was read with; prepare_model and run_passes both pass it through
// IDXMOD again before using it as a depth.
SteepestGradient steepest_gradient(const core::Array1<double>& DVDR, const core::Array1<int>& IDXMOD) {
  SteepestGradient s;
  for (int L = 1; L <= NDMAX; ++L) {
    const double v = DVDR(IDXMOD(L));
    // Greater-or-equal lets a later depth win a tie: gradients 2, 5, 5 give L = 3.
    if (v >= s.GRADMAX) {
      s.GRADMAX = v;
      s.LGRADMAX = L;
    }
  }
  return s;
}

void dilution_factors(const core::Array1<double>& RR, core::Array1<double>& WDILF) {
  // RR is in units where the innermost radius is 1 and must not fall below it, or the root has a
  // negative argument and yields NaN. At RR = 1 the factor is 0.5; at RR = 2 it is 0.5 * (1 -
  // sqrt(0.75)), about 0.067.
  for (int L = 1; L <= NDMAX; ++L) WDILF(L) = 0.5 * (1.0 - std::sqrt(1.0 - 1.0 / (RR(L) * RR(L))));
}

FormalModelSetup prepare_model(bool OPTBLOCK, const FormalOptions& o, int& IULFOR, const SampledFluxes* sampled,
                               FormalBlocks& fb, core::OutputChannel& out) {
  FORMCTL& ctl = fb.ctl;
  FORMPAR& par = fb.par;
  BoundaryTable& b = fb.boundary;
  FormalModelSetup ms(o.NCORE);
  ms.OPTBLOCK = OPTBLOCK;

  print_banner(OPTBLOCK, out);
  START(o.ABDIR);
  // The initialiser is positional, so it must follow the field order of ControlRun; three
  // neighbouring doubles could be swapped without a compile error.
  const ControlRun run{OPTBLOCK, o.VMICRO, o.ATURB, o.VINFCM, o.OPTNOP};
  ms.control = read_control_file(o.folder / (OPTBLOCK ? "IX1" : "IX2"), run, ctl, out);
  // A reference, not a copy: the wavelength range that blocking mode writes through cv below is
  // what prepare_lines later reads from ms.control.
  ControlValues& cv = ms.control;
  choose_upper_level_treatment(o.OPTNOP, OPTBLOCK, IULFOR, ctl, out);
  choose_lower_boundary(ctl, out);

  ms.model = MODEL(NDMAX, NDMAX, {o.folder / "FINFIELD", o.folder / "TMODEL"}, o.ABUNR, true, ctl, par, out, o.OPTNEB);
  FormalModel& m = ms.model;
  // A bottom radius that misses 1 by rounding is set to exactly 1. A value such as 1 - 1e-12 would
  // otherwise make the root in dilution_factors negative.
  if (std::abs(m.RR(NDMAX) - 1.0) < 1e-10) m.RR(NDMAX) = 1.0;
  // These switches come from choose_upper_level_treatment and the temperatures from MODEL, so the
  // copy has to follow both calls.
  if (ctl.OPTEXDEP || ctl.OPTTWOLV)
    for (int L = 1; L <= NDMAX; ++L) ctl.TEMPEXT(L) = m.TEMP(L);

  if (OPTBLOCK) {
    if (sampled == nullptr) core::fatal("FORMAL: BLOCKING MODE WITHOUT THE SAMPLING POINTS OF THE NLTE RUN");
    // The control file gives no windows in blocking mode, so the spectral range is taken from the
    // sampling points instead.
    const WavelengthRange range = boundary_from_sampling(*sampled, ctl, par, b, out);
    cv.ANGSTMI = range.ANGSTMI;
    cv.ANGSTMA = range.ANGSTMA;
  } else {
    boundary_from_input_flux(o.folder / "INPUT_FLUX", ctl, par, b, out);
  }
  FKURUCZ(m.TEFF, m.LOGG, -3, ctl.NFLXIN, ctl, par, b, out);
  report_boundary(ctl, par, b, out);

  PZGRID(m.RR, m.VEL, ms.rays);
  WEIGH12(m.RR, ms.rays);
  if (o.OPTNEB) nebula_weights(m.RR, o.RATNEB, ms.rays);
  par.TFLOW = m.RSTARCM / par.VMAX;
  // Speed of light over VMAX, both in the same unit; VMAX must be set and nonzero by now. The
  // inverse, VOC below, is the largest flow velocity as a fraction of the speed of light.
  par.COVERV = FCONST::CLIGHT / par.VMAX;
  const SteepestGradient g = steepest_gradient(m.DVDR, m.IDXMOD);
  par.GRADMAX = g.GRADMAX;
  par.LGRADMAX = g.LGRADMAX;
  out.line("");
  out.print_list(" USED INDEX FOR OUTPUT OF LINE-STRENGTHS ", m.IDXMOD(par.LGRADMAX));

  DOPVEL(cv.VTMAX, cv.VTMIN, cv.IVTVAR, ctl.TEFFF, ms.DOPRAT, m.VEL, NDMAX, m.NSOUND, par);
  const double VOC = 1.0 / par.COVERV;
  // In the windows, lines somewhat bluer than the range are also taken, since the Doppler shift of
  // the flow can carry them into it. The margin is 1.01 times the maximum shift: with VOC = 0.01
  // and ANGSTMI = 4000 the limit is 0.9899 * 4000 = 3959.6. Blocking mode uses its range
  // unchanged.
  ms.WLMIN = OPTBLOCK ? cv.ANGSTMI : (1.0 - 1.01 * VOC) * cv.ANGSTMI;
  core::CPUTIME(out);
  return ms;
}

void prepare_lines(const FormalModelSetup& ms, const FormalOptions& o, const nlte::COMLB4* comlb4,
                   const StrengthField& field, FormalBlocks& fb, FLINES& flines, int& NFBL, FormalLineSetup& ls,
                   core::OutputChannel& out) {
  const ControlValues& cv = ms.control;
  const FormalModel& m = ms.model;

  // In blocking mode run_passes fills these arrays and finish_formal may print them, so they must
  // exist before either runs.
  fb.kept.allocate();
  LineDataRequest req;
  req.ABDIR = o.ABDIR;
  req.tmodel = o.folder / "TMODEL";
  req.TEFF = m.TEFF;
  req.WLMIN = ms.WLMIN;
  req.ANGSTMI = cv.ANGSTMI;
  req.ANGSTMA = cv.ANGSTMA;
  req.RESOL = cv.RESOL;
  req.OPTBLOCK = ms.OPTBLOCK;
  req.WFACLO = o.WFACLO;
  req.WFACHI = o.WFACHI;
  req.OPTNOP = o.OPTNOP;
  ls.lines = OPAIND(req, flines, fb, field, out);
  if (ls.lines.index.MAXNL > MAXNL_LIMIT)
    core::fatal({fortio::list_line(" FORMAL:", ls.lines.index.MAXNL, " LINES ACT ON ONE GRID POINT")}, "ILMAX.GT.200");
  core::CPUTIME(out);

  const WavelengthGrid& grid = ls.lines.grid;
  const int NFACT = grid.NFACT;
  NFBL = NFACT;
  // The weights are derived from the wavelength grid, with no frequency array given. Only the
  // first NFACT entries of WNU are meant for use, and NFACT must not exceed its size NFLXMAX.
  numerics::FREINT(nullptr, ls.WNU.data(), 0, 0, NFACT, grid.WAVEL.data(), 2, "NOI");

  out.print_list(" CONTINUUM OPACITIES/EMISSIVITIES FROM OPACONT");
  out.line("");
  BoundaryTable& b = fb.boundary;
  if (ms.OPTBLOCK) {
    if (comlb4 == nullptr) core::fatal("FORMAL: BLOCKING MODE WITHOUT THE CONTINUUM TABLES OF THE NLTE RUN");
    out.print_list("FORMAL: Using continuum opacities and", "emissivities from COMMON BLOCK COMLB4");
    continuum_from_memory(*comlb4, fb.ctl.NFLXIN, b, ls.continuum);
  } else {
    continuum_from_opaseq(o.folder / "OPASEQ", fb.ctl.NFLXIN, b, ls.continuum, out);
  }
  // The supernova test of the diffusion gradient reads the ratio at the
  // continuum wavelengths.
  if (o.opratio != nullptr) ratio_on_continuum(*o.opratio, b.WOPAC, ls.continuum);
  FREOPAC(grid.WAVEL, NFACT, b.WOPAC, ls.continuum.NOPAC, ls.YOPAC, ls.KOPAC);

  // This needs the finished continuum tables, including the opacity ratio when one is given. The
  // result reaches both passes through InnerBoundary in run_passes.
  ls.OPTDIFF = choose_inner_boundary(bottom_optical_depth(m.RR, ls.continuum, b.WOPAC), b.WOPAC, out);
  dilution_factors(m.RR, ls.WDILF);
  ls.depths = printed_depths(m.IDXMOD);
}

// An index outside 1 to NLINES returns the default entry, so callers can pass a "no line" index
// such as 0 without testing it first.
StrongLine strong_line(int j, const LineOpacityTable& lines, int LSTRENGTH) {
  if (j < 1 || j > lines.NLINES) return {};
  StrongLine l;
  l.element = lines.KEL(j);
  // IELION holds ten times the element number plus the stage: 262 with KEL = 26 leaves 262 - 260 =
  // 2.
  l.stage = lines.IELION(j) - 10 * lines.KEL(j);
  l.wavelength = lines.WLSLOT(j);
  const double s = lines.OPAL(LSTRENGTH, j) * lines.VRATIO(j);
  // A product of 1000 prints as 3. Zero, negative and NaN products all fail the test and take the
  // fill value, so the logarithm is never asked for them.
  l.LINESTR = s > 0.0 ? std::log10(s) : -99.99;
  return l;
}

namespace {

// The line pass's result of one grid point as the tables read it.
LinePassPoint table_point(const PointResult& p, const LineOpacityTable& lines, int LSTRENGTH) {
  LinePassPoint t;
  for (int L = 1; L <= NDMAX; ++L) {
    t.J(L) = p.J(L);
    t.Hplus(L) = p.HP(L);
    t.Hminus(L) = p.HM(L);
    t.D(L) = p.D(L);
    // The zone array counts from 0 while depths count from 1, hence L - 1.
    t.zone[L - 1] = strong_line(p.ZONELINE(L), lines, LSTRENGTH);
    t.zone_tau(L) = p.TAUZONE(L);
  }
  t.tau1_point = p.ITAU1;
  // ITAU1 may lie outside the depth range; tau1_line then keeps its default. The zone entries it
  // copies from are complete only after the loop above.
  if (p.ITAU1 >= 1 && p.ITAU1 <= NDMAX) t.tau1_line = t.zone[p.ITAU1 - 1];
  t.march_end = p.IEND;
  t.thick_line = strong_line(p.LINETAU1, lines, LSTRENGTH);
  t.OPAMAX = p.OPAMAX;
  return t;
}

}  // namespace

void run_passes(const FormalModelSetup& ms, const FormalLineSetup& ls, const FormalOptions& o,
                const StrengthField& field, const FormalField& ff, FormalBlocks& fb, const FLINES& flines,
                FormalResults& r, core::OutputChannel& out) {
  const FormalModel& m = ms.model;
  const LineData& ld = ls.lines;
  const int NFACT = ld.grid.NFACT;
  const bool OPTBLOCK = ms.OPTBLOCK;
  const ContinuumTables cont = ls.continuum.tables();
  const InnerBoundary inner{ls.OPTDIFF, o.FLUXFAC, o.IBSN, o.SOPASN, o.WAVRED, o.OPTNEB};
  auto setup_with = [&](const LineOpacityTable& lines) {
    return SpectrumSetup{ms.rays,     m.RR,   m.TEMP, ms.DOPRAT, ld.grid.WAVEL, ls.YOPAC, ls.KOPAC, cont,
                         fb.boundary, fb.ctl, fb.par, ld.index,  lines,         ld.XCORE, OPTBLOCK, inner};
  };

  // Continuum pass: the moments of every grid point without lines.
  if (OPTBLOCK) {
    out.print_list(" OPTBLOCK IS TRUE....BLOCKINGFACTORS ARE CALCULATED");
    out.line("");
  }
  {
    // An empty line table lets the continuum pass use the same set-up as the line pass, differing
    // only in the lines.
    const LineOpacityTable none(0);
    const std::vector<PointResult> moments = formal_pass(NFACT, true, setup_with(none), out);
    // This must precede the line pass outputs: emergent_spectrum and blocking_factors read the
    // continuum moments back from these arrays.
    store_continuum(moments, OPTBLOCK, ff.XJ, ff.XH);
    if (OPTBLOCK)
      for (int K = 1; K <= NFACT; ++K) r.integrals.add_continuum(K, ls.WNU(K), ff.XH);
  }
  core::CPUTIME(out);
  out.print_list(" CONTINUUM TRANSFER CALCULATED");
  out.line("");

  // Line pass, then its tables point by point.
  const LineOpacityInput lin{m.XNH, m.TEMP, fb.ctl, fb.par, field, ff.ioncat, ff.levdat, flines,
                             o.OPTNOP, o.OPTALD, NDMAX};
  const LineOpacityTable lines = line_opacities(ld.lines, ld.index, NFACT, lin, out);
  if (OPTBLOCK) {
    print_blocking_preamble(out);
    // The blocking grid goes into fb.kept before blocking_factors works on the same block.
    fill_FREQBL(ld.grid.WAVEL, NFACT, fb.kept);
  } else {
    print_window_header(out);
  }
  const std::vector<PointResult> line = formal_pass(NFACT, false, setup_with(lines), out);
  r.spectrum = emergent_spectrum(line, ff.XH);
  if (OPTBLOCK) blocking_factors(line, NDMAX, ff.hyd, ff.XJ, ff.XH, fb.kept, o.OPTNEB);
  const TableModel tm{m.RR, ls.WDILF, m.NSOUND};
  const int LSTRENGTH = m.IDXMOD(fb.par.LGRADMAX);
  // The tables are printed here, after the whole pass has returned, so they appear in grid order.
  // The integrals are summed in the same loop, each point with its weight WNU(K).
  for (int K = 1; K <= NFACT; ++K) {
    const std::size_t k = static_cast<std::size_t>(K - 1);
    const LinePassPoint t = table_point(line[k], lines, LSTRENGTH);
    if (OPTBLOCK) {
      print_blocking_point(K, ld.grid.WAVEL(K), ls.depths, tm, t, ff.XJ, ff.XH, o.OPTALD, out);
      r.integrals.add_line(ls.WNU(K), t);
    } else {
      print_window_point(K, ld.grid.WAVEL(K), tm, t, r.spectrum.FNORM[k], out);
    }
  }
  core::CPUTIME(out);
}

void finish_formal(const FormalModelSetup& ms, const FormalLineSetup& ls, const FormalOptions& o,
                   const FormalResults& r, const FormalBlocks& fb, core::OutputChannel& out) {
  const WavelengthGrid& grid = ls.lines.grid;
  const int NFACT = grid.NFACT;
  write_spectrum_file(o.folder / (ms.OPTBLOCK ? "STOMINE" : "STOFLUX"), grid.WAVEL, NFACT, r.spectrum);
  if (!ms.OPTBLOCK && !o.OPTNOP) {
    // MERGESPEC takes an array counted from 1, whereas the spectrum is a vector counted from 0;
    // at() throws if the vector is shorter than the grid.
    core::Array1<double> FNORM(NFACT);
    for (int K = 1; K <= NFACT; ++K) FNORM(K) = r.spectrum.FNORM.at(static_cast<std::size_t>(K - 1));
    MERGESPEC(o.folder / "HNU_FLUX", o.folder / "MERGESPEC", grid.WAVEL, FNORM, NFACT, out);
  }
  if (ms.OPTBLOCK) {
    const TableModel tm{ms.model.RR, ls.WDILF, ms.model.NSOUND};
    // run_passes accumulates the integrals in blocking mode only, so there is nothing to test for
    // the windows.
    print_flux_test(r.integrals, tm, {ms.model.TEFF, ms.model.RSTARCM, ms.model.XNE}, out);
    if (o.OPTALD) print_corrections(grid.WAVEL, NFACT, fb.kept, out);
  }
}

void FORMAL(bool OPTBLOCK, const FormalOptions& o, int& IULFOR, const SampledFluxes* sampled,
            const nlte::COMLB4* comlb4, StrengthField field, const FormalField& ff, FormalBlocks& fb,
            FLINES& flines, int& NFBL, core::OutputChannel& out) {
  const FormalModelSetup ms = prepare_model(OPTBLOCK, o, IULFOR, sampled, fb, out);
  // Set after prepare_model, which may have changed IULFOR; copied earlier, the line data and
  // opacities would work with the old treatment. Since field is passed by value, the caller's own
  // copy stays as it was.
  field.IULFOR = IULFOR;
  field.OPTBLOCK = OPTBLOCK;
  auto ls = std::make_unique<FormalLineSetup>();
  prepare_lines(ms, o, comlb4, field, fb, flines, NFBL, *ls, out);
  auto r = std::make_unique<FormalResults>();
  run_passes(ms, *ls, o, field, ff, fb, flines, *r, out);
  finish_formal(ms, *ls, o, *r, fb, out);
}

}  // namespace formal

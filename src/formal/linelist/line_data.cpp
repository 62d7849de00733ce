// \brief The line data of one formal-solution run: model input, level
// tables, the pass over the line list, grid, statistics and line index.
#include "formal/linelist/line_data.hpp"

#include <cmath>
#include <memory>

#include "atomic/atomic_blocks.hpp"
#include "atomic/flux_grid.hpp"
#include "atomic/ion_catalogue.hpp"
#include "atomic/line_list.hpp"
#include "core/fatal.hpp"
#include "core/tmodel.hpp"
#include "formal/linelist/list_statistics.hpp"
#include "formal/model/lower_boundary.hpp"

namespace formal {

namespace {

// Record 7 of the model file, turned to the formal depth order: hydrogen
// density, electron density, and the stages of the innermost point at every
// depth.
void read_model_data(const LineDataRequest& req, LineData& d) {
  const int ND = req.ND;
  const core::tmodel::IonisationRanges r = core::tmodel::TModelFile(req.tmodel).read_ionisation_ranges(ND);
  for (int i = 1; i <= ND; ++i) {
    d.HYDN(i) = r.HYDN(ND + 1 - i);
    d.XNEF(i) = r.EDENH(ND + 1 - i) * d.HYDN(i);
  }
  for (int k = 1; k <= NELEM; ++k)
    for (int i = 1; i <= ND; ++i) {
      d.ILOW(i, k) = r.ILOW(k);
      d.IMAX(i, k) = r.IMAX(k);
    }
}

// Levels per element and stage from the catalogue, the highest stage per
// element, and the total number of levels of the elements whose highest
// stage has levels.
void read_level_tables(const std::string& ABDIR, FLINES& fl, core::OutputChannel& out) {
  auto ioncat = std::make_unique<atomic::IONCAT>();
  auto ioncat2 = std::make_unique<atomic::IONCAT2>();
  auto atdr = std::make_unique<atomic::ATDR>();
  auto iontab = std::make_unique<atomic::IONTAB>();
  const fortio::IoStatus s = atomic::read_generalinfo(ABDIR, *ioncat, *ioncat2, *atdr, *iontab);
  if (!s.ok())
    core::fatal({"OPAIND: " + s.message, "EXPECTED: the ion catalogue, ten I4 fields per ion"},
                "OPAIND: UNREADABLE ION CATALOGUE");
  int total = 0;
  for (int k = 1; k <= NELEM; ++k) {
    fl.KMAXF(k) = iontab->NSTMAX(k);
    for (int j = 1; j <= KISF; ++j) fl.NLEVF(k, j) = iontab->NLEVEL(k, j);
    if (fl.NLEVF(k, fl.KMAXF(k)) != 0)
      for (int j = 1; j <= fl.KMAXF(k); ++j) total += fl.NLEVF(k, j);
  }
  out.print_list("TOTAL NUMBER OF LEVELS = ", total);
  out.line("");
}

// The offset of each treated stage's first level within its element.
void level_offsets(const LineData& d, FLINES& fl) {
  for (int k = 1; k <= NELEM; ++k) {
    const int lo = d.ILOW(1, k), hi = d.IMAX(1, k);
    if (lo < 1 || lo > KISF) continue;
    fl.LEVOFF(k, lo) = 0;
    for (int j = lo + 1; j <= std::min(hi, KISF); ++j) fl.LEVOFF(k, j) = fl.LEVOFF(k, j - 1) + fl.NLEVF(k, j - 1);
  }
}

}  // namespace

double upper_line_limit(double ANGSTMA, bool OPTBLOCK, double VMAX, double VDOP1) {
  if (OPTBLOCK) return ANGSTMA;
  const double c = FCONST::CLIGHT;
  const double den = 1.0 - VMAX / c - 5.0 * VDOP1 / c;
  if (!(den > 0.0)) core::fatal("OPAIND: WIND VELOCITY AND DOPPLER WIDTH REACH THE SPEED OF LIGHT");
  return ANGSTMA * (1.0 + 1.01 * VMAX / c + 5.0 * VDOP1 / c) / den;
}

double core_half_width(double SMAX) {
  const double X = SMAX > 0.0 ? std::log(SMAX / std::sqrt(FCONST::PI)) : 0.0;
  return X > 0.0 ? std::sqrt(X) : 1.0;
}

int line_list_pass(const std::string& ABDIR, double WLMIN, LineReduction& reduction, core::OutputChannel& out) {
  auto fluxtab = std::make_unique<atomic::FLUXTAB>();
  atomic::read_nl3info(ABDIR, *fluxtab);
  atomic::LineList list(ABDIR, *fluxtab);
  bool LAST = false;
  list.NL3OPEN(LAST);
  auto block = std::make_unique<LineBlock>();
  bool found = false, called = false;
  int LLX3 = 1;
  // Every record of the list at most once: NBLK full ones and the last.
  while (LLX3 <= fluxtab->NBLK + 1) {
    // An empty last block holds nothing to read, whether or not the files
    // end with an empty record.
    int NREC = 0;
    if (LLX3 <= fluxtab->NBLK || fluxtab->NLAST > 0)
      list.NL3READ(block->WLINE, block->GFLINE, block->IDLINE, NREC, LLX3, LAST);
    ++LLX3;
    int ISTART = 1;
    if (!found) {
      if (NREC == 0 || block->WLINE[static_cast<std::size_t>(NREC - 1)] <= WLMIN) {
        if (NREC < NLINBLK) break;
        continue;
      }
      while (block->WLINE[static_cast<std::size_t>(ISTART - 1)] <= WLMIN) ++ISTART;
      found = true;
    }
    called = true;
    if (reduction.LREDUC(ISTART, NREC, *block, out) || NREC < NLINBLK) break;
  }
  list.NL3CLOS();
  if (called) reduction.end_of_list(out);
  return LLX3 - 1;
}

LineData OPAIND(const LineDataRequest& req, FLINES& flines, const FormalBlocks& fb, const StrengthField& field,
                core::OutputChannel& out) {
  if (2 * req.IRECL1 > NGRPMAX) core::fatal("IRECL1 TOO LARGE");
  if (req.ND != NDMAX) core::fatal("OPAIND: " + std::to_string(req.ND) + " DEPTH POINTS, NOT 41");
  LineData d;
  d.VFRAC = velocity_bin_edges();
  read_model_data(req, d);
  read_level_tables(req.ABDIR, flines, out);
  level_offsets(d, flines);

  // The line-list pass.
  d.WLMIN = req.WLMIN;
  d.WLMAX = upper_line_limit(req.ANGSTMA, req.OPTBLOCK, fb.par.VMAX, fb.par.VDOP(1));
  out.line("");
  out.print_list(" WAVELENGTH RANGE FROM ", d.WLMIN, " TO ", d.WLMAX);
  out.line("");
  ReductionSettings set;
  set.WLMIN = d.WLMIN;
  set.WLMAX = d.WLMAX;
  set.ANGSTMA = req.ANGSTMA;
  set.TEFF = req.TEFF;
  set.WFACLO = req.WFACLO;
  set.WFACHI = req.WFACHI;
  set.OPTNOP = req.OPTNOP;
  set.IRECL1 = req.IRECL1;
  const StrengthModel model{d.XNEF, d.HYDN, d.ILOW, d.IMAX, flines, fb.ctl, fb.par, req.ND};
  int ILASTB = fb.boundary.ILASTB;
  const BoundaryIntensity intensity = [&](double AL) { return XIPHOT(fb.boundary, fb.ctl, fb.par, AL, "P", ILASTB); };
  LineReduction reduction(set, model, field, intensity);
  line_list_pass(req.ABDIR, d.WLMIN, reduction, out);
  d.lines = std::move(reduction.lists().reduced);
  d.NLINES = static_cast<int>(d.lines.size());
  d.records = record_layout(d.NLINES, req.IRECL1);
  d.XCORE = core_half_width(reduction.SMAX());

  // The grid, the statistics and the index.
  GridRequest greq{req.RESOL, req.ANGSTMI, req.ANGSTMA, reduction.interval().WL005, reduction.interval().WL995,
                   fb.boundary, fb.ctl.NFLXIN, fb.ctl};
  d.grid = frequency_grid(greq, out);
  d.ANGSTMI = d.grid.ANGSTMI;
  d.ANGSTMA = d.grid.ANGSTMA;
  d.RESOL = d.grid.RESOL;
  std::vector<float> W(d.lines.size());
  for (std::size_t i = 0; i < d.lines.size(); ++i) W[i] = d.lines[i].WAV;
  const double c = FCONST::CLIGHT;
  const double A = fb.par.VDOP(1) * d.XCORE / c;
  const double VMAX = fb.par.VMAX;
  const double den = 1.0 - VMAX / c - A;
  if (!(den > 0.0)) core::fatal("OPAIND: WIND VELOCITY AND LINE CORE REACH THE SPEED OF LIGHT");
  if (d.grid.NFACT < 1) core::fatal("OPAIND: NO GRID POINT");
  const double ALMIN = d.grid.WAVEL(1) * den;
  const double FAC = (1.0 + VMAX * d.VFRAC[NVBIN] / c + A) / den;
  CHECK(W, req.IRECL1, ALMIN, FAC, d.ANGSTMA, d.ANGSTMI, fb.ctl.ASWITCH, out);
  d.index = line_index(d.grid, W, d.VFRAC, VMAX, A, out);
  return d;
}

}  // namespace formal

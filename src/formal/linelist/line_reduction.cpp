// \brief The line-list reduction of the formal solution, block by block.
#include "formal/linelist/line_reduction.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "core/fatal.hpp"
#include "core/parallel.hpp"
#include "formal/linelist/overlap_reduction.hpp"
#include "fortio/format.hpp"
#include "nltedata/mean_intensity.hpp"

namespace formal {

namespace {

// The continuum interval of a wavenumber: FREQ(IDX) <= nu < FREQ(IDX+1),
// 1 below FREQ(2); the run stops beyond the grid.
int continuum_index(const nlte::FREQGRID& fg, const core::Array2<double>& XJ2, double nu) {
  int IDX = 1;
  nlte::CJNUE(fg, XJ2, 1, nu, IDX);
  return IDX;
}

// The largest index IF in IFRR..IFRB with FREQ(IF) < nu; IFRR when none.
int last_below(const core::Array1<double>& FREQ, int IFRR, int IFRB, double nu) {
  int lo = IFRR, hi = IFRB, found = IFRR;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    if (FREQ(mid) < nu) {
      found = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return found;
}

std::string symbol(int K) {
  return std::string(FCONST::ELEMENT_SYMBOLS.substr(static_cast<std::size_t>(2 * (K - 1)), 2));
}

}  // namespace

LineReduction::LineReduction(const ReductionSettings& set, const StrengthModel& model, const StrengthField& field,
                             BoundaryIntensity XIPHOT)
    : set_(set), model_(model), field_(field), XIPHOT_(std::move(XIPHOT)) {
  lists_.IRECL1 = set.IRECL1;
  selected_.reserve(NLINBLK);
}

// The stages treated per element, and the flags of the elements whose
// stages change with depth.
void LineReduction::element_table(core::OutputChannel& out) {
  const int ND = model_.ND;
  out.line("");
  for (int K = 1; K <= NELEM; ++K) {
    bool constant = true;
    for (int k = 2; k <= ND; ++k)
      if (model_.ILOW(k, K) != model_.ILOW(k - 1, K) || model_.IMAX(k, K) != model_.IMAX(k - 1, K)) constant = false;
    flags_.LCONST(K) = constant ? 1 : 0;
    flags_.IMINK(K) = KISF;
    flags_.IMAXK(K) = 0;
    if (!constant) {
      for (int k = 1; k <= ND; ++k) {
        flags_.IMINK(K) = std::min(flags_.IMINK(K), model_.ILOW(k, K));
        flags_.IMAXK(K) = std::max(flags_.IMAXK(K), model_.IMAX(k, K));
      }
    }
  }
  for (int K = 1; K <= NELEM; ++K) {
    const std::string S = symbol(K);
    if (flags_.LCONST(K)) {
      if (model_.ILOW(1, K) == 0 || model_.IMAX(1, K) < model_.ILOW(1, K))
        out.print("('  ',A2,'  NOT USED')", S);
      else
        out.print("('  ',A2,'  WITH ILOW = ',I1,' AND IMAX = ',I1)", S, model_.ILOW(1, K), model_.IMAX(1, K));
    } else if (flags_.IMINK(K) <= flags_.IMAXK(K)) {
      out.print("('  ',A2,'  WITH ILOW = ',I1,' AND IMAX = ',I1,'  ATTENTION         !!! EXTENDED RANGE OF "
                "IONIZATION')",
                S, flags_.IMINK(K), flags_.IMAXK(K));
    } else if (flags_.IMAXK(K) != 0) {
      core::fatal({fortio::list_line(" ", S, " WITH IMI1 > IMA1")}, " IMI1 > IMA1");
    } else {
      out.print("('  ',A2,'  NOT USED')", S);
    }
  }
  out.line("");
  out.print_list(" LINE LIST FROM ", set_.WLMIN, " TO ", set_.WLMAX, " ANGSTROMS");
  out.line("");
}

void LineReduction::keep(const SelectedLine& line, double lambda, const LineStrength& s) {
  KeptLine k;
  k.WAV = static_cast<float>(lambda);
  k.GF = line.GF;
  k.ID = LineId{line.KEL, line.ION, line.LOW, line.UP}.encode();
  FMSUM_ += s.FMLINE;
  k.FM = s.FMLINE;
  k.FMC = FMSUM_;
  k.SLM = s.SLMAX;
  k.IFRLO = line.IFRLO;
  k.IFRHI = line.IFRHI;
  lists_.full.push_back(k);
  ++NLINES_;
  SMAX_ = std::max(SMAX_, s.SLMAX);
  // Records are written as they fill, in the last block of the list too.
  if (NLINES_ - NRECW_ * set_.IRECL1 == set_.IRECL1) ++NRECW_;
}

bool LineReduction::LREDUC(int ISTART, int NREC, LineBlock& block, core::OutputChannel& out) {
  if (finished_) return true;
  if (LFIRST_) element_table(out);
  LFIRST_ = false;
  const FORMCTL& ctl = model_.ctl;
  const FORMPAR& par = model_.par;
  if (!(par.GRADMAX > 0.0)) core::fatal("LREDUC: LARGEST VELOCITY GRADIENT NOT POSITIVE");
  const double TSOB = par.TFLOW / par.GRADMAX;
  const bool last_block = NREC < NLINBLK;

  // Decoding and the continuum range of the block.
  selected_.clear();
  if (ISTART <= NREC) {
    for (int I = ISTART; I <= NREC; ++I) {
      LineId& id = ids_[static_cast<std::size_t>(I - 1)];
      id = LineId::decode(block.IDLINE[static_cast<std::size_t>(I - 1)]);
      if (!id.known_element())
        core::fatal("LREDUC: ELEMENT " + std::to_string(id.KEL) + " OF LINE " + std::to_string(I) +
                    " OUTSIDE 1 TO 30");
    }
    int IFRB = 1, IFRR = 1;
    if (!set_.OPTNOP) {
      const double blue = block.WLINE[static_cast<std::size_t>(ISTART - 1)];
      const double red = block.WLINE[static_cast<std::size_t>(NREC - 1)];
      IFRB = continuum_index(field_.freq, field_.XJ2, 1e8 / blue * set_.WFACHI);
      IFRR = continuum_index(field_.freq, field_.XJ2, 1e8 / red * set_.WFACLO);
    }
    // Selection of the stages treated at the outermost point, as wavenumbers.
    for (int I = ISTART; I <= NREC; ++I) {
      const LineId& id = ids_[static_cast<std::size_t>(I - 1)];
      if (!id.in_treated_stage(model_.ILOW, model_.IMAX)) continue;
      SelectedLine s;
      s.WLINE = static_cast<float>(1e8 / static_cast<double>(block.WLINE[static_cast<std::size_t>(I - 1)]));
      s.GF = block.GFLINE[static_cast<std::size_t>(I - 1)];
      s.KEL = id.KEL;
      s.ION = id.ION;
      s.LOW = id.LOW;
      s.UP = id.UP;
      s.IFRLO = s.IFRHI = IFRR;
      if (ctl.OPTTWOLV) {
        s.IFRLO = last_below(field_.freq.FREQ, IFRR, IFRB, set_.WFACLO * s.WLINE);
        s.IFRHI = last_below(field_.freq.FREQ, IFRR, IFRB, set_.WFACHI * s.WLINE);
      }
      selected_.push_back(s);
    }
  }

  const int NSEL = static_cast<int>(selected_.size());
  auto measure = [&](int J) {
    const SelectedLine& line = selected_[static_cast<std::size_t>(J - 1)];
    const double lambda = 1e8 / static_cast<double>(line.WLINE);
    const double SMIN = lambda > ctl.ASWITCH ? ctl.STRMIN1 : ctl.STRMIN2;
    if (line.KEL == 3 || line.KEL == 4 || line.KEL == 5 || line.KEL == 21) core::fatal("WRONG ELEMENT");
    return line_strength(line, SMIN, TSOB, model_, flags_, field_, XIPHOT_);
  };
  // The loop below can end the list only at a line beyond WLMAX or at the
  // block's last line, so it measures every line up to the first beyond
  // WLMAX: those are measured first, side by side (each reads the model and
  // the boundary table only; the one stop the loop would meet first is the
  // lowest item's).
  int JEND = NSEL;
  for (int J = 1; J <= NSEL; ++J)
    if (1e8 / static_cast<double>(selected_[static_cast<std::size_t>(J - 1)].WLINE) > set_.WLMAX) {
      JEND = J;
      break;
    }
  strengths_.resize(static_cast<std::size_t>(JEND));
  if (JEND >= 1)
    core::parallel_for(1, JEND, out, [&](int J, core::OutputChannel&) {
      strengths_[static_cast<std::size_t>(J - 1)] = measure(J);
    });
  for (int J = 1; J <= NSEL; ++J) {
    const SelectedLine& line = selected_[static_cast<std::size_t>(J - 1)];
    const double lambda = 1e8 / static_cast<double>(line.WLINE);
    const double SMIN = lambda > ctl.ASWITCH ? ctl.STRMIN1 : ctl.STRMIN2;
    const LineStrength s = J <= JEND ? strengths_[static_cast<std::size_t>(J - 1)] : measure(J);
    if (!s.dropped && s.SKEEP > SMIN) keep(line, lambda, s);
    const int NBUF = NLINES_ - NRECW_ * set_.IRECL1;
    if ((lambda > set_.WLMAX || (last_block && J == NSEL)) && NBUF > 0 &&
        (NRECW_ > 0 || ctl.ASWITCH != set_.ANGSTMA)) {
      finish(out);
      return true;
    }
  }
  if (last_block) {
    end_of_list(out);
    return true;
  }
  return false;
}

void LineReduction::end_of_list(core::OutputChannel& out) {
  if (finished_) return;
  // The list ended before the end test: the lines kept make the list,
  // unless there are none, or too few for the first record the extended
  // range asks for.
  if (NLINES_ == 0 || (model_.ctl.ASWITCH == set_.ANGSTMA && NRECW_ == 0))
    core::fatal({fortio::list_line(" *** MUST LOWER MINIMUM LINE STRENGTHS ***"),
                 fortio::list_line("      FEWER THAN 200 LINES IN ATOMRLL")},
                "LOWER MINIMUM LINE STRENGTH");
  finish(out);
}

void LineReduction::finish(core::OutputChannel& out) {
  finished_ = true;
  const FORMCTL& ctl = model_.ctl;
  const FORMPAR& par = model_.par;
  if (ctl.ASWITCH == set_.ANGSTMA) {
    out.print_list("  LINE LIST RANGE INCREASE TO ", lists_.full.back().WAV, " ANGSTROMS");
    out.print_list("     IN ORDER TO HAVE AT LEAST 200 LINES");
    out.line("");
  }
  // The overlap factor: a line at w overlaps every line up to w*FAC, with
  // the Doppler core of the strongest line on both sides.
  const double c = FCONST::CLIGHT;
  const double X = std::log(SMAX_ / std::sqrt(FCONST::PI));
  const double XC = X > 0.0 ? std::sqrt(X) : 1.0;
  const double den = 1.0 - par.VMAX / c - XC * par.VDOP(1) / c;
  if (!(den > 0.0)) core::fatal("LREDUC: OVERLAP FACTOR WITHOUT A POSITIVE DENOMINATOR");
  const double FAC = (1.0 + 1.01 * par.VMAX / c + XC * par.VDOP(1) / c) / den;
  FMSUM_ = L200(lists_, FAC, FMSUM_, set_.ANGSTMA, SMAX_, out);
  NLINES_ = static_cast<int>(lists_.reduced.size());
  NRECW_ = record_layout(NLINES_, set_.IRECL1).NRECW;

  if (!(SMAX_ > 0.0) || !(FMSUM_ > 0.0) || !(set_.TEFF > 0.0))
    core::fatal("LREDUC: LINE STRENGTH, LINE FORCE OR EFFECTIVE TEMPERATURE NOT POSITIVE");
  out.print("(' NUMBER OF LINES WITH MINIMUM LINE-STRENGTH ',E9.2,' = ',I7)", ctl.STRMIN1, NLINES_);
  out.print("(' MAXIMUM LINE-STRENGTH (LOG) = ',E9.2)", std::log10(SMAX_));
  out.print_list(" APPROXIMATE F.-M.(LOG) AT MAX. VELOCITY GRADIENT = ",
                 std::log10(FCONST::PI * FMSUM_ / (FCONST::SIGMASB * std::pow(set_.TEFF, 4))));
  out.line("");
  interval_ = force_interval(lists_.reduced, set_.IRECL1, FMSUM_, out);
}

}  // namespace formal

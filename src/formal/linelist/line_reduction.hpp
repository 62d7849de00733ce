// \brief The line-list reduction of the formal solution (LREDUC): block by
// block, the lines of the treated ions are measured against the minimum
// line strength of their wavelength and the strong ones kept, in list
// order, until the upper wavelength; then the overlap reduction, the
// summary and the 99 % interval of the approximate line force.
#pragma once

#include <cstdint>
#include <vector>

#include "core/output_channel.hpp"
#include "formal/linelist/force_interval.hpp"
#include "formal/linelist/line_strength.hpp"
#include "formal/linelist/line_tables.hpp"

namespace formal {

// One block of the line list as read (wavelength in Angstrom, gf,
// identifier), which the reduction turns in place into its selected lines.
struct LineBlock {
  std::vector<float> WLINE = std::vector<float>(NLINBLK);
  std::vector<float> GFLINE = std::vector<float>(NLINBLK);
  std::vector<std::int32_t> IDLINE = std::vector<std::int32_t>(NLINBLK);
};

// What a pass of the reduction is told: the wavelength limits of the list
// taken (WLMIN is printed only), the upper wavelength of the spectrum, the
// effective temperature, the line-window factors 1 -+ dv/c on the continuum
// grid, whether the run has no radiation field of its own (OPTNOP: every
// line then acts at continuum index 1) and the lines per record.
struct ReductionSettings {
  double WLMIN = 0.0, WLMAX = 0.0;
  double ANGSTMA = 0.0;
  double TEFF = 0.0;
  double WFACLO = 1.0, WFACHI = 1.0;
  bool OPTNOP = false;
  int IRECL1 = IRECL1_DEFAULT;
};

// One pass of the reduction over the blocks of the list. The first block
// prints the stages treated per element and stops on an element whose
// varying stages are inverted (" IMI1 > IMA1"). A line of Li, Be, B or Sc
// stops the run ("WRONG ELEMENT"); so does a list that ends with no line
// kept, or, when the switch wavelength equals the upper wavelength (the
// range then grows until a first record of IRECL1 lines is full), with
// fewer than IRECL1 ("LOWER MINIMUM LINE STRENGTH").
class LineReduction {
 public:
  LineReduction(const ReductionSettings& set, const StrengthModel& model, const StrengthField& field,
                BoundaryIntensity XIPHOT);

  // Lines ISTART..NREC of `block` (a block of fewer than 50000 lines is the
  // last of the list). Returns true when the pass is finished: the kept
  // lines then have been reduced and the results below are final.
  bool LREDUC(int ISTART, int NREC, LineBlock& block, core::OutputChannel& out);

  // The list has ended before the pass finished (its last block was full,
  // or it selected or kept nothing more): the lines kept make the list, or
  // the run stops as above.
  void end_of_list(core::OutputChannel& out);

  bool finished() const { return finished_; }
  const ScratchLists& lists() const { return lists_; }
  ScratchLists& lists() { return lists_; }
  int NLINES() const { return NLINES_; }
  RecordLayout records() const { return record_layout(NLINES_, set_.IRECL1); }
  double SMAX() const { return SMAX_; }
  double FMSUM() const { return FMSUM_; }
  ForceInterval interval() const { return interval_; }
  const ElementFlags& flags() const { return flags_; }

 private:
  void element_table(core::OutputChannel& out);
  void keep(const SelectedLine& line, double lambda, const LineStrength& s);
  void finish(core::OutputChannel& out);

  ReductionSettings set_;
  StrengthModel model_;
  const StrengthField& field_;
  BoundaryIntensity XIPHOT_;
  ElementFlags flags_;
  ScratchLists lists_;
  std::vector<LineId> ids_ = std::vector<LineId>(NLINBLK);
  std::vector<SelectedLine> selected_;
  std::vector<LineStrength> strengths_;  // of the selected lines, worked out side by side
  bool LFIRST_ = true;
  bool finished_ = false;
  int NLINES_ = 0;
  int NRECW_ = 0;  // full records of IRECL1 lines written
  double SMAX_ = 0.0, FMSUM_ = 0.0;
  ForceInterval interval_;
};

}  // namespace formal

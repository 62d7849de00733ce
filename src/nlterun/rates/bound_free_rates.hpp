// \brief The radiative ionisation and recombination rates of one
// photoionisation transition at every depth point, integrated over the
// continuum field of the last sweep with the hat-function weights of the
// grid, with the approximate-operator correction of the selected levels,
// and the photoionisation heating and recombination cooling (BFWCONT).
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <span>
#include <string>
#include <vector>

#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "core/parallel.hpp"
#include "nlterun/grid/blocks.hpp"
#include "nlterun/grid/edges.hpp"
#include "nlterun/rates/photo_data.hpp"

namespace nlte {

// The radiation field and the grid tables the sums run over: XJ2 the mean
// intensity, XJ the recombination factor (J + 2hc nu^3) exp(-hc nu/kT).
struct BoundFreeField {
  const FREQGRID& fg;
  const BoundFreeGrid& bfg;
  const core::Array2<double>& XJ2;
  const core::Array2<double>& XJ;
};

// The iteration's switches.
struct BoundFreeControl {
  int NTZ = 0;
  int NIT = 1;
  int LASTIT = 0;
  int caller = 1;             // 0: no correction; 2: shock cut-off and diagnostic
  bool large_blocks = false;  // the end of the sums tested every 512 or 128 frequencies, not 64
  bool BLKON = false;
  bool OSHOCK = false;
  bool TCCALL = false;        // heating and cooling due
  bool OPTNEB = false;        // nebula: the sums run as far as any depth point's field needs
};

// What decides the operator correction of a transition (switch A).
struct AliSwitch {
  bool OPTALI = false;
  bool excluded = false;      // the level is kept out of the correction
  int k = 1;                  // rank of the transition
  int Lp = 1;                 // level
  int operator_levels = 1;    // levels of the ion that the operator treats
  int caller = 1;
  int NIT = 1;
  bool has_slot = false;      // the ion holds an operator slot of its element
};
bool ali_correction_applies(const AliSwitch& a);

// The departure coefficients of the level, now (b) and before (b0), per depth.
struct AliLevel {
  std::span<const double> b;
  std::span<const double> b0;
};

// The results per depth point (arrays owned by the caller, 1..NTZ); the last
// four are written only when TCCALL is set.
struct BoundFreeRates {
  core::Array1<double>& RIJ;
  core::Array1<double>& RJI;
  core::Array1<double>& heating;
  core::Array1<double>& cooling;
  core::Array1<double>& cleared;
  core::Array1<double>& dcooling;  // d cooling / d T
};

// BFWCONT for transition (L', k) of stage J of element K with the stored
// data `tr`; LTE the caller's population factor per depth: the LTE ratio,
// and where the threshold is cold (cold_threshold(tr.BOLTZ)) the Saha
// factor, the ratio times the threshold's Boltzmann factor; T the
// temperature. `ali` is the level's departure coefficients when the
// correction applies, null otherwise.
void BFWCONT(int K, int J, int Lp, const PhotoTransition& tr, const BoundFreeField& f, const BoundFreeControl& c,
             const AliLevel* ali, std::span<const double> LTE, const core::Array1<double>& T, BoundFreeRates& res,
             core::OutputChannel& out);

// BFWCONT worked out ahead of its turn. The refresh at depth point 1 sets
// up the elements one after the other, each stage's photoionisation data
// just before its rates; the rates of all of them can still be worked out
// from the data as they stand before the set-up, on the other threads,
// while the set-up itself runs. Every item keeps all the inputs it was
// worked out from, and the ordered set-up takes an item's results only
// where its own inputs are the same to the last bit; otherwise (data
// renewed by the set-up, an operator list changed meanwhile) it calls
// BFWCONT itself. The rates are those of the serial run either way. The
// field of compute() must stay as it is until clear().
class BoundFreeAhead {
 public:
  // Lists transition Lp of stage J of element K with the inputs BFWCONT
  // would take (copied).
  void add(int K, int J, int Lp, const PhotoTransition& tr, const BoundFreeControl& c, const AliLevel* ali,
           std::span<const double> LTE, const core::Array1<double>& T);

  // Moves the transitions listed in `part` behind those listed here, in
  // their listing order, and leaves `part` with none: lists made side by
  // side (each with its own scratch) join into the one list that the
  // serial listing would make.
  void append(BoundFreeAhead& part);

  // Starts working out the listed transitions, in listing order, behind
  // the caller (core::BackgroundLoop), and returns. A transition that stops
  // is left out (its turn in the set-up stops). Nothing is listed after it.
  void compute(const BoundFreeField& f);

  // For a call of BFWCONT with these inputs: the results of the listed
  // transition that has exactly them, written into `res` with its listing
  // into `out`, once it is worked out; false when no listed transition has
  // them.
  bool take(int K, int J, int Lp, const PhotoTransition& tr, const BoundFreeControl& c, const AliLevel* ali,
            std::span<const double> LTE, const core::Array1<double>& T, BoundFreeRates& res,
            core::OutputChannel& out) const;

  // Waits for the transitions being worked out, and forgets every one.
  void clear();

  // Transitions listed, and worked out (waiting for them).
  int listed() const { return static_cast<int>(used_); }
  int worked_out() const;
  // Calls of take() answered from the list since it was last cleared.
  int taken() const { return taken_; }

  // Not copied or moved: the transitions being worked out hold its address.
  BoundFreeAhead() = default;
  BoundFreeAhead(const BoundFreeAhead&) = delete;
  BoundFreeAhead& operator=(const BoundFreeAhead&) = delete;

 private:
  struct Item {
    int K = 0, J = 0, Lp = 0;
    PhotoTransition tr;
    BoundFreeControl c;
    bool ali = false;
    std::vector<double> BOLTZ, b, b0, LTE, T;
    bool done = false;
    std::vector<double> RIJ, RJI, heating, cooling, cleared, dcooling;
    std::string listing;
  };
  bool same_inputs(const Item& it, const PhotoTransition& tr, const BoundFreeControl& c, const AliLevel* ali,
                   std::span<const double> LTE, const core::Array1<double>& T) const;
  // Kept from refresh to refresh, each on the heap: joining lists trades
  // pointers, not the items' tables. The first used_ are listed.
  std::vector<std::unique_ptr<Item>> items_;
  std::size_t used_ = 0;
  mutable int taken_ = 0;  // take() runs on the set-up's thread alone
  // The listed transitions by (K, J, Lp), each key's in listing order:
  // sorted when they are worked out.
  std::vector<std::pair<std::array<int, 3>, std::size_t>> index_;
  std::optional<BoundFreeField> field_;          // the field of compute()
  std::unique_ptr<core::BackgroundLoop> running_;  // the items being worked out (last: it goes first)
};

}  // namespace nlte

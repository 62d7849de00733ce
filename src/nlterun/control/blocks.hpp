// \brief The blocks of the NLTE iteration that the control keeps or hands
// between the subsystems: occupation numbers, the LTE
// start ionisation, the heating and cooling sums, the mean opacities and
// sampled line opacities, the line-force table, the pass and phase
// bookkeeping and the work arrays obtained at run time. The ionisation
// ranges belong to the rate equations' blocks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "atomic/atomic_blocks.hpp"
#include "core/array.hpp"
#include "nlterun/files/restart_files.hpp"
#include "nlterun/grid/blocks.hpp"
#include "nlterun/input/options.hpp"
#include "nlterun/rates/blocks.hpp"
#include "nlterun/rates/transitions.hpp"

namespace nlte {

inline constexpr int NSTAGE = atomic::KISN;  // ionisation stages per element
inline constexpr int NXMAX = 121;            // values of the line-force table

// The LTE start populations of the ionisation stages (GROUND1): stage J of
// element K at depth L, and the stage above the last one treated.
struct StartIonisation {
  core::Array3<double> POPION{NDMAX, NELEM, NSTAGE};
  core::Array2<double> POPTOP{NDMAX, NELEM};
  LteStartTables tables;  // the LTE factors of the rate equations' reference populations
};

// The heating and cooling rates of one iteration for the thermal-balance
// temperature correction: eight per-depth arrays and twelve per-element
// arrays (element index fastest).
struct NLTEACC {
  core::Array2<double> depth{NDMAX, 8};
  core::Array3<double> element{NELEM, NDMAX, 12};
  void clear() {
    depth.fill(0.0);
    element.fill(0.0);
  }
};

// The line force of the final model: the force multipliers XFM(1..NX) from
// depth index IXFM on; the last values of record 6 of the model file.
struct LineForce {
  core::Array1<double> XFM{NXMAX};
  int NX = NXMAX;
  int IXFM = 0;
};

// The bookkeeping of the blocking passes and of the iteration phases.
struct PassState {
  bool LASTBP = false;  // the current pass is the last one
};

struct PhaseState {
  int LASTIT = 0;                       // last iteration of the phase; FIXCONT's count of settled elements
  std::array<int, 2> NSLOT{};           // ion slots in use in phase 1 and phase 2
  std::array<std::string, 2> CONVEL{};  // convergence element of phase 1 and phase 2
  core::Array1<int> ISLOT0{NDMAX};      // slots used before the element window of depth L
  core::Array1<double> EDSAVE{NDMAX};   // electron ratios at the end of the last iteration
  core::Array1<double> ENE1{NDMAX};     // electrons of the phase-1 elements per depth
  bool FINIT = false;                   // FIXCONT: the last iteration at this depth point
  bool PRTFIX = false;                  // FIXCONT prints the final iteration of a depth point
  core::Array1<int> JCNT{NDMAX};        // strong lines with explicit mean intensity per depth
  // FIXCONT: the seconds each depth point took in the last pass; the next
  // pass hands the depth points to the threads costliest first. The order
  // decides only which thread takes which depth point, never a result.
  core::Array1<double> FIXSEC{NDMAX};
};

// The arrays obtained at run time: 1 to 4 the continuum tables (kept until
// the line force is done), 5 to 15 the transfer's tables and ray systems
// (NP = NCORE + 40 rays), 16 to 21 the transition tables per ion slot,
// released while the line list is sampled and the formal solution runs.
struct WORKARR {
  struct Continuum {
    std::array<core::Array2<double>, 4> C;  // arrays 1..4, (41, 4375)
    // new_sweep_key() of the last step that may have written C; 0 before any
    // (set where the tables are obtained: a member initialiser here would
    // keep clang from seeing the struct as default-constructible inside
    // WORKARR's std::optional).
    std::uint64_t key;
  };
  struct Transfer {
    explicit Transfer(int NP);
    std::array<core::Array2<double>, 3> F;  // arrays 5..7, (41, 4375)
    core::Array2<double> A8, A9;            // (41, NP)
    core::Array2<double> A10, A11;          // (42, NP)
    core::Array1<int> A12;                  // (NP)
    core::Array2<double> A13, A14;          // (NP+1, NP+1)
    core::Array2<double> A15;               // (NP, 41)
  };
  struct Slots {
    // Declared here: where the optional below is declared, the member
    // initializers of this nested class are not yet known to the compiler.
    Slots();
    std::array<core::Array2<int>, 4> T;  // arrays 16..19, (612, 75)
    core::Array2<int> DR{atomic::LDRN, atomic::NSLOT};      // array 20
    core::Array2<double> A21{atomic::LINM, atomic::NSLOT};  // array 21
    // The key of the grids that each slot's line places (LINIF1 and
    // LINIF2 of the escape probabilities) were found on; 0 for none.
    core::Array1<std::uint64_t> PLACED{atomic::NSLOT};
  };
  std::optional<Continuum> continuum;
  std::optional<Transfer> transfer;
  std::optional<Slots> slots;

  void obtain_continuum_and_transfer(int NCORE);
  void release_transfer() { transfer.reset(); }
  void release_continuum() { continuum.reset(); }
  void obtain_slots();
  void release_slots() { slots.reset(); }
};

// All of them, as the state of the program holds them.
struct IterationBlocks {
  OCCDAT occ;
  StartIonisation start;
  NLTEACC acc;
  LineForce force;
  double FLUXCORR = 1.0;  // flux-correction factor of the inner boundary
  core::Array1<double> WBOOLE{9};  // composite Boole weights of the angle integrals
  PassState pass;
  PhaseState phase;
  WORKARR work;
};

}  // namespace nlte

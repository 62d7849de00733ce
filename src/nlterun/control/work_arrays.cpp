// \brief The work arrays obtained and released at run time.
#include "nlterun/control/blocks.hpp"

#include <algorithm>

namespace nlte {

// Sizes and allocates the run-time work arrays; each obtain call builds its block anew, so
// references into arrays from an earlier call no longer hold.
WORKARR::Transfer::Transfer(int NP)
    : F{core::Array2<double>(NDMAX, NFMAX), core::Array2<double>(NDMAX, NFMAX), core::Array2<double>(NDMAX, NFMAX)},
      A8(NDMAX, NP),
      A9(NDMAX, NP),
      A10(NDMAX + 1, NP),
      A11(NDMAX + 1, NP),
      A12(NP),
      A13(NP + 1, NP + 1),
      A14(NP + 1, NP + 1),
      A15(NP, NDMAX) {}

void WORKARR::obtain_continuum_and_transfer(int NCORE) {
  continuum.emplace();
  continuum->key = 0;
  for (auto& a : continuum->C) a = core::Array2<double>(NDMAX, NFMAX);
  // A sum below zero becomes 0: most arrays are then empty, while A13 and A14 still measure 1 by
  // 1.
  transfer.emplace(std::max(NCORE + 40, 0));
}

WORKARR::Slots::Slots() = default;

void WORKARR::obtain_slots() {
  slots.emplace();
  for (auto& a : slots->T) a = core::Array2<int>(atomic::LINM, atomic::NSLOT);
}

}  // namespace nlte

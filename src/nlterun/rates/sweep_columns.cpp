// \brief The continuum of the last sweep at one depth point in frequency
// order.
#include "nlterun/rates/sweep_columns.hpp"

#include <atomic>
#include <bit>

#include "nlterun/blocking/field_parts.hpp"
#include "nlterun/rates/escape_probabilities.hpp"

namespace nlte {

std::uint64_t new_sweep_key() {
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

const SweepColumn* SweepColumns::row(const SweepContinuum& c, const HYDGRID& hyd, int L) {
  if (c.key == 0 || c.NF < 1) return nullptr;
  // physical_parts reads these four dilution factors of the depth point.
  auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
  const std::array<std::uint64_t, 4> dil{bits(hyd.dilm(5, L)), bits(hyd.dilm(6, L)), bits(hyd.dilm(7, L)),
                                         bits(hyd.dilm(15, L))};
  if (c.key == key_ && c.NF == NF_ && L == L_ && dil == dil_) return v_.data();
  const int NF = c.NF;
  v_.resize(static_cast<std::size_t>(NF));
  // XLF4..XLF7 = b(sky), b(core), a(sky), a(core) into c1..c4.
  const auto& bs = c.C[0];
  const auto& bc = c.C[1];
  const auto& as = c.C[2];
  const auto& ac = c.C[3];
  for (int i = 1; i <= NF; ++i) {
    SweepColumn& col = v_[static_cast<std::size_t>(i - 1)];
    col.c = physical_parts({ac(L, i), as(L, i), bc(L, i), bs(L, i)}, hyd, L);
    col.S = c.S(L, i);
    col.CHI = c.CHI(L, i);
  }
  key_ = c.key;
  NF_ = NF;
  L_ = L;
  dil_ = dil;
  ++made_;
  return v_.data();
}

}  // namespace nlte

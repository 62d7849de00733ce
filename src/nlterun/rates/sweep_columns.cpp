// \brief The continuum of the last sweep at one depth point in frequency
// order.
#include "nlterun/rates/sweep_columns.hpp"

#include <atomic>
#include <bit>
#include <cstddef>

#include "core/array.hpp"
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
  // The tables' row L, read along it through each table's own stride.
  struct Row {
    const double* p;
    std::ptrdiff_t step;
    double operator[](int i) const { return p[(i - 1) * step]; }
  };
  // The row's last element taken through the checked index as well, so that
  // bounds-checking builds see a grid longer than the tables.
  auto row_of = [L, NF](const core::Array2<double>& T) {
    [[maybe_unused]] const double* last = &T(L, NF);
    return Row{&T(L, 1), T.stride(2)};
  };
  const Row bs = row_of(c.C[0]), bc = row_of(c.C[1]), as = row_of(c.C[2]), ac = row_of(c.C[3]);
  const Row S = row_of(c.S), CHI = row_of(c.CHI);
  SweepColumn* const out = v_.data();
  for (int i = 1; i <= NF; ++i) {
    SweepColumn& col = out[i - 1];
    col.c = physical_parts({ac[i], as[i], bc[i], bs[i]}, hyd, L);
    col.S = S[i];
    col.CHI = CHI[i];
  }
  key_ = c.key;
  NF_ = NF;
  L_ = L;
  dil_ = dil;
  ++made_;
  return v_.data();
}

}  // namespace nlte

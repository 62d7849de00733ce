// \brief Aitken's iterated linear interpolation (Neville's scheme) through
// tabulated pairs.
#include "hydro/smodel/aitken.hpp"

#include <vector>

namespace hydro {

double AITKEN(const double* XA, const double* YA, int N, double x0) {
  std::vector<double> xa, ya;
  for (int i = 0; i < N; ++i) {
    bool repeated = false;
    // Two equal abscissae would make the divisor xa[i] - xa[p] vanish.
    for (int j = i + 1; j < N; ++j) repeated = repeated || XA[j] == XA[i];
    if (repeated) continue;
    xa.push_back(XA[i]);
    ya.push_back(YA[i]);
  }
  const int n = static_cast<int>(xa.size());
  // After step p, ya[i] is the value at x0 of the polynomial through points 0 to p and i: (0,0),
  // (1,1), (2,4) at x0 = 3 give 3 and 6, then 9.
  for (int p = 0; p < n - 1; ++p)
    for (int i = p + 1; i < n; ++i) ya[i] = ((xa[i] - x0) * ya[p] - (xa[p] - x0) * ya[i]) / (xa[i] - xa[p]);
  return ya[n - 1];
}

}  // namespace hydro

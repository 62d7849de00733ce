// \brief Heap sorts with companions, the index sort and the swap routines.
#include "numerics/sorting.hpp"

#include <tuple>
#include <utility>

namespace numerics {

namespace {

// The heap procedure on positions 1..N of a set of parallel arrays. Slot 0 is
// the held element; e.key(i) is the key at position i, e.move(from, to)
// copies an element with its companions.
template <class Elements>
void heap_sort(int N, Elements& e) {
  // The exit below tests R == 1 after decrementing R, so a single element would step past it to 0
  // and never stop there.
  if (N < 2) return;
  // While L > 1 the heap is built from the last parent back to the root; afterwards L stays 1 and
  // the loop extracts maxima. N = 5 starts with L = 3, so positions 2 and 1 are sifted first.
  int L = N / 2 + 1;
  int R = N;
  for (;;) {
    if (L > 1) {
      --L;
      e.move(L, 0);
    } else {
      // The last element must be held before the root, the largest key left, overwrites its place.
      // It is then sifted down from the top of the shortened heap.
      e.move(R, 0);
      e.move(1, R);
      --R;
      if (R == 1) {
        e.move(0, 1);
        return;
      }
    }
    int I = L;
    int J = 2 * L;
    while (J <= R) {
      // J < R keeps the look at the right-hand child inside the heap; the larger child is the one
      // that may rise.
      if (J < R && e.key(J) < e.key(J + 1)) ++J;
      if (e.key(0) < e.key(J)) {
        e.move(J, I);
        I = J;
        J = 2 * J;
      } else {
        J = R + 1;
      }
    }
    e.move(0, I);
  }
}

// Swaps mirrored pairs through slot 0, which is free once heap_sort has returned. For N = 5 it
// exchanges 1 with 5 and 2 with 4; the middle element stays.
template <class Elements>
void reverse(int N, Elements& e) {
  for (int i = 1; i <= N / 2; ++i) {
    e.move(i, 0);
    e.move(N + 1 - i, i);
    e.move(0, N + 1 - i);
  }
}

// Keys with any number of companion arrays.
template <class... C>
struct Carried {
  double* A;
  std::tuple<C*...> comp;
  // Slot 0 is stored here, outside the caller's arrays, with the key and its companions kept
  // together.
  double held_key = 0.0;
  std::tuple<C...> held{};

  double key(int i) const { return i == 0 ? held_key : A[i - 1]; }
  void move(int from, int to) {
    const double k = key(from);
    std::tuple<C...> v = get(from);
    if (to == 0) {
      held_key = k;
      held = v;
    } else {
      A[to - 1] = k;
      set(to, v);
    }
  }
  std::tuple<C...> get(int i) const {
    if (i == 0) return held;
    return std::apply([&](auto*... p) { return std::tuple<C...>(p[i - 1]...); }, comp);
  }
  void set(int i, const std::tuple<C...>& v) {
    [&]<std::size_t... k>(std::index_sequence<k...>) {
      ((std::get<k>(comp)[i - 1] = std::get<k>(v)), ...);
    }(std::index_sequence_for<C...>{});
  }
};

template <class... C>
void sort_carried(int N, double* A, bool ASC, C*... comp) {
  Carried<C...> e{A, std::tuple<C*...>(comp...)};
  heap_sort(N, e);
  if (!ASC) reverse(N, e);
}

// Sorts the index entries instead of the keys: key looks through INDX into A, and move shifts only
// indices. A = (30, 10, 20) ends with INDX = (2, 3, 1).
struct Indexed {
  const double* A;
  int* INDX;
  int held = 0;
  double key(int i) const { return A[(i == 0 ? held : INDX[i - 1]) - 1]; }
  void move(int from, int to) {
    const int v = from == 0 ? held : INDX[from - 1];
    if (to == 0) held = v;
    else INDX[to - 1] = v;
  }
};

}  // namespace

void SORTH2(int N, double* A, double* B, bool ASC) { sort_carried(N, A, ASC, B); }

void SORTH2I(int N, double* A, int* IB, bool ASC) { sort_carried(N, A, ASC, IB); }

void SORTH3(int N, double* A, double* B, int* IB, bool ASC) { sort_carried(N, A, ASC, B, IB); }

void INDEXX(int N, const double* A, int* INDX) {
  // INDX must be a permutation of 1..N before the sort, since every key is read through it.
  for (int i = 1; i <= N; ++i) INDX[i - 1] = i;
  Indexed e{A, INDX};
  heap_sort(N, e);
}

void ORD(double& A, double& B) { std::swap(A, B); }

void ORDI(int& I, int& J) { std::swap(I, J); }

void ORDC(char* C1, char* C2) {
  for (int k = 0; k < 2; ++k) std::swap(C1[k], C2[k]);
}

void ORDC(std::string& C1, std::string& C2) {
  // Padding guarantees the two characters that the pointer version touches. Longer strings keep
  // their tails: "abcd" and "xy" become "xycd" and "ab".
  if (C1.size() < 2) C1.resize(2, ' ');
  if (C2.size() < 2) C2.resize(2, ' ');
  ORDC(C1.data(), C2.data());
}

}  // namespace numerics

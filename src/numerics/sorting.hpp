// \brief Heap sorts that carry companion arrays along with their keys, an
// index sort that leaves its keys in place, and the swap routines.
#pragma once

#include <string>

namespace numerics {

// Heap sort of A(1..N), ascending when ASC is true, descending (the ascending
// result reversed) when false; every move of a key moves its companions too.
// Equal keys end in the order the heap procedure leaves them (not stable).
void SORTH2(int N, double* A, double* B, bool ASC);
void SORTH2I(int N, double* A, int* IB, bool ASC);
void SORTH3(int N, double* A, double* B, int* IB, bool ASC);

// INDX(1..N) lists A in ascending order: A(INDX(1)) <= A(INDX(2)) <= ...;
// A is not changed.
void INDEXX(int N, const double* A, int* INDX);

// Exchange two values: reals (ORD), integers (ORDI), and exactly two
// characters of two texts (ORDC; a shorter string is padded with blanks).
void ORD(double& A, double& B);
void ORDI(int& I, int& J);
void ORDC(char* C1, char* C2);
void ORDC(std::string& C1, std::string& C2);

}  // namespace numerics

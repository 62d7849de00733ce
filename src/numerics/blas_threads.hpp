// \brief The thread count of the BLAS library (OpenBLAS): one thread for the
// programs, whose parallel loops give every item a dense solve of its own.
#pragma once

namespace numerics {

// Makes every later BLAS and LAPACK call run on the calling thread alone.
// OpenBLAS keeps a pool of threads of its own that spin while they wait for
// work; inside the items of core::parallel_for they compete with the loop's
// threads for the cores and a solve of 100 unknowns takes tens of times
// longer. Every program that calls BLAS (the toolkit's dense solvers) calls
// this once from its main, before any parallel loop; a second call changes
// nothing. It must not be called from inside a parallel loop.
void use_one_blas_thread();

// OpenBLAS picks its kernels by the processor's model when it is loaded; a
// model newer than the library knows gets its generic SSE3 kernels
// ("Prescott"), some others kernels for wider vectors whose results differ
// in the last digits. On a processor with AVX2 and FMA the program then
// starts itself once more (same process, arguments and open files) with the
// AVX2 kernels ("Haswell") chosen through OPENBLAS_CORETYPE, which the
// library reads only when it is loaded, so that a model comes out the same
// on every such processor. Called first thing in main, before any input is
// read or output written; does nothing when the user set OPENBLAS_CORETYPE,
// when the library already chose the AVX2 kernels, or when the new start
// fails.
void use_fast_blas_kernels();

// Threads a BLAS call may use now.
int blas_threads();

// Sets the threads of later BLAS calls (at least 1) and returns the previous
// count: for the benchmarks that compare one thread with all cores.
int set_blas_threads(int n);

}  // namespace numerics

// \brief Time of one run of each of the short programs of a model's cycle,
// in process, as their mains call them: the abundance program (solar
// composition, "ABUNDAN" written), the supernova envelope after it (the W7
// density law on 41 points, the model file and the abundance file written),
// and the force-multiplier fit (the three methods and the check table on a
// line-force table of 27 depth points above the sonic point, the model
// file's records written back). Each run starts from the same files.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>

#include "core/abundan.hpp"
#include "core/output_channel.hpp"
#include "core/tmodel.hpp"
#include "ejectamod/ejectamod.hpp"
#include "fortio/text_input.hpp"
#include "linefit/fmpara.hpp"
#include "mixcomp/chemcomp.hpp"

namespace {

namespace fs = std::filesystem;
using core::tmodel::IntervalPoints;
using core::tmodel::LineForceTable;
using core::tmodel::TModelFile;

const fs::path SOURCE = CORVANE_SOURCE_DIR;

// A model folder "<tmp>/data" beside the driver's folder ("exdir", holding
// the explosion-model density table) and the shipped element data
// ("abdir"), as the environment names them for the envelope program; the
// benchmark works in the data folder and leaves it at the end.
struct ModelFolder {
  fs::path root, data, previous;
  ModelFolder() : previous(fs::current_path()) {
    root = fs::temp_directory_path() / ("corvane-bench-small-" + std::to_string(::getpid()));
    fs::remove_all(root);
    data = root / "data";
    fs::create_directories(data);
    fs::create_directories(root / "exdir/Hydro/Hydrodata");
    fs::copy_file(SOURCE / "data/Hydro/Hydrodata/W7density.dat", root / "exdir/Hydro/Hydrodata/W7density.dat");
    fs::create_directories(root / "abdir/Atomic-Models-ASCII");
    fs::copy_file(SOURCE / "data/Ascii-Bin-DataInput/Atomic-Models-ASCII/BASICN",
                  root / "abdir/Atomic-Models-ASCII/BASICN");
    fs::current_path(data);
  }
  ~ModelFolder() {
    std::error_code ec;
    fs::current_path(previous, ec);
    fs::remove_all(root, ec);
  }
};

void mixcomp_solar() {
  std::istringstream text("1\n");
  fortio::TextInput in(text, "standard input");
  core::OutputChannel out;
  mixcomp::CHEMCOMP(in, out);
}

void BM_mixcomp_solar(benchmark::State& state) {
  const ModelFolder folder;
  for (auto _ : state) mixcomp_solar();
}
BENCHMARK(BM_mixcomp_solar)->Unit(benchmark::kMicrosecond);

void BM_ejectamod_w7(benchmark::State& state) {
  const ModelFolder folder;
  const ejectamod::Environment environment{"../exdir/", "../abdir/"};
  for (auto _ : state) {
    state.PauseTiming();
    mixcomp_solar();
    fs::remove("TMODEL");
    state.ResumeTiming();
    std::istringstream text("12000. 20. 19862. 0. 0. ' W7' 0. F 'none' 'NO'\n2.7 0.8 0.\n");
    fortio::TextInput in(text, "standard input");
    core::OutputChannel out;
    ejectamod::EJECTAMOD(in, environment, {}, out);
  }
}
BENCHMARK(BM_ejectamod_w7)->Unit(benchmark::kMicrosecond);

// A wind of 41 points whose 27 outer points carry the line force of the law
// log10 M = log10 0.12 - 0.62 log10 t + 0.07 log10(1e-11 n_e/W) with a
// ripple of 0.02 dex, on the grid the NLTE program writes (each depth with
// the n_e/W of itself and its two neighbours).
LineForceTable sample_like_table() {
  constexpr int ND = 41, FIRST = 15;
  LineForceTable t(ND, 3 * (ND - FIRST + 1) - 1);
  t.IXFM = FIRST;
  for (int j = 1; j <= ND; ++j) {
    t.TD(j) = 1e-2 * std::pow(10.0, -0.06 * (j - 1));
    t.WNE(j) = 1e13 * std::pow(10.0, -0.05 * (j - 1));
    t.RG(j) = 1.0 + 0.03 * (j - 1) * (j - 1);
    t.VG(j) = 10.0 + 120.0 * (j - 1);
    t.RHO(j) = 1e-11 * std::pow(10.0, -0.1 * (j - 1));
    t.T(j) = 40000.0 - 500.0 * j;
    t.EDENH(j) = 1.2;
  }
  int n = 0;
  for (int j = FIRST; j <= ND; ++j)
    for (int m = j - 1; m <= std::min(ND, j + 1); ++m) {
      ++n;
      t.XFM(n) = std::log10(0.12) - 0.62 * std::log10(t.TD(j)) + 0.07 * std::log10(1e-11 * t.WNE(m)) +
                 0.02 * std::sin(1.7 * n);
    }
  return t;
}

void BM_linefit_fit(benchmark::State& state) {
  const ModelFolder folder;
  const LineForceTable table = sample_like_table();
  IntervalPoints old;
  for (int k = 1; k <= 7; ++k) {
    old.TD(k) = table.TD(15 + 3 * k);
    old.WNE(k) = old.RG(k) = old.VG(k) = old.RHO(k) = 1.0;
  }
  core::Array1<double> abu(30);
  abu(1) = 1.0;
  abu(2) = 0.1;
  abu(6) = 3e-4;
  core::abundan::write_uniform(abu, {}, "ABUNDAN");
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove("TMODEL");
    const TModelFile f("TMODEL");
    f.write(table);
    f.write(old);
    state.ResumeTiming();
    core::OutputChannel out;
    linefit::FMPARA(out, "TMODEL", "ABUNDAN");
  }
}
BENCHMARK(BM_linefit_fit)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

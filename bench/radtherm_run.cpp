// \brief Time of one run of the grey-temperature program on the sample star
// (Teff 40000 K, log g 3.6, R = 10 Rsun, a beta-law wind of 0.7e-6 Msun/yr)
// with the shipped data, in the program's own steps: the whole run (input,
// the passes until the final stage, the result records), and the opacity
// step of one pass. Each run starts from the same model file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>

#include "core/abundan.hpp"
#include "core/tmodel.hpp"
#include "radtherm/greytemp.hpp"
#include "radtherm/lte_ionisation.hpp"
#include "radtherm/opacity_driver.hpp"

namespace {

namespace fs = std::filesystem;

const std::string DATADIR = std::string(CORVANE_SOURCE_DIR) + "/data/Ascii-Bin-DataInput/";
const char* const INPUT = "F\n40000. 3.6 10.\n&MODPARAM OPTOUT=F /\n";

// A model folder with the abundances of H, He = 0.1 and the CNO, Ne, Mg,
// Si and Fe of the continuum near solar, and record 2 of a beta = 0.8 wind.
struct ModelFolder {
  fs::path dir;
  radtherm::RunFiles files;
  std::string tmodel;

  ModelFolder() {
    dir = fs::temp_directory_path() / ("corvane-bench-radtherm-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    files = {dir / "TMODEL", dir / "ABUNDAN", dir / "GTOUT"};
    core::Array1<double> abu(30);
    const std::pair<int, double> metals[] = {{1, 1.0},  {2, 0.1},   {6, 3e-4},  {7, 1e-4}, {8, 6e-4},
                                             {10, 9e-5}, {12, 4e-5}, {14, 3.5e-5}, {26, 3e-5}};
    for (const auto& [K, e] : metals) abu(K) = e;
    core::abundan::write_uniform(abu, nullptr, files.abundan);
    core::tmodel::DepthStructure rec2;
    const double Mdot = 0.7e-6 * 1.989e33 / 3.1558e7, RSTAR = 10.0 * 6.96e10;
    for (int M = 1; M <= core::tmodel::NDMAX; ++M) {  // innermost first
      const double r = 1.0 + 0.03 * (M - 1) * (M - 1);
      const double v = 2000.0 * std::pow(1.0 - 0.99 / r, 0.8);
      rec2.RG(M) = r;
      rec2.VG(M) = v;
      rec2.RHO(M) = Mdot / (4.0 * std::numbers::pi * r * r * RSTAR * RSTAR * v * 1e5);
      rec2.WNE(M) = 1.2 * rec2.RHO(M) / 2.3e-24;
      rec2.T(M) = 40000.0;
    }
    core::tmodel::TModelFile(files.tmodel).write(rec2);
    std::ifstream in(files.tmodel, std::ios::binary);
    tmodel.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ~ModelFolder() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  void restore() const { std::ofstream(files.tmodel, std::ios::binary | std::ios::trunc) << tmodel; }
};

void BM_radtherm_run(benchmark::State& state) {
  const ModelFolder m;
  int passes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    m.restore();
    auto s = std::make_unique<radtherm::State>();
    auto in = fortio::TextInput::from_string(INPUT, "INP3");
    core::OutputChannel out;
    state.ResumeTiming();
    radtherm::GREYTEMP(*s, in, DATADIR, m.files, out);
    passes = s->run.ITER;
  }
  state.counters["passes"] = passes;
}

// The opacity step of the first pass, the grid built anew each time.
void BM_radtherm_opacity_step(benchmark::State& state) {
  const ModelFolder m;
  radtherm::State s;
  auto in = fortio::TextInput::from_string(INPUT, "INP3");
  core::OutputChannel out;
  radtherm::Listing gtout;
  radtherm::ATOMUNITS units = radtherm::MAININP(in, DATADIR, m.files, s, gtout, out);
  radtherm::HYDTRAN(s.star, s.model, s.elem, s.atoms.basic.AWEIGHT, s.cs, 1, s.geom);
  radtherm::GROUND1(s.star, s.cs, s.elem, s.atoms.lev, s.atoms.basic.JSTATWK, s.flux, s.geom, s.run, 0, s.model,
                    s.ion, *gtout.channel, out);
  radtherm::OpacityState kept;
  radtherm::OPACRES res;
  for (auto _ : state) {
    radtherm::OPACITIE({s.run, s.star, s.cs, s.elem, s.atoms, s.ion, s.model, s.geom, s.flux}, units, kept, res, out);
    out.clear();
  }
  state.counters["frequencies"] = kept.grid.NF;
}

BENCHMARK(BM_radtherm_run)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_radtherm_opacity_step)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();

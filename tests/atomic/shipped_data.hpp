// \brief The shipped data set loaded once through the suite's readers, for
// the tests that check what the files hold.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "atomic/atomic_blocks.hpp"
#include "atomic/atomic_models.hpp"
#include "atomic/data_files.hpp"
#include "atomic/flux_grid.hpp"
#include "atomic/ion_catalogue.hpp"
#include "atomic/line_list.hpp"
#include "atomic/photo_files.hpp"
#include "core/output_channel.hpp"
#include "fortio/text_input.hpp"

namespace shipped_test {

using namespace atomic;
namespace fs = std::filesystem;

// Reads the shipped atomic files on first use and keeps the results in function-local statics, so
// the tests of one program share one copy. loaded() supplies the catalogue counts and the flux
// table from which photo_entries() and binary_line_list() work; both call it themselves, so a test
// may start with any of the three. The reference from loaded() is mutable, and a change made
// through it would reach the tests that run later.
inline const std::string DATA_ROOT = std::string(CORVANE_SOURCE_DIR) + "/data";
// Must stay below DATA_ROOT, from which it is built at start-up, and keep its final slash, since
// atomic_file() appends the subdirectory directly.
inline const std::string ABDIR = DATA_ROOT + "/Ascii-Bin-DataInput/";

inline std::string atomic_file(const char* name) { return ABDIR + "Atomic-Models-ASCII/" + name; }

// Everything the NLTE program reads of the data set, loaded once.
struct Loaded {
  IONCAT ioncat;
  IONCAT2 ioncat2;
  ATDR atdr;
  IONTAB iontab;
  IONPOT ionpot;
  BASICDAT basic;
  LEVDAT levdat;
  ATLINE atline;
  ATCOL atcol;
  FLUXTAB fluxtab;
  core::Array2<int> LINTR{LINM, NSLOT};
  core::Array2<int> COLTR{LINM, NSLOT};
  core::Array2<double> XMULTIJ{LINM, NSLOT};
};

inline Loaded& loaded() {
  static Loaded* d = [] {
    auto* x = new Loaded;
    // The catalogue is read first because its counts and slots are arguments of the readers below.
    // A failed EXPECT is charged to the test that calls loaded() first and does not stop the load.
    EXPECT_TRUE(read_generalinfo(ABDIR, x->ioncat, x->ioncat2, x->atdr, x->iontab).ok());
    EXPECT_TRUE(read_ionisen(ABDIR, x->ionpot).ok());
    BASICR2(ABDIR, x->basic);
    fortio::TextInput u4{fs::path(atomic_file("atomnl2"))}, u8{fs::path(atomic_file("atomgf3"))},
        u9{fs::path(atomic_file("atomnldr"))}, u13{fs::path(atomic_file("atomcol"))};
    SUBNL2(x->ioncat.NLEVI, x->levdat, u4);
    core::OutputChannel listing;
    SUB13(x->ioncat2.NCOLI, x->ioncat.NLEVI, x->ioncat.IONSLOT, 0, x->atcol, x->COLTR, u13, listing);
    RLINE(x->ioncat.NLINI, x->ioncat.NLEVI, x->ioncat.IONSLOT, 0, true, x->atline, x->LINTR,
          x->XMULTIJ, u8, listing);
    RLINEDR(x->ioncat.IONSLOT, x->atdr, u9);
    read_nl3info(ABDIR, x->fluxtab);
    return x;
  }();
  return *d;
}

// One "atompho" entry as SUB11 hands it on (cross section in cm^2).
struct PhotoRow {
  // Both levels count from 1; kup belongs to the ion above, so tests index its level vectors with
  // kup - 1.
  int level = 0, kup = 0;
  double sigma0 = 0.0, beta = 0.0, s = 0.0;
};

// The photoionisation entries of every catalogue ion, read through SUB11
// with every ion given a slot (two reads of 75 slots).
inline const std::vector<std::vector<PhotoRow>>& photo_entries() {
  static const auto rows = [] {
    const Loaded& d = loaded();
    // One row more than there are ions, so that the catalogue number is the index; row 0 stays
    // empty.
    std::vector<std::vector<PhotoRow>> out(IIN + 1);
    for (int first : {1, NSLOT + 1}) {
      core::Array1<int> slot(IIN);
      // Slots restart at 1 in the second pass: with 75 slots, ion 76 takes slot 1 and ion 149 slot
      // 74.
      for (int i = first; i <= std::min(IIN, first + NSLOT - 1); ++i) slot(i) = i - first + 1;
      PHOSLOT phoslot;
      PhotoFiles files;
      fortio::TextInput u11{fs::path(atomic_file("atompho"))};
      core::Array2<int> KUPS(NPHMAX, NSLOT), MERKL(51, NSLOT);
      core::Array1<int> IPHPOS(158);
      std::vector<int> LPH(NPHMAX);
      std::vector<double> SIG0(NPHMAX), BETPH(NPHMAX), SPH(NPHMAX);
      core::OutputChannel listing;
      for (int i = first; i <= std::min(IIN, first + NSLOT - 1); ++i) {
        const int n = d.ioncat2.NPHI(i);
        // The four vectors are reused for the next ion, so the entries are copied out straight
        // after the call.
        files.SUB11(i, n, LPH, SIG0, BETPH, SPH, KUPS, IPHPOS, MERKL, d.ioncat2.NPHI, slot, phoslot, u11,
                    listing);
        for (int j = 1; j <= n; ++j)
          out[i].push_back({LPH[j - 1], KUPS(j, slot(i)), SIG0[j - 1], BETPH[j - 1], SPH[j - 1]});
      }
    }
    return out;
  }();
  return rows;
}

// The binary line list, read whole: line code with (wavelength, gf).
inline const std::vector<std::pair<std::int32_t, std::pair<float, float>>>& binary_line_list() {
  static const auto all = [] {
    const Loaded& d = loaded();
    std::vector<std::pair<std::int32_t, std::pair<float, float>>> out;
    LineList ll(ABDIR, d.fluxtab);
    bool LAST = false;
    ll.NL3OPEN(LAST);
    std::vector<float> wl(NBLKLEN), gf(NBLKLEN);
    std::vector<std::int32_t> id(NBLKLEN);
    // Runs one past NBLK to take in the final block as well; only the first N elements of the
    // buffers belong to the block just read.
    for (int IX = 1; IX <= d.fluxtab.NBLK + 1; ++IX) {
      int N = 0;
      ll.NL3READ(wl, gf, id, N, IX, LAST);
      for (int m = 0; m < N; ++m) out.push_back({id[m], {wl[m], gf[m]}});
    }
    ll.NL3CLOS();
    return out;
  }();
  return all;
}

}  // namespace shipped_test

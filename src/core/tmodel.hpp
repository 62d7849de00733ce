// \brief The model file "TMODEL" that all computing programs share: its seven
// record kinds, their writers and their checking readers.
//
// "TMODEL" is a direct-access file of records of 824 four-byte words (3296
// bytes), little-endian, without record markers. Every record begins with
// dimension words that the readers check; a mismatch stops the program with
// "WRONG DIMENSION IN " and the record's tag. Depth arrays (records 2, 3, 6,
// 7) hold the innermost point at index 1 and the outer boundary at the last
// index. The file is opened for each read or write and closed again; a write
// replaces one whole record (zero-padded) and leaves the others as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "core/array.hpp"
#include "core/capacities.hpp"

namespace core::tmodel {

inline constexpr int RECORD_WORDS = 824;
inline constexpr std::size_t RECORD_BYTES = 4 * RECORD_WORDS;  // 3296
inline constexpr const char* DEFAULT_FILE = "TMODEL";

using core::ND1MAX;
using core::NDMAX;
using core::NELEM;
using core::NINT;
inline constexpr int NXMAX = 121;   // values of the line-force table

// Each record struct lists the values that follow its dimension words, in
// record order, through fields(r, f): f(name, scalar) for a single value and
// f(name, array, n) for an array that must hold n values. The reader and the
// writer both walk this one list, so they cannot disagree on the layout.

// Record 1, tag "TMODEL": the hydrodynamic solution. Words ND1 (1..199) and
// 2·ND1 + 1. The points are kept in record order, which every writer makes
// the outermost point first (radius decreasing with the index, exactly 1 at
// the last point), unlike the depth arrays of the other records.
struct HydroGrid {
  static constexpr int RECORD = 1;
  static constexpr std::string_view TAG = "TMODEL";

  double MDOT = 0.0;  // mass-loss rate, solar masses per year
  Array1<double> R;   // radius, stellar radii
  Array1<double> V;   // velocity, km/s

  HydroGrid() = default;
  explicit HydroGrid(int ND1) : R(ND1), V(ND1) {}
  int ND1() const { return R.extent(1); }

  template <class Self, class F>
  static void fields(Self& r, F&& f) {
    f("MDOT", r.MDOT);
    f("R", r.R, r.ND1());
    f("V", r.V, r.ND1());
  }
};

// The structure columns that the depth records share, in record order:
// CAK optical-depth parameter t, electron density over dilution factor
// (cm^-3), radius (stellar radii), velocity (km/s), density (g/cm^3) and
// temperature (K). Records 2 and 6 hold all six, record 4 all but the
// temperature. A program keeps these columns in several of its own blocks;
// StructureColumns names them where they are, so that one copy serves
// every record and every program.
template <class A>
struct StructureColumnsOf {
  A& TD;
  A& WNE;
  A& RG;
  A& VG;
  A& RHO;
  A& T;

  // Calls f(column) for each column in record order.
  template <class F>
  void each(F&& f) const {
    f(TD);
    f(WNE);
    f(RG);
    f(VG);
    f(RHO);
    f(T);
  }
};
using StructureColumns = StructureColumnsOf<Array1<double>>;
using ConstStructureColumns = StructureColumnsOf<const Array1<double>>;

// Copies depth points 1..n of the structure columns from one holder into
// another: a record (2, 4 or 6) or a StructureColumns. The temperature is
// copied when the source has one; record 4 has none, and the target's
// temperature is then left as it is.
template <class From, class To>
void copy_structure(const From& from, To&& to, int n) {
  for (int L = 1; L <= n; ++L) {
    to.TD(L) = from.TD(L);
    to.WNE(L) = from.WNE(L);
    to.RG(L) = from.RG(L);
    to.VG(L) = from.VG(L);
    to.RHO(L) = from.RHO(L);
    if constexpr (requires { from.T(L); }) to.T(L) = from.T(L);
  }
}

// The structure columns of a record (2, 4 or 6) for its fields(), in
// record order, n values each; the temperature where the record has one.
template <class Self, class F>
void structure_fields(Self& r, F&& f, int n) {
  f("TD", r.TD, n);
  f("WNE", r.WNE, n);
  f("RG", r.RG, n);
  f("VG", r.VG, n);
  f("RHO", r.RHO, n);
  if constexpr (requires { r.T; }) f("T", r.T, n);
}

// Record 2, tag "STWITHD1": the 41-point depth structure. Words 41 and 246.
struct DepthStructure {
  static constexpr int RECORD = 2;
  static constexpr std::string_view TAG = "STWITHD1";

  Array1<double> TD;   // CAK optical-depth parameter t
  Array1<double> WNE;  // electron density over dilution factor, cm^-3
  Array1<double> RG;   // radius, stellar radii
  Array1<double> VG;   // velocity, km/s
  Array1<double> RHO;  // density, g/cm^3
  Array1<double> T;    // temperature, K ("TEFFG")

  DepthStructure() : TD(NDMAX), WNE(NDMAX), RG(NDMAX), VG(NDMAX), RHO(NDMAX), T(NDMAX) {}

  template <class Self, class F>
  static void fields(Self& r, F&& f) {
    structure_fields(r, f, NDMAX);
  }
};

// Record 3, tag "STWITROS": the opacity structure. Words ND (1..41) and
// 9·ND + 2; nine depth arrays one after the other, then C1 and C2.
struct OpacityStructure {
  static constexpr int RECORD = 3;
  static constexpr std::string_view TAG = "STWITROS";

  Array1<double> OPAFLUX2;  // first flux-mean opacity, cm^2/g
  Array1<double> OPAFLUX3;  // second flux-mean opacity, cm^2/g
  Array1<double> OPAROSH;   // Rosseland mean opacity, cm^2/g
  Array1<double> RG;        // radius, stellar radii
  Array1<double> VG;        // velocity, km/s
  Array1<double> RHO;       // density, g/cm^3
  Array1<double> T;         // temperature, K ("TEFFG")
  Array1<double> EDENH;     // electrons per hydrogen nucleus
  Array1<double> HYDN;      // hydrogen number density, cm^-3
  double C1 = 0.0;          // line-force correction parameters of the
  double C2 = 0.0;          // hydrodynamics (fit coefficients from Radtherm)

  explicit OpacityStructure(int ND = NDMAX)
      : OPAFLUX2(ND), OPAFLUX3(ND), OPAROSH(ND), RG(ND), VG(ND), RHO(ND), T(ND), EDENH(ND), HYDN(ND) {}
  int ND() const { return RG.extent(1); }

  template <class Self, class F>
  static void fields(Self& r, F&& f) {
    const int ND = r.ND();
    f("OPAFLUX2", r.OPAFLUX2, ND);
    f("OPAFLUX3", r.OPAFLUX3, ND);
    f("OPAROSH", r.OPAROSH, ND);
    f("RG", r.RG, ND);
    f("VG", r.VG, ND);
    f("RHO", r.RHO, ND);
    f("T", r.T, ND);
    f("EDENH", r.EDENH, ND);
    f("HYDN", r.HYDN, ND);
    f("C1", r.C1);
    f("C2", r.C2);
  }
};

// Record 4, tag "STWITHD": the structure at the seven force-multiplier
// interval points, innermost first. Words 7 and 35.
struct IntervalPoints {
  static constexpr int RECORD = 4;
  static constexpr std::string_view TAG = "STWITHD";

  Array1<double> TD, WNE, RG, VG, RHO;

  IntervalPoints() : TD(NINT), WNE(NINT), RG(NINT), VG(NINT), RHO(NINT) {}

  template <class Self, class F>
  static void fields(Self& r, F&& f) {
    structure_fields(r, f, NINT);
  }
};

// Record 5, tag "STWPARA": the force-multiplier parameters. Words 7 and 54.
struct ForceMultiplierParams {
  static constexpr int RECORD = 5;
  static constexpr std::string_view TAG = "STWPARA";

  double CK = 0.0, ALPHA = 0.0, DELTA = 0.0;  // k, alpha, delta of the whole wind
  double UE = 0.0;                            // mean molecular weight
  Array1<double> CKI, ALPHAI, DELTAI;         // k, alpha, delta per interval (6)
  Array2<double> RPARX;                       // three further per-interval tables, RPARX(I, 1..3)
  Array1<double> EDEN7;                       // n_e/n_H at the seven points
  Array1<double> REDEN7;                      // their radii, stellar radii

  ForceMultiplierParams()
      : CKI(NINT - 1), ALPHAI(NINT - 1), DELTAI(NINT - 1), RPARX(NINT - 1, 3), EDEN7(NINT), REDEN7(NINT) {}

  template <class Self, class F>
  static void fields(Self& r, F&& f) {
    f("CK", r.CK);
    f("ALPHA", r.ALPHA);
    f("DELTA", r.DELTA);
    f("UE", r.UE);
    f("CKI", r.CKI, NINT - 1);
    f("ALPHAI", r.ALPHAI, NINT - 1);
    f("DELTAI", r.DELTAI, NINT - 1);
    f("RPARX", r.RPARX, 3 * (NINT - 1));
    f("EDEN7", r.EDEN7, NINT);
    f("REDEN7", r.REDEN7, NINT);
  }
};

// Record 6, tag "STWMIT": the structure with the line-force table. Words ND
// (1..41), NX (0..121), IXFM and the check word 10·ND + 2.
struct LineForceTable {
  static constexpr int RECORD = 6;
  static constexpr std::string_view TAG = "STWMIT";

  int IXFM = 1;  // depth index where the line-force table begins
  Array1<double> TD, WNE, RG, VG, RHO, T, EDENH;
  Array1<double> XFM;  // the line-force table, NX values

  explicit LineForceTable(int ND = NDMAX, int NX = NXMAX)
      : TD(ND), WNE(ND), RG(ND), VG(ND), RHO(ND), T(ND), EDENH(ND), XFM(NX) {}
  int ND() const { return TD.extent(1); }
  int NX() const { return XFM.extent(1); }

  template <class Self, class F>
  static void fields(Self& r, F&& f) {
    const int ND = r.ND();
    structure_fields(r, f, ND);
    f("EDENH", r.EDENH, ND);
    f("XFM", r.XFM, r.NX());
  }
};

// Record 7, tag "HYDNO": densities and the ionisation ranges of the
// innermost depth point. Words ND (1..41) and 2·ND + 60.
struct IonisationRanges {
  static constexpr int RECORD = 7;
  static constexpr std::string_view TAG = "HYDNO";

  Array1<double> HYDN;         // hydrogen number density, cm^-3
  Array1<double> EDENH;        // electrons per hydrogen nucleus
  Array1<std::int32_t> ILOW;   // lowest stage treated, element K = 1..30
  Array1<std::int32_t> IMAX;   // highest stage treated

  explicit IonisationRanges(int ND = NDMAX) : HYDN(ND), EDENH(ND), ILOW(NELEM), IMAX(NELEM) {}
  int ND() const { return HYDN.extent(1); }

  template <class Self, class F>
  static void fields(Self& r, F&& f) {
    const int ND = r.ND();
    f("HYDN", r.HYDN, ND);
    f("EDENH", r.EDENH, ND);
    f("ILOW", r.ILOW, NELEM);
    f("IMAX", r.IMAX, NELEM);
  }
};

// Access to one model file. Each call opens the file, reads or writes one
// record and closes it. Readers stop the program through core::fatal:
// dimension words out of range or not the expected ones give
// "WRONG DIMENSION IN <tag>"; a missing file or record, a record shorter than
// its fields or a non-finite value stop with a message naming the file, the
// record and its tag. A reader's expected_ND > 0 also requires that depth
// count. Writers check the arrays first (consistent sizes within the
// capacities, finite values) and write nothing when a check fails.
class TModelFile {
 public:
  explicit TModelFile(std::filesystem::path path = DEFAULT_FILE) : path_(std::move(path)) {}
  const std::filesystem::path& path() const { return path_; }

  HydroGrid read_hydro_grid() const;
  DepthStructure read_depth_structure() const;
  OpacityStructure read_opacity_structure(int expected_ND = 0) const;
  IntervalPoints read_interval_points() const;
  ForceMultiplierParams read_force_multiplier_params() const;
  LineForceTable read_line_force_table(int expected_ND = 0) const;
  IonisationRanges read_ionisation_ranges(int expected_ND = 0) const;

  // The reads of the driver: a missing file or record, a short record or a
  // non-finite value give nullopt instead of a stop. Record 1 still stops
  // with "WRONG DIMENSION IN TMODEL" on wrong dimension words; record 5 is
  // read without looking at its dimension words.
  std::optional<HydroGrid> try_read_hydro_grid() const;
  std::optional<ForceMultiplierParams> try_read_force_multiplier_params_unchecked() const;

  void write(const HydroGrid& rec) const;
  void write(const DepthStructure& rec) const;
  void write(const OpacityStructure& rec) const;
  void write(const IntervalPoints& rec) const;
  void write(const ForceMultiplierParams& rec) const;
  void write(const LineForceTable& rec) const;
  void write(const IonisationRanges& rec) const;

 private:
  std::filesystem::path path_;
};

// Several records written as one change of the model file: they go into a
// copy beside it, which replaces the file only when commit() is called after
// every record has been written. A run that stops half-way (a full disk, a
// file-size limit, a refused record) leaves the model file as it was; the
// copy is removed unless committed.
class TModelUpdate {
 public:
  explicit TModelUpdate(const TModelFile& target);
  ~TModelUpdate();
  TModelUpdate(const TModelUpdate&) = delete;
  TModelUpdate& operator=(const TModelUpdate&) = delete;

  // The copy the records are written into.
  const TModelFile& file() const { return copy_; }
  // Renames the copy over the model file; stops naming both when it cannot.
  void commit();

 private:
  std::filesystem::path target_;
  TModelFile copy_;
  bool committed_ = false;
};

}  // namespace core::tmodel

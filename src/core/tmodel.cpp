// \brief Reading and writing the seven records of the model file "TMODEL",
// with the dimension-word checks of their readers.
#include "core/tmodel.hpp"

#include <cmath>
#include <filesystem>
#include <span>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "core/fatal.hpp"
#include "core/paths.hpp"
#include "fortio/binary.hpp"
#include "fortio/record_file.hpp"

namespace core::tmodel {

namespace {

using fortio::Bytes;
using fortio::DirectFile;
using fortio::IoStatus;
using fortio::RecordBuilder;
using fortio::RecordReader;

// Yields text such as "record 3 (STWITROS)" for the middle of a detail line; the upper-case twin
// below serves the headline of a failed read or write.
std::string record_label(int record, std::string_view tag) {
  return "record " + std::to_string(record) + " (" + std::string(tag) + ")";
}

std::string upper_record_label(int record, std::string_view tag) {
  return "RECORD " + std::to_string(record) + " (" + std::string(tag) + ")";
}

// Takes no path or record number because the tag alone tells which record kind was refused. It
// ignores any quiet setting of its caller, so a bad dimension word stops even a quiet read.
[[noreturn]] void wrong_dimension(std::string_view tag) {
  fatal({}, "WRONG DIMENSION IN " + std::string(tag));
}

// Being noreturn, it lets the non-quiet paths of load and FieldReader treat any failure as the end
// of the run, which the unchecked dereferences in the read functions depend on.
[[noreturn]] void cannot_read(const std::filesystem::path& path, int record, std::string_view tag,
                              const IoStatus& status) {
  fatal({status.message}, "CANNOT READ " + upper_record_label(record, tag) + " OF " + path.string());
}

// Reads the bytes of one record; a failure stops the program or, quietly,
// gives nullopt.
std::optional<Bytes> load(const std::filesystem::path& path, int record, std::string_view tag, bool quiet) {
  // Each step runs only while the status is still good, so s ends up holding the first failure,
  // and a failed close counts as a failed read.
  DirectFile file;
  IoStatus s = file.open(path, RECORD_BYTES, DirectFile::Mode::ReadOnly);
  Bytes bytes;
  if (s.ok()) s = file.read(record, bytes);
  if (s.ok()) s = file.close();
  if (!s.ok()) {
    if (quiet) return std::nullopt;
    cannot_read(path, record, tag, s);
  }
  return bytes;
}

// Reads the fields of one record in order. Without `quiet`, a field beyond
// the end of the record or a non-finite value stops the program; with it,
// the reader only remembers the failure and ignores later reads.
class FieldReader {
 public:
  // The path is held by reference and the tag as a view, so both must outlive the reader. Fields
  // are consumed in sequence, so the dimension words have to be taken before fields() is called.
  FieldReader(const Bytes& bytes, const std::filesystem::path& path, int record, std::string_view tag, bool quiet)
      : in_(bytes, path.string(), record), path_(path), record_(record), tag_(tag), quiet_(quiet) {}

  // Gives 0 once a read has failed. A quiet caller must therefore ask failed() before judging the
  // word, or a short record would look like a wrong dimension.
  std::int32_t word(std::string_view field) {
    std::int32_t v = 0;
    if (!failed_) check(in_.get_int32(v, field));
    return v;
  }

  // The number of words read is the size the array already has, so the record struct must be
  // constructed with its final dimensions first.
  void words(Array1<std::int32_t>& a, std::string_view field) {
    if (!failed_) check(in_.get_int32s(a.span(), field));
  }

  double value(std::string_view field) {
    double v = 0.0;
    if (failed_) return v;
    check(in_.get_double(v, field));
    // The finiteness test is skipped when this read itself failed, so that one fault is reported
    // once, as a read error.
    if (!failed_ && !std::isfinite(v)) non_finite(std::string(field), v);
    return v;
  }

  template <class A>
  void values(A& a, std::string_view field) {
    // Leaves the array untouched if an earlier read failed. Otherwise the whole array is read
    // first and then scanned, stopping at the first non-finite element.
    if (failed_) return;
    check(in_.get_doubles(a.span(), field));
    if (failed_) return;
    const std::span<const double> v = a.span();
    for (std::size_t i = 0; i < v.size(); ++i)
      if (!std::isfinite(v[i])) {
        // The index is reported from 1, as the arrays are counted: i = 0 in V reads "V(1)". For
        // the two-dimensional RPARX it is the running position in the span, not an index pair.
        non_finite(std::string(field) + "(" + std::to_string(i + 1) + ")", v[i]);
        return;
      }
  }

  bool failed() const { return failed_; }

  // The values after the dimension words, in record order.
  template <class R>
  void fields(R& rec) {
    // The list passes an element count for arrays and none for scalars, hence the defaulted third
    // parameter. The reader ignores the count because the record's constructor has already sized
    // its arrays.
    R::fields(rec, [this](std::string_view name, auto& field, int = 0) { get(field, name); });
  }

 private:
  // Overload choice routes each field by type: a double and an integer array match these plain
  // functions exactly and win over the template, which takes the remaining arrays of doubles.
  void get(double& v, std::string_view name) { v = value(name); }
  void get(Array1<std::int32_t>& a, std::string_view name) { words(a, name); }
  template <class A>
  void get(A& a, std::string_view name) {
    values(a, name);
  }

  // The flag is set before the quiet test, so a quiet reader turns every later read into a no-op
  // and its caller sees the failure through failed().
  void check(const IoStatus& s) {
    if (s.ok()) return;
    failed_ = true;
    if (!quiet_) cannot_read(path_, record_, tag_, s);
  }

  void non_finite(const std::string& field, double v) {
    failed_ = true;
    if (quiet_) return;
    fatal({path_.string() + " " + record_label(record_, tag_) + ": " + field + " = " + fortio::number_text(v) +
           " is not a finite number"},
          "NON-FINITE VALUE IN " + std::string(tag_));
  }

  RecordReader in_;
  const std::filesystem::path& path_;
  int record_;
  std::string_view tag_;
  bool quiet_;
  bool failed_ = false;
};

// Checks the arrays of a record before it is written and packs them.
class FieldWriter {
 public:
  // Values gather in out_ in memory, and the model file is first touched in commit(). A check that
  // refuses a field therefore leaves the file unchanged. The path and tag are borrowed and must
  // outlive the writer.
  FieldWriter(const std::filesystem::path& path, int record, std::string_view tag)
      : path_(path), record_(record), tag_(tag) {
    out_.reserve(RECORD_BYTES);
  }

  void word(std::int32_t v) { out_.put_int32(v); }
  void words(const Array1<std::int32_t>& a) { out_.put_int32s(a.span()); }

  void value(double v, std::string_view field) {
    if (!std::isfinite(v)) non_finite(std::string(field), v);
    out_.put_double(v);
  }

  template <class A>
  void values(const A& a, std::string_view field) {
    // The whole array is checked before any of it is packed; the first non-finite element stops
    // the program.
    const std::span<const double> v = a.span();
    for (std::size_t i = 0; i < v.size(); ++i)
      if (!std::isfinite(v[i])) non_finite(std::string(field) + "(" + std::to_string(i + 1) + ")", v[i]);
    out_.put_doubles(v);
  }

  // Stops unless the array has n values.
  template <class A>
  void require_size(const A& a, int n, std::string_view field) const {
    if (static_cast<long>(a.size()) != n)
      refuse(std::string(field) + " has " + std::to_string(a.size()) + " values, the record needs " + std::to_string(n));
  }

  // The values after the dimension words, in record order, once every
  // array is known to have its size.
  template <class R>
  void fields(const R& rec) {
    // First pass over the list, sizes only. Scalars are skipped at compile time, as they come
    // without a count. This catches arrays of unequal length, since a record's ND() or ND1() looks
    // at just one of them.
    R::fields(rec, [this](std::string_view name, const auto& field, int n = 0) {
      if constexpr (!std::is_arithmetic_v<std::decay_t<decltype(field)>>) require_size(field, n, name);
    });
    // Second pass, which packs the values in the same order in which the reader will take them.
    R::fields(rec, [this](std::string_view name, const auto& field, int = 0) { put(field, name); });
  }

  // Stops unless lo <= n <= hi.
  void require_range(std::string_view what, int n, int lo, int hi) const {
    if (n < lo || n > hi)
      refuse(std::string(what) + " = " + std::to_string(n) + " lies outside " + std::to_string(lo) + ".." +
             std::to_string(hi));
  }

  [[noreturn]] void refuse(const std::string& why) const {
    fatal({path_.string() + " " + record_label(record_, tag_) + " not written: " + why},
          "WRONG DIMENSION IN " + std::string(tag_));
  }

  void commit() const {
    DirectFile file;
    IoStatus s = file.open(path_, RECORD_BYTES, DirectFile::Mode::Unknown);
    if (s.ok()) s = file.write(record_, out_);
    // The file is closed even after a failed open or write, but the close status is used only if
    // everything before it succeeded, so the message names the first cause.
    const IoStatus c = file.close();
    if (s.ok()) s = c;
    if (!s.ok()) fatal({s.message}, "CANNOT WRITE " + upper_record_label(record_, tag_) + " OF " + path_.string());
  }

 private:
  void put(double v, std::string_view name) { value(v, name); }
  void put(const Array1<std::int32_t>& a, std::string_view) { words(a); }
  template <class A>
  void put(const A& a, std::string_view name) {
    values(a, name);
  }

  [[noreturn]] void non_finite(const std::string& field, double v) const {
    fatal({path_.string() + " " + record_label(record_, tag_) + " not written: " + field + " = " + fortio::number_text(v) +
           " is not a finite number"},
          "NON-FINITE VALUE IN " + std::string(tag_));
  }

  const std::filesystem::path& path_;
  int record_;
  std::string_view tag_;
  RecordBuilder out_;
};

// ------------------------------------------------------------------ readers

std::optional<HydroGrid> decode_hydro_grid(const std::filesystem::path& path, bool quiet) {
  using R = HydroGrid;
  // load gives nullopt only when quiet; otherwise it has already stopped the program.
  const std::optional<Bytes> bytes = load(path, R::RECORD, R::TAG, quiet);
  if (!bytes) return std::nullopt;
  FieldReader in(*bytes, path, R::RECORD, R::TAG, quiet);
  const std::int32_t ND1 = in.word("ND1");
  const std::int32_t NP = in.word("2*ND1+1");
  // Must precede the dimension check: after a failed quiet read the words are 0, and ND1 = 0 would
  // stop the program instead of giving nullopt.
  if (in.failed()) return std::nullopt;
  // Checked before ND1 sizes any array. The range tests come first, so 2 * ND1 + 1 is computed
  // only for a small ND1 and cannot overflow. Example: ND1 = 199 needs a second word of 399.
  if (ND1 < 1 || ND1 > ND1MAX || NP != 2 * ND1 + 1) wrong_dimension(R::TAG);
  HydroGrid rec(ND1);
  in.fields(rec);
  if (in.failed()) return std::nullopt;
  return rec;
}

std::optional<ForceMultiplierParams> decode_force_multiplier_params(const std::filesystem::path& path, bool checked,
                                                                    bool quiet) {
  using R = ForceMultiplierParams;
  const std::optional<Bytes> bytes = load(path, R::RECORD, R::TAG, quiet);
  if (!bytes) return std::nullopt;
  FieldReader in(*bytes, path, R::RECORD, R::TAG, quiet);
  // Both words are read even when they are not checked, because that moves the reader on to CK,
  // the first value.
  const std::int32_t n1 = in.word("7");
  const std::int32_t n2 = in.word("54");
  if (in.failed()) return std::nullopt;
  // The 54 counts the doubles that follow: 4 scalars, 3 × 6 interval values, 18 in RPARX and 2 × 7
  // at the points. The array sizes here are fixed, so an unchecked read does not depend on these
  // words.
  if (checked && (n1 != NINT || n2 != 54)) wrong_dimension(R::TAG);
  ForceMultiplierParams rec;
  in.fields(rec);
  if (in.failed()) return std::nullopt;
  return rec;
}

}  // namespace

// The dereference holds because a non-quiet decode stops the program on every path that would
// otherwise give nullopt.
HydroGrid TModelFile::read_hydro_grid() const { return *decode_hydro_grid(path_, false); }

std::optional<HydroGrid> TModelFile::try_read_hydro_grid() const { return decode_hydro_grid(path_, true); }

DepthStructure TModelFile::read_depth_structure() const {
  using R = DepthStructure;
  // Not quiet, so load either gives the bytes or stops. For the same reason failed() need not be
  // asked after fields() here or in the other plain readers.
  const Bytes bytes = *load(path_, R::RECORD, R::TAG, false);
  FieldReader in(bytes, path_, R::RECORD, R::TAG, false);
  const std::int32_t ND = in.word("41");
  const std::int32_t n2 = in.word("246");
  // Six columns of 41 points give 246. The record has one fixed size, so no other depth count is
  // accepted.
  if (ND != NDMAX || n2 != 6 * NDMAX) wrong_dimension(R::TAG);
  DepthStructure rec;
  in.fields(rec);
  return rec;
}

OpacityStructure TModelFile::read_opacity_structure(int expected_ND) const {
  using R = OpacityStructure;
  const Bytes bytes = *load(path_, R::RECORD, R::TAG, false);
  FieldReader in(bytes, path_, R::RECORD, R::TAG, false);
  const std::int32_t ND = in.word("ND");
  const std::int32_t n2 = in.word("9*ND+2");
  // An expected_ND of 0 or less accepts any depth count in range. The second word counts the
  // doubles, nine columns plus C1 and C2: ND = 41 gives 371.
  if (ND < 1 || ND > NDMAX || n2 != 9 * ND + 2 || (expected_ND > 0 && ND != expected_ND)) wrong_dimension(R::TAG);
  OpacityStructure rec(ND);
  in.fields(rec);
  return rec;
}

IntervalPoints TModelFile::read_interval_points() const {
  using R = IntervalPoints;
  const Bytes bytes = *load(path_, R::RECORD, R::TAG, false);
  FieldReader in(bytes, path_, R::RECORD, R::TAG, false);
  const std::int32_t n1 = in.word("7");
  const std::int32_t n2 = in.word("35");
  // Five columns at seven points give 35; the temperature is not part of this record.
  if (n1 != NINT || n2 != 5 * NINT) wrong_dimension(R::TAG);
  IntervalPoints rec;
  in.fields(rec);
  return rec;
}

ForceMultiplierParams TModelFile::read_force_multiplier_params() const {
  return *decode_force_multiplier_params(path_, true, false);
}

std::optional<ForceMultiplierParams> TModelFile::try_read_force_multiplier_params_unchecked() const {
  return decode_force_multiplier_params(path_, false, true);
}

LineForceTable TModelFile::read_line_force_table(int expected_ND) const {
  using R = LineForceTable;
  const Bytes bytes = *load(path_, R::RECORD, R::TAG, false);
  FieldReader in(bytes, path_, R::RECORD, R::TAG, false);
  const std::int32_t ND = in.word("ND");
  const std::int32_t NX = in.word("NX");
  const std::int32_t IXFM = in.word("IXFM");
  const std::int32_t check = in.word("10*ND+2");
  // The check word depends on ND alone (412 for ND = 41), so NX is guarded only by its own range,
  // in which 0 means an empty table. Both must pass before they size the arrays.
  if (ND < 1 || ND > NDMAX || NX < 0 || NX > NXMAX || check != 10 * ND + 2 ||
      (expected_ND > 0 && ND != expected_ND))
    wrong_dimension(R::TAG);
  LineForceTable rec(ND, NX);
  // IXFM sits among the dimension words and is not in the fields() list, so it is carried over by
  // hand.
  rec.IXFM = IXFM;
  in.fields(rec);
  return rec;
}

IonisationRanges TModelFile::read_ionisation_ranges(int expected_ND) const {
  using R = IonisationRanges;
  const Bytes bytes = *load(path_, R::RECORD, R::TAG, false);
  FieldReader in(bytes, path_, R::RECORD, R::TAG, false);
  const std::int32_t ND = in.word("ND");
  const std::int32_t n2 = in.word("2*ND+60");
  // The 60 stands for the two integer arrays ILOW and IMAX of 30 elements each; ND = 41 gives 142.
  if (ND < 1 || ND > NDMAX || n2 != 2 * ND + 60 || (expected_ND > 0 && ND != expected_ND)) wrong_dimension(R::TAG);
  IonisationRanges rec(ND);
  in.fields(rec);
  return rec;
}

// ------------------------------------------------------------------ writers

void TModelFile::write(const HydroGrid& rec) const {
  FieldWriter out(path_, rec.RECORD, rec.TAG);
  const int ND1 = rec.ND1();
  // Refuses a grid without points as well as one beyond the capacity, before the dimension words
  // are packed.
  out.require_range("ND1", ND1, 1, ND1MAX);
  out.word(ND1);
  out.word(2 * ND1 + 1);
  out.fields(rec);
  out.commit();
}

void TModelFile::write(const DepthStructure& rec) const {
  FieldWriter out(path_, rec.RECORD, rec.TAG);
  // The dimension words are constants here, so there is no range to check; fields() still refuses
  // a column that does not hold NDMAX values.
  out.word(NDMAX);
  out.word(6 * NDMAX);
  out.fields(rec);
  out.commit();
}

void TModelFile::write(const OpacityStructure& rec) const {
  FieldWriter out(path_, rec.RECORD, rec.TAG);
  const int ND = rec.ND();
  out.require_range("ND", ND, 1, NDMAX);
  out.word(ND);
  out.word(9 * ND + 2);
  out.fields(rec);
  out.commit();
}

void TModelFile::write(const IntervalPoints& rec) const {
  FieldWriter out(path_, rec.RECORD, rec.TAG);
  out.word(NINT);
  out.word(5 * NINT);
  out.fields(rec);
  out.commit();
}

void TModelFile::write(const ForceMultiplierParams& rec) const {
  FieldWriter out(path_, rec.RECORD, rec.TAG);
  out.word(NINT);
  out.word(54);
  out.fields(rec);
  out.commit();
}

void TModelFile::write(const LineForceTable& rec) const {
  FieldWriter out(path_, rec.RECORD, rec.TAG);
  const int ND = rec.ND();
  const int NX = rec.NX();
  out.require_range("ND", ND, 1, NDMAX);
  // NX may be 0. At the upper limits, ND = 41 and NX = 121, the record takes 4 words and 408
  // doubles, that is 820 of its 824 words.
  out.require_range("NX", NX, 0, NXMAX);
  out.word(ND);
  out.word(NX);
  // The four words must go out in the order ND, NX, IXFM, check word, as read_line_force_table
  // takes them.
  out.word(rec.IXFM);
  out.word(10 * ND + 2);
  out.fields(rec);
  out.commit();
}

void TModelFile::write(const IonisationRanges& rec) const {
  FieldWriter out(path_, rec.RECORD, rec.TAG);
  const int ND = rec.ND();
  out.require_range("ND", ND, 1, NDMAX);
  out.word(ND);
  out.word(2 * ND + 60);
  out.fields(rec);
  out.commit();
}

// ------------------------------------------------------------------ updates

TModelUpdate::TModelUpdate(const TModelFile& target) : target_(target.path()), copy_(temporary_beside(target.path())) {
  std::error_code ec;
  // Clears a leftover under the same temporary name, since copy_file without options refuses an
  // existing destination. The error code can be ignored: if a leftover stays, the copy below fails
  // and stops the program.
  std::filesystem::remove(copy_.path(), ec);
  // With no model file yet there is nothing to copy, and the update starts without a copy on disk.
  if (std::filesystem::exists(target_, ec)) {
    std::filesystem::copy_file(target_, copy_.path(), ec);
    if (ec) {
      // Removes a partial copy here because the destructor does not run for an object whose
      // constructor never finished.
      std::filesystem::remove(copy_.path(), ec);
      fatal({"cannot copy \"" + target_.string() + "\" to \"" + copy_.path().string() + "\" before its update"},
            "CANNOT UPDATE " + target_.string());
    }
  }
}

TModelUpdate::~TModelUpdate() {
  if (committed_) return;
  // The error-code form of remove reports failure without throwing a filesystem error, which must
  // not escape a destructor.
  std::error_code ec;
  std::filesystem::remove(copy_.path(), ec);
}

void TModelUpdate::commit() {
  if (const fortio::IoStatus s = rename_over(copy_.path(), target_); !s.ok())
    fatal({s.message}, "CANNOT UPDATE " + target_.string());
  // Set only after the rename has succeeded; until then the destructor still regards the copy as
  // its own to remove.
  committed_ = true;
}

}  // namespace core::tmodel

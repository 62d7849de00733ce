// \brief The shipped files read by gfortran with the formats, namelist and
// record layouts the programs use: the Fortran run-time library is the
// independent judge that every file is valid input, and what it reads agrees
// with the C++ readers.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "atomic/atomic_blocks.hpp"
#include "atomic/atomic_models.hpp"
#include "atomic/flux_grid.hpp"
#include "atomic/ion_catalogue.hpp"
#include "atomic/line_list.hpp"
#include "support/gfortran_oracle.hpp"

using namespace atomic;

namespace {

// Runs one Fortran program over the shipped files and compares the numbers it prints with what the
// C++ readers store. The program writes a tagged line after each group of reads, and values()
// picks a line out by its tag. Level energies are compared as a sum, while the catalogue, flux
// grid and line list are compared through totals and single elements. For the other files the
// presence of the tag is the main check: a read error ends the program, so that tag and those
// after it would be absent.
const std::string ABDIR = std::string(CORVANE_SOURCE_DIR) + "/data/Ascii-Bin-DataInput/";

// An ion whose catalogue count is zero is skipped with cycle, because its file has no block for it
// and reading one would put every later record out of step. The row of cat tested must match the
// file: 10 for levels, 7 for lines, 4 for collisions, 8 for dielectronic data, 6 for
// photoionisation, 5 for designations. The buffer x(600) holds at most 100 photoionisation entries
// of six numbers, or 300 dielectronic pairs. EMTFLUX is read by direct access with records of
// 1368*4 = 5472 bytes, which is 684 double precision numbers, the size of fx.
constexpr const char* PROGRAM = R"(
program shipped
  implicit none
  character(len=400) :: ab
  integer :: IIN, KELN, KISN, LPHN, LDRN, IELNO(30), JSTATWK(30), NOEL(149), INOEL(149)
  double precision :: AWEIGHT(30), SOLABN(30)
  character(len=2) :: STRING1(30)
  character(len=4) :: STRING2(11)
  integer :: cat(10,149), i, j, k, n, m, nl, nlev, g, nq, code, i5, nr, ntr, ldes, nj, nn, jj
  double precision :: e, lam, gf, a, b, sum_e, sum_gf, sum_ab, sum_dr, sum_sig, ip, ein, pa(4), rec(9), x(600)
  double precision :: fx(684)
  real :: wl(50000)
  integer :: nlines, nblk, nlast
  character(len=12) :: des
  namelist /BASICN/ IIN, KELN, KISN, LPHN, LDRN, IELNO, AWEIGHT, JSTATWK, SOLABN, STRING1, STRING2, NOEL, INOEL
  read(*,'(A)') ab
  open(1, file=trim(ab)//'Atomic-Models-ASCII/BASICN', status='old', action='read')
  read(1, nml=BASICN)
  close(1)
  print *, 'BASICN', IIN, KELN, KISN, LPHN, LDRN, JSTATWK(2), NOEL(149), AWEIGHT(26)
  open(1, file=trim(ab)//'Atomic-Models-ASCII/generalinfo', status='old', action='read')
  do i = 1, 149
    read(1, '(10I4)') cat(:, i)
  end do
  close(1)
  print *, 'CATALOGUE', sum(cat(10, :)), sum(cat(7, :)), sum(cat(4, :)), sum(cat(6, :))
  open(4, file=trim(ab)//'Atomic-Models-ASCII/atomnl2', status='old', action='read')
  sum_e = 0
  do i = 1, 149
    if (cat(10, i) == 0) cycle
    read(4, '(2(2X,I4))') n, nlev
    do k = 1, nlev
      read(4, '(F12.1,2X,I2,2X,I4)') e, nq, g
      sum_e = sum_e + e
    end do
  end do
  print *, 'LEVELS', sum_e
  open(8, file=trim(ab)//'Atomic-Models-ASCII/atomgf3', status='old', action='read')
  sum_gf = 0
  do i = 1, 149
    if (cat(7, i) == 0) cycle
    read(8, '(2(2X,I4))') n, nl
    do k = 1, nl
      read(8, '(2X,I8,2X,F12.3,2X,E8.2)') code, lam, gf
      sum_gf = sum_gf + gf
    end do
  end do
  print *, 'LINES', sum_gf
  open(13, file=trim(ab)//'Atomic-Models-ASCII/atomcol', status='old', action='read')
  sum_ab = 0
  do i = 1, 149
    if (cat(4, i) == 0) cycle
    read(13, '(2(2X,I4))') n, nl
    do k = 1, nl
      read(13, '(2(2X,I4),2X,E8.2,2X,E8.2,2X,I4)') m, nn, a, b, i5
      sum_ab = sum_ab + a + b
    end do
  end do
  print *, 'COLLISIONS', sum_ab
  open(9, file=trim(ab)//'Atomic-Models-ASCII/atomnldr', status='old', action='read')
  sum_dr = 0
  do i = 1, 149
    if (cat(8, i) == 0) cycle
    read(9, '(3(2X,I4))') n, nl, nr
    do k = 1, nl
      read(9, '(2(2X,I4))') m, ntr
      read(9, '(2X,F10.1,2X,E10.3)') (x(2*j-1), x(2*j), j = 1, ntr)
      do j = 1, ntr
        sum_dr = sum_dr + x(2*j)
      end do
    end do
  end do
  print *, 'DIELECTRONIC', sum_dr
  open(11, file=trim(ab)//'Atomic-Models-ASCII/atompho', status='old', action='read')
  sum_sig = 0
  do i = 1, 149
    if (cat(6, i) == 0) cycle
    read(11, *) n, nl
    read(11, *) (x(j), j = 1, 6*nl)
    do j = 1, nl
      sum_sig = sum_sig + x(6*j-3)
    end do
  end do
  print *, 'PHOTO', sum_sig
  open(12, file=trim(ab)//'Atomic-Models-ASCII/atomlev', status='old', action='read')
  do i = 1, 149
    if (cat(5, i) == 0) cycle
    read(12, '(2X,I4,2X,I4)') n, nl
    do k = 1, nl
      read(12, '(I10,2X,A12)') ldes, des
    end do
  end do
  read(des(4:5), '(I2)') n
  read(des(10:11), '(I2)') m
  print *, 'DESIGNATION', n, m
  open(1, file=trim(ab)//'Atomic-Models-ASCII/ATOMIC', status='old', action='read')
  do k = 1, 12
    jj = 0
    do
      read(1, '(2I5,F5.0,5F7.0,I5)') nn, j, ip, ein, pa, nj
      do m = 1, nj
        read(1, '(9F6.0)') rec
      end do
      if (nn <= j) exit
    end do
  end do
  print *, 'ATOMIC', nn, ip, rec(1), rec(2)
  open(1, file=trim(ab)//'Line-List-Bin-Source/nl3info', status='old', action='read')
  read(1, '(I8,I4,I8)') nlines, nblk, nlast
  close(1)
  open(2, file=trim(ab)//'Line-List-Bin-Source/nl3a', status='old', action='read', form='unformatted')
  read(2) wl
  print *, 'LINELIST', nlines, nblk, nlast, wl(1), wl(50000)
  read(2) wl(1:nlast)
  print *, 'LASTBLOCK', wl(nlast)
  open(3, file=trim(ab)//'EmKurFlux-Bin-Source/EMTFLUX', status='old', action='read', &
       form='unformatted', access='direct', recl=1368*4)
  read(3, rec=61) fx
  print *, 'FLUXGRID', fx(1), fx(342), fx(343), fx(462)
  read(3, rec=30) fx
  print *, 'MODEL30', fx(100), fx(442)
end program
)";

// The value after a tag in the oracle's output.
std::vector<double> values(const std::string& out, const std::string& tag) {
  // The tag has to equal the first word of a line, so LINES does not pick up LINELIST. Numbers are
  // taken from that line alone, up to the first word that is not a number.
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream is(line);
    std::string t;
    is >> t;
    if (t != tag) continue;
    std::vector<double> v;
    double x;
    while (is >> x) v.push_back(x);
    return v;
  }
  // An absent tag fails the test here and gives an empty vector; a caller that then uses at()
  // throws, so callers that index with [] assert the size first.
  ADD_FAILURE() << "no " << tag << " in\n" << out;
  return {};
}

}  // namespace

TEST(ShippedDataFortran, gfortran_reads_every_file_as_the_readers_do) {
  SKIP_WITHOUT_GFORTRAN();
  // The data directory goes in as the program's first input line, which it reads into 400
  // characters and trims before adding file names; the final slash of ABDIR is therefore needed.
  const auto out = testsupport::run_fortran(PROGRAM, ABDIR + "\n");
  ASSERT_TRUE(out.has_value());

  IONCAT ioncat;
  IONCAT2 ioncat2;
  ATDR atdr;
  IONTAB iontab;
  ASSERT_TRUE(read_generalinfo(ABDIR, ioncat, ioncat2, atdr, iontab).ok());
  BASICDAT basic;
  BASICR2(ABDIR, basic);
  // The order is that of the print statement: IIN, KELN, KISN, LPHN, LDRN, JSTATWK(2), NOEL(149),
  // AWEIGHT(26), so index 4 is LDRN and index 7 the weight.
  const auto bas = values(*out, "BASICN");
  ASSERT_EQ(bas.size(), 8u);
  EXPECT_EQ(bas[0], 149);
  EXPECT_EQ(bas[4], 394);
  EXPECT_EQ(bas[5], basic.JSTATWK(2));
  EXPECT_EQ(bas[6], basic.NOEL(149));
  EXPECT_DOUBLE_EQ(bas[7], basic.AWEIGHT(26));

  const auto cat = values(*out, "CATALOGUE");
  ASSERT_EQ(cat.size(), 4u);
  // The first two sums come from rows 10 and 7 of the catalogue, the level and line counts that
  // also steer the reads of atomnl2 and atomgf3.
  EXPECT_EQ(cat[0], total_levels(ioncat));
  EXPECT_EQ(cat[1], total_lines(ioncat));

  // Sums over everything the C++ readers store, for every ion given a slot.
  for (int i = 1; i <= IIN; ++i) ioncat.IONSLOT(i) = i <= NSLOT ? i : 0;
  LEVDAT levdat;
  fortio::TextInput u4{std::filesystem::path(ABDIR + "Atomic-Models-ASCII/atomnl2")};
  SUBNL2(ioncat.NLEVI, levdat, u4);
  double sum_e = 0;
  for (int i = 1; i <= IIN; ++i)
    for (int l = 1; l <= ioncat.NLEVI(i); ++l) sum_e += levdat.XLEVEL(l, i);
  // The tolerance is relative, to allow for rounding in the sums and in the printed value. It
  // still shows a change of 0.1 in a single level as long as the sum is below 1e8.
  EXPECT_NEAR(values(*out, "LEVELS").at(0), sum_e, 1e-9 * sum_e);

  // Record 61 holds the grid's parameters behind one another: 342 wavelengths in fx(1) to fx(342),
  // then the temperatures from fx(343), then the gravities. With 60 of each, LOGGS(60) is element
  // 342 + 60 + 60 = 462.
  const auto grid = values(*out, "FLUXGRID");
  FluxGridParameters params;
  ASSERT_TRUE(read_flux_grid_parameters(flux_grid_path(ABDIR, false), params).ok());
  ASSERT_EQ(grid.size(), 4u);
  EXPECT_DOUBLE_EQ(grid[0], params.WAVEKUR(1));
  EXPECT_DOUBLE_EQ(grid[1], params.WAVEKUR(342));
  EXPECT_DOUBLE_EQ(grid[2], params.TEFFS(1));
  EXPECT_DOUBLE_EQ(grid[3], params.LOGGS(60));
  FLUXTAB model;
  ASSERT_TRUE(read_flux_model(flux_grid_path(ABDIR, false), 30, params, model).ok());
  // A model's record has its two flux arrays end to end, 342 numbers each, so element 100 of the
  // second is fx(342 + 100) = fx(442).
  const auto m30 = values(*out, "MODEL30");
  EXPECT_DOUBLE_EQ(m30.at(0), model.FLUXKUR1(100));
  EXPECT_DOUBLE_EQ(m30.at(1), model.FLUXKUR2(100));

  FLUXTAB f;
  read_nl3info(ABDIR, f);
  const auto ll = values(*out, "LINELIST");
  ASSERT_EQ(ll.size(), 5u);
  EXPECT_EQ(ll[0], f.NLINES);
  EXPECT_EQ(ll[1], f.NBLK);
  EXPECT_EQ(ll[2], f.NLAST);
  LineList list(ABDIR, f);
  bool LAST = false;
  int N = 0;
  std::vector<float> wl(NBLKLEN), gf(NBLKLEN);
  std::vector<std::int32_t> id(NBLKLEN);
  list.NL3OPEN(LAST);
  // Block 1 is the program's first unformatted record; NL3OPEN has to come before this read.
  list.NL3READ(wl, gf, id, N, 1, LAST);
  // The program prints single precision values, which values() parses as double, so they are
  // narrowed again before the comparison.
  EXPECT_FLOAT_EQ(static_cast<float>(ll[3]), wl[0]);
  // Fortran's wl(50000) is the last element of a full block, at NBLKLEN - 1 when counted from
  // zero.
  EXPECT_FLOAT_EQ(static_cast<float>(ll[4]), wl[NBLKLEN - 1]);

  // The remaining files only need to be read through: the tags show that
  // the Fortran reads reached their ends.
  for (const char* tag : {"LINES", "COLLISIONS", "DIELECTRONIC", "PHOTO", "DESIGNATION", "ATOMIC", "LASTBLOCK"})
    EXPECT_FALSE(values(*out, tag).empty()) << tag;
  // The program goes through twelve element blocks, each ended by a record whose first number is
  // not above its second, and prints the first number of the last such record.
  const auto at = values(*out, "ATOMIC");
  EXPECT_EQ(at.at(0), 28);  // nickel closes the file
  // Taken from the last designation in atomlev, which is still in des after the loops; element 1
  // is the number in its characters 10 and 11.
  const auto des = values(*out, "DESIGNATION");
  EXPECT_EQ(des.at(1), 1);
}

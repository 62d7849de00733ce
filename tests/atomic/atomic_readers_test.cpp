// \brief The readers of the shipped data on small fixtures: every capacity
// check and stop message, the line-code decoding, the level-pair indices,
// skipped ions, the transition counts per level, the block access of the
// binary line list and the listing of every reader that prints.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "atomic/abundances.hpp"
#include "atomic/atomic_blocks.hpp"
#include "atomic/atomic_models.hpp"
#include "atomic/flux_grid.hpp"
#include "atomic/ion_catalogue.hpp"
#include "atomic/line_list.hpp"
#include "atomic/nebula_structure.hpp"
#include "atomic/photo_files.hpp"
#include "core/abundan.hpp"
#include "core/cputime.hpp"
#include "core/fatal.hpp"
#include "core/output_channel.hpp"
#include "fortio/binary.hpp"
#include "fortio/format.hpp"
#include "fortio/record_file.hpp"
#include "support/cputime_report.hpp"

namespace fs = std::filesystem;
using namespace atomic;

namespace {

// A data directory of its own per test, removed afterwards.
class DataDir {
 public:
  // The process number separates test processes running side by side, the counter separates
  // directories within one process. Clearing the path first removes what an earlier process with
  // the same number may have left. The three subdirectories start empty, so a test that writes
  // nothing gets a missing file and not a missing directory.
  DataDir() {
    static int counter = 0;
    root_ = fs::temp_directory_path() /
            ("corvane_readers_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    fs::remove_all(root_);
    fs::create_directories(root_ / "Atomic-Models-ASCII");
    fs::create_directories(root_ / "Line-List-Bin-Source");
    fs::create_directories(root_ / "EmKurFlux-Bin-Source");
  }
  ~DataDir() { fs::remove_all(root_); }
  // Ends in a slash because users append names to it directly, as in ABDIR() + "STWITHDN".
  std::string ABDIR() const { return root_.string() + "/"; }
  std::string atomic(const std::string& name) const { return (root_ / "Atomic-Models-ASCII" / name).string(); }
  // Binary mode keeps the line ends as given. The stream is a temporary, so the file is closed and
  // complete when the statement ends and a reader may open it at once. The subdirectory must exist
  // already.
  void write(const std::string& relative, const std::string& text) const {
    std::ofstream(root_ / relative, std::ios::binary) << text;
  }
  // Writes the fixture and opens it for reading. A second call with the same name overwrites the
  // first file, which is why a test that needs two inputs gives them different names.
  fortio::TextInput unit(const std::string& name, const std::string& text) const {
    write("Atomic-Models-ASCII/" + name, text);
    return fortio::TextInput{fs::path(atomic(name))};
  }
  // The binary line list with the given records of identifiers, wavelengths
  // and gf values.
  void line_list(const std::vector<int>& lengths) const {
    // The three files run in parallel: each gets one record per entry of `lengths`, and the same
    // position in each belongs to the same line. A length of 0 writes an empty record, which
    // stands for a remainder block without lines.
    for (const char* name : {"nl3i", "nl3a", "nl3g"}) {
      fortio::SequentialFile f;
      EXPECT_TRUE(f.open(root_ / "Line-List-Bin-Source" / name, fortio::SequentialFile::Mode::Write).ok());
      // The counter runs on over the records of a file and is raised before it is stored, so the
      // first wavelength is 100.001 and a later block never starts with that value.
      float w = 100.0f;
      for (int n : lengths) {
        fortio::RecordBuilder r;
        for (int k = 0; k < n; ++k) {
          // The fourth letter of the name tells the files apart: i holds integers, a and g hold
          // floats.
          if (name[3] == 'i') r.put_int32(1100102);
          else r.put_float(name[3] == 'a' ? (w += 0.001f) : 0.5f);
        }
        EXPECT_TRUE(f.write(r).ok());
      }
      EXPECT_TRUE(f.close().ok());
    }
  }

 private:
  fs::path root_;
};

// The listing of a reader that has read its file: its name, list-directed,
// then the report of the process's stopwatch (started beforehand, so that the
// report is always there).
void expect_read_listing(const core::OutputChannel& out, const std::string& routine) {
  // The assertion on the head also protects the substr below it, which would throw if the text
  // were shorter than the head. A failed ASSERT leaves only this helper; the calling test goes on.
  const std::string text = out.text();
  const std::string head = " " + routine + "\n";
  ASSERT_EQ(text.substr(0, head.size()), head) << text;
  EXPECT_TRUE(testsupport::is_cputime_report(text.substr(head.size()))) << text;
}

// The output of this call goes to a local channel and is dropped. Each test that checks a listing
// calls it before the reader, so that it does not depend on another test having run first.
void start_process_stopwatch() {
  core::OutputChannel first;
  core::CPUTIME(first);
}

// Catalogue columns of the readers of the model-atom files.
struct Columns {
  // Indexed by ion number. Tests set only the entries they need and rely on the others being zero:
  // a count of 0 means the ion has no entry in the file, ISLOT = 0 that it has no storage slot.
  core::Array1<int> NLEVI{IIN}, NLINI{IIN}, NCOLI{IIN}, ISLOT{IIN}, NPHI{IIN}, NDS{IIN};
};

// One record of the ion catalogue: ten integers, each four columns wide.
std::string ten_ints(const std::vector<int>& f) { return fortio::format("(10I4)", f) + "\n"; }

// A namelist group in which only IIN varies, so that a stop can be traced to that one dimension.
// The repeat counts fill whole arrays: 149*1 sets 149 elements to 1.
std::string basicn(int IIN_value) {
  std::string s = " &BASICN IIN=" + std::to_string(IIN_value) + ", KELN=30, KISN=8, LPHN=50, LDRN=394,\n";
  s += " AWEIGHT=30*1.0, JSTATWK=30*1, IELNO=30*1, SOLABN=30*0.0, STRING1=30*' H',\n";
  s += " STRING2=11*'  I ', NOEL=149*1, INOEL=149*1 /\n";
  return s;
}

// One row of the table of stops. `run` gets an empty data directory, writes its own fixture and
// calls one reader. `stop_text` must match exactly, `reason_part` only has to occur in one of the
// reason lines.
struct StopCase {
  const char* name;
  std::function<void(const DataDir&)> run;
  const char* stop_text;
  const char* reason_part;  // a text that one of the reason lines holds ("" for none)
};

// `lines` is the count in the catalogue, `text` carries the count in the file header. Different
// counts reach the header check; equal ones pass it and reach the checks behind it, as with 613 in
// both. The pass number 0 makes RLINE read the file.
void run_rline(const DataDir& d, const std::string& text, int lines, bool OPTJSIN = true) {
  Columns c;
  c.NLEVI(1) = 3;
  c.NLINI(1) = lines;
  c.ISLOT(1) = 1;
  ATLINE atline;
  core::Array2<int> LINTR(LINM, NSLOT);
  core::Array2<double> XMULTIJ(LINM, NSLOT);
  fortio::TextInput u = d.unit("atomgf3", text);
  core::OutputChannel out;
  RLINE(c.NLINI, c.NLEVI, c.ISLOT, 0, OPTJSIN, atline, LINTR, XMULTIJ, u, out);
}

// `levdr` and `lindr` are the catalogue's numbers of levels and transitions for ion 1; the header
// in `text` has to repeat them to get past the first check.
void run_rlinedr(const DataDir& d, const std::string& text, int levdr, int lindr) {
  core::Array1<int> ISLOT(IIN);
  ISLOT(1) = 1;
  ATDR atdr;
  atdr.NDRLEV(1) = levdr;
  atdr.NDRTR(1) = lindr;
  fortio::TextInput u = d.unit("atomnldr", text);
  RLINEDR(ISLOT, atdr, u);
}

// Ion 1 has three levels, slot 1 and `ncol` collisions in the catalogue. As in run_rline, pass 0
// reads the file and the header in `text` is compared with the catalogue.
void run_sub13(const DataDir& d, const std::string& text, int ncol) {
  Columns c;
  c.NLEVI(1) = 3;
  c.NCOLI(1) = ncol;
  c.ISLOT(1) = 1;
  ATCOL atcol;
  core::Array2<int> COLTR(LINM, NSLOT);
  fortio::TextInput u = d.unit("atomcol", text);
  core::OutputChannel out;
  SUB13(c.NCOLI, c.NLEVI, c.ISLOT, 0, atcol, COLTR, u, out);
}

// The count `nph` goes in twice, as an argument and as the catalogue column, and the two must
// agree. MERKL has 51 rows: one for each of the 50 levels and an extra one at 51.
void run_sub11(const DataDir& d, const std::string& text, int nph) {
  Columns c;
  c.NPHI(1) = nph;
  c.ISLOT(1) = 1;
  PHOSLOT phoslot;
  PhotoFiles files;
  core::Array2<int> KUPS(NPHMAX, NSLOT), MERKL(51, NSLOT);
  core::Array1<int> IPHPOS(158);
  std::vector<int> LPH(NPHMAX);
  std::vector<double> SIG0(NPHMAX), BETPH(NPHMAX), SPH(NPHMAX);
  fortio::TextInput u = d.unit("atompho", text);
  core::OutputChannel out;
  files.SUB11(1, nph, LPH, SIG0, BETPH, SPH, KUPS, IPHPOS, MERKL, c.NPHI, c.ISLOT, phoslot, u, out);
}

// One entry of six fields per line, in which only the level changes. Repeating a level gives it
// several transitions: {35, 35} makes two for level 35.
std::string pho_entries(const std::vector<int>& levels) {
  std::string s;
  for (int l : levels) s += std::to_string(l) + " 1 1.0 1.0 3.0 0\n";
  return s;
}

std::string repeat_line(const std::string& line, int n) {
  std::string s;
  for (int k = 0; k < n; ++k) s += line;
  return s;
}

// The table is built once, on the first call. Its lambdas capture nothing and take the directory
// as an argument, so no case depends on another or on the order of the rows.
const std::vector<StopCase>& stop_cases() {
  static const std::vector<StopCase> cases = {
      {"basicn_dimensions_differ",
       [](const DataDir& d) { d.write("Atomic-Models-ASCII/BASICN", basicn(150)); BASICDAT b; BASICR2(d.ABDIR(), b); },
       "CHECK BASIC DATA!", "The BASIC Data are not COMPATIBLE!"},
      {"basicn_missing", [](const DataDir& d) { BASICDAT b; BASICR2(d.ABDIR(), b); },
       "BASICR2: MISSING INPUT FILE", "BASICN"},
      {"level_header_differs_from_catalogue",
       [](const DataDir& d) {
         // The catalogue says 2 levels, the header 3. The fixture has no level lines, so the stop
         // must come from the header alone.
         Columns c; c.NLEVI(1) = 2; LEVDAT l;
         fortio::TextInput u = d.unit("atomnl2", "     1     3\n");
         SUBNL2(c.NLEVI, l, u);
       },
       "CHECK LEVEL DATA", "LEVR="},
      {"level_count_beyond_50",
       [](const DataDir& d) {
         // Catalogue and header agree on 51, so the comparison passes and the capacity of 50 is
         // what stops. A fixture with differing counts would never get this far.
         Columns c; c.NLEVI(1) = 51; LEVDAT l;
         fortio::TextInput u = d.unit("atomnl2", "     1    51\n");
         SUBNL2(c.NLEVI, l, u);
       },
       "CHANGE MAX.DIM OF LEVEL DATA", "LEVN="},
      {"level_file_short",
       [](const DataDir& d) {
         // The header is right and announces two levels, but only one level line follows, so the
         // reader runs into the end of the file.
         Columns c; c.NLEVI(1) = 2; LEVDAT l;
         fortio::TextInput u = d.unit("atomnl2", "     1     2\n         0.0   2     1\n");
         SUBNL2(c.NLEVI, l, u);
       },
       "SUBNL2: SHORT INPUT FILE", "atomnl2"},
      {"line_header_differs_from_catalogue",
       [](const DataDir& d) { run_rline(d, "     1     2\n", 3); }, "CHECK LINE DATA", ""},
      {"line_count_beyond_612",
       [](const DataDir& d) { run_rline(d, "     1   613\n", 613); }, "CHANGE MAX.DIM OF LINE DATA", "LINM="},
      {"xmultij_structure_without_optjsin",
       [](const DataDir& d) { run_rline(d, "     1     1\n   1100102      1215.671  0.83E+00\n", 1, false); },
       "STRUCTURE OF XMULTIJ HAS TO BE CLARIFIED", ""},
      {"dr_header_differs_from_catalogue",
       [](const DataDir& d) { run_rlinedr(d, "     1     1     3\n", 1, 2); }, "CHECK DR. DATA", ""},
      {"dr_transitions_beyond_394",
       [](const DataDir& d) { run_rlinedr(d, "     1     1   395\n", 1, 395); }, "CHANGE MAX.DIM OF DR. DATA", "LDR="},
      {"dr_entries_beyond_50_levels",
       [](const DataDir& d) { run_rlinedr(d, "     1    51    51\n", 51, 51); }, "RLINEDR: LEVDR > 50", "LEVDR="},
      {"dr_transitions_do_not_add_up",
       [](const DataDir& d) {
         // The header announces 3 transitions, the only level entry has 2. The header agrees with
         // the catalogue, so the difference shows only when the entries are summed.
         run_rlinedr(d, "     1     1     3\n     1     2\n     1000.0   0.100E-01\n     2000.0   0.100E-01\n", 1, 3);
       },
       "CHECK DR. DATA-2", "LINDR="},
      {"collision_header_differs_from_catalogue",
       [](const DataDir& d) { run_sub13(d, "     2     1\n", 1); }, "CHECK COL. DATA", ""},
      {"collision_count_beyond_367",
       [](const DataDir& d) { run_sub13(d, "     1   368\n", 368); }, "CHANGE MAX.DIM OF COL. DATA", "LINMC="},
      {"photo_header_differs_from_catalogue",
       [](const DataDir& d) { run_sub11(d, "1 2\n" + pho_entries({1, 2}), 3); }, "CHECK PHOTO DATA", ""},
      {"photo_level_9_with_four_transitions",
       [](const DataDir& d) { run_sub11(d, "1 4\n" + pho_entries({9, 9, 9, 9}), 4); }, " SUB11-CHANGE LMX ", "MERKL="},
      {"photo_level_23_with_three_transitions",
       [](const DataDir& d) { run_sub11(d, "1 3\n" + pho_entries({23, 23, 23}), 3); }, " SUB11-CHANGE LMX ", "MERKL="},
      {"photo_level_35_with_two_transitions",
       [](const DataDir& d) { run_sub11(d, "1 2\n" + pho_entries({35, 35}), 2); }, " SUB11-CHANGE LMX ", "MERKL="},
      {"photo_levels_out_of_order",
       [](const DataDir& d) { run_sub11(d, "1 3\n" + pho_entries({3, 3, 2}), 3); }, "SUB11", ""},
      {"designation_header_differs_from_catalogue",
       [](const DataDir& d) {
         Columns c; c.NDS(1) = 2; c.ISLOT(1) = 1; PHOSLOT p; PhotoFiles files;
         std::vector<int> LDES(NDESMAX); std::vector<std::string> CDES(NDESMAX);
         fortio::TextInput u = d.unit("atomlev", "     1     1\n         1  1s 01g02 01 \n");
         core::OutputChannel out;
         files.SUB12(1, 2, LDES, CDES, c.NDS, c.ISLOT, p, u, out);
       },
       "CHECK DESIG. DATA", ""},
      {"catalogue_missing",
       [](const DataDir& d) { IONCAT a; IONCAT2 b; ATDR c; IONTAB t; (void)read_generalinfo(d.ABDIR(), a, b, c, t); },
       "MAININP: MISSING INPUT FILE", "generalinfo"},
      {"catalogue_element_beyond_30",
       [](const DataDir& d) {
         // The second field is the element number; 31 is one more than the 30 elements of the
         // program.
         d.write("Atomic-Models-ASCII/generalinfo", ten_ints({0, 31, 1, 0, 0, 0, 0, 0, 0, 1}));
         IONCAT a; IONCAT2 b; ATDR c; IONTAB t; (void)read_generalinfo(d.ABDIR(), a, b, c, t);
       },
       "MAININP: BAD ION CATALOGUE", "ELEMENT 31"},
      {"ionisation_energies_short",
       [](const DataDir& d) {
         d.write("Atomic-Models-ASCII/ionisen", repeat_line(" 109678.8       0.0\n", 29));
         IONPOT p; (void)read_ionisen(d.ABDIR(), p);
       },
       "MAININP: SHORT INPUT FILE", "ionisen"},
      {"line_list_header_does_not_add_up",
       [](const DataDir& d) {
         // The total must equal full blocks times the block length plus the remainder: 1 x 50000 +
         // 9000 = 59000, not 60000.
         d.write("Line-List-Bin-Source/nl3info", "   60000   1    9000\n");
         FLUXTAB f; read_nl3info(d.ABDIR(), f);
       },
       "MAININP: BAD LINE-LIST HEADER", "NLAST="},
      {"line_list_block_shorter_than_its_header",
       [](const DataDir& d) {
         // The header values are set by hand: no full block and a remainder of 3 lines, so block 1
         // is the remainder. The record holds only 2 values, and the length check has to notice
         // it.
         d.line_list({2});
         FLUXTAB f; f.NLINES = 3; f.NBLK = 0; f.NLAST = 3;
         LineList list(d.ABDIR(), f);
         bool LAST = false; int N = 0;
         std::vector<float> w(3), g(3); std::vector<std::int32_t> id(3);
         list.NL3OPEN(LAST);
         list.NL3READ(w, g, id, N, 1, LAST);
       },
       " CHECK nl3file!", " JJ = "},
      {"line_list_missing",
       [](const DataDir& d) { FLUXTAB f; LineList list(d.ABDIR(), f); bool LAST = false; list.NL3OPEN(LAST); },
       "NL3OPEN: MISSING INPUT FILE", "nl3i"},
      {"flux_model_beyond_60",
       [](const DataDir& d) {
         // No flux file exists in this directory, yet the expected message is the one about the
         // range. The model number must therefore be checked before the file is opened.
         FluxGridParameters g; FLUXTAB f;
         (void)read_flux_model(flux_grid_path(d.ABDIR(), false), 61, g, f);
       },
       "MAININP: MODEL OF THE FLUX GRID OUTSIDE 1 TO 60", "MODEL="},
      {"flux_grid_missing",
       [](const DataDir& d) { FluxGridParameters g; (void)read_flux_grid_parameters(flux_grid_path(d.ABDIR(), true), g); },
       "MAININP: MISSING INPUT FILE", "EMTFLUX_SN"},
  };
  return cases;
}

}  // namespace

TEST(AtomicReaders, every_check_stops_with_its_message) {
  // Every case gets a fresh directory, so no fixture can serve a later case. SCOPED_TRACE adds the
  // name of the case to a failure message.
  for (const StopCase& c : stop_cases()) {
    SCOPED_TRACE(c.name);
    DataDir d;
    bool stopped = false;
    try {
      c.run(d);
    } catch (const core::Stop& s) {
      // Without this flag a reader that returns normally would pass unnoticed, since the
      // comparisons stand in the catch block. An exception of another type is not caught here and
      // ends the whole test.
      stopped = true;
      EXPECT_EQ(s.stop_text(), c.stop_text);
      // An empty reason_part counts as found from the start; otherwise one matching reason line is
      // enough.
      bool found = std::string(c.reason_part).empty();
      for (const std::string& line : s.reason_lines()) found = found || line.find(c.reason_part) != std::string::npos;
      EXPECT_TRUE(found) << s.what();
    }
    EXPECT_TRUE(stopped);
  }
}

TEST(AtomicReaders, line_codes_decode_and_index_the_level_pairs) {
  DataDir d;
  Columns c;
  c.NLEVI(1) = 4;
  c.NLINI(1) = 9;
  // Ion 1 is stored in slot 3. The different numbers reveal a mix-up of ion and slot in the index.
  c.ISLOT(1) = 3;
  // Lines grouped by lower level; 1230507 and 99999 have lower levels beyond
  // the ion's four levels.
  const std::string text =
      "     1     9\n"
      "   1100102       100.000  0.10E+00\n"
      "   1100103       101.000  0.10E+00\n"
      "   1100104       102.000  0.10E+00\n"
      "   1100203       103.000  0.10E+00\n"
      "   1100204       104.000  0.10E+00\n"
      "   1100304       105.000  0.10E+00\n"
      "   1200507       106.000  0.10E+00\n"
      "   1230507       107.000  0.10E+00\n"
      "     99999       108.000  0.10E+00\n";
  ATLINE atline;
  core::Array2<int> LINTR(LINM, NSLOT);
  core::Array2<double> XMULTIJ(LINM, NSLOT);
  // A value other than zero, so that the zeros checked below can only come from RLINE.
  XMULTIJ.fill(7.0);
  fortio::TextInput u = d.unit("atomgf3", text);
  start_process_stopwatch();
  core::OutputChannel out;
  RLINE(c.NLINI, c.NLEVI, c.ISLOT, 0, true, atline, LINTR, XMULTIJ, u, out);
  expect_read_listing(out, "RLINE");
  const int s = 3;
  // The last two digits of the code are the upper level, the three before them the lower: 1200507
  // gives 5 and 7, 1230507 gives 305 and 7, 99999 gives 999 and 99.
  EXPECT_EQ(atline.LINLOW(7, s), 5);
  EXPECT_EQ(atline.LINUP(7, s), 7);
  EXPECT_EQ(atline.LINLOW(8, s), 305);
  EXPECT_EQ(atline.LINUP(8, s), 7);
  EXPECT_EQ(atline.LINLOW(9, s), 999);
  EXPECT_EQ(atline.LINUP(9, s), 99);
  // Lines per lower level: level 1 has those to 2, 3 and 4, level 2 those to 3 and 4, level 3 the
  // one to 4.
  EXPECT_EQ(atline.NLINLV(1, s), 3);
  EXPECT_EQ(atline.NLINLV(2, s), 2);
  EXPECT_EQ(atline.NLINLV(3, s), 1);
  const int expected[] = {1, 2, 3, 4, 5, 6, 0, 0, 0};
  for (int j = 1; j <= 9; ++j) EXPECT_EQ(LINTR(j, s), expected[j - 1]) << j;
  EXPECT_DOUBLE_EQ(atline.LINPA(1, s), 100.0);
  EXPECT_DOUBLE_EQ(atline.LINPB(1, s), 0.1);
  for (int k = 1; k <= NSLOT; ++k) EXPECT_EQ(XMULTIJ(1, k), 0.0);

  // A later blocking pass reads nothing and rebuilds the indices.
  fortio::TextInput empty = d.unit("empty", "");
  // Filled with -1 so that both the line numbers and the zeros must be written again. The pass
  // number is now 1; the lines themselves are still in `atline` from the first pass.
  LINTR.fill(-1);
  core::OutputChannel later;
  RLINE(c.NLINI, c.NLEVI, c.ISLOT, 1, true, atline, LINTR, XMULTIJ, empty, later);
  EXPECT_EQ(later.text(), "");
  for (int j = 1; j <= 9; ++j) EXPECT_EQ(LINTR(j, s), expected[j - 1]) << j;
}

TEST(AtomicReaders, ions_without_slot_are_read_past_and_counts_of_zero_have_no_entry) {
  DataDir d;
  Columns c;
  // Ion 1 without slot, ion 2 with count 0 (no entry), ion 3 with slot 1.
  c.NLEVI(1) = 2; c.NCOLI(1) = 1;
  c.NLEVI(3) = 2; c.NCOLI(3) = 1; c.ISLOT(3) = 1;
  ATCOL atcol;
  core::Array2<int> COLTR(LINM, NSLOT);
  // The entry of ion 1 has no slot but must still be consumed, or the header of ion 3 would not be
  // reached.
  fortio::TextInput u = d.unit("atomcol",
                               "     1     1\n     1     2  0.10E+01  0.20E+01     1\n"
                               "     3     1\n     1     2  -.50E+00  0.30E+01     1\n");
  start_process_stopwatch();
  core::OutputChannel out;
  SUB13(c.NCOLI, c.NLEVI, c.ISLOT, 0, atcol, COLTR, u, out);
  expect_read_listing(out, "SUB13");
  // The value of ion 3. A 1.0 here would mean that the skipped entry of ion 1 had been stored. The
  // field also tests a number written without a zero before the decimal point.
  EXPECT_DOUBLE_EQ(atcol.COLPA(1, 1), -0.5);
  EXPECT_DOUBLE_EQ(atcol.COLPB(1, 1), 3.0);
  EXPECT_EQ(COLTR(1, 1), 1);

  // An ion that is in the file but has count 0 in the catalogue shifts the
  // next header: the consistency check stops.
  c.NCOLI(1) = 0;
  fortio::TextInput u2 = d.unit("atomcol2", "     1     1\n     1     2  0.10E+01  0.20E+01     1\n"
                                            "     3     1\n     1     2  0.10E+01  0.30E+01     1\n");
  EXPECT_THROW(SUB13(c.NCOLI, c.NLEVI, c.ISLOT, 0, atcol, COLTR, u2, out), core::Stop);
}

TEST(AtomicReaders, dielectronic_entries_chain_their_first_transitions) {
  DataDir d;
  core::Array1<int> ISLOT(IIN);
  // Only ion 2 has a slot, number 4, so whatever is stored there must come from the second entry
  // of the file.
  ISLOT(2) = 4;
  ATDR atdr;
  atdr.NDRLEV(1) = 1; atdr.NDRTR(1) = 2;  // no slot: read past
  atdr.NDRLEV(2) = 3; atdr.NDRTR(2) = 3;
  // Each entry starts with ion, levels and total transitions; then every level gives its number
  // and count, followed by its transitions. For ion 2 the counts 2 + 0 + 1 make up the 3 of the
  // header.
  const std::string text =
      "     1     1     2\n     1     2\n      10.0   0.100E+00\n      20.0   0.200E+00\n"
      "     2     3     3\n     1     2\n    1000.0   0.100E-01\n    2000.0   0.200E-01\n"
      "     2     0\n\n"   // an entry without transitions still takes one record
      "     3     1\n    3000.0   0.300E-01\n";
  fortio::TextInput u = d.unit("atomnldr", text);
  RLINEDR(ISLOT, atdr, u);
  EXPECT_EQ(atdr.DRLEV(1, 4), 1);
  EXPECT_EQ(atdr.DRLEV(2, 4), 2);
  EXPECT_EQ(atdr.DRLEV(3, 4), 3);
  // DRFIRST is the position of a level's first transition in the ion's common list. Level 1 starts
  // at 1 and has two, so level 2 starts at 3; it has none, so level 3 starts at 3 as well. The
  // difference of neighbouring values is the count: 3 - 1 = 2, 3 - 3 = 0.
  EXPECT_EQ(atdr.DRFIRST(1, 4), 1);
  EXPECT_EQ(atdr.DRFIRST(2, 4), 3);
  EXPECT_EQ(atdr.DRFIRST(3, 4), 3);
  EXPECT_DOUBLE_EQ(atdr.DRPA(2, 4), 2000.0);
  EXPECT_DOUBLE_EQ(atdr.DRPA(3, 4), 3000.0);
  EXPECT_DOUBLE_EQ(atdr.DRPB(3, 4), 0.03);
}

TEST(AtomicReaders, photo_transitions_are_counted_per_level) {
  DataDir d;
  Columns c;
  // Slots and ions are crossed on purpose: ion 1 goes to slot 2 and ion 3 to slot 1.
  c.NPHI(1) = 5; c.ISLOT(1) = 2;
  c.NPHI(2) = 2;  // no slot: two entry lines skipped
  c.ISLOT(3) = 1; // no photo data at all
  // Level 1 with four transitions (allowed), level 3 with one; the entries
  // of the ion with a slot may spread over the lines.
  const std::string text = "1 5\n1 1 2.0 1.0 3.0 0 1 2 2.5 0.5 2.26 0\n1 1 1.0 1.0 3.0 0\n"
                           "1 1 1.0 1.0 3.0 0 3 1 4.0 1.0 3.0 0\n2 2\n1 1 1.0 1.0 3.0 0\n2 1 1.0 1.0 3.0 0\n";
  fortio::TextInput u = d.unit("atompho", text);
  PHOSLOT phoslot;
  PhotoFiles files;
  core::Array2<int> KUPS(NPHMAX, NSLOT), MERKL(51, NSLOT);
  core::Array1<int> IPHPOS(158);
  std::vector<int> LPH(NPHMAX);
  std::vector<double> SIG0(NPHMAX), BETPH(NPHMAX), SPH(NPHMAX);
  start_process_stopwatch();
  core::OutputChannel out;
  files.SUB11(1, 5, LPH, SIG0, BETPH, SPH, KUPS, IPHPOS, MERKL, c.NPHI, c.ISLOT, phoslot, u, out);
  expect_read_listing(out, "SUB11");
  EXPECT_EQ(MERKL(1, 2), 4);
  // Level 2 has no entry in the fixture and still counts one transition, as do the levels of an
  // ion without data.
  EXPECT_EQ(MERKL(2, 2), 1);
  EXPECT_EQ(MERKL(3, 2), 1);
  EXPECT_EQ(MERKL(51, 2), 3);
  EXPECT_EQ(KUPS(2, 2), 2);
  // The file gives the value in units of 1e-18, so 2.5 is stored as 2.5e-18. The vectors count
  // from 0: index 1 is the second entry of the file.
  EXPECT_DOUBLE_EQ(SIG0[1], 2.5e-18);
  EXPECT_DOUBLE_EQ(SPH[1], 2.26);
  EXPECT_EQ(LPH[4], 3);
  EXPECT_EQ(IPHPOS(84), 84);
  EXPECT_EQ(IPHPOS(122), 106);
  EXPECT_EQ(IPHPOS(151), 107);

  // The ion without data: one default transition per level. A second call
  // reads nothing (the file is gone) and gives the same lists.
  fs::remove(d.atomic("atompho"));
  core::OutputChannel later;
  // The ions are asked for out of file order, and ion 1 a second time, so the lists must come from
  // what the first call kept.
  files.SUB11(3, 0, LPH, SIG0, BETPH, SPH, KUPS, IPHPOS, MERKL, c.NPHI, c.ISLOT, phoslot, u, later);
  files.SUB11(1, 5, LPH, SIG0, BETPH, SPH, KUPS, IPHPOS, MERKL, c.NPHI, c.ISLOT, phoslot, u, later);
  EXPECT_EQ(later.text(), "");
  for (int L = 1; L <= 50; ++L) EXPECT_EQ(MERKL(L, 1), 1);
  EXPECT_EQ(MERKL(51, 1), 0);
  EXPECT_EQ(MERKL(1, 2), 4);
  EXPECT_DOUBLE_EQ(SIG0[0], 2.0e-18);
}

TEST(AtomicReaders, designations_are_read_on_the_first_call_and_copied_per_ion) {
  DataDir d;
  Columns c;
  // The call below asks for ion 2 although the entry of ion 1 comes first in the file, so one call
  // must read beyond the ion it was asked for.
  c.NDS(1) = 1;                 // no slot: its entry is read past
  c.NDS(2) = 2; c.ISLOT(2) = 5;
  fortio::TextInput u = d.unit("atomlev",
                               "     1     1\n         1  1s 01g02 01 \n"
                               "     2     2\n         1  2s 01g02 01 \n         3  2p 01g06 02 \n");
  PHOSLOT phoslot;
  PhotoFiles files;
  std::vector<int> LDES(NDESMAX);
  std::vector<std::string> CDES(NDESMAX);
  start_process_stopwatch();
  core::OutputChannel out;
  files.SUB12(2, 2, LDES, CDES, c.NDS, c.ISLOT, phoslot, u, out);
  expect_read_listing(out, "SUB12");
  EXPECT_EQ(LDES[0], 1);
  // The level number is stored as the file gives it and may skip: the second designation belongs
  // to level 3.
  EXPECT_EQ(LDES[1], 3);
  // The text keeps its full 12 characters including the trailing blank; trimming it would fail
  // here.
  EXPECT_EQ(CDES[1], "2p 01g06 02 ");
  EXPECT_EQ(phoslot.CDESS(1, 5), "2s 01g02 01 ");

  // Later calls read nothing (the file is gone) and print nothing.
  fs::remove(d.atomic("atomlev"));
  // Cleared so that the 3 expected below must have been copied again by the second call.
  LDES.assign(NDESMAX, 0);
  core::OutputChannel later;
  files.SUB12(2, 2, LDES, CDES, c.NDS, c.ISLOT, phoslot, u, later);
  EXPECT_EQ(later.text(), "");
  EXPECT_EQ(LDES[1], 3);
}

TEST(AtomicReaders, short_catalogue_leaves_the_missing_ions_empty) {
  DataDir d;
  d.write("Atomic-Models-ASCII/generalinfo",
          ten_ints({1, 1, 1, 3, 1, 2, 4, 0, 0, 5}) + ten_ints({2, 2, 1, 0, 0, 0, 0, 0, 0, 3}) +
              ten_ints({0, 2, 2, 0, 0, 0, 0, 1, 2, 1}));
  IONCAT ioncat;
  IONCAT2 ioncat2;
  ATDR atdr;
  IONTAB iontab;
  ASSERT_TRUE(read_generalinfo(d.ABDIR(), ioncat, ioncat2, atdr, iontab).ok());
  EXPECT_EQ(ioncat.IONNO(1, 1), 1);
  // Ions are numbered by the order of the records: the third record, element 2 at stage 2, is ion
  // 3.
  EXPECT_EQ(ioncat.IONNO(2, 2), 3);
  EXPECT_EQ(iontab.NSTMAX(1), 1);
  EXPECT_EQ(iontab.NSTMAX(2), 2);
  // An element without any ion gets a highest stage of 1 and not 0; its missing ion shows in IONNO
  // = 0.
  EXPECT_EQ(iontab.NSTMAX(3), 1);  // no ion of lithium
  EXPECT_EQ(ioncat.IONNO(3, 1), 0);
  EXPECT_EQ(iontab.NLEVEL(1, 1), 5);
  EXPECT_EQ(iontab.NLEVEL(2, 1), 3);
  EXPECT_EQ(ioncat2.NCOLI(1), 3);
  EXPECT_EQ(ioncat2.NDS(1), 1);
  EXPECT_EQ(ioncat2.NPHI(1), 2);
  EXPECT_EQ(ioncat.NLINI(1), 4);
  EXPECT_EQ(atdr.NDRLEV(3), 1);
  EXPECT_EQ(atdr.NDRTR(3), 2);
  EXPECT_EQ(ioncat.NLEVI(4), 0);
  // Sums over the catalogue: 5 + 3 + 1 levels and 4 + 0 + 0 lines. Missing ions add nothing.
  EXPECT_EQ(total_levels(ioncat), 9);
  EXPECT_EQ(total_lines(ioncat), 4);

  // A malformed record is reported, not stopped on: the caller stops with
  // its status slots.
  d.write("Atomic-Models-ASCII/ionisen", " 109678.8   xx\n");
  IONPOT p;
  EXPECT_TRUE(read_ionisen(d.ABDIR(), p).error());
}

TEST(AtomicReaders, line_list_blocks_end_with_the_remainder) {
  DataDir d;
  // The two cases are an empty remainder and one of 7 lines. With 7 the header total is 1 x 50000
  // + 7 = 50007.
  for (int nlast : {0, 7}) {
    SCOPED_TRACE(nlast);
    d.line_list({NBLKLEN, nlast});
    FLUXTAB f;
    d.write("Line-List-Bin-Source/nl3info", nlast == 0 ? "   50000   1       0\n" : "   50007   1       7\n");
    read_nl3info(d.ABDIR(), f);
    EXPECT_EQ(f.NBLK, 1);
    EXPECT_EQ(f.NLAST, nlast);
    LineList list(d.ABDIR(), f);
    std::vector<float> w(NBLKLEN), g(NBLKLEN);
    std::vector<std::int32_t> id(NBLKLEN);
    // LAST and N start with values the reader must replace: NL3OPEN has to reset LAST, and -1
    // keeps an untouched N from passing for an empty block.
    bool LAST = true;
    int N = -1;
    list.NL3OPEN(LAST);
    EXPECT_FALSE(LAST);
    list.NL3READ(w, g, id, N, 1, LAST);
    EXPECT_EQ(N, NBLKLEN);
    EXPECT_FALSE(LAST);
    EXPECT_EQ(id[NBLKLEN - 1], 1100102);
    // The second block is the remainder. It sets LAST even when it holds no lines, so a loop that
    // runs until LAST also ends for a total that is a multiple of the block length.
    list.NL3READ(w, g, id, N, 2, LAST);
    EXPECT_EQ(N, nlast);
    EXPECT_TRUE(LAST);
    list.NL3CLOS();
    // A new pass starts again at the first block.
    list.NL3OPEN(LAST);
    list.NL3READ(w, g, id, N, 1, LAST);
    EXPECT_FLOAT_EQ(w[0], 100.001f);
    list.NL3CLOS();
  }
}

TEST(AtomicReaders, uniform_abundances_fill_every_depth_point) {
  DataDir d;
  const fs::path file = fs::path(d.ABDIR()) / "ABUNDAN";
  core::Array1<double> abu(30);
  // A different value for each element, so that a shifted index shows: element 2 must come back as
  // 1/2.
  for (int k = 1; k <= 30; ++k) abu(k) = 1.0 / k;
  core::abundan::write_uniform(abu, [](const fortio::IoStatus&) { return std::vector<std::string>{}; }, file);
  ELEMABU e;
  read_abundances(false, e, file);
  for (int L : {1, 7, 41}) EXPECT_DOUBLE_EQ(e.ABUNR(2, L), 0.5);
  // Per-depth reading needs 41 records: a uniform file is too short.
  EXPECT_THROW(read_abundances(true, e, file), core::Stop);
}

TEST(AtomicReaders, nebula_structure_reads_seven_sequences_and_prints_the_mass) {
  DataDir d;
  std::string text;
  for (int seq = 1; seq <= 7; ++seq) {
    // Each value names its own place: 100 times the sequence number plus the depth point, so 441
    // is point 41 of the fourth sequence. The line breaks after every tenth value make the
    // sequences span several lines.
    for (int L = 1; L <= 41; ++L) text += std::to_string(seq * 100 + L) + (L % 10 == 0 ? "\n" : " ");
    text += "\n";
  }
  d.write("STWITHDN", text);
  core::Array1<double> TD(41), WNE(41), R(41), V(41), RHO(41), T(41);
  core::OutputChannel out;
  ASSERT_TRUE(read_stwithdn(d.ABDIR() + "STWITHDN", TD, WNE, R, V, RHO, T, out).ok());
  EXPECT_EQ(TD(1), 101);
  EXPECT_EQ(V(41), 441);
  EXPECT_EQ(T(7), 607);
  // The masses 701 to 741, ten E12.4 fields a row: "  0.7010E+03" ...
  std::string expected = " Nebular mass:\n";
  for (int L = 1; L <= 41; ++L) {
    // For L = 1 this gives "  0.7010E+03": two blanks and ten characters fill the twelve columns
    // of the field.
    expected += "  0." + std::to_string(700 + L) + "0E+03";
    if (L % 10 == 0 || L == 41) expected += "\n";
  }
  EXPECT_EQ(out.text(), expected);
  // Six sequences only: the file is short.
  d.write("STWITHDN", text.substr(0, text.size() * 6 / 7 - 5));
  // Each sequence takes 165 characters, all seven 1155. The cut keeps 1155 x 6 / 7 - 5 = 985,
  // which also drops the last value of the sixth sequence: 245 of 287 numbers remain.
  EXPECT_THROW(read_stwithdn(d.ABDIR() + "STWITHDN", TD, WNE, R, V, RHO, T, out), core::Stop);
}

namespace {

// "atomnl2" written by hand in its field order, energy (F12.1), principal
// quantum number (I2), statistical weight (I4): weights above 99 and quantum
// numbers unlike the weights, so a swap of the two integer fields shows.
TEST(AtomicReaders, level_lines_give_energy_quantum_number_and_weight_in_that_order) {
  DataDir d;
  core::Array1<int> NLEVI(IIN);
  // Ions 2 and 5 have levels, those between them none, so the reader must pass over zero counts to
  // match the second header.
  NLEVI(2) = 3;
  NLEVI(5) = 1;
  // The energy 43.5 does not end at the right edge of its twelve columns as the others do. The
  // blanks behind it belong to the field and must not change the value.
  const std::string text =
      "     2     3\n"
      "         0.0   1     1\n"
      "    171135.0   2   108\n"
      "   1234567.8  10  1250\n"
      "     5     1\n"
      "     43.5      7    98\n";
  fortio::TextInput u = d.unit("atomnl2", text);
  LEVDAT l;
  SUBNL2(NLEVI, l, u);
  struct Level {
    int ion, lev;
    double energy;
    int n, g;
  };
  for (const Level& e : {Level{2, 1, 0.0, 1, 1}, Level{2, 2, 171135.0, 2, 108}, Level{2, 3, 1234567.8, 10, 1250},
                         Level{5, 1, 43.5, 7, 98}}) {
    SCOPED_TRACE(std::to_string(e.ion) + "/" + std::to_string(e.lev));
    // The tables are indexed by level first and ion second, and by the ion number itself, since
    // SUBNL2 gets no slots.
    EXPECT_DOUBLE_EQ(l.XLEVEL(e.lev, e.ion), e.energy);
    EXPECT_EQ(l.NQLEV(e.lev, e.ion), e.n);
    EXPECT_EQ(l.GLEV(e.lev, e.ion), e.g);
  }
}

}  // namespace

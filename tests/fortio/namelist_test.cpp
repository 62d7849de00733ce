// \brief Tests of namelist input, with gfortran reading the same groups as oracle.
#include "fortio/namelist.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fortio/list_read.hpp"
#include "support/gfortran_oracle.hpp"

namespace {

using fortio::IoStatus;
using fortio::Namelist;
using fortio::TextInput;

// The error tests expect the name case.txt in the messages, so it must change together with them.
TextInput input(const std::string& text) { return TextInput::from_string(text, "case.txt"); }

// The members of the test group, with their values before the read.
struct Grp {
  // Members that a text does not name, and elements given a null value, must keep these values.
  // oracle_source sets the same ones before each read, so a change here has to be made there too.
  int ntz = 41;
  std::array<int, 9> icalc{1, 2, 6, 7, 8, 10, 12, 14, 16};
  double taudum = 20.0;
  bool optx = false;
  bool opty = true;
  std::array<std::string, 3> names{"nn", "nn", "nn"};
  std::array<double, 4> w{-1.0, -1.0, -1.0, -1.0};  // W(0:3)
  // Comparing the whole group also catches a value that landed in the wrong member or element.
  bool operator==(const Grp&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Grp. A
// failed comparison then shows the members.
void PrintTo(const Grp& g, std::ostream* os) {
  *os << "{ntz=" << g.ntz << " icalc=";
  for (int i : g.icalc) *os << i << ",";
  *os << " taudum=" << g.taudum << " optx=" << g.optx << " opty=" << g.opty << " names=";
  for (const auto& n : g.names) *os << "[" << n << "]";
  *os << " w=";
  for (double x : g.w) *os << x << ",";
  *os << "}";
}

// Reading the returned group stores into g, so g must outlive it. The mixed case of the names is
// part of the test: the texts spell them differently, and messages give them in capitals.
Namelist group_of(Grp& g) {
  Namelist nl("grp");
  nl.add("NTZ", g.ntz).add("icalc", g.icalc).add("TauDum", g.taudum).add("OPTX", g.optx);
  // The 0 is the lower bound of W, so W(3) is w[3], whereas ICALC, registered without one, counts
  // from 1 and ICALC(3) is icalc[2].
  nl.add("OPTY", g.opty).add("NAMES", g.names).add("W", g.w, 0);
  return nl;
}

// The field next shows where the read left the input. The rest of the record with the closing
// slash is dropped: after "/after" the next record is "nextline".
struct Case {
  std::string text;
  Grp expected;
  std::string next;  // the record that follows the group
};

// Starts from the defaults, so an expectation lists just what the text changes.
template <class F>
Grp changed(F f) {
  Grp g;
  f(g);
  return g;
}

// These texts also go to gfortran in agrees_with_gfortran, so a form belongs here only if both
// readers treat it alike; others go into own_cases.
std::vector<Case> rule_cases() {
  // A null value skips its element: "1,,3" leaves the second at 2 and sets the third to 3. "2* 7"
  // is two nulls followed by a value, so 7 lands in the third element. In "3*5" the count and
  // value touch, which sets three elements to 5.
  return {
      {"&grp ntz=7 /\nafter\n", changed([](Grp& g) { g.ntz = 7; }), "after"},
      {" &GRP NTZ=7, icalc=3,4 taudum=1.5d2, optx=T /after\nnextline\n", changed([](Grp& g) {
         g.ntz = 7;
         // Two values for an array of nine fill it from the front and leave the other seven alone.
         g.icalc[0] = 3;
         g.icalc[1] = 4;
         g.taudum = 150.0;
         g.optx = true;
       }),
       "nextline"},
      {"junk line\n&other a=1, b=\"/\" /\n&grp ntz=9 /\nx\n", changed([](Grp& g) { g.ntz = 9; }),
       "x"},
      {"&grp icalc(3)=99 /\nx\n", changed([](Grp& g) { g.icalc[2] = 99; }), "x"},
      {"&grp icalc=3*5 /\nx\n", changed([](Grp& g) { g.icalc[0] = g.icalc[1] = g.icalc[2] = 5; }),
       "x"},
      {"&grp icalc=1,,3 /\nx\n", changed([](Grp& g) { g.icalc[2] = 3; }), "x"},
      {"&grp icalc=,9 /\nx\n", changed([](Grp& g) { g.icalc[1] = 9; }), "x"},
      {"&grp icalc=2* 7 /\nx\n", changed([](Grp& g) { g.icalc[2] = 7; }), "x"},
      {"&grp ntz=41,, taudum=3 /\nx\n", changed([](Grp& g) { g.taudum = 3.0; }), "x"},
      {"&grp optx=.true., opty=.false. ! comment / here\n ntz=3\n/\nx\n", changed([](Grp& g) {
         // The slash after "!" is comment text and does not close the group, so ntz on the next
         // record is still read.
         g.optx = true;
         g.opty = false;
         g.ntz = 3;
       }),
       "x"},
      {"&grp names=\"ab\",'c/d' /\nx\n", changed([](Grp& g) {
         g.names[0] = "ab";
         // Inside quotes a slash is data, not the end of the group.
         g.names[1] = "c/d";
       }),
       "x"},
      {"&grp names(2)='zz' /\nx\n", changed([](Grp& g) { g.names[1] = "zz"; }), "x"},
      {"$grp ntz=5 $end\nx\n", changed([](Grp& g) { g.ntz = 5; }), "x"},
      {"&grp ntz=5 &end\nx\n", changed([](Grp& g) { g.ntz = 5; }), "x"},
      {"&grp\n ntz\n=\n5\n/\nx\n", changed([](Grp& g) { g.ntz = 5; }), "x"},
      {"&grp w=1,2,3,4 /\nx\n", changed([](Grp& g) {
         g.w = {1.0, 2.0, 3.0, 4.0};
       }),
       "x"},
      {"&grp w(0)=9 w(3)=8 /\nx\n", changed([](Grp& g) {
         // A blank is enough between two assignments; the comma is optional.
         g.w[0] = 9.0;
         g.w[3] = 8.0;
       }),
       "x"},
      {"&grp icalc(2:4)=0,0,0 /\nx\n",
       changed([](Grp& g) { g.icalc[1] = g.icalc[2] = g.icalc[3] = 0; }), "x"},
      {"&grp icalc(1:9:4)=0,0,0 /\nx\n",
       changed([](Grp& g) { g.icalc[0] = g.icalc[4] = g.icalc[8] = 0; }), "x"},
      {"&grp icalc(9:7:-1)=1,2,3 /\nx\n", changed([](Grp& g) {
         // With a negative stride the values go backwards: 1 to ICALC(9), 2 to ICALC(8), 3 to
         // ICALC(7).
         g.icalc[8] = 1;
         g.icalc[7] = 2;
         g.icalc[6] = 3;
       }),
       "x"},
      {"&grp ntz= taudum=5 /\nx\n", changed([](Grp& g) { g.taudum = 5.0; }), "x"},
      {"&grp optx=T opty=F, ntz=3 /\nx\n", changed([](Grp& g) {
         // The word opty could pass for a further value of OPTX. The "=" after it makes it a
         // member name, so the reader has to look ahead before it takes a word as a value.
         g.optx = true;
         g.opty = false;
         g.ntz = 3;
       }),
       "x"},
      {"&grp icalc=1 2 3 ntz=4 /\nx\n", changed([](Grp& g) {
         // The values 1 and 2 equal the defaults, so only the third element differs. The name ntz
         // ends the list although six elements are still unfilled.
         g.icalc[2] = 3;
         g.ntz = 4;
       }),
       "x"},
      {"&grpx ntz=4 /\n&grp ntz=6/\nx\n", changed([](Grp& g) { g.ntz = 6; }), "x"},
      {"&other s='it''s / here' /\n&grp ntz=8 /\nx\n", changed([](Grp& g) { g.ntz = 8; }), "x"},
      {"&other s='multi\nline / ' /\n&grp ntz=8 /\nx\n", changed([](Grp& g) { g.ntz = 8; }), "x"},
      {"&grp icalc=11,12\n13,14 /\nx\n", changed([](Grp& g) {
         // The end of a record separates values like a blank: 12 and 13 have no comma between
         // them, yet 13 goes to the third element.
         g.icalc[0] = 11;
         g.icalc[1] = 12;
         g.icalc[2] = 13;
         g.icalc[3] = 14;
       }),
       "x"},
      {"&grp &end\nx\n", Grp{}, "x"},
      {"  &grp/\nx\n", Grp{}, "x"},
      {"&grp ntz=-3, taudum=-2. /\nx\n", changed([](Grp& g) {
         g.ntz = -3;
         g.taudum = -2.0;
       }),
       "x"},
      {"&Grp NtZ=5 , , /\nx\n", changed([](Grp& g) { g.ntz = 5; }), "x"},
      {"&grp optx=tasty opty=.f /\nx\n", changed([](Grp& g) {
         // The first letter, after an optional point, decides a logical: "tasty" is true and ".f"
         // is false.
         g.optx = true;
         g.opty = false;
       }),
       "x"},
  };
}

// Forms that gfortran does not take the same way (comments in skipped
// groups are honoured here).
std::vector<Case> own_cases() {
  // While a foreign group is skipped, a "&grp" inside quotes does not start the wanted group. One
  // at the start of a record does, even if the group before it was not closed.
  return {
      {"&other x=1 ! it's a slash / in a comment\n/\n&grp ntz=2 /\nx\n",
       changed([](Grp& g) { g.ntz = 2; }), "x"},
      {"&other x='&grp ntz=1 /'\n/\n&grp ntz=2 /\nx\n", changed([](Grp& g) { g.ntz = 2; }), "x"},
      {"&other\n&grp ntz=3 /\nx\n", changed([](Grp& g) { g.ntz = 3; }), "x"},
  };
}

TEST(Namelist, member_forms_subscripts_repeats_nulls_and_comments) {
  std::vector<Case> cases = rule_cases();
  for (const Case& c : own_cases()) cases.push_back(c);
  for (const Case& c : cases) {
    TextInput in = input(c.text);
    Grp g;
    // A fresh Grp and Namelist for each case keep values from one text out of the next.
    const IoStatus st = group_of(g).read(in);
    EXPECT_TRUE(st.ok()) << c.text << ": " << st.message;
    EXPECT_EQ(g, c.expected) << c.text;
    std::string next;
    // Reading on with the same TextInput checks that the group consumed its last record and no
    // more.
    EXPECT_TRUE(in.next_line(next)) << c.text;
    EXPECT_EQ(next, c.next) << c.text;
  }
}

struct ErrorCase {
  std::string text;
  // 1 stands for an error and -1 for end of file, the signs that IOSTAT has in Fortran.
  int code_sign;
  // Each part must occur somewhere in the message; the wording around the parts is left free.
  std::vector<std::string> parts;
};

TEST(Namelist, errors_name_group_member_line_and_text) {
  // Elements in messages carry their declared subscripts: in "icalc=1,x" the bad text belongs to
  // ICALC(2). Input that runs out inside the group, even within an open quote, counts as end of
  // file, whereas "&other" before the slash is an error.
  const std::vector<ErrorCase> cases = {
      {"&grp foo=1 /", 1, {"case.txt, line 1", "unknown member FOO", "namelist group GRP"}},
      {"&grp\n ntz=1.5 /", 1, {"line 2", "bad integer", "member NTZ", "GRP", "\"1.5\""}},
      {"&grp optx=maybe /", 1, {"bad logical value", "member OPTX", "\"maybe\""}},
      {"&grp taudum=nan /", 1, {"NaN or Infinity is not accepted", "member TAUDUM"}},
      {"&grp taudum=1d999 /", 1, {"real number out of range", "member TAUDUM"}},
      {"&grp ntz=41,42 /", 1, {"too many values for member NTZ", "GRP", "\"42\""}},
      {"&grp icalc=10*5 /", 1, {"too many values for member ICALC", "9 elements"}},
      {"&grp icalc=1,2,3,4,5,6,7,8,9,10 /", 1, {"too many values for member ICALC", "\"10\""}},
      {"&grp icalc(2:3)=1,2,3 /", 1, {"too many values for member ICALC(2:3)", "2 elements"}},
      {"&grp optx=T, F /", 1, {"too many values for member OPTX"}},
      {"&grp names=ab,cd /", 1, {"character value not in quotes", "member NAMES(1)"}},
      {"&grp w(4)=9 /", 1, {"subscript 4 out of bounds 0:3", "member W(4)"}},
      {"&grp icalc(0)=3 /", 1, {"subscript 0 out of bounds 1:9", "ICALC(0)"}},
      {"&grp ntz(1)=3 /", 1, {"member NTZ", "is not an array"}},
      {"&grp icalc(a)=3 /", 1, {"bad subscript", "ICALC(a)"}},
      {"&grp icalc(1,2)=3 /", 1, {"one subscript expected"}},
      {"&grp icalc(1:3:0)=3 /", 1, {"zero stride"}},
      {"&grp icalc(3=3 /", 1, {"unclosed subscript"}},
      {"&grp ntz 5 /", 1, {"\"=\" expected after member NTZ", "\"5\""}},
      {"&grp 5=3 /", 1, {"member name expected", "\"5=3\""}},
      {"&grp ntz=5 &other", 1, {"ends without \"/\"", "\"&other\""}},
      {"&grp\nntz=1\nicalc=1,x /", 1, {"line 3", "bad integer for member ICALC(2)", "\"x\""}},
      {"&grp icalc=0*1 /", 1, {"zero repeat count", "member ICALC(1)"}},
      {"&grp ntz=5", -1, {"end of file in case.txt inside namelist group GRP"}},
      {"&grp names='abc /", -1, {"inside namelist group GRP"}},
      {"nothing here\n", -1, {"end of file in case.txt before namelist group &GRP"}},
      {"", -1, {"before namelist group &GRP"}},
      {"&other a=1 /\n&grpx b=2 /\n", -1, {"before namelist group &GRP"}},
  };
  for (const ErrorCase& c : cases) {
    TextInput in = input(c.text);
    Grp g;
    const IoStatus st = group_of(g).read(in);
    // Only the sign is compared, so the positive codes may change freely.
    EXPECT_EQ(st.code > 0 ? 1 : st.code < 0 ? -1 : 0, c.code_sign) << c.text << ": " << st.message;
    for (const std::string& part : c.parts)
      EXPECT_NE(st.message.find(part), std::string::npos) << c.text << ": " << st.message;
  }
  // One message is compared in full, to fix the order of its parts. The line is that of the bad
  // member, 2, not that of the group's opening.
  TextInput in = input("&grp\n ntz=7, bogus=1 /\n");
  Grp g;
  EXPECT_EQ(group_of(g).read(in).message,
            "case.txt, line 2: unknown member BOGUS in namelist group GRP");
}

TEST(Namelist, registering_a_member_twice_or_a_bad_name_throws) {
  int a = 0, b = 0;
  Namelist nl("G");
  nl.add("A", a);
  // Names are compared without regard to case, so "a" collides with the "A" already registered.
  // The next two fail on their form: a leading digit and a blank.
  EXPECT_THROW(nl.add("a", b), std::invalid_argument);
  EXPECT_THROW(nl.add("1X", b), std::invalid_argument);
  EXPECT_THROW(Namelist("bad name"), std::invalid_argument);
}

// The standard input of the NLTE program: a logical, a record of three
// reals, then six groups in a fixed order, some of them empty.
const char* const nlte_input = R"(T
  40000.  3.6
  12.5
 &BASICPARAM
 OSHOCK=T, OPTFM=T, NTZ=41,
 NFLUXM=1, TLOW=0.38, IONISSC=-1
 OPTNOP=T,
 /
 &ENHIBLOCK
 VMICRO=15.0, ITBLOCK=20, ITBMIN=19,
 TAU0B=1.D-6, OPTVOIGT=.TRUE.
 /
 &ENHINPS
 /
 &ENHINEB /
 &ENHISPE
 QINFH=0.8, Q0H=0.47, GAMH=2.0,
 ICALC=1,2,6,7,8,10,12,14,26   ! iron in place of sulphur
 TRM1=0.7
 /
 &MODPARAM
 OPTABU=F, OPTOUT=T,
 TAUDUM=25.0, TAUBIC=1.0, IBSN=0
 /
)";

// All reads share one TextInput, each going on where the last one stopped, so their order has to
// follow the order of the records.
TEST(Namelist, reads_the_whole_standard_input_of_the_nlte_program) {
  TextInput in = input(nlte_input);
  bool optlocal = false;
  double teff = 0, logg = 0, rstar = 0;
  ASSERT_TRUE(fortio::read_list(in, optlocal).ok());
  // Three items are wanted but the record holds two, so the read goes on to the next record for
  // rstar.
  ASSERT_TRUE(fortio::read_list(in, teff, logg, rstar).ok());
  EXPECT_TRUE(optlocal);
  EXPECT_EQ(teff, 40000.0);
  EXPECT_EQ(logg, 3.6);
  EXPECT_EQ(rstar, 12.5);

  // The start values here and in the later groups that hold data differ from those in the input,
  // so a member that was not read shows up in the checks.
  bool OSHOCK = false, OPTFM = false, OPTNOP = false;
  int NTZ = 0, NFLUXM = 0, IONISSC = 0;
  double TLOW = 0;
  Namelist basic("BASICPARAM");
  basic.add("OSHOCK", OSHOCK).add("OPTFM", OPTFM).add("OPTNOP", OPTNOP).add("NTZ", NTZ);
  basic.add("NFLUXM", NFLUXM).add("IONISSC", IONISSC).add("TLOW", TLOW);

  double VMICRO = 10, TAU0B = 0;
  int ITBLOCK = 25, ITBMIN = 0;
  bool OPTVOIGT = false;
  Namelist block("ENHIBLOCK");
  block.add("VMICRO", VMICRO).add("TAU0B", TAU0B).add("ITBLOCK", ITBLOCK).add("ITBMIN", ITBMIN);
  block.add("OPTVOIGT", OPTVOIGT);

  // The input gives these two groups no members; reading them must succeed and change nothing.
  double TURBVR = 0.1, RNEB = 0.1;
  Namelist shock("ENHINPS");
  shock.add("TURBVR", TURBVR);
  Namelist neb("ENHINEB");
  neb.add("RNEB", RNEB);

  double QINFH = 0, Q0H = 0, GAMH = 0, TRM1 = 0;
  // Only the last element differs from the input, which has 26 there, followed by a comment that
  // the reader must drop.
  std::array<int, 9> ICALC{1, 2, 6, 7, 8, 10, 12, 14, 16};
  Namelist spe("ENHISPE");
  spe.add("QINFH", QINFH).add("Q0H", Q0H).add("GAMH", GAMH).add("TRM1", TRM1).add("ICALC", ICALC);

  bool OPTABU = true, OPTOUT = false;
  double TAUDUM = 20.0, TAUBIC = 0;
  int IBSN = 3;
  Namelist mod("MODPARAM");
  mod.add("OPTABU", OPTABU).add("OPTOUT", OPTOUT).add("TAUDUM", TAUDUM).add("TAUBIC", TAUBIC);
  mod.add("IBSN", IBSN);

  // Same order as in the input. A read skips the groups that stand before its own, so one asked
  // for too early would leave the skipped ones behind the reading position.
  for (Namelist* nl : {&basic, &block, &shock, &neb, &spe, &mod}) {
    const IoStatus st = nl->read(in);
    ASSERT_TRUE(st.ok()) << nl->group() << ": " << st.message;
  }
  EXPECT_TRUE(OSHOCK && OPTFM && OPTNOP);
  EXPECT_EQ(NTZ, 41);
  EXPECT_EQ(NFLUXM, 1);
  EXPECT_EQ(IONISSC, -1);
  EXPECT_EQ(TLOW, 0.38);
  EXPECT_EQ(VMICRO, 15.0);
  EXPECT_EQ(TAU0B, 1e-6);
  EXPECT_EQ(ITBLOCK, 20);
  EXPECT_EQ(ITBMIN, 19);
  EXPECT_TRUE(OPTVOIGT);
  EXPECT_EQ(TURBVR, 0.1);  // empty groups keep the defaults
  EXPECT_EQ(RNEB, 0.1);
  EXPECT_EQ(QINFH, 0.8);
  EXPECT_EQ(Q0H, 0.47);
  EXPECT_EQ(GAMH, 2.0);
  EXPECT_EQ(TRM1, 0.7);
  // The extra parentheses keep the preprocessor from splitting the braced list at its commas.
  EXPECT_EQ(ICALC, (std::array<int, 9>{1, 2, 6, 7, 8, 10, 12, 14, 26}));
  EXPECT_FALSE(OPTABU);
  EXPECT_TRUE(OPTOUT);
  EXPECT_EQ(TAUDUM, 25.0);
  EXPECT_EQ(TAUBIC, 1.0);
  EXPECT_EQ(IBSN, 0);
  // MODPARAM was the last group, so a second read finds no further one and reports end of file.
  EXPECT_TRUE(mod.read(in).end_of_file());
}

// The group MODPARAM as the grey-temperature program declares it: exactly
// these 25 members, 23 of which it reads and ignores.
struct Modparam {
  // flags[k] belongs to names[k] in group(). Inserting a name shifts the indices that the tests
  // use, such as 8 for OPTABU and 18 for OPTOUT.
  std::array<bool, 22> flags{};
  double TAUDUM = 20.0, TAUBIC = 1.0;
  int IBSN = 0;
  // The group stores into this object, which therefore has to outlive it.
  Namelist group() {
    static const char* const names[22] = {
        "OPTSH1", "OPTSH2",  "OPTALD", "OPTPHO", "OPTCOL",  "OPTDR",  "OPTSOUT", "OPTSIN",
        "OPTABU", "OPTDIL",  "OPTDEP", "OPTLTE", "OPTDIFF", "OPTALI", "OPTALEX", "OPTINT",
        "OPTEXL", "OPTHOUT", "OPTOUT", "OPTNL",  "OPTCONT", "OPTJSIN"};
    Namelist nl("MODPARAM");
    for (std::size_t k = 0; k < flags.size(); ++k) nl.add(names[k], flags[k]);
    nl.add("TAUDUM", TAUDUM).add("TAUBIC", TAUBIC).add("IBSN", IBSN);
    return nl;
  }
};

// With no reads for the five groups in front, finding MODPARAM means skipping them, the empty ones
// and the "!" comment included.
TEST(Namelist, reads_only_modparam_after_skipping_the_groups_before_it) {
  TextInput in = input(nlte_input);
  bool optlocal = false;
  double teff = 0, logg = 0, rstar = 0;
  ASSERT_TRUE(fortio::read_list(in, optlocal).ok());
  ASSERT_TRUE(fortio::read_list(in, teff, logg, rstar).ok());
  Modparam m;
  const IoStatus st = m.group().read(in);
  ASSERT_TRUE(st.ok()) << st.message;
  EXPECT_FALSE(m.flags[8]);  // OPTABU
  EXPECT_TRUE(m.flags[18]);  // OPTOUT
  EXPECT_EQ(m.TAUDUM, 25.0);
}

TEST(Namelist, modparam_with_a_member_of_another_group_fails) {
  std::string text = nlte_input;
  // The 12 characters are the leading blank and "TAUDUM=25.0". The replacement holds no newline,
  // so the lines after it keep their numbers.
  text.replace(text.find(" TAUDUM=25.0"), 12, " OPTFM=T");
  TextInput in = input(text);
  bool optlocal = false;
  double teff = 0, logg = 0, rstar = 0;
  ASSERT_TRUE(fortio::read_list(in, optlocal).ok());
  ASSERT_TRUE(fortio::read_list(in, teff, logg, rstar).ok());
  Modparam m;
  const IoStatus st = m.group().read(in);
  EXPECT_GT(st.code, 0);
  EXPECT_EQ(st.message, "case.txt, line 23: unknown member OPTFM in namelist group MODPARAM");
}

TEST(Namelist, reads_a_basic_data_file_with_text_and_long_arrays) {
  // Symbols of one letter have a leading blank, which must survive the read, as quoted text is
  // taken unchanged.
  const std::string symbols[30] = {" H", "He", "Li", "Be", " B", " C", " N", " O", " F", "Ne",
                                   "Na", "Mg", "Al", "Si", " P", " S", "Cl", "Ar", " K", "Ca",
                                   "Sc", "Ti", " V", "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn"};
  std::string text = "&BASICN\n IIN=149, KELN=30, KISN=8, LPHN=50, LDRN=394,\n IELNO=";
  // The 30th value is followed by a comma and a new record that begins with AWEIGHT. That comma
  // must not count as a 31st value, which would be one too many for IELNO.
  for (int k = 1; k <= 30; ++k) text += std::to_string(k) + (k % 10 == 0 ? ",\n " : ", ");
  // Repeat counts fill the arrays exactly: 2 single values and 28 repeated ones make 30.
  text += "AWEIGHT=1.008, 4.003, 28*50.0,\n JSTATWK=30*1,\n SOLABN=12.0, 10.99, 28*5.0,\n STRING1=";
  for (int k = 0; k < 30; ++k) text += "'" + symbols[k] + "'" + (k % 10 == 9 ? ",\n " : ",");
  // Likewise 1 + 10 elements for STRING2 and 3 + 146 for INOEL.
  text += "STRING2='ABCD', 10*'    ',\n NOEL=149*0,\n INOEL=1,2,3,146*0\n /\n";

  int IIN = 0, KELN = 0, KISN = 0, LPHN = 0, LDRN = 0;
  std::array<int, 30> IELNO{}, JSTATWK{};
  std::array<double, 30> AWEIGHT{}, SOLABN{};
  std::array<std::string, 30> STRING1;
  std::array<std::string, 11> STRING2;
  // Starting at -1 lets the zeros from the input be told from elements that were not set.
  std::vector<int> NOEL(149, -1), INOEL(149, -1);
  Namelist nl("BASICN");
  nl.add("IIN", IIN).add("KELN", KELN).add("KISN", KISN).add("LPHN", LPHN).add("LDRN", LDRN);
  nl.add("IELNO", IELNO).add("AWEIGHT", AWEIGHT).add("JSTATWK", JSTATWK).add("SOLABN", SOLABN);
  nl.add("STRING1", STRING1).add("STRING2", STRING2).add("NOEL", NOEL).add("INOEL", INOEL);
  TextInput in = input(text);
  const IoStatus st = nl.read(in);
  ASSERT_TRUE(st.ok()) << st.message;
  EXPECT_EQ(IIN + KELN + KISN + LPHN + LDRN, 149 + 30 + 8 + 50 + 394);
  EXPECT_EQ(IELNO[29], 30);
  EXPECT_EQ(AWEIGHT[1], 4.003);
  EXPECT_EQ(AWEIGHT[29], 50.0);
  EXPECT_EQ(JSTATWK[17], 1);
  EXPECT_EQ(STRING1[0], " H");
  EXPECT_EQ(STRING1[29], "Zn");
  EXPECT_EQ(STRING2[0], "ABCD");
  EXPECT_EQ(STRING2[10], "    ");
  EXPECT_EQ(NOEL[148], 0);
  EXPECT_EQ(INOEL[2], 3);
  EXPECT_EQ(INOEL[148], 0);
}

// Whatever the text, the read has to return with success or with a message, and the reals must
// stay finite: a refused value may not leave NaN or infinity in a member.
TEST(Namelist, arbitrary_bytes_never_crash_nor_give_nan) {
  // The fixed seed gives the same texts on each run with a given standard library, so a failure
  // can be repeated.
  std::mt19937 gen(271828);
  // The characters that carry meaning in the syntax, together with the letters of some member
  // names, make near-valid groups much likelier than random bytes would.
  const std::string alphabet = "&$/!,=()*:'\"grpntzicalcwTF0123456789.eEdD+- \n\t";
  std::uniform_int_distribution<int> length(0, 100);
  std::uniform_int_distribution<int> pick(0, static_cast<int>(alphabet.size()) - 1);
  // Drawn as int because the standard does not allow character types for this distribution.
  std::uniform_int_distribution<int> byte(0, 255);
  for (int n = 0; n < 3000; ++n) {
    // Every second text opens the group itself; otherwise most would end in the search for "&grp"
    // and not reach the member parser.
    std::string text = n % 2 == 0 ? "&grp " : "";
    const int len = length(gen);
    for (int k = 0; k < len; ++k)
      text +=
          n % 5 == 0 ? static_cast<char>(byte(gen)) : alphabet[static_cast<std::size_t>(pick(gen))];
    TextInput in = input(text);
    Grp g;
    const IoStatus st = group_of(g).read(in);
    EXPECT_TRUE(st.code == 0 || !st.message.empty());
    EXPECT_TRUE(std::isfinite(g.taudum)) << text;
    for (double x : g.w) EXPECT_TRUE(std::isfinite(x)) << text;
  }
}

// Reads file names from standard input and writes three lines for each: the status with the
// numbers and logicals, the names in brackets, and the record after the group. The parser in
// agrees_with_gfortran relies on this order. ES26.17E3 prints 18 significant digits, enough to
// recover a double exactly.
const char* const oracle_source = R"(
program oracle
  implicit none
  integer :: ntz, icalc(9), ios
  real(8) :: taudum, w(0:3)
  logical :: optx, opty
  character(len=8) :: names(3)
  character(len=400) :: path, next
  namelist /grp/ ntz, icalc, taudum, optx, opty, names, w
  do
    read(*,'(A)',iostat=ios) path
    if (ios /= 0) exit
    ntz = 41; icalc = (/1,2,6,7,8,10,12,14,16/); taudum = 20d0; w = -1d0
    optx = .false.; opty = .true.; names = 'nn'
    open(10, file=trim(path), status='old')
    read(10,nml=grp,iostat=ios)
    next = '(none)'
    if (ios == 0) read(10,'(A)') next
    close(10)
    write(*,'(I0,1X,I0,9(1X,I0),1X,ES26.17E3,2(1X,L1),4(1X,ES26.17E3))') ios, ntz, icalc, taudum, &
      optx, opty, w
    write(*,'(A)') '[' // trim(names(1)) // ']' // '[' // trim(names(2)) // ']' // '[' // trim(names(3)) // ']'
    write(*,'(A)') trim(next)
  end do
end program
)";

TEST(Namelist, agrees_with_gfortran) {
  SKIP_WITHOUT_GFORTRAN();
  std::vector<std::string> texts;
  for (const Case& c : rule_cases()) texts.push_back(c.text);
  // Texts that must fail; for these only the kind of failure is compared, not the values.
  for (const char* t :
       {"&grp foo=1 /\n", "&grp ntz=1.5 /\n", "&grp ntz=41,42 /\n", "&grp icalc=10*5 /\n",
        "&grp optx=T, F /\n", "&grp names=ab,cd /\n", "&grp w(4)=9 /\n", "&grp ntz(1)=3 /\n",
        "&grp ntz=5 &other\n", "&grp ntz=5\n", "nothing here\n"})
    texts.emplace_back(t);

  const auto out = testsupport::run_fortran_on_files(oracle_source, texts);
  ASSERT_TRUE(out.has_value());

  std::istringstream lines(*out);
  // The results are matched to the texts by position, three lines for each, so a missing line
  // would shift those that follow; the assertion stops the test there.
  for (const std::string& text : texts) {
    std::string values, names, next;
    ASSERT_TRUE(std::getline(lines, values) && std::getline(lines, names) &&
                std::getline(lines, next));
    std::istringstream v(values);
    int ios = 0;
    Grp want;
    std::string field;
    // The fields are taken in the order of the write statement: status, NTZ, nine ICALC, TAUDUM,
    // two logicals, four W.
    v >> ios >> want.ntz;
    for (int& i : want.icalc) v >> i;
    v >> field;
    want.taudum = std::strtod(field.c_str(), nullptr);
    v >> field;
    want.optx = field == "T";
    v >> field;
    want.opty = field == "T";
    for (double& x : want.w) {
      v >> field;
      x = std::strtod(field.c_str(), nullptr);
    }
    std::size_t pos = 0;
    for (std::string& n : want.names) {
      // For "[nn][zz][nn]" the first bracket closes at 3, giving the two characters from 1, and
      // pos moves to 4, the next "[". The brackets keep empty names visible; a name may not
      // contain "]" itself.
      const std::size_t close = names.find(']', pos);
      n = names.substr(pos + 1, close - pos - 1);
      pos = close + 1;
    }

    TextInput in = input(text);
    Grp got;
    const IoStatus st = group_of(got).read(in);
    // IOSTAT numbers differ between Fortran processors, but an error is positive and end of file
    // negative, so the signs are what can be compared.
    EXPECT_EQ(st.code > 0, ios > 0) << text << ": " << st.message;
    EXPECT_EQ(st.code < 0, ios < 0) << text << ": " << st.message;
    // After a failure the group may be partly filled, so its values and the following record are
    // not compared.
    if (ios != 0) continue;
    EXPECT_EQ(got, want) << text;
    std::string got_next;
    in.next_line(got_next);
    EXPECT_EQ(got_next, next) << text;
  }
}

}  // namespace

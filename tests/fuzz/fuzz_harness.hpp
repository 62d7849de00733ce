// \brief The fuzz harness: a case (standard input, the data folder's files,
// limits), its run as a child process, and the properties every run must
// have whatever its input: no signal and no hang; exit status 0 only with a
// complete model; nothing non-finite in any file written; a failed run
// leaves every earlier file as it was and no temporary file behind.
#pragma once

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/abundan.hpp"
#include "core/fatal.hpp"
#include "core/tmodel.hpp"
#include "fuzz/child_run.hpp"
#include "fuzz/mutate.hpp"
#include "support/model_run.hpp"

namespace fuzz {

namespace fs = std::filesystem;
using Files = std::map<std::string, Bytes>;

// What the programs make of one input set.
enum class Program { hydro, Linefit, Mixcomp, Radtherm, split, Nebstruct, Ejectamod };

inline const char* name_of(Program p) {
  switch (p) {
    case Program::hydro: return "hydro";
    case Program::Linefit: return "Linefit";
    case Program::Radtherm: return "Radtherm";
    case Program::split: return "split";
    case Program::Nebstruct: return "Nebstruct";
    case Program::Ejectamod: return "Ejectamod";
    default: return "Mixcomp";
  }
}

struct Case {
  std::string seed_name;  // the good input it was made from
  std::string stdin_text;
  Files data;             // files of the "data" folder before the run
  Files root;             // files beside it ("abundances.dat")
  // A data folder of its own (ABDIR): these files of "Atomic-Models-ASCII"
  // replace the shipped ones, which stand there as links; empty for the
  // shipped data folder itself.
  Files atomic;
  ChildLimits limits;
  Log log;                // the mutations applied
};

struct Outcome {
  ChildEnd end;
  std::string out, err;
  Files after;
};

inline Files files_in(const fs::path& dir) {
  Files f;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) f[e.path().filename().string()] = testsupport::slurp(e.path());
    else f[e.path().filename().string() + "/"] = "";
  return f;
}

inline void clear_folder(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
}

// Runs the case in the model folder `dir`, emptied first.
inline Outcome run_case(Program p, const Case& c, const testsupport::ModelDir& dir) {
  clear_folder(dir.data());
  for (const auto& e : fs::directory_iterator(dir.root()))
    if (e.path().filename() != "data") fs::remove_all(e.path());
  for (const auto& [name, bytes] : c.data) testsupport::put_text(dir.data() / name, bytes);
  for (const auto& [name, bytes] : c.root) testsupport::put_text(dir.root() / name, bytes);
  const fs::path in = dir.root() / ".stdin", out = dir.root() / ".stdout", err = dir.root() / ".stderr";
  testsupport::put_text(in, c.stdin_text);
  const char* shipped_abdir = std::getenv("ABDIR");
  const std::string shipped = shipped_abdir ? shipped_abdir : "";
  if (!c.atomic.empty()) {
    const fs::path abdir = dir.root() / "abdir", atomic = abdir / "Atomic-Models-ASCII";
    fs::create_directories(atomic);
    for (const auto& e : fs::directory_iterator(shipped))
      if (e.path().filename() != "Atomic-Models-ASCII") fs::create_symlink(e.path(), abdir / e.path().filename());
    for (const auto& e : fs::directory_iterator(fs::path(shipped) / "Atomic-Models-ASCII"))
      if (c.atomic.count(e.path().filename().string()) == 0)
        fs::create_symlink(e.path(), atomic / e.path().filename());
    for (const auto& [name, bytes] : c.atomic) testsupport::put_text(atomic / name, bytes);
    ::setenv("ABDIR", (abdir.string() + "/").c_str(), 1);
  }
  Outcome o;
  o.end = run_child(fs::path(CORVANE_BIN_DIR) / name_of(p), dir.data(), in, out, err, c.limits);
  if (!c.atomic.empty()) ::setenv("ABDIR", shipped.c_str(), 1);
  o.out = testsupport::slurp(out);
  o.err = testsupport::slurp(err);
  o.after = files_in(dir.data());
  return o;
}

// A word "nan", "inf" or "infinity" standing alone (any case, any sign): what
// a formatted or printed non-finite number looks like.
inline bool has_non_finite_text(const std::string& s, std::string* where = nullptr) {
  auto alpha = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (alpha(s[i]) && (i == 0 || !alpha(s[i - 1]))) {
      std::size_t j = i;
      while (j < s.size() && alpha(s[j])) ++j;
      std::string w = s.substr(i, j - i);
      for (char& ch : w) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (w == "nan" || w == "inf" || w == "infinity") {
        if (where) {
          const std::size_t b = s.rfind('\n', i) == std::string::npos ? 0 : s.rfind('\n', i) + 1;
          const std::size_t e = s.find('\n', i);
          *where = s.substr(b, (e == std::string::npos ? s.size() : e) - b);
        }
        return true;
      }
      i = j;
    }
  }
  return false;
}

// The message of the stop a reader ends with, or "" when it reads.
inline std::string read_stop(const std::function<void()>& read) {
  try {
    read();
  } catch (const core::Stop& s) {
    std::string m;
    for (const auto& l : s.reason_lines()) m += l + " | ";
    return m + s.stop_text();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

constexpr std::size_t REC = core::tmodel::RECORD_BYTES;

inline std::string record_of(const Bytes& file, std::size_t r) {
  return file.size() > r * REC ? file.substr(r * REC, REC) : std::string();
}

// Reads record `rec` (1..7) of the model file at `path` through the
// model-file reader, which stops on wrong dimension words, a short record and
// a non-finite value.
inline std::string read_record(const fs::path& path, int rec) {
  const core::tmodel::TModelFile tm(path);
  return read_stop([&] {
    switch (rec) {
      case 1: tm.read_hydro_grid(); break;
      case 2: tm.read_depth_structure(); break;
      case 3: tm.read_opacity_structure(); break;
      case 4: tm.read_interval_points(); break;
      case 5: tm.read_force_multiplier_params(); break;
      case 6: tm.read_line_force_table(); break;
      case 7: tm.read_ionisation_ranges(); break;
      default: core::fatal("record " + std::to_string(rec) + " beyond the seven of the model file");
    }
  });
}

// Reads an abundance file in the layout its first record shows.
inline std::string read_abundances(const fs::path& path, bool require_hydrogen) {
  const Bytes b = testsupport::slurp(path);
  return read_stop([&] {
    if (get_i32(b, 0) == 4) {
      const auto a = core::abundan::read_zoned(path);
      if (require_hydrogen)
        for (int j = 1; j <= a.extent(2); ++j)
          if (a(1, j) != 1.0) core::fatal("zone " + std::to_string(j) + ": N(H)/N(H) = " + show(a(1, j)));
    } else {
      const auto a = core::abundan::read_uniform(path);
      if (require_hydrogen && a(1) != 1.0) core::fatal("N(H)/N(H) = " + show(a(1)));
    }
  });
}

// A violated property: a short class name (program and property) and the
// detail of this case.
struct Violation {
  std::string kind;
  std::string detail;
};

// The model written by a hydro run that ends with status 0: record 1 with
// the outermost point first (radii strictly decreasing to exactly 1),
// velocities and mass-loss rate positive; record 2 with radii strictly
// increasing outward and positive velocities and densities; record 4
// readable. Non-finite values are refused by the readers already.
inline void check_wind_model(const fs::path& tmodel, std::vector<Violation>& v) {
  for (int rec : {1, 2, 4})
    if (const std::string m = read_record(tmodel, rec); !m.empty())
      v.push_back({"hydro: status 0 without a readable record " + std::to_string(rec), m});
  if (!v.empty()) return;
  const core::tmodel::TModelFile tm(tmodel);
  const auto r1 = tm.read_hydro_grid();
  const int n = r1.ND1();
  if (!(r1.MDOT > 0.0)) v.push_back({"hydro: status 0 with mass-loss rate not positive", "MDOT = " + show(r1.MDOT)});
  if (r1.R(n) != 1.0) v.push_back({"hydro: status 0 with record 1 not ending at R = 1", "R(ND1) = " + show(r1.R(n))});
  for (int i = 1; i <= n; ++i) {
    if (i > 1 && !(r1.R(i) < r1.R(i - 1))) {
      v.push_back({"hydro: status 0 with record 1 radii not strictly decreasing",
                   "R(" + std::to_string(i - 1) + ") = " + show(r1.R(i - 1)) + ", R(" + std::to_string(i) +
                       ") = " + show(r1.R(i)) + ", ND1 = " + std::to_string(n)});
      break;
    }
    if (!(r1.V(i) > 0.0)) {
      v.push_back({"hydro: status 0 with a record 1 velocity not positive",
                   "V(" + std::to_string(i) + ") = " + show(r1.V(i))});
      break;
    }
  }
  const auto r2 = tm.read_depth_structure();
  for (int k = 1; k <= core::tmodel::NDMAX; ++k) {
    if (k > 1 && !(r2.RG(k) > r2.RG(k - 1))) {
      v.push_back({"hydro: status 0 with record 2 radii not strictly increasing",
                   "RG(" + std::to_string(k - 1) + ") = " + show(r2.RG(k - 1)) + ", RG(" + std::to_string(k) +
                       ") = " + show(r2.RG(k)) + ", RG(41) = " + show(r2.RG(41))});
      break;
    }
    if (!(r2.VG(k) > 0.0) || !(r2.RHO(k) > 0.0)) {
      v.push_back({"hydro: status 0 with a record 2 velocity or density not positive",
                   "k = " + std::to_string(k) + ": VG = " + show(r2.VG(k)) + ", RHO = " + show(r2.RHO(k))});
      break;
    }
  }
}

// Records 4 and 5 written by a Linefit run that ends with status 0: both
// readable, the interval points in order (innermost first: t strictly
// decreasing, radius strictly increasing).
inline void check_fit(const fs::path& tmodel, std::vector<Violation>& v) {
  for (int rec : {4, 5})
    if (const std::string m = read_record(tmodel, rec); !m.empty())
      v.push_back({"Linefit: status 0 without a readable record " + std::to_string(rec), m});
  if (!v.empty()) return;
  const auto r4 = core::tmodel::TModelFile(tmodel).read_interval_points();
  std::string td, rg;
  for (int i = 1; i <= core::tmodel::NINT; ++i) {
    td += show(r4.TD(i)) + " ";
    rg += show(r4.RG(i)) + " ";
  }
  for (int i = 2; i <= core::tmodel::NINT; ++i)
    if (!(r4.TD(i) < r4.TD(i - 1))) {
      v.push_back({"Linefit: status 0 with record 4 t not strictly decreasing", "TD = " + td});
      break;
    }
  for (int i = 2; i <= core::tmodel::NINT; ++i)
    if (!(r4.RG(i) > r4.RG(i - 1))) {
      v.push_back({"Linefit: status 0 with record 4 radii not strictly increasing", "RG = " + rg});
      break;
    }
}

// Records 2 and 3 rewritten by a Radtherm run that ends with status 0: both
// readable, temperatures and mean opacities positive at every point.
inline void check_grey_model(const fs::path& tmodel, std::vector<Violation>& v) {
  for (int rec : {2, 3})
    if (const std::string m = read_record(tmodel, rec); !m.empty())
      v.push_back({"Radtherm: status 0 without a readable record " + std::to_string(rec), m});
  if (!v.empty()) return;
  const core::tmodel::TModelFile tm(tmodel);
  const auto r2 = tm.read_depth_structure();
  const auto r3 = tm.read_opacity_structure();
  for (int k = 1; k <= core::tmodel::NDMAX; ++k)
    if (!(r2.T(k) > 0.0) || !(r3.OPAROSH(k) > 0.0)) {
      v.push_back({"Radtherm: status 0 with a temperature or Rosseland opacity not positive",
                   "k = " + std::to_string(k) + ": T = " + show(r2.T(k)) + ", OPAROSH = " + show(r3.OPAROSH(k))});
      break;
    }
}

// The inputs written by a split run that ends with status 0: all seven,
// the three wind inputs each with a run option that is not empty.
inline void check_split(const std::map<std::string, Bytes>& after, std::vector<Violation>& v) {
  for (const char* f : {"INP1", "INP2", "INP3", "INP4", "INP5", "IX1", "IX2"})
    if (after.count(f) == 0) v.push_back({"split: status 0 without " + std::string(f), ""});
  if (!v.empty()) return;
  for (const char* f : {"INP2", "INP4", "INP5"}) {
    const auto lines = testsupport::lines_of(after.at(f));
    if (lines.size() < 3 || lines[2].size() < 4 || lines[2].substr(0, 2) != " '" || lines[2].back() != '\'')
      v.push_back({"split: status 0 with a wind input without its run option", f + std::string(": ") + after.at(f)});
  }
}

// Records 1 and 2 of a static or supernova envelope written by a run that
// ends with status 0: readable, record 1 outermost first ending at R = 1,
// record 2 with radii increasing outward and positive densities.
inline void check_envelope(const std::string& prog, const fs::path& tmodel, std::vector<Violation>& v) {
  for (int rec : {1, 2})
    if (const std::string m = read_record(tmodel, rec); !m.empty())
      v.push_back({prog + ": status 0 without a readable record " + std::to_string(rec), m});
  if (!v.empty()) return;
  const core::tmodel::TModelFile tm(tmodel);
  const auto r1 = tm.read_hydro_grid();
  const int n = r1.ND1();
  if (r1.R(n) != 1.0) v.push_back({prog + ": status 0 with record 1 not ending at R = 1", "R(ND1) = " + show(r1.R(n))});
  for (int i = 2; i <= n; ++i)
    if (!(r1.R(i) < r1.R(i - 1))) {
      v.push_back({prog + ": status 0 with record 1 radii not strictly decreasing", "at " + std::to_string(i)});
      break;
    }
  const auto r2 = tm.read_depth_structure();
  for (int k = 1; k <= core::tmodel::NDMAX; ++k) {
    if (k > 1 && !(r2.RG(k) > r2.RG(k - 1))) {
      v.push_back({prog + ": status 0 with record 2 radii not strictly increasing", "at " + std::to_string(k)});
      break;
    }
    if (!(r2.RHO(k) > 0.0)) {
      v.push_back({prog + ": status 0 with a record 2 density not positive",
                   "k = " + std::to_string(k) + ": RHO = " + show(r2.RHO(k))});
      break;
    }
  }
}

// Every property of the acceptance, for one run.
inline std::vector<Violation> check_run(Program p, const Case& c, const Outcome& o, const fs::path& data) {
  std::vector<Violation> v;
  const std::string prog = name_of(p);
  if (o.end.timed_out) {
    v.push_back({prog + ": killed after the time limit", show(c.limits.seconds) + " s"});
    return v;
  }
  if (!o.end.exited) {
    v.push_back({prog + ": ended by signal " + std::to_string(o.end.signal), o.err.substr(0, 2000)});
    return v;
  }
  const int status = o.end.status;
  if (status != 0 && status != 1) v.push_back({prog + ": exit status " + std::to_string(status), o.err});
  if (o.err.find("Sanitizer") != std::string::npos || o.err.find("runtime error:") != std::string::npos)
    v.push_back({prog + ": sanitizer report", o.err.substr(0, 2000)});

  // Nothing non-finite in any file written: the text files and every record
  // of a binary file that the run changed, and the listing of a good run (a
  // stop may quote the non-finite input it refuses).
  std::string line;
  if (status == 0 && has_non_finite_text(o.out, &line))
    v.push_back({prog + ": non-finite number in the listing of a run with status 0", line});
  for (const auto& [name, bytes] : o.after) {
    const auto before = c.data.find(name);
    if (before != c.data.end() && before->second == bytes) continue;
    if (name == "TMODEL") {
      const std::string& old = before == c.data.end() ? std::string() : before->second;
      for (std::size_t r = 0; r * REC < bytes.size(); ++r) {
        const std::string now = record_of(bytes, r);
        if (now == record_of(old, r)) continue;
        // A hole left by a write beyond the end, or a short last record
        // padded by it, is no record written.
        const std::string was = record_of(old, r);
        if (now.compare(0, was.size(), was) == 0 && now.find_first_not_of('\0', was.size()) == std::string::npos)
          continue;
        if (const std::string m = read_record(data / name, static_cast<int>(r) + 1); !m.empty())
          v.push_back({prog + ": TMODEL record " + std::to_string(r + 1) + " written unreadable", m});
      }
    } else if (name == "ABUNDAN") {
      if (const std::string m = read_abundances(data / name, false); !m.empty())
        v.push_back({prog + ": ABUNDAN written unreadable", m});
    } else if (p != Program::split && has_non_finite_text(bytes, &line)) {
      // split passes the user's text on as it stands (the program that
      // reads it refuses a non-finite value); every other file is computed.
      v.push_back({prog + ": non-finite number in " + name, line});
    }
  }

  if (status == 0) {
    if (c.limits.stdout_full)
      v.push_back({prog + ": status 0 although standard output could not be written", "stdout on /dev/full"});
    if (p == Program::hydro) {
      const bool nothing_to_do = o.out.find("No HD required") != std::string::npos;
      if (nothing_to_do) {
        if (o.after.count("TMODEL") == 0 || c.data.count("TMODEL") == 0 || o.after.at("TMODEL") != c.data.at("TMODEL"))
          v.push_back({"hydro: \"No HD required\" but TMODEL changed", ""});
      } else if (o.after.count("TMODEL") == 0) {
        v.push_back({"hydro: status 0 without TMODEL", ""});
      } else {
        check_wind_model(data / "TMODEL", v);
      }
    } else if (p == Program::Radtherm) {
      if (o.after.count("TMODEL") == 0)
        v.push_back({"Radtherm: status 0 without TMODEL", ""});
      else
        check_grey_model(data / "TMODEL", v);
    } else if (p == Program::split) {
      check_split(o.after, v);
    } else if (p == Program::Nebstruct || p == Program::Ejectamod) {
      if (o.after.count("TMODEL") == 0)
        v.push_back({prog + ": status 0 without TMODEL", ""});
      else
        check_envelope(prog, data / "TMODEL", v);
      if (p == Program::Nebstruct && o.after.count("STWITHDN") == 0)
        v.push_back({"Nebstruct: status 0 without STWITHDN", ""});
    } else if (p == Program::Linefit) {
      if (o.after.count("TMODEL") == 0)
        v.push_back({"Linefit: status 0 without TMODEL", ""});
      else
        check_fit(data / "TMODEL", v);
    } else {
      if (o.after.count("ABUNDAN") == 0)
        v.push_back({"Mixcomp: status 0 without ABUNDAN", ""});
      else if (const std::string m = read_abundances(data / "ABUNDAN", true); !m.empty())
        v.push_back({"Mixcomp: status 0 with an unusable ABUNDAN", m});
    }
  } else {
    // A failed run leaves every earlier file byte for byte, and nothing but
    // its report behind.
    for (const auto& [name, bytes] : c.data) {
      const auto now = o.after.find(name);
      if (now == o.after.end())
        v.push_back({prog + ": failed run removed " + name, ""});
      else if (now->second != bytes) {
        std::string which;
        if (name == "TMODEL")
          for (std::size_t r = 0; r * REC < std::max(bytes.size(), now->second.size()); ++r)
            if (record_of(bytes, r) != record_of(now->second, r)) which += " " + std::to_string(r + 1);
        v.push_back({prog + ": failed run changed " + name, which.empty() ? "" : "records" + which});
      }
    }
    for (const auto& [name, bytes] : o.after)
      if (c.data.count(name) == 0 && !(p == Program::hydro && name == "OUTRUB") &&
          !(p == Program::Radtherm && name == "GTOUT"))
        v.push_back({prog + ": failed run left " + (name.find(".tmp.") != std::string::npos ? std::string("a temporary file") : name), name});
  }
  return v;
}

}  // namespace fuzz

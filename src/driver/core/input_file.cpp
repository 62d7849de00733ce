// \brief The model input file: its copy into "INP" with the dialog's values,
// the spectral-window input, and the solved model's values.
#include "driver/core/input_file.hpp"

#include <cmath>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <sstream>
#include <optional>
#include <vector>

#include "core/fatal.hpp"
#include "core/paths.hpp"
#include "core/tmodel.hpp"
#include "driver/core/text_lines.hpp"
#include "fortio/format.hpp"
#include "fortio/list_read.hpp"

namespace driver {

namespace fs = std::filesystem;

namespace {

bool is_comment(std::string_view l) { return !l.empty() && l[0] == '#' && !(l.size() > 1 && l[1] == '*'); }
bool is_separator(std::string_view l) { return starts_with(l, "&*"); }

// One line of the input file: its text and its own line end ("\r\n" of a
// file written on Windows, "\n", or nothing for a last line without one),
// and where it begins in the file.
struct SourceLine {
  std::string text;
  std::string end;
  std::size_t at = 0;
};

std::vector<SourceLine> split_lines(const std::string& bytes) {
  std::vector<SourceLine> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t nl = bytes.find('\n', at);
    SourceLine l;
    l.at = at;
    if (nl == std::string::npos) {
      l.text = bytes.substr(at);
      at = bytes.size();
    } else {
      l.text = bytes.substr(at, nl - at);
      l.end = "\n";
      at = nl + 1;
    }
    if (!l.text.empty() && l.text.back() == '\r') {
      l.text.pop_back();
      l.end = "\r" + l.end;
    }
    lines.push_back(std::move(l));
  }
  return lines;
}

// The copy in progress: the lines read so far form the new input file, the
// comment-free ones "INP"; a line that is rewritten replaces the last line
// of the new file. Every line keeps its own line end. The first value that
// cannot be written, or line that cannot be rewritten, is the copy's
// problem: then nothing is written at all.
class Copy {
 public:
  Copy(const std::string& bytes, TextWindow& window) : bytes_(bytes), lines_(split_lines(bytes)), window_(window) {}

  // The next line of the input file, kept for the new file; false at its end.
  bool next(std::string& line) {
    if (at_ == lines_.size()) return false;
    const SourceLine& l = lines_[at_++];
    line = l.text;
    kept_.push_back(rtrim(l.text) + (l.end.empty() ? "\n" : l.end));
    return true;
  }
  // The next data line of a section: comments, and inside a section every
  // line that begins with "#" is one, are passed over. False at the end of
  // the file, and at a block separator, which ends the section and is left
  // for the block to read.
  bool next_data(std::string& line) {
    while (next(line)) {
      if (is_separator(line)) {
        --at_;
        kept_.pop_back();
        return false;
      }
      if (line.empty() || line[0] != '#') return true;
    }
    return false;
  }
  void replace_last(std::string_view line) { kept_.back() = rtrim(line) + line_end_of(kept_.back()); }
  void to_inp(std::string_view line, bool show) {
    inp_ += rtrim(line) + '\n';
    if (show) window_.line(rtrim(line));
  }
  // Whatever follows the end of the model input stays in the file byte for
  // byte: long lines, line ends, a last line without one.
  void keep_rest() {
    if (at_ < lines_.size()) tail_ = bytes_.substr(lines_[at_].at);
    at_ = lines_.size();
  }
  std::string kept() const {
    std::string text;
    for (const auto& l : kept_) text += l;
    return text + tail_;
  }
  const std::string& inp() const { return inp_; }

  void problem(std::string text) {
    if (problem_.empty()) problem_ = std::move(text);
  }
  const std::string& problem() const { return problem_; }

 private:
  static std::string line_end_of(const std::string& kept) {
    return kept.size() >= 2 && kept.compare(kept.size() - 2, 2, "\r\n") == 0 ? "\r\n" : "\n";
  }

  const std::string& bytes_;
  std::vector<SourceLine> lines_;
  std::size_t at_ = 0;
  std::vector<std::string> kept_;
  std::string tail_;
  std::string inp_;
  TextWindow& window_;
  std::string problem_;
};

// A value of the basic-parameter dialog in the layout of its line. A value
// that the layout cannot hold (a field of asterisks, or no number at all)
// would destroy the user's value in the input file: it is the copy's
// problem instead, named with its item.
std::string field(Copy& c, const char* descriptor, double value, const char* item) {
  const std::string text = fortio::format(std::string("(") + descriptor + ")", value);
  if (!std::isfinite(value) || text.find('*') != std::string::npos)
    c.problem("the value " + (std::ostringstream() << std::setprecision(6) << value).str() + " of " + item +
              " cannot be written as " +
              descriptor + " in the input file");
  return text;
}

// A line is replaced only when it is the line the section says it is: one
// that holds the numbers it is to hold. Otherwise a missing line would let
// a value overwrite whatever line comes next.
template <class... Values>
bool holds_numbers(Copy& c, const std::string& line, const char* what, Values&... values) {
  if (fortio::read_list_text(line, what, values...)) return true;
  c.problem(std::string(what) + " of the input file cannot be read as numbers and is not replaced: \"" + rtrim(line) +
            "\"");
  return false;
}

// Drops everything up to and including the next comma (nothing when there
// is none).
std::string drop_field(const std::string& s) {
  const auto comma = s.find(',');
  return comma == std::string::npos ? s : s.substr(comma + 1);
}

// The "#*MIXCOMP" section. Returns false when the section ends before its
// lines; `option3` tells the caller that the section ended with the two
// unused lines.
bool abundance_section(Copy& c, BASICPARS& b, PrepFlags& flags, bool substitute, bool read_values, std::string& line,
                       bool& option3) {
  option3 = false;
  if (!c.next_data(line)) return false;
  c.to_inp(line, true);
  if (line.find('3') != std::string::npos) flags.option3 = true;
  if (!c.next_data(line)) return false;
  double first = 0.0, he10 = 0.0, z = 0.0;
  if (substitute && b.YHE != 0.0) {
    if (holds_numbers(c, line, "the abundance-parameter line of #*MIXCOMP", first, he10, z)) {
      const auto comma = line.find(',');
      const std::string kept = comma == std::string::npos ? std::string() : line.substr(0, comma + 1);
      std::string rest = drop_field(drop_field(line));
      if (b.ZSOL != 0.0) rest = drop_field(rest);
      std::string rewritten = rtrim(kept) + field(c, "F4.2", 10.0 * b.YHE, "10 x N(He)/N(H)") + ",";
      if (b.ZSOL != 0.0) rewritten += field(c, "E8.2", b.ZSOL, "Z/Zsolar") + ",";
      rewritten += rtrim(rest);
      line = rewritten;
      c.replace_last(line);
    }
  } else if (read_values) {
    if (fortio::read_list_text(line, "the abundance line", first, he10, z)) {
      b.YHE = he10 / 10.0;
      b.ZSOL = z;
    }
  }
  if (!flags.option3) {
    c.to_inp(line, true);
    return true;
  }
  // Option 3 reads three scale factors: the first three fields go on, the
  // two abundance lines of the other options become empty lines.
  flags.option3 = false;
  std::string joined;
  std::size_t from = 0;
  for (int f = 0; f < 3 && from <= line.size(); ++f) {
    const auto comma = line.find(',', from);
    if (comma == std::string::npos) {
      joined += rtrim(line.substr(from));
      break;
    }
    joined += rtrim(line.substr(from, comma + 1 - from));
    from = comma + 1;
  }
  if (!joined.empty() && joined.back() == ',') joined.pop_back();
  c.to_inp(" " + joined, true);
  for (int k = 0; k < 2; ++k) {
    if (!c.next_data(line)) return false;
    c.to_inp("", true);
  }
  option3 = true;
  return true;
}

bool stellar_line(Copy& c, BASICPARS& b, bool substitute, bool read_values) {
  std::string line;
  if (!c.next_data(line)) return false;
  double teff = 0.0, logg = 0.0, r = 0.0;
  if (substitute && b.TEFF != 0.0) {
    if (holds_numbers(c, line, "the stellar-parameter line of #*BASIC", teff, logg, r)) {
      line = field(c, "F8.0", b.TEFF, "Teff") + "," + field(c, "F6.3", b.LOGG, "log g") + "," +
             field(c, "F8.2", b.RSTAR, "R/Rsun");
      c.replace_last(line);
    }
  } else if (read_values) {
    if (fortio::read_list_text(line, "the stellar-parameter line", teff, logg, r)) {
      b.TEFF = teff;
      b.LOGG = logg;
      b.RSTAR = r;
    }
  }
  c.to_inp(line, true);
  return true;
}

bool force_multiplier_line(Copy& c, BASICPARS& b, bool substitute, bool read_values) {
  std::string line;
  if (!c.next_data(line)) return false;
  double k = 0.0, alpha = 0.0, delta = 0.0;
  if (substitute && b.CK != 0.0) {
    if (holds_numbers(c, line, "the force-multiplier line of #*HYDRO", k, alpha, delta)) {
      line = field(c, "F5.3", b.CK, "k") + "," + field(c, "F5.3", b.ALPHA, "alpha") + "," +
             field(c, "F5.3", b.DELTA, "delta");
      c.replace_last(line);
    }
  } else if (read_values) {
    if (fortio::read_list_text(line, "the force-multiplier line", k, alpha, delta)) {
      b.CK = k;
      b.ALPHA = alpha;
      b.DELTA = delta;
    }
  }
  c.to_inp(line, true);
  return true;
}

// The model name as a character constant of the wind program's input: in
// double quotes, a double quote inside it doubled. A name with a line end
// or another control character cannot stand in one line.
std::string quoted_model_name(Copy& c, const std::string& model_name) {
  std::string q = "\"";
  for (const char ch : rtrim(model_name)) {
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f)
      c.problem("the model folder name \"" + model_name +
                "\" holds a control character and cannot be written into the wind program's input line");
    q += ch;
    if (ch == '"') q += '"';
  }
  return q + "\"";
}

// The "#*HYDRO" section: the hydrodynamics line, whose placeholder "***"
// and the quote before it become the model name (in "INP" only), the run
// options, passed on, and the force-multiplier line.
bool hydro_section(Copy& c, BASICPARS& b, PrepFlags& flags, const std::string& model_name, bool substitute,
                   bool read_values) {
  std::string line;
  if (!c.next_data(line)) return false;
  if (const auto p = line.rfind("***"); p != std::string::npos) {
    const std::size_t from = p == 0 ? 0 : p - 1;
    line = line.substr(0, from) + quoted_model_name(c, model_name);
  }
  c.to_inp(line, true);
  if (!c.next_data(line)) return false;
  c.to_inp(line, true);
  if (substitute || read_values) flags.force_multipliers = true;
  if (!force_multiplier_line(c, b, substitute, read_values)) return false;
  flags.force_multipliers = false;
  return true;
}

// The three blocks of the input file. A section that ends early (the end
// of the file or a separator) leaves its remaining lines unhandled; the
// copy goes on with the line that ended it.
void copy_blocks(Copy& c, const Workplace& place, DriverState& state, bool substitute, bool read_values) {
  BASICPARS& b = state.basic;
  PrepFlags& flags = state.prep;
  std::string line;
  for (;;) {
    if (!c.next(line)) return;
    if (is_comment(line)) continue;
    c.to_inp(line, true);
    if (is_separator(line)) break;
    if (starts_with(line, "#*MIXCOMP")) {
      bool option3 = false;
      abundance_section(c, b, flags, substitute, read_values, line, option3);
    } else if (starts_with(line, "#*BASIC")) {
      stellar_line(c, b, substitute, read_values);
    } else if (starts_with(line, "#*HYDRO")) {
      hydro_section(c, b, flags, place.model_name, substitute, read_values);
    }
  }
  for (;;) {
    if (!c.next(line)) return;
    if (is_comment(line)) continue;
    if (is_separator(line)) break;
    c.to_inp(line, true);
  }
  for (;;) {
    if (!c.next(line)) return;
    if (is_comment(line)) continue;
    c.to_inp(line, false);
    if (is_separator(line)) break;
  }
  c.keep_rest();
}

bool write_text(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  out.flush();
  return static_cast<bool>(out);
}

bool read_whole(const fs::path& file, std::string& bytes) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

void input_window_header(TextWindow& window) {
  window.clear();
  window.line(" Standard INPUT:");
  window.line(" ===============");
}

PrepResult PREPINPUT(const Workplace& place, DriverState& state, FrontEnd& front, bool substitute, bool read_values) {
  TextWindow& window = front.input_window();
  input_window_header(window);
  const std::string name = place.input_file.filename().string();
  std::string bytes;
  if (!read_whole(place.input_file, bytes))
    return {false, "the input file " + place.input_file.string() + " cannot be read"};
  // The whole copy is made and checked before anything is written: a value
  // that cannot be written leaves the input file byte for byte as it was.
  Copy c(bytes, window);
  copy_blocks(c, place, state, substitute, read_values);
  if (!c.problem().empty())
    return {false, c.problem() + ": " + place.input_file.string() + " (" + name + ") is left as it was"};
  if (!write_text(place.data_folder() / "INP", c.inp()))
    return {false, "cannot write " + (place.data_folder() / "INP").string()};
  // An unchanged file is not rewritten; a changed one is written whole and
  // renamed over the file that the name leads to, so that a symbolic link
  // stays a link to the user's file.
  if (const std::string text = c.kept(); text != bytes) {
    std::error_code ec;
    const fs::path target = fs::canonical(place.input_file, ec);
    if (ec || !core::write_text_whole(ec ? place.input_file : target, text).ok())
      return {false, "cannot rewrite the input file " + place.input_file.string() + " (" + name +
                         "); it is left as it was"};
  }
  if (read_values && fs::exists(place.data_folder() / "TMODEL"))
    READTMODEL(place.data_folder() / "TMODEL", state.basic);
  return {};
}

PrepResult SPECINP(const Workplace& place, const SPECWIN& windows, FrontEnd& front) {
  TextWindow& window = front.input_window();
  input_window_header(window);
  const fs::path inp3 = place.data_folder() / "INP3";
  std::vector<std::string> lines;
  if (!read_lines(inp3, lines)) return {false, "the NLTE input " + inp3.string() + " cannot be read"};
  std::vector<std::string> out;
  for (const auto& l : lines) {
    if (starts_with(l, " OPTNOP")) continue;
    out.push_back(rtrim(l));
    window.line(out.back());
    if (starts_with(l, "&BASICP")) {
      out.push_back(" OPTNOP=T,");
      window.line(out.back());
    }
  }
  if (!write_lines_over(inp3, out)) return {false, "cannot rewrite " + inp3.string()};

  const fs::path ix2 = place.data_folder() / "IX2";
  if (!read_lines(ix2, lines)) return {false, "the control file " + ix2.string() + " cannot be read"};
  out.clear();
  if (!lines.empty()) {
    // Line 1 keeps the two line-strength limits and the switch wavelength
    // (up to its decimal point) and takes the new window count.
    const std::string& first = lines.front();
    std::string head;
    std::size_t from = 0;
    for (int field = 0; field < 2; ++field) {
      const auto comma = first.find(',', from);
      const std::size_t end = comma == std::string::npos ? first.size() : comma + 1;
      head += rtrim(first.substr(from, end - from));
      from = std::min(end, first.size());
    }
    const auto comma = first.find(',', from);
    const std::string third = first.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    const auto point = third.find('.');
    head += rtrim(point == std::string::npos ? third : third.substr(0, point + 1));
    head += ", " + fortio::format("(I2)", windows.count);
    out.push_back(head);
    for (int i = 0; i < windows.count; ++i) {
      const SpectralWindow& w = windows.window[static_cast<std::size_t>(i)];
      out.push_back(rtrim(fortio::format("(F12.2,',',F12.2,',',F8.2)", w.left, w.right, w.resolution)));
    }
    if (lines.size() > 1) out.push_back(rtrim(lines.back()));
    for (const auto& l : out) window.line(l);
  }
  if (!write_lines_over(ix2, out)) return {false, "cannot rewrite " + ix2.string()};
  return {};
}

void READTMODEL(const fs::path& tmodel, BASICPARS& b) {
  const core::tmodel::TModelFile file(tmodel);
  const auto grid = file.try_read_hydro_grid();
  if (!grid) return;
  const auto fm = file.try_read_force_multiplier_params_unchecked();
  if (!fm) return;
  b.CK_MEAN = fm->CK;
  b.ALPHA_MEAN = fm->ALPHA;
  b.DELTA_MEAN = fm->DELTA;
  b.VINF = grid->V(1);
  b.MDOT = grid->MDOT;
  // The derived values need a star and a wind; without them (no parameters
  // read yet, a model file of a static structure) they keep what they held.
  const double R = b.RSTAR, Y = b.YHE;
  if (!(b.TEFF > 0.0 && R > 0.0 && b.VINF > 0.0 && b.MDOT > 0.0 && b.ZSOL > 0.0)) return;
  b.MASS = std::pow(10.0, b.LOGG) * R * R / 27400.0;
  const double L = std::pow(b.TEFF, 4) * R * R / 1.108e15;
  b.LOGL = std::log10(L);
  const double G = 7.6395e-5 * 0.39749 * (1.0 + 2.0 * Y) / (1.0 + 4.0 * Y) * L / b.MASS;
  if (G < 1.0) b.VINF_VESC = b.VINF / (617.6 * std::sqrt((1.0 - G) * b.MASS / R));
  b.LOG_WIND_MOMENTUM = std::log10(b.VINF) + std::log10(b.MDOT) + 30.797 + 0.5 * std::log10(R);
  b.LOG_DENSITY = std::log10(b.MDOT / R / R / b.VINF) - 1.986;
  if (b.ALPHA != b.DELTA) b.XMET = (1.0 - b.ALPHA) / (b.ALPHA - b.DELTA);
  const double D0 = R < 14.0 ? 19.87 : 20.69, s = R < 14.0 ? 1.57 : 1.51;
  b.LOG_WIND_MOMENTUM_WLR = D0 + b.XMET * std::log10(b.ZSOL) + s * b.LOGL;
  b.MDOT_WLR = 1.5857e-31 * std::pow(10.0, D0 + b.XMET * std::log10(b.ZSOL)) * std::pow(L, s) / b.VINF / std::sqrt(R);
}

PrepResult BASICINPUT(const Workplace& place, DriverState& state, FrontEnd& front) {
  const bool hot_star = state.kind == ModelKind::hot_star;
  if (hot_star) {
    if (PrepResult r = PREPINPUT(place, state, front, false, true); !r.ok) return r;
  }
  input_window_header(front.input_window());
  state.basic.guessed = false;
  front.basic_parameter_dialog(state);
  if (state.basic.guessed) front.prompt("   Check    - double-click ", true);
  if (hot_star) return PREPINPUT(place, state, front, true, false);
  return {};
}

}  // namespace driver

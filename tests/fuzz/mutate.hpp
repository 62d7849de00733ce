// \brief Mutations of a program's inputs as a careless or hostile user
// makes them: list-directed standard input (numbers replaced, dropped,
// duplicated, null items, truncated lines), the direct-access model file
// "TMODEL" (values, dimension words, bytes, length) and the sequential
// abundance file "ABUNDAN" (ratios, record markers, bytes, length). Every
// mutation appends a short description to the case's log, so a failing case
// can be read and reproduced.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace fuzz {

using Bytes = std::string;
using Rng = std::mt19937_64;
using Log = std::vector<std::string>;

inline std::size_t pick(Rng& rng, std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); }
inline bool chance(Rng& rng, double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(rng) < p; }

inline std::string show(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.9g", v);
  return b;
}

// A number replaced as the fuzzing of the issue did: zero, sign flipped,
// huge, tiny, not a number, infinite, scaled by a moderate factor, equal
// to its neighbour or just past it (an array a little out of order).
inline double mutated_value(Rng& rng, double v, double neighbour, std::string& what) {
  const double inf = std::numeric_limits<double>::infinity();
  switch (pick(rng, 14)) {
    case 0: what = "0"; return 0.0;
    case 1: what = "-x"; return -v;
    case 2: what = "1e300"; return 1e300;
    case 3: what = "1e-300"; return 1e-300;
    case 4: what = "NaN"; return std::numeric_limits<double>::quiet_NaN();
    case 5: what = "+Inf"; return inf;
    case 6: what = "-Inf"; return -inf;
    case 7: what = "neighbour"; return neighbour;
    case 8: what = "-1"; return -1.0;
    case 9: what = "neighbour x1.04"; return neighbour * 1.04;
    case 10: what = "neighbour x0.96"; return neighbour * 0.96;
    default: {
      static const double f[] = {0.1, 0.5, 0.9, 0.99, 1.01, 1.1, 2.0, 10.0};
      const double s = f[pick(rng, std::size(f))];
      what = "x" + show(s);
      return v * s;
    }
  }
}

// ------------------------------------------------------------ standard input

struct Piece {
  std::string text;
  bool token;  // an item (number, quoted string, logical, slash), not a separator
};

// Splits list-directed input into items and the separators between them.
inline std::vector<Piece> pieces_of(const std::string& s) {
  std::vector<Piece> p;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    std::size_t j = i + 1;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',') {
      while (j < s.size() && (s[j] == ' ' || s[j] == '\t' || s[j] == '\n' || s[j] == '\r' || s[j] == ',')) ++j;
      p.push_back({s.substr(i, j - i), false});
    } else if (c == '\'') {
      while (j < s.size() && s[j] != '\'') ++j;
      j = std::min(j + 1, s.size());
      p.push_back({s.substr(i, j - i), true});
    } else if (c == '/') {
      p.push_back({"/", true});
    } else {
      while (j < s.size() && std::strchr(" \t\r\n,/'", s[j]) == nullptr) ++j;
      p.push_back({s.substr(i, j - i), true});
    }
    i = j;
  }
  return p;
}

inline std::string joined(const std::vector<Piece>& p) {
  std::string s;
  for (const auto& x : p) s += x.text;
  return s;
}

inline bool is_number(const std::string& t) {
  char* end = nullptr;
  std::strtod(t.c_str(), &end);
  return !t.empty() && end == t.c_str() + t.size();
}

// The words the programs' inputs choose from, and some they do not know.
inline const std::vector<std::string>& string_items() {
  static const std::vector<std::string> w = {"'NO'",  "'TN'",  "'YE'",  "'TE'",  "'YI'",      "'TI'",  "'O/B'",
                                             "'W/R'", "'CPN'", "'PCF'", "'OBG'", "'OBO'",     "'OBR'", "'OGE'",
                                             "'PC1'", "'PC2'", "'TSC'", "'XYZ'", "''",        "'no'",  "'NOT A'",
                                             "'",     "'TESTMOD'"};
  return w;
}

inline std::string mutate_text(Rng& rng, const std::string& text, Log& log) {
  std::vector<Piece> p = pieces_of(text);
  std::vector<std::size_t> tok;
  for (std::size_t i = 0; i < p.size(); ++i)
    if (p[i].token) tok.push_back(i);
  const std::size_t kind = pick(rng, 16);
  if (tok.empty() || kind >= 13) {
    std::string s = text;
    if (kind == 13 || s.empty()) {
      const std::size_t at = s.empty() ? 0 : pick(rng, s.size() + 1);
      log.push_back("stdin truncated at byte " + std::to_string(at));
      return s.substr(0, at);
    }
    const std::size_t at = pick(rng, s.size());
    if (kind == 14) {
      static const char junk[] = {'\0', '\x7f', '\xff', '*', '#', ';', '\'', '/', ',', 'e', '-', '.', '\n'};
      const char c = junk[pick(rng, sizeof junk)];
      log.push_back("stdin byte " + std::to_string(at) + " set to code " + std::to_string(static_cast<unsigned char>(c)));
      s[at] = c;
      return s;
    }
    // A line dropped or doubled.
    const std::size_t b = s.rfind('\n', at) == std::string::npos ? 0 : s.rfind('\n', at) + 1;
    std::size_t e = s.find('\n', at);
    e = e == std::string::npos ? s.size() : e + 1;
    if (chance(rng, 0.5)) {
      log.push_back("stdin line at byte " + std::to_string(b) + " dropped");
      return s.substr(0, b) + s.substr(e);
    }
    log.push_back("stdin line at byte " + std::to_string(b) + " doubled");
    return s.substr(0, e) + s.substr(b, e - b) + s.substr(e);
  }
  const std::size_t i = tok[pick(rng, tok.size())];
  const std::string old = p[i].text;
  std::string now;
  if (kind <= 8 && is_number(old)) {
    static const char* const forms[] = {"0",   "1e300", "-1e300", "1e-300", "NaN",  "Inf",
                                        "-Infinity", "abc", "1.E", "+", "2*", "1d400"};
    if (kind <= 4) {
      std::string what;
      const double v = mutated_value(rng, std::strtod(old.c_str(), nullptr), 0.0, what);
      now = std::isfinite(v) ? show(v) : (std::isnan(v) ? "NaN" : (v > 0 ? "Inf" : "-Inf"));
    } else {
      now = forms[pick(rng, std::size(forms))];
    }
  } else if (kind <= 8 && old.size() > 1 && old.front() == '\'') {
    now = string_items()[pick(rng, string_items().size())];
  } else if (kind <= 8 && (old == "T" || old == "F")) {
    static const char* const l[] = {"T", "F", ".TRUE.", "X", "1"};
    now = l[pick(rng, std::size(l))];
  } else if (kind <= 10) {
    now = "/";  // a null item ends the read of the record
  } else if (kind == 11) {
    now = "";  // the item dropped
  } else {
    now = old + " " + old;  // the item doubled
  }
  p[i].text = now;
  log.push_back("stdin item " + std::to_string(i) + " '" + old + "' -> '" + now + "'");
  return joined(p);
}

// ---------------------------------------------------------------- binary

inline std::int32_t get_i32(const Bytes& b, std::size_t at) {
  std::int32_t v = 0;
  if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
  return v;
}
inline void put_i32(Bytes& b, std::size_t at, std::int32_t v) {
  if (at + 4 <= b.size()) std::memcpy(b.data() + at, &v, 4);
}
inline double get_f64(const Bytes& b, std::size_t at) {
  double v = 0.0;
  if (at + 8 <= b.size()) std::memcpy(&v, b.data() + at, 8);
  return v;
}
inline void put_f64(Bytes& b, std::size_t at, double v) {
  if (at + 8 <= b.size()) std::memcpy(b.data() + at, &v, 8);
}

// Mutations any binary file shares: a byte changed, the file cut short or
// lengthened.
inline Bytes mutate_bytes(Rng& rng, Bytes b, const std::string& name, Log& log) {
  switch (pick(rng, 4)) {
    case 0: {
      if (b.empty()) break;
      const std::size_t at = pick(rng, b.size());
      const unsigned char bit = static_cast<unsigned char>(1u << pick(rng, 8));
      b[at] = static_cast<char>(static_cast<unsigned char>(b[at]) ^ bit);
      log.push_back(name + " byte " + std::to_string(at) + " xor " + std::to_string(bit));
      return b;
    }
    case 1: {
      const std::size_t at = pick(rng, b.size() + 1);
      log.push_back(name + " truncated to " + std::to_string(at) + " bytes");
      return b.substr(0, at);
    }
    case 2: {
      const std::size_t n = 1 + pick(rng, 4000);
      const bool zeros = chance(rng, 0.5);
      Bytes extra(n, '\0');
      if (!zeros)
        for (char& c : extra) c = static_cast<char>(pick(rng, 256));
      log.push_back(name + " extended by " + std::to_string(n) + (zeros ? " zero bytes" : " random bytes"));
      return b + extra;
    }
    default:
      break;
  }
  log.push_back(name + " emptied");
  return {};
}

// "TMODEL": records of 3296 bytes; the dimension words at the front of each
// record, then its values. Layout-aware mutations hit one value or one
// dimension word of a record that is there.
inline Bytes mutate_tmodel(Rng& rng, Bytes b, Log& log) {
  constexpr std::size_t REC = 3296;
  const std::size_t nrec = b.size() / REC;
  if (nrec == 0 || chance(rng, 0.2)) return mutate_bytes(rng, std::move(b), "TMODEL", log);
  const std::size_t r = pick(rng, nrec);
  const std::size_t base = r * REC;
  const int rec = static_cast<int>(r) + 1;
  // Words before the values, and the number of values, by record.
  const int w1 = get_i32(b, base);
  std::size_t head = rec == 6 ? 16 : 8, count = 0;
  switch (rec) {
    case 1: count = w1 > 0 && w1 < 200 ? 1 + 2 * static_cast<std::size_t>(w1) : 0; break;
    case 2: count = 246; break;
    case 3: count = w1 > 0 && w1 <= 41 ? 9 * static_cast<std::size_t>(w1) + 2 : 0; break;
    case 4: count = 35; break;
    case 5: count = 54; break;
    case 6: {
      const int nx = get_i32(b, base + 4);
      count = w1 > 0 && w1 <= 41 && nx >= 0 && nx <= 121 ? 7 * static_cast<std::size_t>(w1) + nx : 0;
      break;
    }
    case 7: count = w1 > 0 && w1 <= 41 ? 2 * static_cast<std::size_t>(w1) : 0; break;
    default: count = 0;
  }
  const std::size_t kind = pick(rng, 10);
  if (kind <= 1 || count == 0) {
    const std::size_t word = pick(rng, head / 4);
    static const std::int32_t vals[] = {0, -1, 1, 7, 40, 42, 199, 200, 1 << 30, -(1 << 30), 0x7fffffff};
    const std::int32_t old = get_i32(b, base + 4 * word), now = chance(rng, 0.3) ? old + (chance(rng, 0.5) ? 1 : -1)
                                                                             : vals[pick(rng, std::size(vals))];
    put_i32(b, base + 4 * word, now);
    log.push_back("TMODEL record " + std::to_string(rec) + " word " + std::to_string(word + 1) + " " +
                  std::to_string(old) + " -> " + std::to_string(now));
    return b;
  }
  if (kind == 2) {
    std::fill(b.begin() + static_cast<std::ptrdiff_t>(base), b.begin() + static_cast<std::ptrdiff_t>(base + REC), '\0');
    log.push_back("TMODEL record " + std::to_string(rec) + " zeroed");
    return b;
  }
  const std::size_t k = pick(rng, count);
  const std::size_t at = base + head + 8 * k;
  const double old = get_f64(b, at);
  if (kind == 3 && k + 1 < count) {
    // Two neighbouring values exchanged: an array out of order.
    const double next = get_f64(b, at + 8);
    put_f64(b, at, next);
    put_f64(b, at + 8, old);
    log.push_back("TMODEL record " + std::to_string(rec) + " values " + std::to_string(k + 1) + " and " +
                  std::to_string(k + 2) + " exchanged (" + show(old) + ", " + show(next) + ")");
    return b;
  }
  std::string what;
  const double nb = get_f64(b, k + 1 < count ? at + 8 : at - (k > 0 ? 8 : 0));
  const double now = mutated_value(rng, old, nb, what);
  put_f64(b, at, now);
  log.push_back("TMODEL record " + std::to_string(rec) + " value " + std::to_string(k + 1) + " " + show(old) + " -> " +
                what + " (" + show(now) + ")");
  return b;
}

// "ABUNDAN": records framed by 4-byte byte counts. Mutations hit a ratio, a
// marker (up to lengths of gigabytes that the file does not hold) or the
// bytes.
inline Bytes mutate_abundan(Rng& rng, Bytes b, Log& log) {
  // The records as they are framed now.
  std::vector<std::pair<std::size_t, std::size_t>> recs;  // offset of the leading marker, data length
  for (std::size_t at = 0; at + 8 <= b.size();) {
    const std::int32_t n = get_i32(b, at);
    if (n < 0 || at + 8 + static_cast<std::size_t>(n) > b.size()) break;
    recs.push_back({at, static_cast<std::size_t>(n)});
    at += 8 + static_cast<std::size_t>(n);
  }
  const std::size_t kind = pick(rng, 8);
  if (recs.empty() || kind == 0) return mutate_bytes(rng, std::move(b), "ABUNDAN", log);
  const auto [at, n] = recs[pick(rng, recs.size())];
  if (kind <= 2) {
    static const std::int32_t vals[] = {0, 4, 8, 232, 239, 241, 248, 480, 2400, 0x7ffffff0, 0x7fffffff, -1, -240};
    const bool trailing = chance(rng, 0.3);
    const std::size_t m = trailing ? at + 4 + n : at;
    const std::int32_t now = vals[pick(rng, std::size(vals))];
    put_i32(b, m, now);
    log.push_back(std::string("ABUNDAN ") + (trailing ? "trailing" : "leading") + " marker at " + std::to_string(m) +
                  " -> " + std::to_string(now));
    return b;
  }
  if (n < 8) {
    const std::int32_t old = get_i32(b, at + 4);
    static const std::int32_t vals[] = {0, -1, 2, 41, 1000, 1001, 0x7fffffff};
    const std::int32_t now = vals[pick(rng, std::size(vals))];
    put_i32(b, at + 4, now);
    log.push_back("ABUNDAN zone count " + std::to_string(old) + " -> " + std::to_string(now));
    return b;
  }
  if (kind == 3) {
    for (std::size_t k = 0; k + 8 <= n; k += 8) put_f64(b, at + 4 + k, 0.0);
    log.push_back("ABUNDAN record at " + std::to_string(at) + " all ratios 0");
    return b;
  }
  const std::size_t k = pick(rng, n / 8);
  const double old = get_f64(b, at + 4 + 8 * k);
  std::string what;
  const double now = mutated_value(rng, old, get_f64(b, at + 4 + 8 * ((k + 1) % (n / 8))), what);
  put_f64(b, at + 4 + 8 * k, now);
  log.push_back("ABUNDAN record at " + std::to_string(at) + " ratio " + std::to_string(k + 1) + " " + show(old) +
                " -> " + what + " (" + show(now) + ")");
  return b;
}

}  // namespace fuzz

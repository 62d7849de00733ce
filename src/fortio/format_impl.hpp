// \brief Internals of the edit-descriptor formats shared by the parser, the
// writer, the reader and the list-directed writer: the parsed descriptor
// sequence, the walk that drives it (groups, repeats, reversion) and the
// numeric field editors.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fortio/format.hpp"

namespace fortio {

namespace detail {

enum class Op : std::uint8_t {
  // Data edit descriptors: each consumes one item.
  I, F, E, D, EN, ES, G, L, A,
  // Control and character-string edit descriptors.
  X, T, TL, TR, Slash, Colon, Literal, Scale, SignProc, SignPlus, SignSuppress, BlankNull,
  BlankZero, GroupBegin, GroupEnd
};

inline bool is_data(Op op) { return op <= Op::A; }

// One descriptor of the parsed format. Absent w, d, e, m are -1.
struct Node {
  Op op = Op::X;
  int repeat = 1;  // for data descriptors and groups; "/" uses it as its count
  int w = -1;      // field width (0 for I0, F0.d); for X, T, TL, TR the count
  int d = -1;
  int e = -1;      // exponent digits of Ew.dEe, Dw.dEe, Gw.dEe
  int m = -1;      // minimum digits of Iw.m
  int k = 0;       // scale factor of kP
  int jump = 0;    // GroupBegin: index of its GroupEnd; GroupEnd: of its GroupBegin
  std::string text;  // literal

  std::string name() const;  // "E12.4", "I0", "A", ... for messages
};

}  // namespace detail

struct Format::Impl {
  std::string fmt;
  std::vector<detail::Node> nodes;
  std::size_t reversion = 0;  // where format control reverts when items remain
  bool has_data = false;
};

namespace detail {

enum class SignMode : std::uint8_t { Processor, Plus, Suppress };

// Modes that hold from where they are set to the end of the statement,
// format reversion included.
struct Modes {
  int scale = 0;
  SignMode sign = SignMode::Processor;
  bool blank_zero = false;
};

// Drives a handler through the format: data descriptors while items remain,
// the control descriptors between them, a new record and reversion when the
// format is used up with items left. The handler provides
//   bool has_item()                 - items remain
//   bool data(const Node&, const Modes&)   - transfer one item; false aborts
//   bool new_record()               - "/" or reversion; false aborts
//   void literal(const Node&)
//   void position(const Node&)      - X, T, TL, TR
template <class Handler>
void walk_format(const Format::Impl& f, Handler& h) {
  struct Level {
    std::size_t begin;
    long long left;
  };
  Modes modes;
  std::vector<Level> stack;
  std::size_t pc = 0;
  // Items transferred, and their number at the last reversion: a reversion
  // that transfers nothing would repeat for ever.
  std::size_t transfers = 0;
  std::size_t at_reversion = static_cast<std::size_t>(-1);
  const std::size_t n = f.nodes.size();
  for (;;) {
    if (pc == n) {
      if (!h.has_item()) return;
      if (!f.has_data || transfers == at_reversion)
        throw std::invalid_argument("format " + f.fmt + " has no data edit descriptor for the items");
      at_reversion = transfers;
      if (!h.new_record()) return;
      stack.clear();
      pc = f.reversion;
      continue;
    }
    const Node& node = f.nodes[pc];
    switch (node.op) {
      case Op::GroupBegin:
        stack.push_back({pc, node.repeat});
        ++pc;
        break;
      case Op::GroupEnd:
        if (--stack.back().left > 0) {
          pc = stack.back().begin + 1;
        } else {
          stack.pop_back();
          ++pc;
        }
        break;
      case Op::Colon:
        if (!h.has_item()) return;
        ++pc;
        break;
      case Op::Slash:
        for (int r = 0; r < node.repeat; ++r)
          if (!h.new_record()) return;
        ++pc;
        break;
      case Op::Literal:
        h.literal(node);
        ++pc;
        break;
      case Op::X:
      case Op::T:
      case Op::TL:
      case Op::TR:
        h.position(node);
        ++pc;
        break;
      case Op::Scale:
        modes.scale = node.k;
        ++pc;
        break;
      case Op::SignProc:
        modes.sign = SignMode::Processor;
        ++pc;
        break;
      case Op::SignPlus:
        modes.sign = SignMode::Plus;
        ++pc;
        break;
      case Op::SignSuppress:
        modes.sign = SignMode::Suppress;
        ++pc;
        break;
      case Op::BlankNull:
        modes.blank_zero = false;
        ++pc;
        break;
      case Op::BlankZero:
        modes.blank_zero = true;
        ++pc;
        break;
      default:  // data edit descriptor
        for (int r = 0; r < node.repeat; ++r) {
          if (!h.has_item()) return;
          if (!h.data(node, modes)) return;
          ++transfers;
        }
        ++pc;
        break;
    }
  }
}

// Field editors: each appends exactly the field (w characters unless w is 0)
// to out; a value that does not fit gives w asterisks.
void edit_integer(std::string& out, long long v, int w, int m, SignMode sign);
void edit_real(std::string& out, double v, const Node& node, int scale, SignMode sign);
void edit_logical(std::string& out, bool v, int w);
void edit_text(std::string& out, std::string_view s, int w);

// Significant decimal digits of a finite |a|, rounded to nearest (ties to
// even on the exact binary value, as the C library prints): a = 0.D x 10^exp10
// with D = digits[0..n). Zero gives n zeros and exp10 = 0.
struct Decimal {
  char digits[800];
  int n = 0;
  int exp10 = 0;
};
void significant_digits(double a, int n, Decimal& out);

}  // namespace detail

}  // namespace fortio

// \brief split: reads the model input "INP" from standard input and writes
// the programs' standard inputs "INP1" to "INP5" and the formal solution's
// control files "IX1" and "IX2" in the current directory.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "companions/split/split_input.hpp"
#include "core/fatal.hpp"
#include "core/paths.hpp"
#include "fortio/text_input.hpp"

int main() {
  core::OutputChannel out(std::cout);
  return core::run_main(out, [&] {
    fortio::TextInput in(std::cin, "standard input");
    std::vector<std::string> lines;
    for (std::string l; in.next_line(l);) lines.push_back(l);
    if (lines.empty()) core::fatal({" SPLIT: THE MODEL INPUT IS EMPTY"}, "SPLIT: NO INPUT");
    const auto files = companions::split_input(lines);
    // Every file is checked before any is written; each is written whole
    // and renamed into place.
    for (const auto& [name, text] : files) {
      if (const auto st = core::write_text_whole(name, text); !st)
        core::fatal({" SPLIT: " + st.message}, "SPLIT: WRITE ERROR");
      out.print("(' SPLIT: ',A4,I5,' LINES')", name, static_cast<int>(std::count(text.begin(), text.end(), '\n')));
    }
    out.line(" SPLIT: DONE");
    return 0;
  });
}

// \brief split: reads the model input "INP" from standard input and writes
// the programs' standard inputs "INP1" to "INP5" and the formal solution's
// control files "IX1" and "IX2" in the current directory.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "companions/split/split_input.hpp"
#include "core/fatal.hpp"
#include "core/model_lock.hpp"
#include "core/paths.hpp"
#include "fortio/text_input.hpp"

int main() {
  core::OutputChannel out(std::cout);
  return core::run_main(out, [&] {
    // The inputs it writes are the model's: no other run may write them or
    // read them half-written.
    const core::ModelFolderLock lock;
    fortio::TextInput in(std::cin, "standard input");
    std::vector<std::string> lines;
    for (std::string l; in.next_line(l);) lines.push_back(l);
    if (lines.empty()) core::fatal({" SPLIT: THE MODEL INPUT IS EMPTY"}, "SPLIT: NO INPUT");
    const auto files = companions::split_input(lines);
    for (const auto& [name, text] : files)
      out.print("(' SPLIT: ',A4,I5,' LINES')", name, static_cast<int>(std::count(text.begin(), text.end(), '\n')));
    core::check_listing(out);
    // All the inputs or none: each is written whole under a temporary name
    // first, and only when all are there do they replace the old ones, so
    // that the programs never read the inputs of two different models.
    std::vector<std::filesystem::path> staged;
    auto discard = [&] {
      std::error_code ec;
      for (const auto& t : staged) std::filesystem::remove(t, ec);
    };
    for (const auto& [name, text] : files) {
      staged.push_back(core::temporary_beside(name));
      if (const auto st = core::write_text_whole(staged.back(), text); !st) {
        discard();
        core::fatal({" SPLIT: " + st.message}, "SPLIT: WRITE ERROR");
      }
    }
    std::size_t k = 0;
    for (const auto& [name, text] : files)
      if (const auto st = core::rename_over(staged[k++], name); !st) {
        discard();
        core::fatal({" SPLIT: " + st.message}, "SPLIT: WRITE ERROR");
      }
    out.line(" SPLIT: DONE");
    return 0;
  });
}

// \brief The division of the model input into the programs' inputs.
#include "companions/split/split_input.hpp"

#include <array>

#include "core/fatal.hpp"
#include "fortio/list_read.hpp"

namespace companions {

namespace {

// Strips blanks and carriage returns from the end only, so an input with CRLF line ends gives the
// same section names and data; leading blanks and tabs stay.
std::string rtrim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}

const std::vector<std::string>& section(const std::map<std::string, std::vector<std::string>>& sections,
                                        const std::string& name, std::size_t lines_needed) {
  const auto it = sections.find(name);
  if (it == sections.end())
    core::fatal({" SPLIT: THE MODEL INPUT HAS NO SECTION #*" + name}, "SPLIT: MISSING SECTION #*" + name);
  if (it->second.size() < lines_needed)
    core::fatal({" SPLIT: THE SECTION #*" + name + " NEEDS AT LEAST " + std::to_string(lines_needed) + " LINES"},
                "SPLIT: SHORT SECTION #*" + name);
  return it->second;
}

std::string joined(const std::vector<std::string>& lines, std::size_t from = 0) {
  std::string text;
  for (std::size_t i = from; i < lines.size(); ++i) text += lines[i] + '\n';
  return text;
}

}  // namespace

std::map<std::string, std::vector<std::string>> read_sections(const std::vector<std::string>& lines) {
  std::map<std::string, std::vector<std::string>> sections;
  // Null while outside a section: lines before the first "#*" header or after a "&*" separator are
  // dropped.
  std::vector<std::string>* current = nullptr;
  for (const auto& raw : lines) {
    const std::string line = rtrim(raw);
    if (line.rfind("#*", 0) == 0) {
      const std::string name = rtrim(line.substr(2));
      if (sections.count(name))
        core::fatal({" SPLIT: THE SECTION #*" + name + " APPEARS TWICE"}, "SPLIT: DOUBLE SECTION #*" + name);
      // Map elements do not move when others are inserted, so the pointer stays valid. The entry
      // exists from its header on, so an empty section is reported as short, not as missing.
      current = &sections[name];
    } else if (line.rfind("&*", 0) == 0) {
      current = nullptr;
    } else if (current) {
      // Blank lines inside a section are kept and count towards its required length.
      current->push_back(line);
    }
  }
  return sections;
}

std::map<std::string, std::string> split_input(const std::vector<std::string>& lines) {
  const auto sections = read_sections(lines);
  const auto& mixcomp = section(sections, "MIXCOMP", 1);
  const std::string& stellar = section(sections, "BASIC", 1).front();
  const auto& hydro = section(sections, "HYDRO", 3);
  const auto& nlte = section(sections, "NLTE", 2);
  const auto& ix1 = section(sections, "IX1", 1);
  const auto& ix2 = section(sections, "IX2", 2);

  // A slash or a null value would end the list early and leave a run
  // option empty, which the wind program refuses only when that run comes.
  const std::string NOT_GIVEN = "\x01";
  // The list read leaves the variable of a null value unchanged, so an option that still holds the
  // marker was not given, while an explicit '' passes.
  std::array<std::string, 3> options{NOT_GIVEN, NOT_GIVEN, NOT_GIVEN};
  if (!fortio::read_list_text(hydro[1], "the run options of #*HYDRO", options[0], options[1], options[2]))
    core::fatal({" SPLIT: THE SECOND LINE OF #*HYDRO MUST HOLD THREE RUN OPTIONS IN APOSTROPHES:", " " + hydro[1]},
                "SPLIT: BAD RUN OPTIONS");
  static const char* const WHICH[3] = {"FIRST", "SECOND", "THIRD"};
  for (int i = 0; i < 3; ++i)
    if (options[static_cast<std::size_t>(i)] == NOT_GIVEN)
      core::fatal({" SPLIT: THE " + std::string(WHICH[i]) +
                       " RUN OPTION OF #*HYDRO IN INP IS MISSING (A SLASH OR A NULL VALUE ENDS THE LIST):",
                   " " + hydro[1]},
                  "SPLIT: BAD RUN OPTIONS");
  // The list read removed the apostrophes, so they are put back for the program that reads this
  // line.
  auto wind_input = [&](const std::string& option) {
    return stellar + '\n' + hydro[0] + '\n' + " '" + option + "'\n" + hydro[2] + '\n';
  };
  // The options cross over here: the third goes to INP4, the second to INP5. In INP3 the stellar
  // line is slipped in after the first NLTE line.
  return {{"INP1", joined(mixcomp)},
          {"INP2", wind_input(options[0])},
          {"INP3", nlte[0] + '\n' + stellar + '\n' + joined(nlte, 1)},
          {"INP4", wind_input(options[2])},
          {"INP5", wind_input(options[1])},
          {"IX1", joined(ix1)},
          {"IX2", joined(ix2)}};
}

}  // namespace companions

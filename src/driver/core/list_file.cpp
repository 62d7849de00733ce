// \brief Loading, storing and thinning the dialogs' lists.
#include "driver/core/list_file.hpp"

#include "driver/core/text_lines.hpp"

namespace driver {

// Reads into a local list, so `entries` changes only after a successful read. Lines shorter than
// `width` are taken whole.
bool load_list_file(const std::filesystem::path& file, std::size_t width, std::vector<std::string>& entries) {
  std::vector<std::string> lines;
  if (!read_lines(file, lines)) return false;
  if (lines.size() > MAX_LIST_ENTRIES) lines.resize(MAX_LIST_ENTRIES);
  for (std::string& l : lines) l = rtrim(std::string_view(l).substr(0, width));
  entries = std::move(lines);
  return true;
}

bool store_list_file(const std::filesystem::path& file, const std::vector<std::string>& entries) {
  std::vector<std::string> lines;
  lines.reserve(entries.size());
  for (const std::string& e : entries) lines.push_back(rtrim(e));
  return write_lines_over(file, lines);
}

// Going from the highest place down keeps the lower places valid. For a, b, c, d, e and places 1
// and 3, e first replaces d, then moves on to b's place, which leaves a, e, c. Places outside the
// list are skipped; the others must be distinct.
void remove_places(std::vector<std::string>& list, const std::vector<int>& places) {
  std::size_t last = list.size();
  for (auto k = places.rbegin(); k != places.rend(); ++k) {
    if (*k < 0 || static_cast<std::size_t>(*k) >= list.size()) continue;
    list[static_cast<std::size_t>(*k)] = list[last - 1];
    --last;
  }
  list.resize(last);
}

}  // namespace driver

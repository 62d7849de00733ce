// \brief The text files behind the dialogs' lists (the parameter grid and
// the region library): one entry a line, the entries written without
// trailing blanks.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace driver {

// A list holds at most this many entries; a longer file is cut.
inline constexpr std::size_t MAX_LIST_ENTRIES = 1000;

// Reads the file: each line's first `width` characters without trailing
// blanks become one entry. False when the file cannot be opened; the
// entries are then left as they were.
bool load_list_file(const std::filesystem::path& file, std::size_t width, std::vector<std::string>& entries);

// Writes the entries, one a line, without trailing blanks, replacing the
// file. False when it cannot be written.
bool store_list_file(const std::filesystem::path& file, const std::vector<std::string>& entries);

// Removes the entries at the given places (0-based, ascending) the way the
// dialogs' lists do it: from the last selected one down, each place takes
// the list's last entry, and the list shrinks by their number; the entries
// left do not keep their order.
void remove_places(std::vector<std::string>& list, const std::vector<int>& places);

}  // namespace driver

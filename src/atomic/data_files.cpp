// \brief Opening the shipped data files and the stop for a missing, short or
// unreadable one.
#include "atomic/data_files.hpp"

#include <string>
#include <vector>

#include "core/fatal.hpp"
#include "core/paths.hpp"

namespace atomic {

// Builds the paths of the data files, opens text inputs, and ends the program through core::fatal
// when one cannot be opened or read.
std::string data_prefix(bool local_data, const std::optional<std::string>& ABDIR) {
  if (local_data) return "./";
  return ABDIR.value_or(std::string());
}

std::string data_path(std::string_view ABDIR, std::string_view relative) {
  return core::join_path(ABDIR, relative);
}

fortio::TextInput open_data_text(const std::string& path, std::string_view routine,
                                 std::string_view expected) {
  // The braces matter: with parentheses this line would declare a function named in instead of
  // opening the file.
  fortio::TextInput in{std::filesystem::path(path)};
  if (!in.is_open()) {
    core::fatal({std::string(routine) + ": CANNOT OPEN INPUT FILE " + path,
                 "EXPECTED: " + std::string(expected)},
                std::string(routine) + ": MISSING INPUT FILE");
  }
  return in;
}

void stop_bad_data(const fortio::IoStatus& status, std::string_view routine,
                   std::string_view expected) {
  // Only the end-of-file status counts as a short file; any other status passed in is reported as
  // unreadable.
  const std::string what = status.end_of_file() ? "SHORT INPUT FILE" : "UNREADABLE INPUT FILE";
  core::fatal({std::string(routine) + ": " + status.message, "EXPECTED: " + std::string(expected)},
              std::string(routine) + ": " + what);
}

}  // namespace atomic

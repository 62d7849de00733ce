// \brief Joining file names onto the directories of the environment.
#include "core/paths.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include "core/fatal.hpp"
#include "fortio/record_file.hpp"

namespace core {

// Builds paths from a directory and a file name, and replaces files whole. Both writers fill a
// temporary beside the target and rename it over the target only when every step succeeded;
// otherwise they delete it and the old file stays. Directories lose trailing blanks and gain a
// slash only where needed: "data  " and "a" give "data/a", a blank directory gives "a".
std::string join_path(std::string_view dir, std::string_view name) {
  while (!dir.empty() && dir.back() == ' ') dir.remove_suffix(1);
  std::string path(dir);
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  path += name;
  return path;
}

std::optional<std::string> env_value(const char* variable) {
  const char* v = std::getenv(variable);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::string env_path(const char* variable, std::string_view name) {
  auto dir = env_value(variable);
  // Only an unset variable stops here; one set to an empty string yields the bare name.
  if (!dir)
    fatal({std::string("THE ENVIRONMENT VARIABLE ") + variable + " IS NOT SET;",
           "IT MUST NAME THE DIRECTORY OF " + std::string(name)},
          std::string("MISSING ") + variable);
  return join_path(*dir, name);
}

std::filesystem::path temporary_beside(const std::filesystem::path& path) {
  std::filesystem::path temp = path;
  // Appending to the full path keeps the temporary in the target's directory, so the rename stays
  // within one directory.
  temp += ".tmp." + std::to_string(::getpid());
  return temp;
}

fortio::IoStatus rename_over(const std::filesystem::path& temp, const std::filesystem::path& path) {
  if (std::rename(temp.c_str(), path.c_str()) == 0) return fortio::IoStatus::success();
  // Saved at once, since building the message may change errno.
  const int err = errno;
  return {err, "cannot rename \"" + temp.string() + "\" to \"" + path.string() + "\": " + std::strerror(err)};
}

namespace {

fortio::IoStatus removing_temporary(const std::filesystem::path& temp, fortio::IoStatus s) {
  if (!s.ok()) {
    // With an error code, a failed removal does not throw and the first error is still returned.
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
  }
  return s;
}

}  // namespace

fortio::IoStatus write_text_whole(const std::filesystem::path& path, std::string_view text) {
  const std::filesystem::path temp = temporary_beside(path);
  fortio::IoStatus s;
  {
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Brings out buffered write errors before the test below; the block's end closes the file
    // before the rename.
    f.flush();
    if (!f) s = fortio::IoStatus::failure("cannot write \"" + temp.string() + "\"");
  }
  if (s.ok()) s = rename_over(temp, path);
  return removing_temporary(temp, s);
}

fortio::IoStatus write_records_whole(const std::filesystem::path& path, std::span<const fortio::RecordBuilder> records) {
  const std::filesystem::path temp = temporary_beside(path);
  fortio::SequentialFile file;
  fortio::IoStatus s = file.open(temp, fortio::SequentialFile::Mode::Write);
  for (std::size_t i = 0; s.ok() && i < records.size(); ++i) s = file.write(records[i]);
  if (s.ok()) s = file.sync();
  // Closes after a failure too, but the close status counts only if nothing failed earlier.
  const fortio::IoStatus c = file.close();
  if (s.ok()) s = c;
  if (s.ok()) s = rename_over(temp, path);
  return removing_temporary(temp, s);
}

}  // namespace core

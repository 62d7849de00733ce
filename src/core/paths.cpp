// \brief Joining file names onto the directories of the environment.
#include "core/paths.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/fatal.hpp"

namespace core {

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
  if (!dir)
    fatal({std::string("THE ENVIRONMENT VARIABLE ") + variable + " IS NOT SET;",
           "IT MUST NAME THE DIRECTORY OF " + std::string(name)},
          std::string("MISSING ") + variable);
  return join_path(*dir, name);
}

std::filesystem::path temporary_beside(const std::filesystem::path& path) {
  std::filesystem::path temp = path;
  temp += ".tmp." + std::to_string(::getpid());
  return temp;
}

fortio::IoStatus rename_over(const std::filesystem::path& temp, const std::filesystem::path& path) {
  if (std::rename(temp.c_str(), path.c_str()) == 0) return fortio::IoStatus::success();
  const int err = errno;
  return {err, "cannot rename \"" + temp.string() + "\" to \"" + path.string() + "\": " + std::strerror(err)};
}

}  // namespace core

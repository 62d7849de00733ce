// \brief File names under the directories that the driver passes to every
// program in IODIR (working directory), WKDIR (its "data" folder), EXDIR
// (the driver's folder) and ABDIR (the shipped data).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace core {

// dir followed by name, with one "/" between them unless dir already ends in
// one (an empty dir leaves the name as it is). Trailing blanks of a
// fixed-length directory field are removed first.
std::string join_path(std::string_view dir, std::string_view name);

// The value of an environment variable, if set.
std::optional<std::string> env_value(const char* variable);

// join_path of the directory held in the environment variable; stops the
// program with a message naming the variable when it is not set.
std::string env_path(const char* variable, std::string_view name);

}  // namespace core

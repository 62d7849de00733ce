// \brief File names under the directories that the driver passes to every
// program in IODIR (working directory), WKDIR (its "data" folder), EXDIR
// (the driver's folder) and ABDIR (the shipped data).
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "fortio/io_status.hpp"

namespace fortio {
class RecordBuilder;
}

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

// An output file is written in full under a temporary name beside it and
// then renamed over it, so that a failed write never leaves a half-written
// file or loses the earlier one: the temporary name of `path` for this
// process, and the rename, whose failure status names both files.
std::filesystem::path temporary_beside(const std::filesystem::path& path);
fortio::IoStatus rename_over(const std::filesystem::path& temp, const std::filesystem::path& path);

// The whole file `path` from `text`, or from sequential records each framed
// by its byte count: written to the temporary beside it, flushed to the
// device (records), then renamed over it. On failure the temporary is
// removed, `path` is left as it was and the status says why.
fortio::IoStatus write_text_whole(const std::filesystem::path& path, std::string_view text);
fortio::IoStatus write_records_whole(const std::filesystem::path& path, std::span<const fortio::RecordBuilder> records);

}  // namespace core

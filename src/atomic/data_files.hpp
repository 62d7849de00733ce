// \brief Opening the shipped data files and stopping on a missing, short or
// unreadable one with a message that names the file and what was expected.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "fortio/io_status.hpp"
#include "fortio/text_input.hpp"

namespace atomic {

// Relative paths of the shipped files under the data directory ABDIR.
inline constexpr std::string_view ATOMIC_DIR = "Atomic-Models-ASCII/";
inline constexpr std::string_view LINELIST_DIR = "Line-List-Bin-Source/";
inline constexpr std::string_view FLUX_DIR = "EmKurFlux-Bin-Source/";

// The prefix of the shipped data files: "./" when the first standard-input
// item is true, else the value of the environment variable ABDIR (empty
// when it is not set).
std::string data_prefix(bool local_data, const std::optional<std::string>& ABDIR);

// ABDIR followed by the relative name (a "/" added only where missing).
std::string data_path(std::string_view ABDIR, std::string_view relative);

// Opens a text input file; a file that cannot be opened stops the program
// with "<routine>: MISSING INPUT FILE" after lines naming the file and what
// it should hold.
fortio::TextInput open_data_text(const std::string& path, std::string_view routine,
                                 std::string_view expected);

// Stops after a read that failed or met the end of the file where the data
// must go on: the status message (file, line, item) and what was expected.
[[noreturn]] void stop_bad_data(const fortio::IoStatus& status, std::string_view routine,
                                std::string_view expected);

}  // namespace atomic

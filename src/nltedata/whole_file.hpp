// \brief Files that the NLTE program writes in one piece: written under a
// temporary name beside the file and renamed over it, so that a failed run
// never leaves a half-written file nor loses the one of an earlier run.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "fortio/binary.hpp"

namespace nlte::files {

// The records as a sequential unformatted file (each record framed by its
// byte count). A failure stops the run with "<routine>: CANNOT WRITE <file>".
void write_sequential_whole(const std::filesystem::path& path, std::span<const fortio::RecordBuilder> records,
                            std::string_view routine);

// The text as a file, likewise.
void write_text_whole(const std::filesystem::path& path, const std::string& text, std::string_view routine);

// Stops the run because `path`, an input of `routine`, is missing, short
// or damaged; `detail` says what was found and `expected` what the file
// should hold.
[[noreturn]] void bad_input_file(const std::filesystem::path& path, std::string_view routine,
                                 const std::string& detail, const std::string& expected);

}  // namespace nlte::files

// \brief Whole-file writes through a temporary file and a rename.
#include "nltedata/whole_file.hpp"


#include "core/fatal.hpp"
#include "core/paths.hpp"
#include "fortio/record_file.hpp"

namespace nlte::files {

namespace {

// Shared failure exit of both writers: the status text gives the reason, while the closing message
// names the routine and the bare file name without its folder.
[[noreturn]] void cannot_write(const std::filesystem::path& path, const fortio::IoStatus& s,
                               std::string_view routine) {
  core::fatal({" " + s.message}, std::string(routine) + ": CANNOT WRITE " + path.filename().string());
}

}  // namespace

void write_sequential_whole(const std::filesystem::path& path, std::span<const fortio::RecordBuilder> records,
                            std::string_view routine) {
  // A normal return means the write reported success; callers get no status to test, since a
  // failure ends the run here.
  if (const fortio::IoStatus s = core::write_records_whole(path, records); !s.ok()) cannot_write(path, s, routine);
}

void write_text_whole(const std::filesystem::path& path, const std::string& text, std::string_view routine) {
  if (const fortio::IoStatus s = core::write_text_whole(path, text); !s.ok()) cannot_write(path, s, routine);
}

// For input that cannot be used: `detail` says what went wrong and `expected` completes the
// sentence "SHOULD HOLD", printed after the full path.
void bad_input_file(const std::filesystem::path& path, std::string_view routine, const std::string& detail,
                    const std::string& expected) {
  core::fatal({" " + std::string(routine) + ": " + detail, " " + path.string() + " SHOULD HOLD " + expected},
              std::string(routine) + ": CANNOT READ " + path.filename().string());
}

}  // namespace nlte::files

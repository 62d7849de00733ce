// \brief Whole-file writes through a temporary file and a rename.
#include "nlterun/files/whole_file.hpp"

#include <fstream>
#include <system_error>
#include <vector>

#include "core/fatal.hpp"
#include "core/paths.hpp"
#include "fortio/record_file.hpp"

namespace nlte::files {

namespace {

// Replaces a file only once its new content is complete: the data go to a temporary file beside
// the target, which is then renamed over it. Both writers carry an IoStatus through their steps
// and skip the rename after a failure, so the old file stays in place. This function then removes
// the temporary file and ends the run; bad_input_file is the matching exit for readers.
[[noreturn]] void cannot_write(const std::filesystem::path& path, const std::filesystem::path& temp,
                               const fortio::IoStatus& s, std::string_view routine) {
  // With an error code, a failed removal does not throw, and the original write error is still the
  // one reported.
  std::error_code ignored;
  std::filesystem::remove(temp, ignored);
  core::fatal({" " + s.message}, std::string(routine) + ": CANNOT WRITE " + path.filename().string());
}

}  // namespace

void write_sequential_whole(const std::filesystem::path& path, std::span<const fortio::RecordBuilder> records,
                            std::string_view routine) {
  const std::filesystem::path temp = core::temporary_beside(path);
  fortio::SequentialFile file;
  fortio::IoStatus s = file.open(temp, fortio::SequentialFile::Mode::Write);
  for (std::size_t i = 0; s.ok() && i < records.size(); ++i) s = file.write(records[i]);
  if (s.ok()) s = file.sync();
  // Closed even after a failed write, before the temporary file is renamed or removed; its status
  // counts only if no earlier error is held.
  const fortio::IoStatus c = file.close();
  if (s.ok()) s = c;
  if (s.ok()) s = core::rename_over(temp, path);
  if (!s.ok()) cannot_write(path, temp, s, routine);
}

void write_text_whole(const std::filesystem::path& path, const std::string& text, std::string_view routine) {
  const std::filesystem::path temp = core::temporary_beside(path);
  fortio::IoStatus s;
  {
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    f << text;
    f.flush();
    // A failed open also ends up here, since the stream stays in its failed state through the
    // write and the flush.
    if (!f) s = fortio::IoStatus::failure("cannot write \"" + temp.string() + "\"");
  }
  // The inner block has already closed the stream, so the file is no longer open when it is
  // renamed.
  if (s.ok()) s = core::rename_over(temp, path);
  if (!s.ok()) cannot_write(path, temp, s, routine);
}

// The last argument of core::fatal is the short form, such as "RESTORE: CANNOT READ OCCSEQ"; the
// lines before it carry the detail and the full path.
void bad_input_file(const std::filesystem::path& path, std::string_view routine, const std::string& detail,
                    const std::string& expected) {
  core::fatal({" " + std::string(routine) + ": " + detail, " " + path.string() + " SHOULD HOLD " + expected},
              std::string(routine) + ": CANNOT READ " + path.filename().string());
}

}  // namespace nlte::files

// \brief The advisory lock on the model folder: flock on the directory.
#include "core/model_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "core/fatal.hpp"

namespace core {

namespace {

// The folder as the user knows it: the current directory by its full path.
std::string folder_text(const std::filesystem::path& folder) {
  std::error_code ec;
  const std::filesystem::path full = folder == "." ? std::filesystem::current_path(ec) : std::filesystem::absolute(folder, ec);
  return ec ? folder.string() : full.string();
}

}  // namespace

ModelFolderLock::ModelFolderLock(const std::filesystem::path& folder) {
  fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    const int err = errno;
    fatal({"cannot open the model folder " + folder_text(folder) + " to lock it: " + std::strerror(err)},
          "CANNOT LOCK MODEL FOLDER " + folder_text(folder));
  }
  int rc = 0;
  do rc = ::flock(fd_, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc == 0) return;
  const int err = errno;
  ::close(fd_);
  fd_ = -1;
  if (err == EWOULDBLOCK)
    fatal({"another run is writing the model in the folder " + folder_text(folder) + ";",
           "two runs in one model folder would mix their records in one model"},
          "MODEL FOLDER IN USE: " + folder_text(folder));
  fatal({"cannot lock the model folder " + folder_text(folder) + ": " + std::strerror(err)},
        "CANNOT LOCK MODEL FOLDER " + folder_text(folder));
}

ModelFolderLock::~ModelFolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

}  // namespace core

// \brief The advisory lock on the model folder: flock on the directory.
#include "core/model_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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

// The descriptor that a parent job handed on for this folder, or -1: the
// variable must name an open directory that is the folder itself.
int inherited_lock(int folder_fd) {
  const char* v = std::getenv(ModelFolderLock::MODEL_LOCK_ENV);
  if (!v || !*v) return -1;
  char* end = nullptr;
  const long fd = std::strtol(v, &end, 10);
  if (*end != '\0' || fd < 0 || fd > 1000000 || fd == folder_fd) return -1;
  struct stat a{}, b{};
  if (::fstat(static_cast<int>(fd), &a) != 0 || ::fstat(folder_fd, &b) != 0) return -1;
  if (!S_ISDIR(a.st_mode) || a.st_dev != b.st_dev || a.st_ino != b.st_ino) return -1;
  return static_cast<int>(fd);
}

int lock_now(int fd) {
  int rc = 0;
  do rc = ::flock(fd, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  return rc;
}

}  // namespace

ModelFolderLock::ModelFolderLock(const std::filesystem::path& folder) {
  fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    const int err = errno;
    fatal({"cannot open the model folder " + folder_text(folder) + " to lock it: " + std::strerror(err)},
          "CANNOT LOCK MODEL FOLDER " + folder_text(folder));
  }
  // The lock of the job that started this run: the same open folder, so
  // the request succeeds on it exactly when the job holds it.
  if (const int held = inherited_lock(fd_); held >= 0 && lock_now(held) == 0) {
    ::close(fd_);
    fd_ = held;  // a run that starts programs itself hands the same hold on
    return;
  }
  if (lock_now(fd_) == 0) return;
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

// \brief The advisory lock a program holds on its model folder while it may
// write the model there, so that two runs never mix their records.
#pragma once

#include <filesystem>

namespace core {

// Takes an exclusive flock on the model folder itself (the directory opened
// read-only), so no lock file is created and nothing is left behind: the
// lock ends when the object is destroyed or the process ends, on every exit
// path. A folder already locked by another run stops the program with a
// message naming the folder; so does a folder that cannot be opened.
//
// A job of the driver holds the lock for all its steps and hands it to the
// programs it starts: the child gets a descriptor of the very open folder
// that holds the lock, and its number in the environment variable
// MODEL_LOCK_ENV. A flock belongs to the open folder, not to the process, so
// the child's lock request on that descriptor succeeds while any other run,
// which opens the folder anew, is refused. The descriptor is taken only when
// it is the same folder (device and inode), so a stray variable changes
// nothing.
class ModelFolderLock {
 public:
  static constexpr const char* MODEL_LOCK_ENV = "CORVANE_MODEL_LOCK_FD";

  explicit ModelFolderLock(const std::filesystem::path& folder = ".");
  ~ModelFolderLock();
  ModelFolderLock(const ModelFolderLock&) = delete;
  ModelFolderLock& operator=(const ModelFolderLock&) = delete;

  // The descriptor of the locked folder, for a child to inherit.
  int descriptor() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace core

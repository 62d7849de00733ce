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
class ModelFolderLock {
 public:
  explicit ModelFolderLock(const std::filesystem::path& folder = ".");
  ~ModelFolderLock();
  ModelFolderLock(const ModelFolderLock&) = delete;
  ModelFolderLock& operator=(const ModelFolderLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace core

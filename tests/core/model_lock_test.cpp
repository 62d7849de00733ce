// \brief The advisory lock on a model folder: one holder at a time, released
// with its holder, and a stop naming the folder otherwise.
#include "core/model_lock.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/fatal.hpp"
#include "support/scratch_dir.hpp"
#include "support/stops.hpp"

namespace fs = std::filesystem;

TEST(ModelFolderLock, a_second_holder_is_refused_until_the_first_lets_go) {
  testsupport::ScratchDir dir("lock");
  std::optional<core::ModelFolderLock> first(std::in_place, dir.path());
  // A lock of the directory's own open file: a second open, in this process
  // or another, finds it held.
  const core::Stop s = testsupport::stop_of([&] { core::ModelFolderLock second(dir.path()); });
  EXPECT_EQ(s.stop_text(), "MODEL FOLDER IN USE: " + dir.path().string());
  ASSERT_FALSE(s.reason_lines().empty());
  EXPECT_NE(s.reason_lines()[0].find(dir.path().string()), std::string::npos) << s.what();
  EXPECT_TRUE(fs::is_empty(dir.path())) << "the lock leaves no file behind";

  first.reset();
  EXPECT_NO_THROW(core::ModelFolderLock again(dir.path()));
}

TEST(ModelFolderLock, a_folder_that_cannot_be_opened_stops_naming_it) {
  testsupport::ScratchDir dir("lock");
  const fs::path missing = dir / "no-such-folder";
  const core::Stop s = testsupport::stop_of([&] { core::ModelFolderLock lock(missing); });
  EXPECT_EQ(s.stop_text(), "CANNOT LOCK MODEL FOLDER " + missing.string());
  EXPECT_FALSE(fs::exists(missing));
}

// \brief The driver's start: the command line, the models folder with the
// sample model, and the environment the programs inherit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "driver/core/startup.hpp"
#include "support/model_run.hpp"

namespace fs = std::filesystem;
using driver::WorkdirMethod;
using testsupport::put_text;
using testsupport::slurp;

namespace {

class Dialogs : public driver::StartupDialogs {
 public:
  WorkdirMethod method = WorkdirMethod::rerun_sample;
  std::optional<fs::path> chosen;
  int asked = 0;
  std::string file_manager;
  WorkdirMethod working_directory_method() override {
    ++asked;
    return method;
  }
  std::optional<fs::path> choose_input_file(const fs::path&, std::string_view) override { return chosen; }
  void open_file_manager(const fs::path& models) override { file_manager = models.string(); }
};

struct Installation {
  testsupport::ScratchDir dir{"startup"};
  fs::path bin = dir / "bin";
  Installation() {
    fs::create_directories(bin / "stuff");
    put_text(bin / "stuff/in.qiv", "sample\n");
  }
};

}  // namespace

TEST(Startup, command_line_chooses_data_directory_editor_and_model) {
  Installation inst;
  fs::create_directories(inst.dir / "Ascii-Bin-DataInput");
  const struct {
    std::vector<std::string> args;
    std::string data;  // relative to the installation
    bool asked;
    bool problem;
  } cases[] = {
      // Three arguments: input file, data directory, editor; nothing asked.
      {{(inst.dir / "m/in.qiv").string(), "Mine", "ed"}, "Mine", false, false},
      // One data directory ending in "Input" is taken.
      {{(inst.dir / "OtherInput").string()}, "OtherInput", true, false},
      // A trailing slash does not end in "Input": the default folder.
      {{(inst.dir / "OtherInput/").string(), "ed"}, "Ascii-Bin-DataInput", true, false},
      {{}, "Ascii-Bin-DataInput", true, false},
  };
  for (const auto& c : cases) {
    Dialogs d;
    const driver::Startup s = driver::decide_model(c.args, inst.bin, d);
    EXPECT_EQ(d.asked > 0, c.asked);
    EXPECT_EQ(s.installation_problem, c.problem);
    EXPECT_EQ(s.place.data_directory.filename(), fs::path(c.data).filename());
  }
  Dialogs d;
  fs::remove_all(inst.dir / "Ascii-Bin-DataInput");
  EXPECT_TRUE(driver::decide_model({}, inst.bin, d).installation_problem);
}

TEST(Startup, working_directory_methods) {
  Installation inst;
  const fs::path models = inst.dir / "CorvaneModels";
  {  // The sample model gets a fresh copy each time.
    Dialogs d;
    driver::Startup s = driver::decide_model({}, inst.bin, d);
    EXPECT_EQ(s.place.input_file, models / "D-40 Sample run/in.qiv");
    EXPECT_EQ(s.place.model_name, "D-40 Sample run");
    EXPECT_TRUE(s.folder_chosen);
    put_text(s.place.input_file, "edited\n");
    s = driver::decide_model({}, inst.bin, d);
    EXPECT_EQ(slurp(s.place.input_file), "sample\n");
  }
  {  // A new directory chosen in the file dialog, or the fallback folder.
    Dialogs d;
    d.method = WorkdirMethod::new_directory;
    d.chosen = models / "Create-Dir/star/in.qiv";
    EXPECT_EQ(slurp(driver::decide_model({}, inst.bin, d).place.input_file), "sample\n");
    d.chosen.reset();
    EXPECT_EQ(driver::decide_model({}, inst.bin, d).place.input_file, models / "Noidea-Dir/in.qiv");
    EXPECT_TRUE(fs::exists(models / "Noidea-Dir/in.qiv"));
  }
  {  // A new model: the file manager on the models folder, then the end.
    Dialogs d;
    d.method = WorkdirMethod::new_model;
    const driver::Startup s = driver::decide_model({}, inst.bin, d);
    EXPECT_TRUE(s.end_driver);
    EXPECT_EQ(d.file_manager, models.string());
  }
}

TEST(Startup, environment_names_the_folders_with_a_trailing_slash) {
  Installation inst;
  const fs::path old = fs::current_path();
  const driver::Workplace w =
      driver::workplace_of(inst.dir / "models/star/in.qiv", inst.bin, inst.dir / "Ascii-Bin-DataInput", "ed");
  ::setenv("PATH", "/usr/bin", 1);
  driver::set_environment(w);
  EXPECT_EQ(std::string(std::getenv("IODIR")), (inst.dir / "models/star/").string());
  EXPECT_EQ(std::string(std::getenv("WKDIR")), (inst.dir / "models/star/data/").string());
  EXPECT_EQ(std::string(std::getenv("EXDIR")), (inst.bin / "").string());
  EXPECT_EQ(std::string(std::getenv("ABDIR")), (inst.dir / "Ascii-Bin-DataInput/").string());
  EXPECT_EQ(std::string(std::getenv("PATH")), inst.bin.string() + ":/usr/bin");
  EXPECT_EQ(fs::current_path(), inst.dir / "models/star/data");
  EXPECT_EQ(w.output_file(), inst.dir / "models/star/out.txt");
  fs::current_path(old);
}

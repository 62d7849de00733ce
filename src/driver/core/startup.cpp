// \brief The driver's start: the model's places and the environment.
#include "driver/core/startup.hpp"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace driver {

namespace fs = std::filesystem;

namespace {

// Turns the command line and the answers of the start dialogs into a Workplace, and puts a
// Workplace into the process environment. decide_model takes three arguments as they stand or asks
// the dialogs, and both ways end in workplace_of, which makes the paths absolute. That has to come
// before set_environment, which changes the current directory, so that a relative path would then
// mean another place.
std::string with_slash(const fs::path& dir) {
  std::string s = dir.string();
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Case counts and trailing blanks do not: "DataInput  " passes, while "DataInput/" fails because
// its last five characters are "nput/".
bool ends_in_input(const std::string& dir) {
  const std::string d = rtrim(dir);
  return d.size() >= 5 && d.compare(d.size() - 5, 5, "Input") == 0;
}

// Copies the installation's sample input file over `target` (a failed copy
// leaves whatever is there: the job then runs on that).
void copy_sample(const fs::path& driver_folder, const fs::path& target) {
  std::error_code ec;
  // copy_file creates no folders, so the target's folder has to be there first.
  fs::create_directories(target.parent_path(), ec);
  fs::copy_file(driver_folder / SAMPLE_INPUT, target, fs::copy_options::overwrite_existing, ec);
}

}  // namespace

Workplace workplace_of(const fs::path& input_file, const fs::path& driver_folder, const fs::path& data_directory,
                       std::string editor) {
  Workplace w;
  w.driver_folder = fs::absolute(driver_folder);
  // An empty data directory stays empty and is not resolved against the current directory.
  w.data_directory = data_directory.empty() ? data_directory : fs::absolute(data_directory);
  w.editor = std::move(editor);
  w.input_file = fs::absolute(input_file);
  w.working_directory = w.input_file.parent_path();
  w.model_name = w.working_directory.filename().string();
  return w;
}

std::string default_editor() {
  // A variable that is set but empty counts as unset.
  for (const char* v : {"VISUAL", "EDITOR"})
    if (const char* e = std::getenv(v); e && *e) return e;
  return "xdg-open";
}

Startup decide_model(const std::vector<std::string>& args, const fs::path& driver_folder, StartupDialogs& dialogs) {
  Startup s;
  // Four or more arguments do not come here: they go on to the dialogs, and only the first two are
  // read.
  if (args.size() == 3) {
    s.place = workplace_of(args[0], driver_folder, rtrim(args[1]), args[2].empty() ? default_editor() : args[2]);
    return s;
  }
  const fs::path parent = driver_folder.parent_path();
  std::string data = args.size() > 0 ? args[0] : std::string();
  std::string editor = args.size() > 1 ? args[1] : std::string();
  // A first argument that fails this test discards the second one too, so the default editor
  // applies.
  if (!ends_in_input(data)) {
    const fs::path fallback = parent / DEFAULT_DATA_FOLDER;
    std::error_code ec;
    s.installation_problem = !fs::is_directory(fallback, ec);
    data = fallback.string();
    editor.clear();
  }
  if (rtrim(editor).empty()) editor = default_editor();

  const fs::path models = parent / MODELS_FOLDER;
  std::error_code ec;
  fs::create_directories(models, ec);

  fs::path input;
  switch (dialogs.working_directory_method()) {
    case WorkdirMethod::rerun_sample:
      input = models / SAMPLE_FOLDER / "in.qiv";
      copy_sample(driver_folder, input);
      break;
    case WorkdirMethod::new_directory: {
      fs::create_directories(models / NEW_FOLDER, ec);
      if (auto chosen = dialogs.choose_input_file(models / NEW_FOLDER, "in.qiv")) {
        input = *chosen;
      } else {
        // Cancelling the file dialog does not stop the start: the sample input goes into the
        // fallback folder and the driver works there.
        input = models / FALLBACK_FOLDER / "in.qiv";
      }
      copy_sample(driver_folder, input);
      break;
    }
    case WorkdirMethod::new_model:
      dialogs.open_file_manager(models);
      s.end_driver = true;
      break;
  }
  s.folder_chosen = !s.end_driver;
  // After new_model `input` is still empty; the sample's path then only fills the places, and
  // end_driver tells the caller to stop.
  s.place = workplace_of(input.empty() ? models / SAMPLE_FOLDER / "in.qiv" : input, driver_folder, rtrim(data),
                         editor);
  return s;
}

void set_environment(const Workplace& place) {
  std::error_code ec;
  // The folder must exist before the last step can enter it.
  fs::create_directories(place.data_folder(), ec);
  ::setenv("IODIR", with_slash(place.working_directory).c_str(), 1);
  ::setenv("WKDIR", with_slash(place.data_folder()).c_str(), 1);
  ::setenv("EXDIR", with_slash(place.driver_folder).c_str(), 1);
  ::setenv("ABDIR", with_slash(place.data_directory).c_str(), 1);
  std::string path = place.driver_folder.string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // An empty PATH entry means the current directory, so the colon is added only before a non-empty
  // old value: "/opt/d" and "/usr/bin" give "/opt/d:/usr/bin".
  if (const char* old = std::getenv("PATH"); old && *old) path += std::string(":") + old;
  ::setenv("PATH", path.c_str(), 1);
  fs::current_path(place.data_folder(), ec);
}

}  // namespace driver

// \brief The driver's start: which model it works on (command line, the data
// directory, the models folder with the sample model), and the environment
// that every program it starts inherits.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace driver {

// The places of one driver run; fixed at the start, read by every job.
struct Workplace {
  std::filesystem::path driver_folder;      // EXDIR: the driver, the programs, the installation's files
  std::filesystem::path data_directory;     // ABDIR: atomic data, line list, flux grids
  std::string editor;                       // command of the text editor
  std::filesystem::path input_file;         // the model's input file, "in.qiv"
  std::filesystem::path working_directory;  // IODIR: the folder of the input file
  std::string model_name;                   // the last component of the working directory

  std::filesystem::path data_folder() const { return working_directory / "data"; }  // WKDIR
  std::filesystem::path output_file() const { return working_directory / "out.txt"; }
  // A program of the pipeline: it lies in the driver's folder.
  std::filesystem::path program(std::string_view name) const { return driver_folder / name; }
};

// The places that follow from the input file.
Workplace workplace_of(const std::filesystem::path& input_file, const std::filesystem::path& driver_folder,
                       const std::filesystem::path& data_directory, std::string editor);

// Installation names.
inline constexpr const char* MODELS_FOLDER = "CorvaneModels";
inline constexpr const char* SAMPLE_FOLDER = "D-40 Sample run";
inline constexpr const char* NEW_FOLDER = "Create-Dir";
inline constexpr const char* FALLBACK_FOLDER = "Noidea-Dir";
inline constexpr const char* DEFAULT_DATA_FOLDER = "Ascii-Bin-DataInput";
inline constexpr const char* DEFAULT_EDITOR = "";  // empty: $VISUAL, $EDITOR, then xdg-open
inline constexpr const char* SAMPLE_INPUT = "stuff/in.qiv";  // below the driver's folder

// The three ways to a working directory that the start offers.
enum class WorkdirMethod { rerun_sample = 1, new_directory = 2, new_model = 3 };

// What the start asks of the windows.
class StartupDialogs {
 public:
  virtual ~StartupDialogs() = default;
  // The working-directory dialog; closing it otherwise gives rerun_sample.
  virtual WorkdirMethod working_directory_method() = 0;
  // The file dialog for a new input file, opening in `folder` with the name
  // `proposed`; nothing when the user cancels.
  virtual std::optional<std::filesystem::path> choose_input_file(const std::filesystem::path& folder,
                                                                 std::string_view proposed) = 0;
  // The file manager on the models folder, for a new model (the driver
  // ends after it; the user starts it again on the new input file).
  virtual void open_file_manager(const std::filesystem::path& models_folder) = 0;
};

struct Startup {
  Workplace place;
  bool installation_problem = false;  // the default data folder cannot be entered
  bool folder_chosen = false;         // the working directory came from the dialog
  bool end_driver = false;            // a new model: the driver closes
};

// Decides the model. `args` is the command line without the program;
// `driver_folder` the folder of the driver's executable. Three arguments name
// the input file, the data directory and the editor, and nothing is asked;
// otherwise the first names the data directory (taken only when it ends in
// "Input") and the second the editor, and the dialogs choose the working
// directory inside the models folder beside the driver's folder.
Startup decide_model(const std::vector<std::string>& args, const std::filesystem::path& driver_folder,
                     StartupDialogs& dialogs);

// Creates the "data" folder and sets IODIR, WKDIR, EXDIR and ABDIR (each
// ending in "/") and PATH (the driver's folder first) for the driver and
// every program it starts, and makes the data folder the current directory.
void set_environment(const Workplace& place);

// The editor when the command line names none: $VISUAL, then $EDITOR, then
// xdg-open.
std::string default_editor();

}  // namespace driver

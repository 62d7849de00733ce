// \brief Runs one program of the pipeline as a child process: its standard
// input fed from a file, its standard output and error copied as they come
// into the job's output file "out.txt" and the output window.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <filesystem>
#include <string>
#include <string_view>

#include "driver/core/front_end.hpp"

namespace driver {

// The job's output file. A job's first step creates it, later steps append,
// its last step closes it; while it is closed, nothing is copied into it.
class JobOutput {
 public:
  explicit JobOutput(std::filesystem::path path) : path_(std::move(path)) {}
  ~JobOutput();
  JobOutput(const JobOutput&) = delete;
  JobOutput& operator=(const JobOutput&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Creates the file anew (emptied if it exists); false when it cannot be
  // created, with errno set.
  bool create();
  bool is_open() const { return fd_ >= 0; }
  // Appends raw bytes; false on a failed write, with errno set.
  bool write(std::string_view bytes);
  void close();

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

// What the step does with the output file.
enum class OutputMode {
  append = 0,            // the file of an earlier step, left open
  create = 1,            // created anew with the input at its head, left open
  close = 2,             // the file of an earlier step, closed at the end
  create_and_close = 3,  // created with the input at its head and closed: a one-step job
};

struct RunRequest {
  std::filesystem::path program;    // the executable
  std::filesystem::path input;      // its standard input
  std::filesystem::path directory;  // its current directory (the model's "data" folder)
  bool copy = true;                 // copy the step's text into the output file
  OutputMode mode = OutputMode::append;
};

struct RunResult {
  enum class Kind {
    exited,       // the program ended by itself; `status` is its exit status
    signalled,    // it was ended by signal `status`
    no_input,     // the standard-input file could not be opened; nothing ran
    not_started,  // the program could not be started
  };
  Kind kind = Kind::not_started;
  int status = 0;
  std::string reason;  // for no_input and not_started: what went wrong
  // The output file could not be created or written (a full disk): the
  // step's listing is lost, whatever the program's status. Empty when it
  // was written whole.
  std::string output_problem;

  bool succeeded() const { return kind == Kind::exited && status == 0 && output_problem.empty(); }
};

// Feeds the input to the child while it reads the child's output, so that
// neither side waits on a full pipe however much each writes. The child
// inherits the driver's environment; the driver's own ends of the pipes and
// its open files are withheld from it. One program runs at a time.
class ProgramRunner {
 public:
  // Failed system calls are reported on `listing` as " Error <errno> from
  // <operation>".
  explicit ProgramRunner(TextWindow& listing);

  // Runs the program to its end. In modes create and create_and_close the
  // output file is created first, and the input file's bytes go ahead of the
  // program's text into the output file (when copying) and the window.
  RunResult run(const RunRequest& request, JobOutput& output, TextWindow& window);

  // Ends the running program, if any (from another thread: closing the
  // driver while a step runs). Its step then reports it as signalled.
  void terminate_running();

  // The descriptor of the model-folder lock that the job holds (-1 for
  // none): every program started gets it, with its number in the
  // environment, so that it runs under the job's lock (core::ModelFolderLock).
  void hand_on_lock(int descriptor) { lock_fd_ = descriptor; }

 private:
  void report_error(int code, std::string_view operation);

  TextWindow& listing_;
  int lock_fd_ = -1;
  std::mutex running_mutex_;
  pid_t running_ = 0;  // the child of the step that runs, 0 between steps
};

}  // namespace driver

// \brief The program runner: posix_spawn with two pipes and one poll loop
// that writes the child's standard input and reads its output together.
#include "driver/core/program_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "core/model_lock.hpp"
#include "fortio/format.hpp"

extern char** environ;

namespace driver {

namespace {

constexpr std::size_t CHUNK = 2048;  // bytes read from the output pipe at a time

// How long a child that closed its output may take to end before it is
// ended: a program closes its output when it exits.
constexpr auto EXIT_GRACE = std::chrono::seconds(5);

bool read_whole(int fd, std::string& bytes) {
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      bytes.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return true;
    } else if (errno != EINTR) {
      return false;
    }
  }
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool heads_output(OutputMode mode) { return mode == OutputMode::create || mode == OutputMode::create_and_close; }
bool closes_output(OutputMode mode) { return mode == OutputMode::close || mode == OutputMode::create_and_close; }

}  // namespace

JobOutput::~JobOutput() { close(); }

bool JobOutput::create() {
  close();
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  return fd_ >= 0;
}

bool JobOutput::write(std::string_view bytes) {
  if (fd_ < 0) return true;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void JobOutput::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

ProgramRunner::ProgramRunner(TextWindow& listing) : listing_(listing) {
  // A child that stops reading its input must not end the driver: writes
  // into its pipe then fail with EPIPE. The child gets the default back.
  ::signal(SIGPIPE, SIG_IGN);
}

void ProgramRunner::report_error(int code, std::string_view operation) {
  listing_.line(fortio::format("(' Error ',I5,' from ',A)", code, std::string(operation)));
}

void ProgramRunner::terminate_running() {
  std::lock_guard lock(running_mutex_);
  if (running_ > 0) ::kill(running_, SIGKILL);
}

RunResult ProgramRunner::run(const RunRequest& rq, JobOutput& output, TextWindow& window) {
  using Kind = RunResult::Kind;

  // The standard input, read whole: it is fed while the output is read.
  std::string input;
  {
    const int fd = ::open(rq.input.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || !read_whole(fd, input)) {
      const int err = errno;
      if (fd >= 0) ::close(fd);
      report_error(err, "CreateIFile");
      listing_.line(" Inbuf   =" + rq.input.string());
      listing_.line(" hInFile =" + std::to_string(-1));
      return {Kind::no_input, 0, "cannot read its standard input " + rq.input.string() + ": " + std::strerror(err), {}};
    }
    ::close(fd);
  }

  // The first failure of the output file is reported once and fails the
  // step; the rest of the step's text still reaches the window.
  std::string output_problem;
  auto output_failed = [&](int err, std::string_view operation) {
    if (!output_problem.empty()) return;
    report_error(err, operation);
    output_problem = "the output file " + output.path().string() + " cannot be written: " + std::strerror(err);
  };
  auto copy_out = [&](std::string_view chunk, std::string_view operation) {
    if (rq.copy && output.is_open() && output_problem.empty() && !output.write(chunk)) output_failed(errno, operation);
    window.write(chunk);
  };

  if (heads_output(rq.mode)) {
    if (!output.create() && rq.copy) output_failed(errno, "CreateOFile");
    for (std::size_t at = 0; at < input.size(); at += CHUNK)
      copy_out(std::string_view(input).substr(at, CHUNK), "WriteJFile");
  }
  auto finish = [&](RunResult r) {
    if (closes_output(rq.mode)) output.close();
    r.output_problem = output_problem;
    return r;
  };

  int in_pipe[2] = {-1, -1};
  int out_pipe[2] = {-1, -1};
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) {
    const int err = errno;
    report_error(err, "CreateIPipe");
    return finish({Kind::not_started, 0, std::string("cannot make a pipe: ") + std::strerror(err), {}});
  }
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    const int err = errno;
    report_error(err, "CreateOPipe");
    close_fd(in_pipe[0]);
    close_fd(in_pipe[1]);
    return finish({Kind::not_started, 0, std::string("cannot make a pipe: ") + std::strerror(err), {}});
  }

  // The child's ends become its standard input, output and error; every
  // descriptor of the driver is close-on-exec, so nothing else reaches it.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 2);
  if (!rq.directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, rq.directory.c_str());
  // The job's model-folder lock: a descriptor of the locked folder under a
  // number of its own (not one of the standard three), named in the
  // environment; every other descriptor stays close-on-exec.
  std::vector<std::string> env_text;
  std::vector<char*> env;
  const std::string lock_name = std::string(core::ModelFolderLock::MODEL_LOCK_ENV) + "=";
  for (char** e = environ; *e; ++e)
    if (lock_fd_ < 0 || std::string_view(*e).substr(0, lock_name.size()) != lock_name) env.push_back(*e);
  if (lock_fd_ >= 0) {
    const int child_fd = lock_fd_ == 3 ? 4 : 3;
    posix_spawn_file_actions_adddup2(&actions, lock_fd_, child_fd);
    env_text.push_back(lock_name + std::to_string(child_fd));
    env.push_back(env_text.back().data());
  }
  env.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  std::string name = rq.program.filename().string();
  char* argv[] = {name.data(), nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, rq.program.c_str(), &actions, &attributes, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close_fd(in_pipe[0]);
  close_fd(out_pipe[1]);
  if (spawned != 0) {
    report_error(spawned, "CreateProcess");
    close_fd(in_pipe[1]);
    close_fd(out_pipe[0]);
    return finish({Kind::not_started, 0, rq.program.string() + ": " + std::strerror(spawned), {}});
  }
  {
    std::lock_guard lock(running_mutex_);
    running_ = pid;
  }

  int wfd = in_pipe[1];
  int rfd = out_pipe[0];
  ::fcntl(wfd, F_SETFL, ::fcntl(wfd, F_GETFL) | O_NONBLOCK);
  std::size_t sent = 0;
  if (input.empty()) close_fd(wfd);
  std::vector<char> buf(CHUNK);
  while (rfd >= 0) {
    pollfd fds[2] = {{rfd, POLLIN, 0}, {wfd, POLLOUT, 0}};
    const nfds_t n = wfd >= 0 ? 2 : 1;
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      report_error(errno, "ReadFile");
      break;
    }
    if (wfd >= 0 && fds[1].revents != 0) {
      const std::size_t want = std::min<std::size_t>(input.size() - sent, 1 << 16);
      const ssize_t w = ::write(wfd, input.data() + sent, want);
      if (w > 0) {
        sent += static_cast<std::size_t>(w);
        if (sent == input.size()) close_fd(wfd);  // the child's input ends here
      } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
        // EPIPE: the child has stopped reading; it gets no more.
        if (errno != EPIPE) report_error(errno, "WriteIFile");
        close_fd(wfd);
      }
    }
    if (fds[0].revents != 0) {
      const ssize_t r = ::read(rfd, buf.data(), buf.size());
      if (r > 0) {
        copy_out(std::string_view(buf.data(), static_cast<std::size_t>(r)), "WriteFile");
      } else if (r == 0) {
        close_fd(rfd);  // every writer, that is the child, has closed its output
      } else if (errno != EINTR && errno != EAGAIN) {
        report_error(errno, "ReadFile");
        close_fd(rfd);
      }
    }
  }
  close_fd(wfd);
  close_fd(rfd);

  // The id is withdrawn before the child is reaped (after which the id may
  // be reused), so terminate_running never hits another process.
  {
    std::lock_guard lock(running_mutex_);
    running_ = 0;
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + EXIT_GRACE;
  pid_t done = 0;
  while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (done == 0) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (WIFEXITED(status)) return finish({Kind::exited, WEXITSTATUS(status), {}, {}});
  return finish({Kind::signalled, WIFSIGNALED(status) ? WTERMSIG(status) : 0, {}, {}});
}

}  // namespace driver

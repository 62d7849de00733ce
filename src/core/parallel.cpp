// \brief The parallel loop: items on a pool of threads that watch briefly, then
// sleep, between loops; per-item listings emitted in item order, the lowest
// failing item's stop rethrown.
#include "core/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace core {

namespace {

// Runs one item, keeping its exception instead of letting it leave the
// thread; lowers `lowest_failed` to the item's index when it fails.
void run_item(int i, OutputChannel& item_out, std::exception_ptr& failure, std::atomic<int>& lowest_failed,
              const std::function<void(int, OutputChannel&)>& body) {
  if (i > lowest_failed.load(std::memory_order_relaxed)) return;
  try {
    body(i, item_out);
  } catch (...) {
    failure = std::current_exception();
    lower_to(lowest_failed, i);
  }
}

// The items first..last as offsets from first in the order they are handed
// out: those of `order` (each once, others ignored), then any item it
// leaves out, in item order.
std::vector<int> handout_order(int first, int last, const std::vector<int>& order) {
  const int n = last - first + 1;
  std::vector<int> handout;
  handout.reserve(static_cast<std::size_t>(n));
  std::vector<char> seen(static_cast<std::size_t>(n), 0);
  for (const int i : order)
    if (i >= first && i <= last && !seen[static_cast<std::size_t>(i - first)]) {
      seen[static_cast<std::size_t>(i - first)] = 1;
      handout.push_back(i - first);
    }
  for (int k = 0; k < n; ++k)
    if (!seen[static_cast<std::size_t>(k)]) handout.push_back(k);
  return handout;
}

// True on a thread while it runs tasks of a loop.
thread_local bool in_item = false;

// Watches for at most `bound` until ready() holds, and says whether it
// did. Each turn yields the core: on a busy host the threads still at work
// get it, yet the watching thread stays runnable, so it needs no wake-up
// when the loop comes; on a quiet one the yield returns at once.
template <class Ready>
bool watch_until(std::chrono::nanoseconds bound, const Ready& ready) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= until) return ready();
    std::this_thread::yield();
  }
  return true;
}

// The threads of the loops: parallel_threads() - 1 workers beside the
// calling thread, made at the first loop that needs them. Between loops the
// workers sleep on a condition variable: on a host whose cores are shared,
// threads that spin all the time take the cores from the threads still
// working, and every loop then waits longer for its slowest task (the
// sample model's NLTE run on 8 threads took 68 s with sleeping threads,
// 81-96 s with spinning ones). Yet many loops follow one another within
// tens of microseconds (the line-blocking pass, the opacity, the depth
// loop after its serial steps), and a sleeping thread, once woken, must
// first get a core back, which on a busy host takes milliseconds. So a
// worker that has run a loop's tasks watches for the next loop for a short
// while (`linger`), yielding its core, before it sleeps; and so does the
// caller waiting for the last tasks of its loop.
class Pool {
 public:
  ~Pool() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      closing_.store(true, std::memory_order_release);
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
  }

  // Runs task(0..count-1), each once, on the calling thread and up to
  // `threads`-1 workers, which take the tasks one by one in index order.
  // Returns when every task has run; a worker that wakes late finds none
  // left and is not waited for. One loop at a time: loops inside a task run
  // serially (in_item).
  void run(int count, int threads, const std::function<void(int)>& task) {
    const std::lock_guard<std::mutex> one_loop(loop_);
    const auto job = std::make_shared<Job>(&task, count, std::min(threads - 1, count - 1));
    post(job, false);
    take(*job);
    const auto finished = [&] { return job->completed.load(std::memory_order_acquire) == count; };
    watch_until(linger, finished);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, finished);
    job_.reset();
  }

  // Starts task(0..count-1) on up to `threads`-1 workers alone and returns
  // at once; the calling thread goes on. The next loop waits for them.
  void start(int count, int threads, std::function<void(int)> task) {
    const std::lock_guard<std::mutex> one_loop(loop_);
    post(std::make_shared<Job>(std::move(task), count, threads - 1), true);
  }

 private:
  struct Job {
    Job(const std::function<void(int)>* t, int c, int h) : task(t), count(c), helpers(h) {}
    Job(std::function<void(int)> t, int c, int h) : own(std::move(t)), task(&own), count(c), helpers(h) {}
    std::function<void(int)> own;          // the task of a job that runs behind its caller
    const std::function<void(int)>* task;  // not read once every task is taken
    int count, helpers;
    std::atomic<int> next{0}, completed{0};
  };

  // Hands `job` to the workers once the job started behind its caller, if
  // any, has run (the caller holds loop_).
  void post(const std::shared_ptr<Job>& job, bool background) {
    finish_background();
    grow(job->helpers);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      job_ = job;
      if (background) background_ = job;
      generation_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_all();
  }

  // Waits until every task of the job started last has run (the caller
  // holds loop_).
  void finish_background() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!background_) return;
    const std::shared_ptr<Job> job = background_;
    done_.wait(lock, [&] { return job->completed.load() == job->count; });
    if (job_ == job) job_.reset();
    background_.reset();
  }

  void grow(int wanted) {
    while (static_cast<int>(workers_.size()) < wanted) {
      const int index = static_cast<int>(workers_.size());
      workers_.emplace_back([this, index] { work(index); });
    }
  }

  void take(Job& job) {
    in_item = true;
#ifdef _OPENMP
    // BLAS called by a task runs on the task's thread: the OpenMP build of
    // OpenBLAS takes its thread count from the calling thread's OpenMP one.
    const int own = omp_get_max_threads();
    omp_set_num_threads(1);
#endif
    for (int i = job.next.fetch_add(1); i < job.count; i = job.next.fetch_add(1)) {
      (*job.task)(i);
      if (job.completed.fetch_add(1) + 1 == job.count) {
        const std::lock_guard<std::mutex> lock(mutex_);
        done_.notify_all();
      }
    }
#ifdef _OPENMP
    omp_set_num_threads(own);
#endif
    in_item = false;
  }

  // Worker `index` joins the loops that want more than `index` helpers.
  // After a loop's tasks it watches for the next loop before it sleeps.
  void work(int index) {
    unsigned long seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      const auto posted = [&] {
        return closing_.load(std::memory_order_acquire) || generation_.load(std::memory_order_acquire) != seen;
      };
      wake_.wait(lock, posted);
      if (closing_.load(std::memory_order_relaxed)) return;
      seen = generation_.load(std::memory_order_relaxed);
      if (!job_ || index >= job_->helpers) continue;
      std::shared_ptr<Job> job = job_;
      lock.unlock();
      take(*job);
      job.reset();
      watch_until(linger, posted);
      lock.lock();
    }
  }

  // How long a thread that has run its tasks watches for the next loop, or
  // for the last tasks of its own, before it sleeps.
  static constexpr std::chrono::microseconds linger{200};

  std::mutex loop_;   // one loop at a time
  std::mutex mutex_;  // guards what follows
  std::condition_variable wake_, done_;
  std::vector<std::thread> workers_;
  std::shared_ptr<Job> job_;
  std::shared_ptr<Job> background_;  // a job started behind its caller, until it is waited for
  // Written under mutex_; read without it by a worker watching for a loop.
  std::atomic<unsigned long> generation_{0};
  std::atomic<bool> closing_{false};
};

Pool& pool() {
  static Pool p;
  return p;
}

void run_on_threads(int count, const std::function<void(int)>& task) { pool().run(count, parallel_threads(), task); }

// Items first..last in runs of consecutive items: run r holds items
// start[r]..start[r + 1] - 1 and prints into one channel, made by the thread
// that takes the run. The runs are handed to the threads in the order
// `handout`. An item after a failed one in its run is skipped (it lies above
// the failure), so a run's channel ends with its failing item's output, and
// the runs' channels in item order up to that item are the serial listing.
void run_in_runs(int first, const std::vector<int>& start, const std::vector<int>& handout, OutputChannel& out,
                 const std::function<void(int, OutputChannel&)>& body) {
  const std::size_t runs = start.size() - 1;
  std::vector<std::optional<OutputChannel>> run_out(runs);
  std::vector<std::exception_ptr> failure(runs);
  std::atomic<int> lowest_failed{std::numeric_limits<int>::max()};

  run_on_threads(static_cast<int>(runs), [&](int p) {
    const auto r = static_cast<std::size_t>(handout[static_cast<std::size_t>(p)]);
    OutputChannel& o = run_out[r].emplace();
    for (int k = start[r]; k < start[r + 1]; ++k) run_item(first + k, o, failure[r], lowest_failed, body);
  });

  const int stop_at = lowest_failed.load();
  for (std::size_t r = 0; r < runs; ++r) {
    out.write(run_out[r]->text());
    if (stop_at - first >= start[r] && stop_at - first < start[r + 1]) std::rethrow_exception(failure[r]);
  }
}

// Runs the loop serially where threads would not help (an empty loop, one
// item, one thread, inside an item of another loop) and says whether it did.
// The serial loop prints straight into the caller's channel; a stop leaves
// it as it leaves the serial code.
bool ran_serially(int first, int last, OutputChannel& out, const std::function<void(int, OutputChannel&)>& body) {
  if (last < first) return true;
  if (last > first && parallel_threads() > 1 && !in_parallel_item()) return false;
  for (int i = first; i <= last; ++i) body(i, out);
  return true;
}

}  // namespace

void parallel_for(int first, int last, OutputChannel& out, const std::function<void(int, OutputChannel&)>& body) {
  if (ran_serially(first, last, out, body)) return;
  const int n = last - first + 1;
  // Runs of at most an eighth of a thread's share, enough of them for the
  // threads to even out items of unequal work; once fewer items are left,
  // each run takes half a thread's share of what is left, down to single
  // items, so that the threads end within about one item of each other
  // instead of one run.
  const int threads = parallel_threads();
  const int longest = std::max(1, n / (8 * threads));
  std::vector<int> start{0}, handout;
  for (int done = 0; done < n;) {
    done += std::min(longest, std::max(1, (n - done) / (2 * threads)));
    start.push_back(done);
  }
  handout.resize(start.size() - 1);
  for (std::size_t r = 0; r < handout.size(); ++r) handout[r] = static_cast<int>(r);
  run_in_runs(first, start, handout, out, body);
}

void parallel_for(int first, int last, const std::vector<int>& order, OutputChannel& out,
                  const std::function<void(int, OutputChannel&)>& body) {
  if (ran_serially(first, last, out, body)) return;
  const int n = last - first + 1;
  std::vector<int> start(static_cast<std::size_t>(n) + 1);
  for (int k = 0; k <= n; ++k) start[static_cast<std::size_t>(k)] = k;
  run_in_runs(first, start, handout_order(first, last, order), out, body);
}

void parallel_for_slots(int first, int last, const std::vector<int>& order,
                        const std::function<void(int, int)>& body) {
  if (last < first) return;
  const int n = last - first + 1;
  const int slots = std::min(n, parallel_threads());
  if (slots < 2 || in_parallel_item()) {
    for (int i = first; i <= last; ++i) body(i, 0);
    return;
  }
  const std::vector<int> handout = handout_order(first, last, order);

  // One task per slot: each pulls items from the common hand-out until none
  // is left, and keeps the lowest item that failed on it.
  struct SlotFailure {
    int item = std::numeric_limits<int>::max();
    std::exception_ptr error;
  };
  std::vector<SlotFailure> failed(static_cast<std::size_t>(slots));
  std::atomic<int> next{0};
  std::atomic<int> lowest_failed{std::numeric_limits<int>::max()};
  run_on_threads(slots, [&](int slot) {
    SlotFailure& f = failed[static_cast<std::size_t>(slot)];
    for (int p = next.fetch_add(1, std::memory_order_relaxed); p < n; p = next.fetch_add(1, std::memory_order_relaxed)) {
      const int i = first + handout[static_cast<std::size_t>(p)];
      if (i > lowest_failed.load(std::memory_order_relaxed)) continue;
      try {
        body(i, slot);
      } catch (...) {
        if (i < f.item) {
          f.item = i;
          f.error = std::current_exception();
        }
        lower_to(lowest_failed, i);
      }
    }
  });
  const SlotFailure* lowest = nullptr;
  for (const SlotFailure& f : failed)
    if (f.error && (lowest == nullptr || f.item < lowest->item)) lowest = &f;
  if (lowest != nullptr) std::rethrow_exception(lowest->error);
}

// An item of a loop behind its caller: not started, taken by a thread (a
// worker or the caller), or run.
enum ItemState : int { NOT_STARTED = 0, TAKEN = 1, RUN = 2 };

struct BackgroundLoop::Items {
  Items(std::vector<int> o, std::function<void(int)> b)
      : order(std::move(o)), body(std::move(b)), state(order.size()), failure(order.size()),
        back(static_cast<int>(order.size()) - 1) {}
  const std::vector<int> order;
  const std::function<void(int)> body;
  std::vector<std::atomic<int>> state;
  std::vector<std::exception_ptr> failure;
  std::atomic<int> back;               // the caller takes not-started items from here down (positions in order)
  std::atomic<int> by_caller{0};

  // Takes item i for the calling thread; false when another thread has.
  bool take(std::size_t i) {
    int expected = NOT_STARTED;
    return state[i].compare_exchange_strong(expected, TAKEN, std::memory_order_acq_rel);
  }
  // Runs item i, taken by the calling thread, keeping its exception.
  void run(std::size_t i) {
    try {
      body(static_cast<int>(i));
    } catch (...) {
      failure[i] = std::current_exception();
    }
    state[i].store(RUN, std::memory_order_release);
    state[i].notify_all();
  }
  // Runs item i on the caller as an item of a loop: nested loops serial,
  // BLAS on the calling thread alone.
  void run_on_caller(std::size_t i) {
    const bool outer = in_item;
    in_item = true;
#ifdef _OPENMP
    const int own = omp_get_max_threads();
    omp_set_num_threads(1);
#endif
    run(i);
#ifdef _OPENMP
    omp_set_num_threads(own);
#endif
    in_item = outer;
    by_caller.fetch_add(1, std::memory_order_relaxed);
  }
  // Takes and runs the not-started item last in the order; false when
  // there is none.
  bool run_from_back() {
    for (int p = back.load(std::memory_order_relaxed); p >= 0; p = back.load(std::memory_order_relaxed)) {
      back.compare_exchange_strong(p, p - 1, std::memory_order_relaxed);
      const auto i = static_cast<std::size_t>(order[static_cast<std::size_t>(p)]);
      if (take(i)) {
        run_on_caller(i);
        return true;
      }
    }
    return false;
  }
};

BackgroundLoop::BackgroundLoop(const std::vector<int>& order, std::function<void(int)> body) {
  const int count = static_cast<int>(order.size());
  std::vector<char> seen(order.size(), 0);
  for (const int i : order) {
    if (i < 0 || i >= count || seen[static_cast<std::size_t>(i)])
      throw std::invalid_argument("BackgroundLoop: the order must hold each item 0..count-1 once");
    seen[static_cast<std::size_t>(i)] = 1;
  }
  items_ = std::make_shared<Items>(order, std::move(body));
  // A worker skips an item that the caller has taken.
  auto run = [items = items_](int p) {
    const auto i = static_cast<std::size_t>(items->order[static_cast<std::size_t>(p)]);
    if (items->take(i)) items->run(i);
  };
  if (count == 0) return;
  if (parallel_threads() < 2 || in_parallel_item()) {
    for (int p = 0; p < count; ++p) run(p);
    return;
  }
  pool().start(count, parallel_threads(), std::move(run));
}

BackgroundLoop::~BackgroundLoop() { wait_all(); }

namespace {
void wait_until_run(const std::atomic<int>& state) {
  for (int s = state.load(std::memory_order_acquire); s != RUN; s = state.load(std::memory_order_acquire))
    state.wait(s, std::memory_order_acquire);
}
}  // namespace

void BackgroundLoop::wait_for(int i) const {
  const auto k = static_cast<std::size_t>(i);
  wait_until_run(items_->state.at(k));
  if (items_->failure[k]) std::rethrow_exception(items_->failure[k]);
}

void BackgroundLoop::run_or_wait_for(int i) const {
  const auto k = static_cast<std::size_t>(i);
  Items& items = *items_;
  (void)items.state.at(k);
  if (items.take(k)) {
    items.run_on_caller(k);
  } else {
    while (items.state[k].load(std::memory_order_acquire) != RUN && items.run_from_back()) {
    }
  }
  wait_for(i);
}

void BackgroundLoop::wait_all() const {
  for (const std::atomic<int>& s : items_->state) wait_until_run(s);
}

int BackgroundLoop::run_by_caller() const { return items_->by_caller.load(std::memory_order_relaxed); }

#ifdef _OPENMP

namespace {
// The loops' own thread count, taken from OpenMP (OMP_NUM_THREADS or the
// cores) at first use. It is kept apart from OpenMP's global count, which
// the OpenMP build of OpenBLAS sets to its own thread count (one) and reads
// to decide how many threads a call outside a parallel loop may use.
std::atomic<int> loop_threads{0};
}  // namespace

int parallel_threads() {
  int n = loop_threads.load(std::memory_order_relaxed);
  if (n == 0) {
    int expected = 0;
    loop_threads.compare_exchange_strong(expected, omp_get_max_threads(), std::memory_order_relaxed);
    n = loop_threads.load(std::memory_order_relaxed);
  }
  return n;
}

int set_parallel_threads(int n) {
  const int previous = parallel_threads();
  loop_threads.store(n < 1 ? 1 : n, std::memory_order_relaxed);
  return previous;
}

bool in_parallel_item() { return in_item; }

#else

int parallel_threads() { return 1; }
int set_parallel_threads(int) { return 1; }
bool in_parallel_item() { return false; }

#endif

}  // namespace core

// Work on numbered pieces, done by a few threads and taken in number order.
//
// How this works: workers take the numbers 0, 1, 2, ... in turn and run the
// job on each into a slot of a ring of `window` slots; a worker waits while
// its number is a whole window ahead of the one the taker has reached, so
// at most `window` results exist at any time and memory stays flat however
// many pieces there are. The taker waits (blocking, never spinning) for the
// slot of the next number, uses it and releases it for reuse. Destroying
// the pool stops the workers after the job each is running and joins them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace trelkin::gpx {

template <typename Slot>
class ChunkPool {
 public:
  // job(worker, number, slot): worker is 0 .. workers - 1, for state a
  // worker keeps from piece to piece.
  using Job = std::function<void(unsigned worker, std::size_t number, Slot& slot)>;

  ChunkPool(unsigned workers, std::size_t window, Job job) : job_(std::move(job)), slots_(window), done_(window, false) {
    threads_.reserve(workers);
    // A thread the system will not give means one worker less.
    try {
      for (unsigned w = 0; w < workers; ++w) threads_.emplace_back([this, w] { Work(w); });
    } catch (const std::system_error&) {
    }
  }
  ~ChunkPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  ChunkPool(const ChunkPool&) = delete;
  ChunkPool& operator=(const ChunkPool&) = delete;

  // How many workers run; with none, Next would wait for ever.
  unsigned Workers() const { return static_cast<unsigned>(threads_.size()); }

  // The result of the next number in order, once its job has run.
  Slot& Next() {
    std::unique_lock<std::mutex> lock(mutex_);
    const std::size_t at = taken_ % slots_.size();
    ready_.wait(lock, [&] { return static_cast<bool>(done_[at]); });
    return slots_[at];
  }
  // Gives the slot Next returned back for a later number.
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_[taken_ % slots_.size()] = false;
      ++taken_;
    }
    wake_.notify_all();
  }

 private:
  void Work(unsigned worker) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || next_ < taken_ + slots_.size(); });
      if (stop_) return;
      const std::size_t number = next_++;
      Slot& slot = slots_[number % slots_.size()];
      lock.unlock();
      job_(worker, number, slot);
      lock.lock();
      done_[number % slots_.size()] = true;
      ready_.notify_all();
    }
  }

  Job job_;
  std::vector<Slot> slots_;
  std::vector<bool> done_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_, ready_;
  std::size_t next_ = 0, taken_ = 0;
  bool stop_ = false;
};

}  // namespace trelkin::gpx

/*
 * Syncs one file descriptor on a worker thread that shares a mutex-guarded record with the caller.
 * Start only notes the descriptor; the first Request creates record and thread, later ones set a
 * flag and wake it. Finish and Abandon both go through Stop and forget the descriptor, so Request
 * does nothing until the next Start.
 */
#include "operations/file_syncer.h"

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>

namespace trelkin {

// What the caller and the thread share; the thread holds it too, so an
// abandoned thread never touches the FileSyncer it came from.
struct FileSyncer::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  int fd = -1;
  // A flag, not a count: three requests during one sync lead to one more sync.
  bool requested = false;
  bool stop = false;
  int error = 0;
};

namespace {

int ErrnoOr(int fallback) { return errno != 0 ? errno : fallback; }

}  // namespace

void FileSyncer::Serve(std::shared_ptr<Shared> shared, SyncFunction sync) {
  std::unique_lock<std::mutex> lock(shared->mutex);
  while (true) {
    shared->wake.wait(lock, [&] { return shared->stop || shared->requested; });
    // Tested before requested, so stopping drops a request whose sync has not begun.
    if (shared->stop) return;
    shared->requested = false;
    const int fd = shared->fd;
    // Released during the sync, or Request and TakeError would block on a slow disk.
    lock.unlock();
    // Cleared so that a failure that sets no errno yields EIO, not a leftover code.
    errno = 0;
    const bool ok = sync(fd);
    const int error = ok ? 0 : ErrnoOr(EIO);
    lock.lock();
    if (error != 0 && shared->error == 0) shared->error = error;
  }
}

FileSyncer::FileSyncer(SyncFunction sync) : sync_(std::move(sync)) {}

FileSyncer::~FileSyncer() { Abandon(); }

void FileSyncer::Start(int fd) {
  Abandon();
  fd_ = fd;
}

void FileSyncer::Request() {
  if (fd_ < 0) return;
  if (!thread_.joinable()) {
    shared_ = std::make_shared<Shared>();
    shared_->fd = fd_;
    try {
      thread_ = std::thread(Serve, shared_, sync_);
    } catch (const std::system_error&) {
      // The next Request tries to start a thread again.
      shared_.reset();
    }
  }
  if (!thread_.joinable()) {
    errno = 0;
    if (!sync_(fd_) && inlineError_ == 0) inlineError_ = ErrnoOr(EIO);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->requested = true;
  }
  shared_->wake.notify_one();
}

int FileSyncer::TakeError() {
  int error = inlineError_;
  inlineError_ = 0;
  if (shared_) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (error == 0) error = shared_->error;
    shared_->error = 0;
  }
  return error;
}

int FileSyncer::Finish() {
  Stop(true);
  const int error = inlineError_;
  inlineError_ = 0;
  fd_ = -1;
  return error;
}

void FileSyncer::Abandon() {
  Stop(false);
  inlineError_ = 0;
  fd_ = -1;
}

// Ends the thread, if one runs: joined (its failure kept in inlineError_)
// or left to finish its sync alone.
void FileSyncer::Stop(bool wait) {
  if (!thread_.joinable()) {
    shared_.reset();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->stop = true;
  }
  shared_->wake.notify_one();
  if (wait) {
    thread_.join();
    // Needs no lock: the joined thread has ended.
    if (inlineError_ == 0) inlineError_ = shared_->error;
  } else {
    thread_.detach();
  }
  shared_.reset();
}

}  // namespace trelkin

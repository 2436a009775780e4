// FileSyncer: forces a file's written data to the medium on a thread of its
// own, so that a slow disk never holds up the thread that reads the unit.
//
// How this works: Request asks for a sync and returns at once. The syncer's
// thread (started at the first request, with the signal mask of the thread
// that asked) waits on a condition variable and calls the sync function when
// asked; requests made while a sync runs are served by one more sync after
// it. The first failure's errno is kept until TakeError or Finish takes it.
// Finish waits for the sync in flight and stops the thread; Abandon stops it
// without waiting, so an ending program never hangs on a slow disk: a sync
// still running completes on its own, its result kept by nobody. If no
// thread can be started, Request syncs on the caller's thread.
#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace trelkin {

class FileSyncer {
 public:
  // Forces the data written to fd to the medium; false with errno set.
  using SyncFunction = std::function<bool(int fd)>;

  explicit FileSyncer(SyncFunction sync);
  ~FileSyncer();  // abandons
  FileSyncer(const FileSyncer&) = delete;
  FileSyncer& operator=(const FileSyncer&) = delete;

  // Serves fd from now on; a file served before is abandoned.
  void Start(int fd);
  // Asks for a sync of the file and returns without waiting for it.
  void Request();
  // The errno of the first failed sync not yet taken, else 0.
  int TakeError();
  // Waits for the sync in flight, stops serving the file and returns
  // TakeError(). The file may then be closed.
  int Finish();
  // Stops serving the file without waiting; a pending failure is dropped.
  void Abandon();

  // Replaces the sync function (tests: a slow or failing disk).
  void SetSyncFunction(SyncFunction sync) { sync_ = std::move(sync); }

 private:
  struct Shared;
  static void Serve(std::shared_ptr<Shared> shared, SyncFunction sync);
  void Stop(bool wait);

  SyncFunction sync_;
  int fd_ = -1;
  std::shared_ptr<Shared> shared_;  // with the thread, while one runs
  std::thread thread_;
  int inlineError_ = 0;  // a failed sync made on the caller's thread
};

}  // namespace trelkin

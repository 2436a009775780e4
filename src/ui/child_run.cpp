/*
 * Runs a child and collects what it writes, with the caller's thread reading the output while
 * helper threads read the errors and, if asked for, the events. ReadToEnd delivers raw pieces and
 * LineSplitter joins them into lines across piece borders. The helper threads fill separate fields
 * of the result, which is complete only when RunToEnd has joined them and returns.
 */
#include "ui/child_run.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace trelkin {

namespace {

constexpr std::size_t kErrorsKept = 16 * 1024;
constexpr std::size_t kEventsKept = 100000;

}  // namespace

// "Reading\r\nFailed.\r\n" gives "Failed."; text of only blanks and line ends gives an empty
// string.
std::string LastLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  const std::size_t cut = text.find_last_of('\n');
  std::string line = cut == std::string::npos ? text : text.substr(cut + 1);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void LineSplitter::Feed(std::string_view bytes, const std::function<void(std::string_view)>& onLine) {
  while (!bytes.empty()) {
    const std::size_t lf = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, lf);
    if (!skipping_) {
      // Only what still fits is kept. With a bound of 4, "abcdef" leaves "abcd" pending and the
      // rest is skipped up to the next LF.
      const std::size_t room = maxLine_ > pending_.size() ? maxLine_ - pending_.size() : 0;
      pending_.append(piece.substr(0, room));
      if (piece.size() > room) skipping_ = true;
    }
    if (lf == std::string_view::npos) return;
    // The CR is looked for in pending_, not in the piece, so a CR and LF that arrive in separate
    // pieces are still recognised.
    if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
    // The view points into pending_, which is cleared next, so onLine must copy what it wants to
    // keep.
    onLine(pending_);
    pending_.clear();
    skipping_ = false;
    bytes.remove_prefix(lf + 1);
  }
}

// Call once the stream has ended: it hands on a last line that had no LF.
void LineSplitter::Finish(const std::function<void(std::string_view)>& onLine) {
  if (!pending_.empty()) onLine(pending_);
  pending_.clear();
  skipping_ = false;
}

void ReadToEnd(ChildProcess& child, ChildStream stream, const std::function<void(std::string_view)>& take) {
  char buffer[65536];
  long long n;
  while ((n = child.Read(stream, buffer, sizeof buffer)) > 0) take(std::string_view(buffer, static_cast<std::size_t>(n)));
}

void RunToEnd(const ChildStart& start, const std::function<void(std::string_view line)>& onLine,
              std::chrono::milliseconds limit, ChildResult& result) {
  result = ChildResult();
  std::unique_ptr<ChildProcess> child = StartChild(start, result.startError);
  if (!child) return;
  result.started = true;
  child->CloseInput();

  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate covers a child that ends before this wait begins: finished is then already
    // true and no kill follows.
    if (!done.wait_for(lock, limit, [&] { return finished; })) {
      result.timedOut = true;
      child->Kill();
    }
  });
  std::thread errors([&] {
    ReadToEnd(*child, ChildStream::Errors, [&](std::string_view piece) {
      result.errors.append(piece);
      // Trimming waits for twice the bound, so that the kept text is not moved on every piece; the
      // final cut comes after the joins.
      if (result.errors.size() > 2 * kErrorsKept) result.errors.erase(0, result.errors.size() - kErrorsKept);
    });
  });
  std::thread events;
  if (start.events) {
    events = std::thread([&] {
      LineSplitter splitter;
      const auto keep = [&](std::string_view line) {
        if (result.events.size() < kEventsKept) result.events.emplace_back(line);
      };
      ReadToEnd(*child, ChildStream::Events, [&](std::string_view piece) { splitter.Feed(piece, keep); });
      splitter.Finish(keep);
    });
  }
  LineSplitter splitter;
  ReadToEnd(*child, ChildStream::Output, [&](std::string_view piece) { splitter.Feed(piece, onLine); });
  splitter.Finish(onLine);
  errors.join();
  if (events.joinable()) events.join();
  // The watchdog is still armed here, so the limit also covers a child that has closed its streams
  // but does not exit.
  child->WaitUntil(std::nullopt, result.exit);
  {
    std::lock_guard<std::mutex> lock(mutex);
    finished = true;
  }
  done.notify_all();
  watchdog.join();
  if (result.errors.size() > kErrorsKept) result.errors.erase(0, result.errors.size() - kErrorsKept);
}

}  // namespace trelkin

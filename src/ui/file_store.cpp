/*
 * Reads bounded files into memory and writes files by way of a replacement that is begun, filled
 * and then committed or discarded. Failures become a sentence in why, built from errno, so the
 * error must be read before any clean-up call can change it. Replace takes its bytes from a
 * string, Install copies them from another file piece by piece.
 */
#include "ui/file_store.h"

#include <cerrno>
#include <cstring>

#include "platform/file_replace.h"
#include "platform/files.h"

namespace trelkin {

namespace {

// Call this straight after the failing call, as errno belongs to the latest failure.
std::string Reason() { return std::strerror(errno); }

}  // namespace

bool ReadWhole(const std::string& path, std::size_t maxBytes, std::string& content, std::string& why) {
  content.clear();
  const int fd = OpenForReading(path);
  if (fd < 0) {
    why = "Cannot read " + path + ": " + Reason() + ".";
    return false;
  }
  char buffer[65536];
  long long n;
  while ((n = ReadSome(fd, buffer, sizeof buffer)) > 0) {
    // The test comes before the append, so content never exceeds maxBytes; a file of exactly that
    // size is accepted. On failure content may hold the part read so far.
    if (content.size() + static_cast<std::size_t>(n) > maxBytes) {
      CloseFile(fd);
      why = path + " is too large.";
      return false;
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
  const int error = errno;
  CloseFile(fd);
  if (n < 0) {
    why = "Cannot read " + path + ": " + std::strerror(error) + ".";
    return false;
  }
  return true;
}

bool FileStore::Replace(const std::string& path, const std::string& content, std::string& why) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string target;
  FileReplacement replacement;
  // Links are resolved first, so that the replacement is made at the resolved path. The || stops
  // at the first failure and leaves its errno for the message.
  if (!ResolveLinks(path, target) || !replacement.Begin(target)) {
    why = "Cannot write " + path + ": " + Reason() + ".";
    return false;
  }
  if (!WriteAll(replacement.Descriptor(), content) || !replacement.Commit()) {
    why = "Cannot write " + path + ": " + Reason() + ".";
    replacement.Discard();
    return false;
  }
  return true;
}

bool FileStore::Install(const std::string& from, const std::string& path, bool keepExisting, bool& exists,
                        std::string& why) {
  std::lock_guard<std::mutex> lock(mutex_);
  // exists is set even when keepExisting is false, so the caller can tell whether a file was there
  // before.
  exists = NameExists(path);
  if (keepExisting && exists) {
    why = path + " exists already.";
    return false;
  }
  const int in = OpenForReading(from);
  if (in < 0) {
    why = "Cannot read " + from + ": " + Reason() + ".";
    return false;
  }
  std::string target;
  FileReplacement replacement;
  bool ok = ResolveLinks(path, target) && replacement.Begin(target);
  char buffer[65536];
  long long n = 0;
  while (ok && (n = ReadSome(in, buffer, sizeof buffer)) > 0)
    ok = WriteAll(replacement.Descriptor(), std::string_view(buffer, static_cast<std::size_t>(n)));
  // ReadSome gives 0 at the end and a negative number on failure; without this test a copy cut
  // short by a read error would be committed.
  ok = ok && n == 0;
  // A file of the same name may have come meanwhile: it stays.
  if (ok && keepExisting && NameExists(path)) {
    exists = true;
    replacement.Discard();
    CloseFile(in);
    why = path + " exists already.";
    return false;
  }
  ok = ok && replacement.Commit();
  const int error = errno;
  CloseFile(in);
  if (!ok) {
    replacement.Discard();
    why = "Cannot write " + path + ": " + std::strerror(error) + ".";
  }
  return ok;
}

}  // namespace trelkin

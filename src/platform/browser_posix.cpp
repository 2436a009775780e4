/*
 * Starts xdg-open with its standard streams on /dev/null and leaves a detached thread to collect
 * its exit status, so a true result says only that the opener started.
 */
#include "platform/browser.h"
#include "platform/spawn_posix.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace trelkin {

bool OpenInBrowser(const std::string& url, std::string& error) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  // File actions run in the order they were added, so the closing starts at 3 to keep the three
  // streams just opened.
  CloseDescriptorsFrom(actions, 3);
  FreshProgramAttributes(attributes);
  std::string opener = "xdg-open";
  std::string address = url;
  char* argv[] = {opener.data(), address.data(), nullptr};
  pid_t pid = -1;
  const int result = posix_spawnp(&pid, opener.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (result != 0) {
    // posix_spawnp returns the error number itself, so result is read here and not errno.
    error = "Cannot start xdg-open: " + std::string(std::strerror(result));
    return false;
  }
  // The opener may become the browser and run for long; it is reaped when
  // it ends, whenever that is.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace trelkin

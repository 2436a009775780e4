// What every child of this program gets on POSIX systems when it starts.
//
// How this works: a child runs in a process group of its own (a Ctrl-C at
// this program's terminal is not its, and a signal to the group reaches it
// alone), with no signal blocked and each console signal, SIGPIPE and
// SIGCHLD as a freshly started program has them (this program blocks or
// ignores some, and both carry over into a started program otherwise), and
// with no descriptor of this program beyond those it is handed.
#pragma once

#include <spawn.h>

namespace trelkin {

void FreshProgramAttributes(posix_spawnattr_t& attributes);
// Closes every descriptor from first up in the child, where the system can.
void CloseDescriptorsFrom(posix_spawn_file_actions_t& actions, int first);

}  // namespace trelkin

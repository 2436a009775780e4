// Console signals and the user break.
//
// How this works: SignalsInit (first thing at start, before any thread)
// blocks the console signals in every thread and hands them to one watcher
// thread. Without the guard each of SIGINT, SIGTERM, SIGHUP, SIGQUIT is the
// console break: exit clean-ups, then exit code 255, no message. With the
// guard: SIGINT sets the user break when Ctrl-C is disabled; SIGTERM and
// SIGHUP always set it; SIGQUIT is ignored when Break is disabled.
//
// The break flag is process-wide by nature (a signal sets it), so it stays
// a global behind these functions; setting it wakes the real clock.
#pragma once

namespace trelkin {

void SignalsInit();

struct BreakGuard {
  bool disableBreak = true;
  bool disableCtrlC = true;
};
// Once per run; removed again as an exit clean-up.
void InstallBreakGuard(const BreakGuard& guard);
bool BreakGuardInstalled();

bool UserBreak();

}  // namespace trelkin

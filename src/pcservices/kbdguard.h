// Signals as the keyboard guard. SignalsInit (at start) blocks the console
// signals in every thread and hands them to one watcher thread.
// Without the guard every one of SIGINT, SIGTERM, SIGHUP, SIGQUIT is the
// console break: exit clean-ups, then exit code 255, no message.
// With the guard: SIGINT sets UserBreak when DisableCtrlC is on; SIGTERM and
// SIGHUP always set it; SIGQUIT is ignored when DisableBreak is on. A signal
// the guard does not take is the console break.
#pragma once

namespace trelkin {

void SignalsInit();
void KbdGuardInstall();
bool KbdGuardInstalled();
bool UserBreak();

}  // namespace trelkin

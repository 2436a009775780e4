// The lifeline of a front end that runs this program.
//
// How this works: TRELKIN_LIFELINE names the read end of a pipe whose write
// end only the front end holds ("fd:N" on POSIX, "handle:N" on Windows; see
// front_end_channel.h). StartLifeline starts a thread that blocks reading
// it, costing nothing while it waits. The end of the pipe (the front end
// ended, whichever way, or closed it), a read error, or any byte (the front
// end's cancel) calls cut, once, on that thread; the program decides what a
// cut lifeline means (trelkin: a hang-up, as SIGHUP or closing the console
// window).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace trelkin {

// Starts watching the lifeline that TRELKIN_LIFELINE names, if it names
// one. Empty when all is well (nothing asked for, or the watch started);
// else why the value cannot be used, for one warning line: the run then
// goes on without a lifeline.
std::string StartRequestedLifeline(std::function<void()> cut);
// The same for a value of that form.
std::string StartLifeline(std::string_view value, std::function<void()> cut);

}  // namespace trelkin

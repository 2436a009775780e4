// The standard streams and the console, set up once at the start of a run.
//
// How this works: on Windows the C runtime opens files and the standard
// streams in text mode, which turns LF into CR LF and takes a Ctrl-Z for
// the end of a file; SetUpStandardStreams makes every one binary, so bytes
// go through as they are and console lines end with LF as on every
// platform, and makes UTF-8 the console's output code page for the
// program's UTF-8 text. RestoreConsole puts the old code page back. On
// POSIX both do nothing: streams carry bytes and the terminal's character
// set is the user's.
#pragma once

namespace trelkin {

void SetUpStandardStreams();
// Safe to call more than once, and without SetUpStandardStreams.
void RestoreConsole();

}  // namespace trelkin

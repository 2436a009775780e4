#include "operations/outputfile.h"
// Placeholder bodies; the output file is being written.
namespace trelkin {
bool OutputFileExists(const std::string&) { return false; }
bool OutputOpenRead(const std::string&) { return false; }
bool OutputCreate(const std::string&) { return false; }
bool OutputOverwrite(const std::string&) { return false; }
bool OutputAppend(const std::string&) { return false; }
void OutputWriteLine(const std::string&) {}
bool OutputReadLine(std::string&) { return false; }
bool OutputClose() { return true; }
void OutputAbandon() {}
bool OutputCreated() { return false; }
bool Appending() { return false; }
bool OutputIsOpen() { return false; }
int OutputTakeIoError() { return 0; }
}  // namespace trelkin

#include "linedb/linedb.h"
// Placeholder bodies; the real store is being written.
namespace trelkin {
namespace {
const std::string kEmpty;
}
int32_t MaxLines() { return 0; }
void SetMaxLines(int32_t) {}
bool DBSkipComments() { return false; }
void SetDBSkipComments(bool) {}
const std::string& DBError() { return kEmpty; }
bool DBInit() { return true; }
bool DBLoad(const std::string&, const std::string&) { return false; }
bool DBGet(const std::string&, const std::string&, std::string&) { return false; }
void DBUpper(std::string&) {}
int32_t DBLineCount() { return 0; }
void DBReset() {}
}  // namespace trelkin

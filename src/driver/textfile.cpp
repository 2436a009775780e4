#include "driver/textfile.h"
// Placeholder bodies; the real routines are being written.
namespace trelkin {
TextReader::~TextReader() {}
bool TextReader::Open(const std::string&) { return false; }
bool TextReader::Empty() { return true; }
LineStatus TextReader::ReadLine(std::string&, std::size_t) { return LineStatus::End; }
bool TextReader::Close() { return true; }
}  // namespace trelkin

/*
 * Cuts a byte stream into sentences running from "$" to CR or LF, keeping a partial one between
 * calls so that it may arrive in pieces.
 */
#include "assembler.h"

namespace sim {

void Assembler::Feed(std::string_view bytes, Result& out) {
  for (char ch : bytes) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '$') {
      // A lone "$" is not counted: in "$$A" the second one just starts afresh.
      if (collecting_ && current_.size() > 1) ++out.unfinished;
      collecting_ = true;
      current_.assign(1, '$');
      continue;
    }
    if (!collecting_) continue;
    if (c == '\r' || c == '\n') {
      out.sentences.push_back(std::move(current_));
      current_.clear();
      collecting_ = false;
      continue;
    }
    if (c < 32) continue;
    if (current_.size() >= kMaxSentence) {
      ++out.overlong;
      current_.clear();
      collecting_ = false;
      continue;
    }
    current_ += ch;
  }
}

}  // namespace sim

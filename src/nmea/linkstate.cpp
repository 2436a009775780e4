/*
 * Holds one process-wide link record and two atomic mode flags, which are stored apart from the
 * record's own fields of the same names.
 */
#include "nmea/linkstate.h"

#include <atomic>

namespace trelkin {

namespace {
LinkState gLink;
std::atomic<bool> gHandshakeActive{false};
std::atomic<bool> gTransferActive{false};
}  // namespace

LinkState& Link() { return gLink; }
bool HandshakeActive() { return gHandshakeActive.load(); }
void SetHandshakeActive(bool on) { gHandshakeActive.store(on); }
bool TransferActive() { return gTransferActive.load(); }
void SetTransferActive(bool on) { gTransferActive.store(on); }

void ResetLinkState() {
  // Assigns in place, so references obtained from Link() stay valid.
  gLink = LinkState{};
  gHandshakeActive = false;
  gTransferActive = false;
}

}  // namespace trelkin

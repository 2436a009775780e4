// The tests' in-memory serial line and clock (tests/fakes) put under the
// link for the fuzz targets by FakePortLoad (after ResetRunState, which
// clears the link). The unit's bytes are preloaded and the line is already
// hung up, so a receiver that has read them all stops at once instead of
// waiting. Bytes the program sends are collected; with auto-ack
// on, every sentence the program ends with CR LF is answered at once by the
// unit's checksum acknowledgement, as a unit in handshake mode does.
#pragma once

#include <string>
#include <string_view>

namespace fuzzing {

void FakePortLoad(std::string_view unitBytes, bool autoAck);
const std::string& FakePortSent();

}  // namespace fuzzing

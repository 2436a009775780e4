// The run sequence: start-up, settings, preparation, operation, closing.
#pragma once

namespace trelkin {

int RunProgram(int argc, char** argv);

}  // namespace trelkin

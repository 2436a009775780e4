#include "ui/hints.h"

namespace trelkin {

namespace {

std::string ByCode(int code) {
  switch (code) {
    case 0:
      return "";
    case 2:
      return "";
    case 255:
      return "The job was stopped before it could finish.";
    case 55:
    case 60:
    case 61:
    case 62:
    case 63:
    case 64:
    case 65:
    case 70:
    case 71:
    case 72:
    case 73:
    case 74:
    case 75:
    case 76:
    case 77:
    case 78:
      return "The settings file has an error in the line the message names. Correct it, or choose the device "
             "and speed again here.";
    case 130:
      return "The file is no longer in the library. Refresh the library and choose it again.";
    case 151:
      return "The unit did not answer. Switch the unit on, check the cable and that the right device is chosen, "
             "then try again; \"Find my unit\" asks every device.";
    case 152:
    case 153:
    case 154:
      return "The unit did not take the transfer mode. Switch the transfer mode off in the settings, or switch "
             "the unit off and on, and try again.";
    case 155:
    case 156:
    case 157:
    case 184:
      return "The file could not be written. Check that the library folder exists, that you may write to it and "
             "that the disk is not full.";
    case 158:
    case 161:
    case 164:
    case 160:
    case 163:
    case 166:
    case 168:
    case 200:
      return "The unit stopped answering during the transfer. Check the cable and that the unit is still "
             "switched on, then try again.";
    case 159:
    case 162:
    case 165:
      return "The line garbled the unit's answers. Check the cable; a lower speed may help.";
    case 169:
      return "The unit sent sentences too long to keep; the rest of the backup was written.";
    case 170:
      return "The unit does not hold everything that was sent: see the items that differ. A full memory, or "
             "names and icons the unit changes, are the usual reasons.";
    case 180:
    case 181:
    case 182:
    case 183:
      return "The unit may still be in transfer mode: switch it off and on again before you use it.";
    default:
      return "";
  }
}

}  // namespace

std::string HintFor(int exitCode, bool normalEnd, const std::vector<std::string>& deviceHints) {
  if (!normalEnd) return "The program ended unexpectedly. Switch the unit off and on again, then try again.";
  if (exitCode == 0 || exitCode == 2) return "";
  std::string hint;
  for (const std::string& line : deviceHints) hint += (hint.empty() ? "" : "\n") + line;
  const std::string plain = ByCode(exitCode);
  if (!plain.empty()) hint += (hint.empty() ? "" : "\n") + plain;
  if (hint.empty()) hint = "Check the cable and that the unit is switched on, then try again.";
  return hint;
}

}  // namespace trelkin

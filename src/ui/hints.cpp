/*
 * Maps the way a run ended to advice for the user. HintFor first settles the endings that need no
 * lookup, then puts the device hints before the text that ByCode finds for the exit code. An empty
 * string means that there is nothing to advise, so callers can test for that.
 */
#include "ui/hints.h"

#include "base/exit_codes.h"

namespace trelkin {

namespace {

// Codes with the same remedy share one text. An empty answer is not shown as it is: HintFor then
// relies on the device hints or its general advice.
std::string ByCode(int code) {
  switch (static_cast<ExitCode>(code)) {
    case ExitCode::Ok:
      return "";
    case ExitCode::UserBreak:
      return "";
    case ExitCode::ConsoleBreak:
      // Unlike UserBreak, which HintFor answers with no hint, this kind of stop is explained to
      // the user.
      return "The job was stopped before it could finish.";
    case ExitCode::SettingsUnloadable:
    case ExitCode::IniVerbose:
    case ExitCode::IniPortNotCom:
    case ExitCode::IniPortRange:
    case ExitCode::IniTimeout:
    case ExitCode::IniRetries:
    case ExitCode::IniHash:
    case ExitCode::PortIrq:
    case ExitCode::PortVector:
    case ExitCode::PortMask1:
    case ExitCode::PortMask2:
    case ExitCode::PortBaseAddress:
    case ExitCode::PortSpeed:
    case ExitCode::PortParity:
    case ExitCode::PortDataBits:
    case ExitCode::PortStopBits:
      // The advice relies on the program's own message to name the line, so the two should be
      // shown together.
      return "The settings file has an error in the line the message names. Correct it, or choose the device "
             "and speed again here.";
    case ExitCode::InputNotFound:
      return "The file is no longer in the library. Refresh the library and choose it again.";
    case ExitCode::NoVersion:
      return "The unit did not answer. Switch the unit on, check the cable and that the right device is chosen, "
             "then try again; \"Find my unit\" asks every device.";
    case ExitCode::TransferOnNoEnd:
    case ExitCode::TransferOnUnsupported:
    case ExitCode::TransferOnNoAck:
      // These codes concern switching the transfer mode on, so the advice is to do without it; the
      // codes for switching it off further down warn that it may still be active.
      return "The unit did not take the transfer mode. Switch the transfer mode off in the settings, or switch "
             "the unit off and on, and try again.";
    case ExitCode::CannotOverwrite:
    case ExitCode::CannotAppend:
    case ExitCode::CannotCreate:
    case ExitCode::CannotClose:
      return "The file could not be written. Check that the library folder exists, that you may write to it and "
             "that the disk is not full.";
    case ExitCode::WaypointRequest:
    case ExitCode::RouteRequest:
    case ExitCode::TrackRequest:
    case ExitCode::WaypointList:
    case ExitCode::RouteList:
    case ExitCode::TrackList:
    case ExitCode::UploadNoAck:
    case ExitCode::SendFailed:
      return "The unit stopped answering during the transfer. Check the cable and that the unit is still "
             "switched on, then try again.";
    case ExitCode::WaypointAck:
    case ExitCode::RouteAck:
    case ExitCode::TrackAck:
      return "The line garbled the unit's answers. Check the cable; a lower speed may help.";
    case ExitCode::SentencesTooLong:
      return "The unit sent sentences too long to keep; the rest of the backup was written.";
    case ExitCode::CheckDiffers:
      return "The unit does not hold everything that was sent: see the items that differ. A full memory, or "
             "names and icons the unit changes, are the usual reasons.";
    case ExitCode::TransferOffNoEnd:
    case ExitCode::TransferOffUnsupported:
    case ExitCode::TransferOffNoAck:
    case ExitCode::HandshakeStillOn:
      return "The unit may still be in transfer mode: switch it off and on again before you use it.";
    // A code without a case ends here, so a new exit code works without a text of its own and gets
    // the general advice.
    default:
      return "";
  }
}

}  // namespace

std::string HintFor(int exitCode, bool normalEnd, const std::vector<std::string>& deviceHints) {
  // Tested before the code, so a run that broke off gets this hint even if exitCode is 0.
  if (!normalEnd) return "The program ended unexpectedly. Switch the unit off and on again, then try again.";
  if (exitCode == static_cast<int>(ExitCode::Ok) || exitCode == static_cast<int>(ExitCode::UserBreak)) return "";
  std::string hint;
  // The line break goes before each part but the first: two device hints and a text from ByCode
  // make three lines, with no break at the end.
  for (const std::string& line : deviceHints) hint += (hint.empty() ? "" : "\n") + line;
  const std::string plain = ByCode(exitCode);
  if (!plain.empty()) hint += (hint.empty() ? "" : "\n") + plain;
  // Reached only when neither the device nor the code had anything to say, so a failed run is
  // never left without a hint.
  if (hint.empty()) hint = "Check the cable and that the unit is switched on, then try again.";
  return hint;
}

}  // namespace trelkin

// The connection settings that trelkin reads: device, speed, handshake.
//
// How this works: trelkin reads one settings file, the one TRELKIN_SETTINGS
// names, else the first it finds: trelkin.ini beside the program (any case
// of the name), else the first in its configuration folders (the user's own
// first). The store chooses it the same way (platform/settings_file.h). It
// reads the port from [General] Port= (COM1 when absent or not a port), the
// device and speed from that port's section and the handshake flag from
// [General], with trelkin's defaults for absent keys. A save edits the file
// trelkin reads when that is named, beside the program or the user's own;
// otherwise (no file yet, or only a system-wide one) it writes the user's
// own file, starting from the text of the system-wide one so that nothing
// set there is lost. Only the changed keys' lines change;
// the file is replaced whole or not at all.
#pragma once

#include <optional>
#include <string>

#include "platform/exe_path.h"
#include "ui/file_store.h"
#include "ui/ini_text.h"

namespace trelkin {

struct ConnectionSettings {
  std::string file;  // the file trelkin reads (after a save: the one saved)
  std::string port = "COM1";
  std::string device;
  int speed = 4800;
  bool handshake = false;
};

struct SettingsChange {
  std::optional<std::string> device;
  std::optional<int> speed;
  std::optional<bool> handshake;
};

class SettingsStore {
 public:
  // trelkin: the program whose settings file is meant.
  SettingsStore(ExePath trelkin, FileStore& files);

  bool Load(ConnectionSettings& settings, std::string& why) const;
  // Checks the change first: a device name no settings line can carry, or
  // a speed trelkin does not know, is refused and nothing is written.
  bool Save(const SettingsChange& change, ConnectionSettings& settings, std::string& why);
  // The text trelkin would read with the device set to device, for a
  // child that asks one device in a settings file of its own.
  bool TextWithDevice(const std::string& device, std::string& text, std::string& why) const;

 private:
  std::string FileRead() const;  // empty when there is none
  std::string FileToWrite(const std::string& read) const;
  bool Text(const std::string& path, IniText& text, std::string& why) const;

  ExePath trelkin_;
  FileStore& files_;
};

// The speeds trelkin knows, in bits per second.
bool KnownSpeed(int bps);
// Whether name can stand in a Device= line: why says otherwise.
bool UsableDeviceName(const std::string& name, std::string& why);

}  // namespace trelkin

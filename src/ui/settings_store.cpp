/*
 * Finds, reads and rewrites the settings file that holds trelkin's serial connection. Reading and
 * writing can concern different files: FileRead picks the one in force and FileToWrite the place
 * for a change, so Save may start from one file's text and store the result in another. PortOf
 * names the section, such as COM1, in which Device and Speed are looked up and set. Save checks
 * the change before it reads or writes a file and ends with Load, so the caller gets the settings
 * as they now stand.
 */
#include "ui/settings_store.h"

#include "base/text.h"
#include "platform/config_folders.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/serial_port.h"
#include "platform/settings_file.h"

namespace trelkin {

namespace {

constexpr std::size_t kMaxSettingsBytes = 1024 * 1024;
constexpr std::size_t kMaxDeviceBytes = 4096;
constexpr int kSpeeds[] = {110, 150, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

// COM1..COM6 as trelkin reads Port=: its first four characters.
std::string PortOf(const IniText& text) {
  const std::optional<std::string> port = text.Get("General", "Port");
  if (!port) return "COM1";
  const std::string upper = Upper(*port);
  // The length test comes first, as it guards upper[3]. "com3:" gives COM3 and "COM12" gives COM1
  // by its first four characters; "COM7" falls back to COM1.
  if (upper.size() < 4 || upper.compare(0, 3, "COM") != 0 || upper[3] < '1' || upper[3] > '6') return "COM1";
  return upper.substr(0, 4);
}

// A flag as trelkin reads it: "1...", "Y..." or "ON".
bool FlagOn(const std::string& value) {
  const std::string upper = Upper(value);
  return (!upper.empty() && (upper[0] == '1' || upper[0] == 'Y')) || upper == "ON";
}

std::string FolderOfFile(const std::string& path) {
  const std::size_t cut = path.find_last_of("/\\");
  // The separator is kept, so "/a/b/trelkin.ini" gives "/a/b/", the form FileToWrite compares
  // with; a bare file name gives an empty string.
  return cut == std::string::npos ? "" : path.substr(0, cut + 1);
}

}  // namespace

bool KnownSpeed(int bps) {
  for (int s : kSpeeds)
    if (s == bps) return true;
  return false;
}

bool UsableDeviceName(const std::string& name, std::string& why) {
  if (name.empty()) {
    why = "No device was given.";
    return false;
  }
  if (name.size() > kMaxDeviceBytes) {
    why = "The device name is too long.";
    return false;
  }
  for (char c : name) {
    // Where char is signed, the bytes of non-ASCII UTF-8 are negative and would count as below
    // 0x20 without the cast.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      why = "The device name holds a control character.";
      return false;
    }
  }
  if (name.front() == ' ' || name.back() == ' ') {
    why = "The device name may not begin or end with a blank.";
    return false;
  }
  return true;
}

SettingsStore::SettingsStore(ExePath trelkin, FileStore& files) : trelkin_(std::move(trelkin)), files_(files) {}

std::string SettingsStore::FileRead() const {
  const SettingsFileChoice choice = ChooseSettingsFile(trelkin_, NamedSettingsFile(), ConfigFolders());
  return choice.found ? choice.path : "";
}

std::string SettingsStore::FileToWrite(const std::string& read) const {
  // A file the environment names is the one trelkin reads, there or not.
  const std::string named = NamedSettingsFile();
  if (!named.empty()) return named;
  const std::vector<std::string> folders = ConfigFolders();
  if (!read.empty()) {
    // The file that was read is written back when it lies beside the program or in the first
    // configuration folder. One found elsewhere is left unchanged, and the new text goes to the
    // first folder. Without configuration folders there is no such choice, and the file read is
    // used.
    const bool beside = FolderOfFile(read) == trelkin_.dir;
    const bool own = !folders.empty() && FolderOfFile(read) == folders.front();
    if (beside || own || folders.empty()) return read;
  }
  if (folders.empty()) return FindCaseInsensitive(trelkin_.dir, trelkin_.name + ".INI");
  return folders.front() + "trelkin.ini";
}

bool SettingsStore::Text(const std::string& path, IniText& text, std::string& why) const {
  // No file was found: an empty text makes the defaults apply and is not an error.
  if (path.empty()) {
    text = IniText();
    return true;
  }
  std::string content;
  if (!ReadWhole(path, kMaxSettingsBytes, content, why)) return false;
  text = IniText(content);
  return true;
}

bool SettingsStore::Load(ConnectionSettings& settings, std::string& why) const {
  const std::string read = FileRead();
  IniText text;
  if (!Text(read, text, why)) return false;
  // Reset after the file has been read, so a failed load leaves the caller's settings as they
  // were.
  settings = ConnectionSettings();
  settings.file = read.empty() ? FileToWrite(read) : read;
  settings.port = PortOf(text);
  // PortOf returns four characters ending in 1 to 6, so the index runs from 0 to 5: COM3 gives 2.
  const uint8_t port = static_cast<uint8_t>(settings.port[3] - '1');
  settings.device = text.Get(settings.port, "Device").value_or(DefaultSerialDevice(port));
  // value_or covers a missing key; this covers one that is present but empty.
  if (settings.device.empty()) settings.device = DefaultSerialDevice(port);
  const std::optional<std::string> speed = text.Get(settings.port, "Speed");
  if (speed) {
    // Compared as text, so "09600" matches nothing; an unlisted value keeps the default speed.
    for (int s : kSpeeds)
      if (*speed == std::to_string(s)) settings.speed = s;
  }
  settings.handshake = FlagOn(text.Get("General", "Handshake").value_or(""));
  return true;
}

bool SettingsStore::Save(const SettingsChange& change, ConnectionSettings& settings, std::string& why) {
  if (change.device && !UsableDeviceName(*change.device, why)) return false;
  if (change.speed && !KnownSpeed(*change.speed)) {
    why = "The speed must be one of 110, 150, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200.";
    return false;
  }
  const std::string read = FileRead();
  IniText text;
  if (!Text(read, text, why)) return false;
  const std::string port = PortOf(text);
  if (change.device) text.Set(port, "Device", *change.device);
  if (change.speed) text.Set(port, "Speed", std::to_string(*change.speed));
  if (change.handshake) text.Set("General", "Handshake", *change.handshake ? "On" : "Off");
  const std::string path = FileToWrite(read);
  const std::string folder = FolderOfFile(path);
  // A bare file name has no folder part, so there is nothing to make before the file is replaced.
  if (!folder.empty() && !MakeFolders(folder)) {
    why = "Cannot make the folder " + folder + " for the settings file.";
    return false;
  }
  if (!files_.Replace(path, text.Text(), why)) return false;
  return Load(settings, why);
}

bool SettingsStore::TextWithDevice(const std::string& device, std::string& text, std::string& why) const {
  if (!UsableDeviceName(device, why)) return false;
  IniText ini;
  if (!Text(FileRead(), ini, why)) return false;
  // Set in the section of the port that the text itself selects, so a reader of the result finds
  // this device. The settings file is not written.
  ini.Set(PortOf(ini), "Device", device);
  text = ini.Text();
  return true;
}

}  // namespace trelkin

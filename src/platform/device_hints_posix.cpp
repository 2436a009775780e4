/*
 * Turns the errno of a failed open into one line of advice. DeviceOpenHint sorts the error into
 * missing, forbidden or busy, and one helper per case builds the sentence. The missing case draws
 * on ListSerialDevices and the busy case on DeviceHolders; both read the folders given in
 * DeviceFolders, while the permission case asks the system's own user and group database. Nothing
 * is kept between calls, and a lookup that fails shortens or generalises the hint instead of
 * raising an error.
 */
#include "platform/device_hints.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/serial.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace trelkin {

namespace {

// At most this many devices or processes are named, so the hint stays one
// readable line.
constexpr std::size_t kMaxNamed = 8;

// A folder that is missing or unreadable gives the same empty list as an empty one. Names come in
// the order the system lists them, so callers that need a fixed order sort them.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  return names;
}

// ttyS2 before ttyS10: names compared with their trailing numbers as numbers.
bool NaturalLess(const std::string& a, const std::string& b) {
  // Splits "ttyS10" into ("ttyS", 10) and "ttyS2" into ("ttyS", 2). Pairs compare by prefix and
  // then by number, which puts 2 first; as plain text "ttyS10" would come first.
  auto split = [](const std::string& s) {
    std::size_t i = s.size();
    while (i > 0 && std::isdigit(static_cast<unsigned char>(s[i - 1]))) --i;
    // At most nine digits are converted, so the value stays below 1000000000 and stoul cannot
    // throw for overflow. A name without trailing digits counts as 0.
    const unsigned long n = i < s.size() ? std::stoul(s.substr(i, 9)) : 0;
    return std::make_pair(s.substr(0, i), n);
  };
  const auto x = split(a), y = split(b);
  // "tty1" and "tty01" give the same pair; the plain text then decides, so two different names
  // never count as equal in a sort.
  return x != y ? x < y : a < b;
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// A ttyS node has a UART behind it when the kernel names its type; where
// the kernel's table cannot be read, the device itself is asked.
bool HasUart(const DeviceFolders& folders, const std::string& name) {
  std::ifstream typeFile(folders.sysTty + "/" + name + "/type");
  int type = 0;
  // A number that can be read settles the matter, 0 meaning no UART. A missing or unreadable file
  // falls through to the device itself.
  if (typeFile >> type) return type != 0;
#if defined(__linux__) && defined(TIOCGSERIAL)
  // O_NONBLOCK keeps the open from waiting for a carrier signal, and O_NOCTTY keeps the port from
  // becoming this process's controlling terminal. A port that cannot be opened counts as having no
  // UART.
  const int fd = open((folders.dev + "/" + name).c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  serial_struct info{};
  const bool uart = ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
  close(fd);
  return uart;
#else
  return false;
#endif
}

// Device and inode numbers together identify a file, so two paths to one node match whatever they
// are called.
bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The process may have ended since its pid was read; the name then stays empty and the hint shows
// the pid alone.
std::string Command(const DeviceFolders& folders, int pid) {
  std::ifstream comm(folders.proc + "/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

void AddHolder(std::vector<DeviceHolder>& holders, const DeviceFolders& folders, int pid) {
  // The lock table shows -1 for locks that belong to an open file and not to a process, and atoi
  // gives 0 for text without a number. This process is left out because the hint tells the user to
  // end the others.
  if (pid <= 0 || pid == getpid()) return;
  // One process may hold several locks on the device but is listed once.
  for (const DeviceHolder& h : holders)
    if (h.pid == pid) return;
  holders.push_back({pid, Command(folders, pid)});
}

// Lines of the kernel's lock table: "1: FLOCK  ADVISORY  WRITE 731 00:1b:7 0 EOF",
// the file as major:minor (hexadecimal) of its file system and inode.
void LockHolders(const struct stat& device, const DeviceFolders& folders, std::vector<DeviceHolder>& holders) {
  std::ifstream locks(folders.proc + "/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, pidText, file;
    if (!(fields >> number >> kind)) continue;
    // The arrow takes up a field of its own, so the kind is read again to keep the fields after it
    // in step.
    if (kind == "->") fields >> kind;  // a waiter
    if (!(fields >> mode >> access >> pidText >> file)) continue;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    // For "00:1b:7" this gives major 0, minor 27 and inode 7. Only the inode is decimal; a field
    // of another shape skips the line.
    if (std::sscanf(file.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
    // With a parenthesis, major and minor are the system's macros; without one they are the local
    // variables. The table names the file system that holds the node, hence st_dev and not
    // st_rdev.
    if (major != major(device.st_dev) || minor != minor(device.st_dev) || inode != device.st_ino) continue;
    AddHolder(holders, folders, std::atoi(pidText.c_str()));
  }
}

// Walks /proc/<pid>/fd for each process, in ascending pid order. Folders of processes the user may
// not look into come back empty from Entries, so those processes go unnamed.
void OpenFileHolders(const struct stat& device, const DeviceFolders& folders, std::vector<DeviceHolder>& holders) {
  std::vector<std::string> pids = Entries(folders.proc);
  std::sort(pids.begin(), pids.end(), NaturalLess);
  for (const std::string& pidText : pids) {
    // Only names made wholly of digits are processes; others, such as "self", are passed over.
    if (pidText.empty() || !std::all_of(pidText.begin(), pidText.end(), ::isdigit)) continue;
    const std::string fdDir = folders.proc + "/" + pidText + "/fd";
    for (const std::string& fd : Entries(fdDir)) {
      struct stat st {};
      // stat follows the descriptor's link to the open file itself. One match is enough for a
      // process, so the rest of its descriptors are not looked at.
      if (stat((fdDir + "/" + fd).c_str(), &st) == 0 && SameFile(st, device)) {
        AddHolder(holders, folders, std::atoi(pidText.c_str()));
        break;
      }
    }
  }
}

std::string MissingHint(const std::string& com, const std::string& settingsFile, const DeviceFolders& folders) {
  const std::string nameIt = "Name the device the unit is connected to with Device= in section [" + com + "] of " +
                             settingsFile + ".";
  const std::vector<SerialDeviceEntry> devices = ListSerialDevices(folders);
  if (devices.empty()) return "No serial devices found on this system. " + nameIt;
  std::string list;
  for (std::size_t i = 0; i < devices.size() && i < kMaxNamed; ++i) {
    if (i > 0) list += ", ";
    list += devices[i].path;
    if (!devices[i].target.empty()) list += " (" + devices[i].target + ")";
  }
  // With nine devices the first eight are named and the dots stand for the ninth.
  if (devices.size() > kMaxNamed) list += ", ...";
  return "Serial devices on this system: " + list + ". " + nameIt;
}

std::string ModeText(mode_t mode) {
  std::string text = S_ISCHR(mode) ? "c" : "-";
  const char* letters = "rwxrwxrwx";
  // 0400 shifted right by bit goes from the owner's read bit to the others' execute bit. A
  // character device with mode 0620 gives "crw--w----".
  for (int bit = 0; bit < 9; ++bit) text += (mode & (0400 >> bit)) != 0 ? letters[bit] : '-';
  return text;
}

bool InSessionGroups(gid_t gid) {
  // The effective group is tested on its own because getgroups may leave it out of its list.
  if (getegid() == gid) return true;
  // A size of 0 asks only for the number of groups, which then sizes the buffer for the second
  // call.
  const int n = getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(n));
  const int got = getgroups(n, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// The user's account lists the group, though this session does not have it.
bool MemberInAccount(const group& g) {
  const passwd* user = getpwuid(geteuid());
  if (user == nullptr || user->pw_name == nullptr) return false;
  // An account's primary group stands in its passwd entry and is often not repeated in the group's
  // member list, so both places are checked.
  if (user->pw_gid == g.gr_gid) return true;
  for (char** member = g.gr_mem; member != nullptr && *member != nullptr; ++member)
    if (std::string(*member) == user->pw_name) return true;
  return false;
}

std::string PermissionHint(const std::string& device) {
  struct stat st {};
  const group* owner = stat(device.c_str(), &st) == 0 ? getgrgid(st.st_gid) : nullptr;
  if (owner == nullptr || owner->gr_name == nullptr) return "Ask for read and write access to the device.";
  const std::string name = owner->gr_name;
  // Both bits are needed: with 0640 or 0620, joining the group would not give read and write
  // access, so that advice is not offered.
  if ((st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP)) {
    const passwd* user = getpwuid(st.st_uid);
    return "Its permissions (" + ModeText(st.st_mode) + ", owner " +
           (user != nullptr && user->pw_name != nullptr ? std::string(user->pw_name) : std::to_string(st.st_uid)) +
           ", group " + name + ") let no group read and write it: ask the system's administrator for access.";
  }
  // The account lists the group but the session lacks it: groups are taken on at login, so a new
  // login is enough and no usermod command is shown.
  if (!InSessionGroups(st.st_gid) && MemberInAccount(*owner))
    return "The device belongs to group '" + name + "', which your account has joined since this session began: "
           "log in again.";
  return "The device belongs to group '" + name + "': join that group (sudo usermod -aG " + name +
         " $USER) and log in again.";
}

std::string BusyHint(const std::string& device, const DeviceFolders& folders) {
  const std::vector<DeviceHolder> holders = DeviceHolders(device, folders);
  // An empty list can also mean that the holder belongs to another user and cannot be seen, so the
  // advice stays general.
  if (holders.empty()) return "Another program is using the device: end that program and try again.";
  std::string list;
  for (std::size_t i = 0; i < holders.size() && i < kMaxNamed; ++i) {
    if (i > 0) list += ", ";
    list += std::to_string(holders[i].pid);
    if (!holders[i].command.empty()) list += " (" + holders[i].command + ")";
  }
  if (holders.size() > kMaxNamed) list += ", ...";
  return std::string(holders.size() == 1 ? "Process " : "Processes ") + list +
         (holders.size() == 1 ? " is" : " are") + " using the device: end that program and try again.";
}

}  // namespace

// Any by-id link ends the search, so a device is not listed a second time under its ttyUSB or
// ttyACM name.
std::vector<SerialDeviceEntry> ListSerialDevices(const DeviceFolders& folders) {
  std::vector<SerialDeviceEntry> found;
  const std::string byId = folders.dev + "/serial/by-id";
  std::vector<std::string> links = Entries(byId);
  std::sort(links.begin(), links.end());
  for (const std::string& name : links) {
    const std::string path = byId + "/" + name;
    char target[PATH_MAX];
    const char* resolved = realpath(path.c_str(), target);
    // A link whose device is gone cannot be resolved; it is still listed, with an empty target.
    found.push_back({path, resolved != nullptr ? resolved : ""});
  }
  if (!found.empty()) return found;

  std::vector<std::string> names = Entries(folders.dev);
  std::sort(names.begin(), names.end(), NaturalLess);
  // The prefixes form the outer loop, so all ttyUSB names come before ttyACM and those before
  // ttyS, each group in natural order.
  for (const char* prefix : {"ttyUSB", "ttyACM", "ttyS"}) {
    for (const std::string& name : names) {
      // A bare prefix must be dropped here, since all_of is true for an empty range and would let
      // "ttyS" through below.
      if (!StartsWith(name, prefix) || name.size() == std::string(prefix).size()) continue;
      if (!std::all_of(name.begin() + static_cast<long>(std::string(prefix).size()), name.end(), ::isdigit))
        continue;
      if (std::string(prefix) == "ttyS" && !HasUart(folders, name)) continue;
      found.push_back({folders.dev + "/" + name, ""});
    }
  }
  return found;
}

std::vector<DeviceHolder> DeviceHolders(const std::string& device, const DeviceFolders& folders) {
  std::vector<DeviceHolder> holders;
  struct stat st {};
  // stat follows symbolic links, so a by-id name is compared as the node it points to.
  if (stat(device.c_str(), &st) != 0) return holders;
  LockHolders(st, folders, holders);
  // The open files are searched only when no lock holder was found; otherwise a process that has
  // the device open without a lock is not named.
  if (holders.empty()) OpenFileHolders(st, folders, holders);
  return holders;
}

std::string DeviceOpenHint(const std::string& device, int error, const std::string& com,
                           const std::string& settingsFile, const DeviceFolders& folders) {
  switch (error) {
    // Besides a missing name, these cover a node with no hardware behind it and a path that runs
    // through something that is not a folder.
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case ENOTDIR:
      return MissingHint(com, settingsFile, folders);
    case EACCES:
    case EPERM:
      return PermissionHint(device);
    case EBUSY:
      return BusyHint(device, folders);
    default:
      return "";
  }
}

}  // namespace trelkin

// A private temporary folder for one job or upload, removed with its files.
//
// How this works: the folder is made under the system's temporary folder,
// for this user alone (platform/folders.h), and removed with every file in
// it when the object goes, on every path out of the job.
#pragma once

#include <string>

namespace trelkin {

class PrivateFolder {
 public:
  explicit PrivateFolder(const std::string& stem);
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  bool Made() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const;

 private:
  void RemoveEntries(const std::string& folder);
  void RemoveTree(const std::string& folder);
  std::string path_;
};

}  // namespace trelkin

// A small file system for disk-fault tests: a 16 kB tmpfs mounted on a
// folder for the object's life, where mounting is allowed (as root, outside
// a container that forbids it). The folder is made when missing, mounted or
// not, so a test can fall back to another way of failing its writes.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace testing_support {

class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::string& path) : path_(path) {
    mkdir(path.c_str(), 0777);
    if (geteuid() != 0) return;
    mounted_ = std::system(("mount -t tmpfs -o size=16k,mode=0777 tmpfs '" + path + "' 2>/dev/null").c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) std::system(("umount '" + path_ + "'").c_str());
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return mounted_; }
  // Fills it to the last byte.
  void Fill() const {
    std::ofstream filler(path_ + "/filler", std::ios::binary);
    const std::string block(1024, 'x');
    for (int i = 0; i < 64 && filler.good(); ++i) filler.write(block.data(), block.size()), filler.flush();
  }
  // Mounts it again read-only; false when that failed.
  bool ReadOnly() const { return mounted_ && std::system(("mount -o remount,ro '" + path_ + "'").c_str()) == 0; }

 private:
  std::string path_;
  bool mounted_ = false;
};

}  // namespace testing_support

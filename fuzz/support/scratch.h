// Files of a harness that works through real files: one scratch folder for
// the process, and whole files written and read back.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace fuzzing {

// A folder of its own, made at the first call: in memory (/dev/shm) where
// there is one, since every whole output file is synced when committed.
inline const std::string& ScratchFolder() {
  static const std::string folder = [] {
    for (const char* base : {"/dev/shm", "/tmp"}) {
      std::string pattern = std::string(base) + "/trelkin-fuzz-XXXXXX";
      if (mkdtemp(pattern.data()) != nullptr) return pattern;
    }
    return std::string("/tmp");
  }();
  return folder;
}

inline void WriteFile(const std::string& path, std::string_view bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

inline std::string ReadFile(const std::string& path) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, n);
  std::fclose(f);
  return out;
}

}  // namespace fuzzing

// What the child-process tests of both platforms share: starting the test's
// helper child, reading a stream to its end, waiting for the end with a
// deadline. (The helpers share child_modes.h.)
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/child_process.h"

namespace trelkin::child_test {

inline std::unique_ptr<ChildProcess> StartHelper(const std::string& helper, std::vector<std::string> args,
                                                 bool events = false, bool lifeline = false,
                                                 std::vector<std::pair<std::string, std::string>> env = {}) {
  ChildStart start;
  start.program = helper;
  start.arguments = std::move(args);
  start.events = events;
  start.lifeline = lifeline;
  start.environment = std::move(env);
  std::string error;
  auto child = StartChild(start, error);
  EXPECT_TRUE(child) << error;
  return child;
}

inline std::string ReadAll(ChildProcess& child, ChildStream stream) {
  std::string all;
  char buffer[256];
  long long n;
  while ((n = child.Read(stream, buffer, sizeof buffer)) > 0) all.append(buffer, static_cast<std::size_t>(n));
  return all;
}

inline ChildExit Ended(ChildProcess& child, std::chrono::seconds limit = std::chrono::seconds(60)) {
  ChildExit exit;
  EXPECT_TRUE(child.WaitUntil(std::chrono::steady_clock::now() + limit, exit));
  return exit;
}

}  // namespace trelkin::child_test

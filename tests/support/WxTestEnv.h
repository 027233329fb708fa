#pragma once
// Starts the toolkit once per test process (tests run one per process), with its
// log routed to the error stream so that no test ever waits on a log dialog.

#include <gtest/gtest.h>

#include <functional>

class wxWindow;

namespace testsupport {

class WxTestEnvironment : public ::testing::Environment {
 public:
  WxTestEnvironment(int argc, char** argv) : argc_(argc), argv_(argv) {}
  void SetUp() override;
  void TearDown() override;

 private:
  int argc_;
  char** argv_;
};

// Runs the toolkit's event loop (pending events, timers, idle handlers) for `ms`
// milliseconds, or until `until` returns true when one is given.
// Returns true when `until` became true (or none was given).
bool pumpEvents(int ms, const std::function<bool()>& until = {});

// Finds a descendant window by its toolkit name.
wxWindow* findChild(wxWindow* parent, const char* name);

}  // namespace testsupport

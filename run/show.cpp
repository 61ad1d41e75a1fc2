#include "run/show.h"

#include "intro/intro.h"
#include "run/gentle.h"

namespace run {

namespace {

// The show as a program for the machine: the host runs many shows in one
// process, so each starts from a clean slate.
void ShowProgram() {
  ResetShowState();
  RunIntro();
}

}  // namespace

model::RunResult RunShow(model::Machine& machine, Style style) {
  return machine.Run(style == Style::Gentle ? GentleShowProgram : ShowProgram);
}

model::Frame ScreenLeft(const model::Machine& machine, const model::Frame& last) {
  model::Frame left = machine.Snapshot();
  left.number = last.number + 1;
  left.time_ns = last.time_ns + model::FramePeriodNs;
  return left;
}

bool KeyIntoCycling::Look(model::Machine& machine) {
  if (started_) return false;
  started_ = true;
  start_ns_ = machine.Now() - model::FramePeriodNs;
  if (key_ns() <= machine.Now()) machine.QueueKey(code_);
  else machine.ScheduleKey(key_ns(), code_);
  return true;
}

}  // namespace run

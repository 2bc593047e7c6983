/*
 * Picks the signal that matches the chosen loop path; LoopContext::Of then opens it.
 */
#include "frame/loop_signal.h"

#include "frame/runtime.h"

std::unique_ptr<LoopSignal> MakeLoopSignal(LoopContext& context) {
  return ChosenLoopPath() == LoopPath::kLibuv ? MakeUvLoopSignal(context) : MakeNodeApiLoopSignal(context);
}

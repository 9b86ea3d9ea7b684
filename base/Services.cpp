#include "base/Services.h"

namespace {
Platform bound;
StopHandler stopHandler = nullptr;
}  // namespace

void BindPlatform(const Platform& platform) { bound = platform; }

const Platform& BoundPlatform() { return bound; }

void SetStopHandler(StopHandler handler) { stopHandler = handler; }

void CallStopHandler(int status) {
  const StopHandler handler = stopHandler;
  stopHandler = nullptr;
  if (handler != nullptr) handler(status);
}

#include "platform/Services.h"

namespace {
Platform bound;
}

void BindPlatform(const Platform& platform) { bound = platform; }

const Platform& BoundPlatform() { return bound; }

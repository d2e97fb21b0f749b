// Must not compile: the bus is keyed by enumeration values only.
#include "core/EventMgr.h"

int main() {
  return EventMgr<int>::Add(1, nullptr);
}

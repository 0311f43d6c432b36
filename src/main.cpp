// plghost: the plug-in host. Module initialisation runs first, in a fixed order; the host's
// start-up routine follows.
#include <cstdio>

#include "foundation/date_helpers.h"

int main() {
  std::printf("plghost %s\n", utils::NowString().c_str());
  return 0;
}

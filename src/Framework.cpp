#include "Framework.h"

int Framework::run(int, char**) { return 0; }

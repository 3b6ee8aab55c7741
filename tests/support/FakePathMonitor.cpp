// The fake has no code of its own; this file gives its signal a home.
#include "FakePathMonitor.h"

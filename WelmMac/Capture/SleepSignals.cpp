#include "Capture/SleepSignals.h"

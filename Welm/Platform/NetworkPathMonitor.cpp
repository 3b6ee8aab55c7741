// The interface has no code of its own; this file gives its signals a home.
#include "Platform/NetworkPathMonitor.h"

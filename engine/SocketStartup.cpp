/*
 * Gives 1 when platform socket start-up returns 0, else 0.
 */
#include "engine/SocketStartup.h"

#include "platform/Sockets.h"

int InitSockets() { return platform::StartupSockets() == 0 ? 1 : 0; }

// Start-up of the sockets layer for the host interface.
#ifndef DULP_ENGINE_SOCKETSTARTUP_H
#define DULP_ENGINE_SOCKETSTARTUP_H

// Starts the sockets layer (version 2.2 of the interface it stands in for);
// 1 on success, 0 on failure. Each success is balanced by CleanupKX.
int InitSockets();

#endif  // DULP_ENGINE_SOCKETSTARTUP_H

// Connects the shared utilities' hooks to the engine's host callback, its
// trace file and the WinUSB devices' close.
#pragma once

void engine_connect_hooks();

// Connects the shared utilities' hooks to the engine's host callback and
// trace file.
#pragma once

void engine_connect_hooks();

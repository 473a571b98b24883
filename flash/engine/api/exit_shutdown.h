// Shut-down before a process's exit handlers. A host may end its process
// with a channel still open (a flasher does after a failed step). On posix
// the exit handlers destroy the engine's static records before the shared
// object's unload hook runs, so that hook would close ports through records
// that are gone. Called once a port is opened, this registers a handler of
// its own: handlers run in reverse order, so it shuts the library down while
// every record it touches still exists (at exit, and first thing on an
// unload as well). Windows calls the library's detach before its static
// destructors, with the other threads already ended: nothing to do there.
#pragma once

void library_shut_down_before_exit();

// Whether a terminal's device has gone (unplugged, or the far end of a pty
// closed). A read then finds no bytes, just as on an idle line with VMIN 0:
// only poll tells the two apart.
#pragma once

namespace platform {

bool terminal_hung_up(int fd);

}  // namespace platform

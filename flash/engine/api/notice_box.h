// The library's information boxes ("Download DLL"). A host without an
// interactive window station gets the log line only, so a headless host is
// never blocked.
#pragma once

void notice_box(const char* text);

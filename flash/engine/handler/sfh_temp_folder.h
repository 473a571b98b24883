// The library's temporary folder: the folder named by the library parameter
// for it inside the temporary base (the library's own base when set, else the
// system's temporary path), or the base itself.
#pragma once

#include <string>

std::string sfh_temp_folder();

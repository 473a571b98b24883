// Back-end choice of a channel's port.
#pragma once

#include "port.h"

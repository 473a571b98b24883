// The Windows build takes COM from the system; nothing to translate here.
#include "platform/com.h"

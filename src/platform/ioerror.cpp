#include "platform/ioerror.h"

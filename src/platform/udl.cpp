#include "platform/udl.h"

#include "platform/dateformat.h"

#include "platform/odbc.h"

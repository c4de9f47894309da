#include "export/settings.h"

#include "export/dayfile.h"

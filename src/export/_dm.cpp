#include "export/_dm.h"

#include "archive/container.h"

#include "app/path_field.h"

#include "app/byte_file.h"

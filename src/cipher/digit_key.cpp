#include "cipher/digit_key.h"

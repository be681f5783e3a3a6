#include "password/password_record.h"

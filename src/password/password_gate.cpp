#include "password/password_gate.h"

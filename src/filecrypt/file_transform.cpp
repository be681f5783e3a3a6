#include "filecrypt/file_transform.h"

#include "cinaro/fli/decoder.h"

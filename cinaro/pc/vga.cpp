#include "cinaro/pc/vga.h"

// The window's environment reads the language table itself.
#include "ui/main_frame_env.h"
#include "config/language_resources.h"

// Breaks the finer rule: the game package flow asks its delegate and environment, never config/.
#include "ui/game_packages_flow.h"
#include "config/config_imp.h"

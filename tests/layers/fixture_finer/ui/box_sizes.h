// A box that reads the model.
#include "model/download_state.h"
#include "utility/log.h"

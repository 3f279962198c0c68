// The box reads the model; its texts from config/ are fine.
#include "config/language_resources.h"
#include "model/downloader_model.h"

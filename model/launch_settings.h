// What the package document says about the installed emulator's start-up.
#pragma once
#include "model/documents.h"

using LaunchSettings = documents::LaunchSettings;

// The flow reads a market value and fetches: both belong to its delegate.
#include "ui/install_flow.h"
#include "config/config_imp.h"
#include "net/fetcher.h"
#include "model/download_state.h"

// A window that fetches on its own.
#include "net/fetcher.h"
#include "config/config_imp.h"

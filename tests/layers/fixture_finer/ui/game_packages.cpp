// Exempt until its download moves out of ui/.
#include "net/http_downloader.h"

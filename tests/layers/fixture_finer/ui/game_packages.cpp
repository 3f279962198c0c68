// The game package step shows the download; the model runs it.
#include "net/http_downloader.h"

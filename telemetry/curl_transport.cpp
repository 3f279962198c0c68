#include "telemetry/curl_transport.h"

#include "net/qx_curl_downloader.h"

namespace telemetry {

HttpPost curlTransport(const std::atomic<bool>* abort) {
  return [abort](const std::string& url, const std::string& body, const std::vector<std::string>& headers,
                 std::string& response) {
    QXCurlDownloader client;
    client.setAbortFlag(abort);
    return client.postRequest(body, response, url, headers);
  };
}

}  // namespace telemetry

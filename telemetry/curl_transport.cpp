#include "telemetry/curl_transport.h"

#include "net/qx_curl_downloader.h"

namespace telemetry {

HttpPost curlTransport() {
  return [](const std::string& url, const std::string& body, const std::vector<std::string>& headers,
            std::string& response) {
    QXCurlDownloader client;
    return client.postRequest(body, response, url, headers);
  };
}

}  // namespace telemetry

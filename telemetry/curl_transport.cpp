/*
 * Adapts the curl client to HttpPost: each call creates a fresh client, gives it the captured
 * cancel token and returns its postRequest result.
 */
#include "telemetry/curl_transport.h"

#include "net/qx_curl_downloader.h"

namespace telemetry {

HttpPost curlTransport(const utility::CancelToken* cancel) {
  return [cancel](const std::string& url, const std::string& body, const std::vector<std::string>& headers,
                 std::string& response) {
    QXCurlDownloader client;
    client.setCancelToken(cancel);
    return client.postRequest(body, response, url, headers);
  };
}

}  // namespace telemetry

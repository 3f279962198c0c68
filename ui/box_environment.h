// What the boxes read from the installer and what they do to the process. The program's defaults
// open addresses with the default handler and post the quit message; the session binds the model's
// readings (openid, download state, addresses and texts) for as long as its model lives. Tests
// replace them (and put the defaults back with reset()).
#pragma once
#include <functional>
#include <string>

#include "telemetry/event_sinks.h"

namespace msg {

struct BoxEnvironment {
  // The model's openid and the number of its download state, as the exit events carry it (empty
  // without a model).
  std::function<std::wstring()> openid;
  std::function<int()> downloadStateNumber;
  // The download address of the full setup package.
  std::function<std::wstring()> packageAddress;
  // The customer-information document's install-error text and customer-service link (the model's
  // copies; empty until the document has arrived).
  std::function<std::wstring()> installErrorText;
  std::function<std::wstring()> customerServiceLink;
  // Hands an http(s) address to the default handler (utility::openUrl).
  std::function<void(const std::wstring& address)> openAddress;
  // Ends the message loop (PostQuitMessage(0)).
  std::function<void()> postQuit;
  // Where the boxes' telemetry goes.
  std::function<telemetry::EventSinks()> sinks;

  // The process-wide environment the boxes use.
  static BoxEnvironment& current();
  // The program's defaults, without the model's readings.
  static BoxEnvironment defaults();
  static void reset() { current() = defaults(); }
};

// Opens an address with the environment's handler when it is an http(s) address; anything else
// is refused with a log line. True when the address was handed over.
bool openWebAddress(const std::wstring& address);

// The community page: the customer-service link from the server when there is one and it is an
// http(s) address, else the language's "customerLink" text.
std::wstring communityPageAddress(const std::wstring& serverLink, const std::wstring& languageLink);
// Opens the community page (the boxes' contact link and the main window's community button).
bool openCommunityPage();

}  // namespace msg

// Every telemetry event the installer raises, one function each: the report event (key and extra
// properties, in order) and, where one belongs to it, its analytics event. The last argument names the
// sinks; it defaults to the process-wide reporter and the registered analytics client.
//
//   telemetry::events::runDownloader(model->openid());
//   telemetry::events::installFailedToStart(openid, GetLastError(), sinks);   // a test's sinks
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "telemetry/event_sinks.h"

namespace telemetry {

// The package download's route as its owner (the model) knows it. The download events read them
// when their batch is built; an empty function reads as false.
struct TransportFlags {
  std::function<bool()> spareAddressInUse;
  std::function<bool()> wininetInUse;
};

// "ext_field" of a cancellation during the download: percent "_" seconds, then "_res" (spare address)
// or "_aws", then "_IE" (WinINet) or "_Curl".
std::wstring cancelDuringDownloadField(int percent, int64_t elapsedSeconds, bool spareAddressInUse,
                                       bool wininetInUse);
// "ext_field" of "download_success": "res" or "aws".
std::wstring downloadAddressField(bool spareAddressInUse);
// "ext_field" of "download_duration": "res_" or "aws_", then "ie" or "curl".
std::wstring downloadRouteField(bool spareAddressInUse, bool wininetInUse);

namespace events {

// ---- start-up -----------------------------------------------------------------------------
// Analytics "download_run", report "run_downloader".
void runDownloader(const std::wstring& openid, const EventSinks& to = EventSinks::process());
// Windows XP or older: report "cancel_download" {"ext_field": "xp"}, analytics "download_xp".
void cancelOnOldWindows(const std::wstring& openid, const EventSinks& to = EventSinks::process());
// 64-bit-only edition on a 32-bit Windows: report "cancel_download" {"ext_field": "system32"},
// analytics "download_system32".
void cancelOn32BitWindows(const std::wstring& openid, const EventSinks& to = EventSinks::process());

// ---- setup messages ------------------------------------------------------------------------
// Report "install_fail" {"failure_reason": "errorcode_" + code}, analytics "install_fail".
void setupReportedError(const std::wstring& openid, int code, const EventSinks& to = EventSinks::process());
// Report "install_success", analytics "install_Sucess", report "downloader_full_duration"
// {"duration": ms since the setup started}, then the reporter is woken.
void setupReportedSuccess(const std::wstring& openid, int32_t durationMs, const EventSinks& to = EventSinks::process());

// ---- version query --------------------------------------------------------------------------
// Report "download_address_fail": the version information could not be fetched or parsed.
void versionQueryFailed(const EventSinks& to = EventSinks::process());

// ---- package download ---------------------------------------------------------------------------
// Analytics "download_defaultUrl": the configuration's default package addresses are used.
void downloadUsesDefaultAddress(const std::wstring& openid, const EventSinks& to = EventSinks::process());
// Report "download_success" {"ext_field": "res"|"aws"}, analytics "download_Success", report
// "download_duration" {"duration": durationMs, "ext_field": "res_"|"aws_" + "ie"|"curl"}; both
// ext_fields come from `flags` when the batch is built.
void downloadSucceeded(const std::wstring& openid, int64_t durationMs,
                       const TransportFlags& flags,
                       const EventSinks& to = EventSinks::process());
// A package beside the installer took the download's place: as downloadSucceeded, with the route
// "local" as both ext_fields.
void localPackageUsed(const std::wstring& openid, int64_t durationMs, const EventSinks& to = EventSinks::process());
// Analytics "download_Error", report "download_fail" {"failure_reason": kind + "_" + detail}, the
// failed WinINet attempt's result pair.
void downloadFailed(const std::wstring& openid, int resultKind, int resultDetail,
                    const EventSinks& to = EventSinks::process());

// ---- installation -------------------------------------------------------------------------------
// Analytics "download_installPlayerNotExit" with the label openid + "_1".
void installPackageMissing(const std::wstring& openid, const EventSinks& to = EventSinks::process());
// Analytics "install_fail_packageerror", report "install_fail" {"failure_reason": "package_error_" + error}.
void installFailedToStart(const std::wstring& openid, uint32_t systemError, const EventSinks& to = EventSinks::process());
// Analytics "install_fail_timeout", report "install_fail" {"failure_reason": "timeout"}.
void installTimedOut(const std::wstring& openid, const EventSinks& to = EventSinks::process());
// Analytics "install_fail_other", report "install_fail" {"failure_reason": "failed"}: the wait failed.
void installWaitFailed(const std::wstring& openid, const EventSinks& to = EventSinks::process());
// Analytics "install_fail_other", report "install_fail" {"failure_reason": "other"}: any other wait result.
void installWaitEndedOtherwise(const std::wstring& openid, const EventSinks& to = EventSinks::process());

// ---- main window ----------------------------------------------------------------------------------
// Analytics "download_installBtnClick".
void installButtonClicked(const std::wstring& openid, const EventSinks& to = EventSinks::process());
// Analytics "download_startPlayerBtnClick" with the openid as label, queued: the installation was
// current and the button started the emulator instead.
void startPlayerButtonClicked(const std::wstring& openid, const EventSinks& to = EventSinks::process());
// Analytics "Download_googleDriver" with the label "downloadingPage".
void downloadPageOpened(const EventSinks& to = EventSinks::process());
// The slow-download tip's choices: analytics "cancel_download_downloading", report "cancel_download"
// {"ext_field": cancelDuringDownloadField(...)}; the flags as they are when the box is answered.
void cancelDuringDownload(const std::wstring& openid, int percent, int64_t elapsedSeconds, bool spareAddressInUse,
                          bool wininetInUse, const EventSinks& to = EventSinks::process());
// Analytics "installByHomePage3.0" with the label "error", posted at once.
void installByHomePage(const EventSinks& to = EventSinks::process());
// Analytics "DownloadByBrowser3.0" with the label "error", posted at once.
void downloadByBrowser(const EventSinks& to = EventSinks::process());

// ---- game packages --------------------------------------------------------------------------------
// Report "jump_to_web": the language's web page was opened in the browser.
void jumpedToWeb(const EventSinks& to = EventSinks::process());

// ---- exit confirmation ------------------------------------------------------------------------------
// Analytics "userCancel", posted at once.
void userCancel(const std::wstring& openid, const EventSinks& to = EventSinks::process());
// Analytics "cancel_download", report "cancel_download" {"ext_field": "notDownload"}, the reporter
// woken; then, posted at once, "UserCancelNoProgress3.0" with "1" when nothing was downloaded and the
// setup is running (downloadState 2), else "UserCancel3.0" with the state when it is not idle (0).
void exitConfirmed(const std::wstring& openid, int percent, int downloadState,
                   const EventSinks& to = EventSinks::process());

}  // namespace events
}  // namespace telemetry

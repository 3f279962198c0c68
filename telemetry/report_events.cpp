/*
 * Turns each installer occurrence into its report event, its analytics event, or both, sent
 * through the sinks passed in. The helpers skip a null sink, so a caller can send one half alone
 * by leaving the other sink null. Report events carry a PropertyFiller that adds their properties
 * when the reporter builds the batch. Analytics events use the category "ui" and, in most cases,
 * the openid as label. Queued events return at once, while immediate ones wait on the calling
 * thread until the post finishes.
 */
#include "telemetry/report_events.h"

#include "utility/codec.h"


namespace telemetry {

std::wstring cancelDuringDownloadField(int percent, int64_t elapsedSeconds, bool spareAddressInUse,
                                       bool wininetInUse) {
  // Example: 42 percent after 90 s on the spare address over curl gives "42_90_res_Curl".
  return utility::decimalText(percent) + L"_" + utility::decimalText(elapsedSeconds) + (spareAddressInUse ? L"_res" : L"_aws") +
         (wininetInUse ? L"_IE" : L"_Curl");
}

std::wstring downloadAddressField(bool spareAddressInUse) { return spareAddressInUse ? L"res" : L"aws"; }

std::wstring downloadRouteField(bool spareAddressInUse, bool wininetInUse) {
  // Starting with a std::wstring lets the two literals be joined with +: the spare address over
  // WinINet gives "res_ie".
  return std::wstring(spareAddressInUse ? L"res_" : L"aws_") + (wininetInUse ? L"ie" : L"curl");
}

namespace events {
namespace {

const wchar_t kCategory[] = L"ui";

void report(const EventSinks& to, const wchar_t* key, PropertyFiller filler = nullptr) {
  // Without a report sink the filler is dropped without being run.
  if (to.report) to.report->addEvent(key, std::move(filler));
}

// One string member, copied into the filler.
void report(const EventSinks& to, const wchar_t* key, const char* member, std::wstring value) {
  // The member pointer and the value are captured by value. The value is copied, but member is
  // only a pointer, so it must point to storage that outlives the batch, as string literals do.
  report(to, key, [member, value](PropertyList& p) { p.addString(member, value); });
}

void wakeReporter(const EventSinks& to) {
  if (to.report) to.report->wake();
}

void queued(const EventSinks& to, const wchar_t* name, const std::wstring& label) {
  // Queued: the call returns without waiting for the network, and the sink decides when the post
  // happens.
  if (to.analytics) to.analytics->queueEvent({kCategory, name, label});
}

void immediate(const EventSinks& to, const wchar_t* name, const std::wstring& label) {
  // sendEventNow blocks the caller until the post has finished.
  if (to.analytics) to.analytics->sendEventNow({kCategory, name, label});
}

}  // namespace

void runDownloader(const std::wstring& openid, const EventSinks& to) {
  queued(to, L"download_run", openid);
  report(to, L"run_downloader");
}

void cancelOnOldWindows(const std::wstring& openid, const EventSinks& to) {
  report(to, L"cancel_download", "ext_field", L"xp");
  queued(to, L"download_xp", openid);
}

void cancelOn32BitWindows(const std::wstring& openid, const EventSinks& to) {
  report(to, L"cancel_download", "ext_field", L"system32");
  queued(to, L"download_system32", openid);
}

void setupReportedError(const std::wstring& openid, int code, const EventSinks& to) {
  report(to, L"install_fail", "failure_reason", L"errorcode_" + utility::decimalText(code));
  queued(to, L"install_fail", openid);
}

// The wake comes after both report events are queued, so the batch sent at once contains them.
void setupReportedSuccess(const std::wstring& openid, int32_t durationMs, const EventSinks& to) {
  report(to, L"install_success");
  queued(to, L"install_Sucess", openid);
  // durationMs is captured by value, so the filler adds the number as it was at the call.
  report(to, L"downloader_full_duration", [durationMs](PropertyList& p) { p.addInt("duration", durationMs); });
  wakeReporter(to);
}

void versionQueryFailed(const EventSinks& to) { report(to, L"download_address_fail"); }

void downloadUsesDefaultAddress(const std::wstring& openid, const EventSinks& to) {
  queued(to, L"download_defaultUrl", openid);
}

void downloadSucceeded(const std::wstring& openid, int64_t durationMs, const TransportFlags& flags,
                       const EventSinks& to) {
  // The flag functions are copied into the fillers and called only when the batch is built, so the
  // route reported is the one at that moment. The && test makes an empty function count as false.
  auto spare = flags.spareAddressInUse;
  auto wininet = flags.wininetInUse;
  report(to, L"download_success",
         [spare](PropertyList& p) { p.addString("ext_field", downloadAddressField(spare && spare())); });
  queued(to, L"download_Success", openid);
  report(to, L"download_duration", [durationMs, spare, wininet](PropertyList& p) {
    p.addInt("duration", durationMs);
    p.addString("ext_field", downloadRouteField(spare && spare(), wininet && wininet()));
  });
}

void localPackageUsed(const std::wstring& openid, int64_t durationMs, const EventSinks& to) {
  // The literal "local" fills both ext_fields, and no route flags are read.
  report(to, L"download_success", "ext_field", L"local");
  queued(to, L"download_Success", openid);
  report(to, L"download_duration", [durationMs](PropertyList& p) {
    p.addInt("duration", durationMs);
    p.addString("ext_field", L"local");
  });
}

void downloadFailed(const std::wstring& openid, int resultKind, int resultDetail, const EventSinks& to) {
  queued(to, L"download_Error", openid);
  // Kind 3 with detail 12 gives the reason "3_12".
  report(to, L"download_fail", "failure_reason", utility::decimalText(resultKind) + L"_" + utility::decimalText(resultDetail));
}

void installPackageMissing(const std::wstring& openid, const EventSinks& to) {
  // The label is the openid with "_1" appended: "abc" gives "abc_1".
  queued(to, L"download_installPlayerNotExit", openid + L"_1");
}

void installFailedToStart(const std::wstring& openid, uint32_t systemError, const EventSinks& to) {
  queued(to, L"install_fail_packageerror", openid);
  // The system error is written in decimal: 2 gives "package_error_2".
  report(to, L"install_fail", "failure_reason", L"package_error_" + utility::decimalText(systemError));
}

void installTimedOut(const std::wstring& openid, const EventSinks& to) {
  queued(to, L"install_fail_timeout", openid);
  report(to, L"install_fail", "failure_reason", L"timeout");
}

void installWaitFailed(const std::wstring& openid, const EventSinks& to) {
  queued(to, L"install_fail_other", openid);
  report(to, L"install_fail", "failure_reason", L"failed");
}

void installWaitEndedOtherwise(const std::wstring& openid, const EventSinks& to) {
  queued(to, L"install_fail_other", openid);
  report(to, L"install_fail", "failure_reason", L"other");
}

void installButtonClicked(const std::wstring& openid, const EventSinks& to) {
  queued(to, L"download_installBtnClick", openid);
}

void startPlayerButtonClicked(const std::wstring& openid, const EventSinks& to) {
  queued(to, L"download_startPlayerBtnClick", openid);
}

void downloadPageOpened(const EventSinks& to) { queued(to, L"Download_googleDriver", L"downloadingPage"); }

void cancelDuringDownload(const std::wstring& openid, int percent, int64_t elapsedSeconds, bool spareAddressInUse,
                          bool wininetInUse, const EventSinks& to) {
  // Here the two flags are plain values fixed at the call, whereas downloadSucceeded's are
  // functions read when the batch is built.
  queued(to, L"cancel_download_downloading", openid);
  report(to, L"cancel_download", "ext_field",
         cancelDuringDownloadField(percent, elapsedSeconds, spareAddressInUse, wininetInUse));
}

void installByHomePage(const EventSinks& to) { immediate(to, L"installByHomePage3.0", L"error"); }

void downloadByBrowser(const EventSinks& to) { immediate(to, L"DownloadByBrowser3.0", L"error"); }

void jumpedToWeb(const EventSinks& to) { report(to, L"jump_to_web"); }

void userCancel(const std::wstring& openid, const EventSinks& to) { immediate(to, L"userCancel", openid); }

void exitConfirmed(const std::wstring& openid, int percent, int downloadState, const EventSinks& to) {
  // The queued and report events come first and the reporter is woken; at most one immediate
  // analytics event follows.
  queued(to, L"cancel_download", openid);
  report(to, L"cancel_download", "ext_field", L"notDownload");
  wakeReporter(to);
  // Cases: percent 0 with state 2 sends "UserCancelNoProgress3.0"; percent 10 with state 2 sends
  // "UserCancel3.0" labelled "2"; state 1 sends "UserCancel3.0" labelled "1"; state 0 sends
  // nothing more.
  if (percent == 0 && downloadState == 2)
    immediate(to, L"UserCancelNoProgress3.0", L"1");
  else if (downloadState != 0)
    immediate(to, L"UserCancel3.0", utility::decimalText(downloadState));
}

}  // namespace events
}  // namespace telemetry

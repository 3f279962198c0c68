/*
 * Implements the message boxes, each of which owns itself: openBox creates and shows it, and
 * onFinalMessage deletes it and then runs the action taken from takeGoneAction. DownloaderBox
 * keeps at most one instance through current_, holds the main window via lock_ while open, and on
 * "Yes" sends the cancel and exit events and quits. The error boxes share ErrorBoxBase's title,
 * server error text and contact link. They read model data and handlers from
 * BoxEnvironment::current().
 */
#include "ui/boxes.h"

#include "framework/markup.h"
#include "telemetry/report_events.h"
#include "ui/box_environment.h"
#include "utility/log.h"

namespace msg {

// ---------------------------------------------------------------- SelfOwnedBox
bool SelfOwnedBox::openBox(SelfOwnedBox* box, HWND parent) {
  LOG_FUNCTION("SelfOwnedBox::openBox");
  // create can end in the final message, which deletes the box; finalRan tells this function
  // whether it may still delete it or must not touch it.
  bool finalRan = false;
  box->finalRan_ = &finalRan;
  // The name is copied first because the box may already be gone when it is logged.
  std::wstring name = box->getWindowClassName();
  if (!box->create(parent, L"", MessageBoxWindow::kStyle, MessageBoxWindow::kExStyle)) {
    // A window that failed in WM_CREATE has had its final message, which deleted the object.
    if (!finalRan) delete box;
    LOGF(L"box %s not shown", name.c_str());
    return false;
  }
  // Cleared before finalRan goes out of scope, so a later final message does not write to it.
  box->finalRan_ = nullptr;
  box->centerWindow();
  box->showWindow(true, true);
  return true;
}

void SelfOwnedBox::onFinalMessage(HWND) {
  if (finalRan_) *finalRan_ = true;
  // The action is taken before the delete and run after it, so it never touches the deleted box.
  std::function<void()> gone = takeGoneAction();
  delete this;
  if (gone) gone();
}

// ---------------------------------------------------------------- DownloaderBox
DownloaderBox* DownloaderBox::current_ = nullptr;

DownloaderBox::DownloaderBox(HWND mainWindow, int downloadPercent) : main_(mainWindow), percent_(downloadPercent) {}

DownloaderBox::~DownloaderBox() {
  // Keeps current_ from naming a deleted box.
  if (current_ == this) current_ = nullptr;
}

DownloaderBox* DownloaderBox::open(HWND mainWindow, int downloadPercent) {
  // Only one box at a time: the earlier one's window is destroyed before the new one is created.
  if (current_ && current_->getHWND()) DestroyWindow(current_->getHWND());  // deletes it
  auto* box = new DownloaderBox(mainWindow, downloadPercent);
  if (!openBox(box, mainWindow)) return nullptr;
  box->lock_.acquire(mainWindow);
  current_ = box;
  return box;
}

// Binds `handler` to the click of the box's button `name`, if the layout has it.
static void onClick(framework::WindowImplBase& box, const wchar_t* name, std::function<void()> handler) {
  if (auto* button = box.find<framework::CButtonUI>(name)) button->setOnClick(std::move(handler));
}

void DownloaderBox::initWindow() {
  onClick(*this, L"btnLeft", [this] { onYes(); });
  onClick(*this, L"btnRight", [this] { close(); });
  onClick(*this, L"btnSure", [this] { close(); });
  if (auto* c = findControl(L"titlelabel")) c->setText(text(L"MSGBox_noice"));
  if (auto* c = findControl(L"btnLeft")) c->setText(text(L"Yes"));
  if (auto* c = findControl(L"btnRight")) c->setText(text(L"No"));
  if (auto* c = findControl(L"btnSure")) c->setText(text(L"Yes"));
  if (auto* c = findControl(L"descriptlabel")) c->setText(text(L"MsgBox_exit"));
  fitButtonsOf(*this, L"bottombar");
}

void DownloaderBox::releaseMainWindow() {
  // Runs once: later calls find the lock released and return.
  if (!lock_.held()) return;
  lock_.release();
  // After "Yes" the main window is not brought back.
  if (exiting_ || !IsWindow(main_)) return;
  ShowWindow(main_, SW_SHOW);
  BringWindowToTop(main_);
}

LRESULT DownloaderBox::handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  // However the box closes, the main window comes back (enabled before the box goes).
  if (msg == WM_CLOSE || msg == WM_DESTROY) releaseMainWindow();
  return SelfOwnedBox::handleMessage(msg, wParam, lParam);
}

// "Yes": the installation is cancelled and the installer ends once the events are queued.
void DownloaderBox::onYes() {
  // Everything needed is copied into locals first, because close() can lead to this box being
  // deleted.
  const BoxEnvironment& env = BoxEnvironment::current();
  const std::wstring openid = env.openid ? env.openid() : std::wstring();
  const int state = env.downloadStateNumber ? env.downloadStateNumber() : 0;  // idle
  const telemetry::EventSinks sinks = env.sinks ? env.sinks() : telemetry::EventSinks();
  const std::function<void()> quit = env.postQuit;
  const HWND main = main_;
  const int percent = percent_;
  // Set before releaseMainWindow so it leaves the main window hidden.
  exiting_ = true;
  showWindow(false);
  telemetry::events::userCancel(openid, sinks);
  releaseMainWindow();
  close();
  if (IsWindow(main)) {
    ShowWindow(main, SW_MINIMIZE);
    ShowWindow(main, SW_HIDE);
  }
  telemetry::events::exitConfirmed(openid, percent, state, sinks);
  if (quit) quit();
}

// ---------------------------------------------------------------- error boxes
ErrorBoxBase::ErrorBoxBase() = default;

telemetry::EventSinks ErrorBoxBase::sinks() {
  const BoxEnvironment& env = BoxEnvironment::current();
  return env.sinks ? env.sinks() : telemetry::EventSinks();
}

void ErrorBoxBase::initWindow() {
  onClick(*this, L"loadingContactUsBtn", [this] {
    onContactPicked();
    openCommunityPage();
  });
  if (auto* c = findControl(L"titlelabel")) c->setText(text(L"MsgBox_error"));
  const BoxEnvironment& env = BoxEnvironment::current();
  // Empty text leaves the layout's own description.
  std::wstring error = env.installErrorText ? env.installErrorText() : std::wstring();
  if (!error.empty())
    if (auto* c = findControl(L"descriptlabel")) c->setText(framework::escapeMarkup(error));  // server text
  if (auto* c = findControl(L"loadingContactUsBtn"))
    c->setText(L"<u>" + framework::escapeMarkup(text(L"customer_connect")) + L"</u>");
  layOutDescription(*this, false);
  fitButtonsOf(*this, L"bottombar");
}

void ErrorBoxBase::closeBox() {
  showWindow(false);
  close();
}

QXDownloaderErrorBox::QXDownloaderErrorBox(ResultAction result) : result_(std::move(result)) {}

QXDownloaderErrorBox* QXDownloaderErrorBox::open(HWND parent, ResultAction result) {
  auto* box = new QXDownloaderErrorBox(std::move(result));
  return openBox(box, parent) ? box : nullptr;
}

void QXDownloaderErrorBox::initWindow() {
  onClick(*this, L"btnLeft", [this] {
    // Set before closeBox so takeGoneAction sees the retry choice.
    retry_ = true;
    closeBox();
  });
  onClick(*this, L"btnRight", [] {
    const BoxEnvironment& env = BoxEnvironment::current();
    // Leaves the box open.
    telemetry::events::downloadByBrowser(sinks());
    openWebAddress(env.packageAddress ? env.packageAddress() : std::wstring());
  });
  onClick(*this, L"btnCancel", [this] {
    // Copied before closeBox, which can delete the box.
    std::function<void()> quit = BoxEnvironment::current().postQuit;
    closeBox();
    if (quit) quit();
  });
  if (auto* c = findControl(L"btnLeft")) c->setText(text(L"retry"));
  if (auto* c = findControl(L"btnRight")) c->setText(text(L"downloadBybrowser"));
  if (auto* c = findControl(L"btnCancel")) c->setText(text(L"download_close"));
  ErrorBoxBase::initWindow();
}

std::function<void()> QXDownloaderErrorBox::takeGoneAction() {
  // Moves the result out, so it runs at most once; without one, nothing runs after the box goes.
  if (!result_) return {};
  ResultAction result = std::move(result_);
  bool retry = retry_;
  // Called with false when the box closed any other way than "Retry".
  return [result, retry] { result(retry); };
}

QXInstallErrorBox::QXInstallErrorBox(std::function<void()> closed) : closed_(std::move(closed)) {}

QXInstallErrorBox* QXInstallErrorBox::open(HWND parent, std::function<void()> closed) {
  auto* box = new QXInstallErrorBox(std::move(closed));
  return openBox(box, parent) ? box : nullptr;
}

// The install-error box's way to the home page is its contact link.
void QXInstallErrorBox::onContactPicked() { telemetry::events::installByHomePage(sinks()); }

void QXInstallErrorBox::initWindow() {
  onClick(*this, L"btnLeft", [] {
    // Quits without closing the box first.
    if (BoxEnvironment::current().postQuit) BoxEnvironment::current().postQuit();
  });
  // Each of these buttons closes the box and then quits.
  for (const wchar_t* name : {L"btnRight", L"btnSure", L"btnCancel"}) {
    onClick(*this, name, [this] {
      std::function<void()> quit = BoxEnvironment::current().postQuit;
      closeBox();
      if (quit) quit();
    });
  }
  if (auto* c = findControl(L"btnLeft")) c->setText(text(L"sure"));
  if (auto* c = findControl(L"btnRight")) c->setText(text(L"cancel"));
  ErrorBoxBase::initWindow();
}

}  // namespace msg

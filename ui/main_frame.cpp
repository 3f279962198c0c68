/*
 * Implements the main installer window: it finds its controls once, routes clicks, keys and model
 * notifications into `flow_` (the install flow) and `apk_` (the game package step), and answers
 * both flows' delegate calls by reading the model, `market_` and `env_` and by changing controls.
 * `initWindow` must run before any notification, because it binds `controls_`, registers the
 * window as the model's observer and starts the main-program check last. Box buttons and queued
 * callbacks are wrapped against `owner_`. `OnDestroy` stops the package step and the timers,
 * detaches from the model and resets `owner_`, so callbacks that outlive the window do nothing;
 * `onFinalMessage` may then delete the object.
 */
#include "ui/main_frame.h"

#include <algorithm>

#include "framework/markup.h"
#include "framework/ui_resources.h"
#include "model/downloader_model.h"
#include "telemetry/report_events.h"
#include "ui/main_frame_text.h"
#include "ui/market_values.h"
#include "ui/path_checks.h"
#include "utility/disk.h"
#include "utility/log.h"
#include "utility/ufile.h"
#include "utility/codec.h"

using framework::CControlUI;
using framework::TNotifyUI;

namespace {
// The language bundle is read and loaded up to this many times, with the thread yielding after
// each failed attempt.
constexpr int kLanguageAttempts = 3;
constexpr size_t kLinkTextChars = 255;  // the licence link's text fits a 256-character buffer
}  // namespace

// `env_` is shared so that `onFinalMessage` can still post the quit after the window object is
// deleted.
CMainFrame::CMainFrame(DownloaderModel* model, std::shared_ptr<mainwin::MainFrameEnvironment> env)
    : model_(model), env_(std::move(env)) {
  // The folder edit is on the custom-folder view, hidden when the window first shows: its native
  // window (and with it comctl32) is made just after, not in the way of the first appearance.
  pm_.setNativeWindowsAfterShow(true);
  // The game package step takes this window as its delegate, so `OnDestroy` shuts it down before
  // the window goes.
  apk_.reset(new CGamePackages(*this, *env_, env_->gamePackageOptions()));
}

CMainFrame::~CMainFrame() {
  // A window object deleted without its tear-down (its creation failed) leaves no observer behind.
  if (model_) model_->removeObserver(this);
}

// ---- overrides ---------------------------------------------------------------------------------------

LRESULT CMainFrame::handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  // Every case falls through to the base handler, except SC_CLOSE, which is consumed.
  switch (msg) {
    case WM_TIMER:
      // Only the game package step's timer id is routed here; any other timer goes straight to the
      // base handler.
      if (wParam == kApkTimerId) apk_->onApkTimer();
      break;
    case WM_SYSCOMMAND:
      // Alt+F4 and the taskbar's Close arrive as SC_CLOSE: they run the close request, which never
      // cancels a download without asking. A plain WM_CLOSE (the window's own decision, or a
      // program that ends the installer) closes the window.
      if ((wParam & 0xFFF0) == SC_CLOSE) {
        requestClose();
        // Returning 0 keeps the base handler from turning SC_CLOSE into a WM_CLOSE, so the flow
        // decides whether the window really closes.
        return 0;
      }
      break;
    case WM_DESTROY:
      OnDestroy();
      break;
    case WM_SIZE:
      // Sizes that arrive before the paint window exists are ignored.
      if (pm_.getPaintWindow()) OnSize(LOWORD(lParam), HIWORD(lParam));
      break;
    default:
      break;
  }
  return WindowImplBase::handleMessage(msg, wParam, lParam);
}

// `env_` and `onGone` are copied to locals first, because `delete this` frees the members. `gone`
// then runs after the deletion, and the quit is posted last.
void CMainFrame::onFinalMessage(HWND hwnd) {
  WindowImplBase::onFinalMessage(hwnd);
  std::shared_ptr<mainwin::MainFrameEnvironment> env = env_;
  std::function<void()> gone = onGone;
  if (deletesItself_) delete this;
  if (gone) gone();
  env->postQuit();
}

// The model's language table is consulted only after a bundle has loaded and while the window is
// alive; otherwise, or when the id is absent, the market table answers.
std::wstring CMainFrame::text(const std::wstring& id) const {
  if (languageLoaded_ && alive()) {
    const auto& strings = model_->languageStrings();
    auto it = strings.find(id);
    if (it != strings.end()) return it->second;
  }
  // A missing id is entered into the table as its own text and shown as written.
  return market_.tableText(id);
}

void CMainFrame::setControlText(const wchar_t* name, const std::wstring& text) {
  if (CControlUI* c = findControl(name)) c->setText(text);
}

void CMainFrame::setVisible(const wchar_t* name, bool visible) {
  if (CControlUI* c = findControl(name)) c->setVisible(visible);
}

// ---- set-up ------------------------------------------------------------------------------------------

void CMainFrame::setFonts() {
  // An empty font face in the language profile leaves all fonts as the layout defined them.
  const std::wstring& face = model_->languageProfile().fontFace;
  if (face.empty()) return;  // the layout's fonts stay
  // Thai gets one extra size step: the default becomes 13 and the nine slots become 13, 15, 17 …
  // 25, 29, 33.
  int extra = model_->uiLocale() == L"th_TH" ? 1 : 0;
  framework::FontInfo info;
  info.face = face;
  info.size = 12 + extra;
  pm_.setDefaultFont(info);
  static const int sizes[] = {12, 14, 16, 18, 20, 22, 24, 28, 32};
  // Slots 0 to 8 match the nine entries of `sizes` one for one.
  for (int i = 0; i < 9; ++i) {
    info.size = sizes[i] + extra;
    pm_.setFont(i, info);
  }
}

// A control the layout lacks is stored as null, and every later use of `controls_` checks for
// that.
void CMainFrame::bindControls() {
  controls_.install = find<framework::CButtonUI>(L"installnowbtn");
  controls_.folder = find<framework::CEditUI>(L"pathedit");
  controls_.licence = find<framework::COptionUI>(L"acceptprotocolopt");
  controls_.progress = find<framework::CProgressUI>(L"installprogressbar");
  controls_.pages = find<framework::CTabLayoutUI>(L"maintab");
}

// The order matters: `controls_` must be bound before the start page and the folder are shown, and
// the handlers are bound before the main-program check starts, so its answer finds a working
// window.
void CMainFrame::initWindow() {
  bindControls();
  setFonts();
  refreshStartPage();
  chooseCommunityImage();
  std::wstring title = text(L"Title_wndTitle");
  SetWindowTextW(hwnd_, title.c_str());
  setControlText(L"titlename", title);
  if (controls_.folder) controls_.folder->setText(model_->installPath());
  observeModel();
  for (const mainwin::LanguageChoice& n : market_.languages())
    if (n.locale == model_->uiLocale()) languageName_ = n.name;
  fillLanguageCombo();
  if (findControl(L"homepageBtn"))
    setControlText(L"homepageBtn", L"<u>" + market_.homeSiteHost() + L"</u>");
  setControlText(L"protocollinkbtn",
                 market_.fillText(L"<u>%s</u>", {text(L"protocol_accept_btn")}).substr(0, kLinkTextChars));
  std::wstring code = languageCode();
  // Only the `tw` and `cn` codes keep the layout's logo; every other language gets the English
  // title image.
  if (code != L"tw" && code != L"cn") {
    if (CControlUI* logo = findControl(L"logoTitleControl")) logo->setBkImage(L"title_en.png");
  }
  bindNotifications();
  env_->startCheckMainExe();
}

void CMainFrame::fillLanguageCombo() {
  auto* combo = find<framework::CComboUI>(L"languageCombo");
  // The combo is filled only while it is empty, so a repeated call adds no duplicate names.
  if (!combo || combo->getCount() > 0) return;
  for (const mainwin::LanguageChoice& n : market_.languages()) {
    combo->addItem(n.name);
    if (n.name == languageName_) (void)combo->selectItem(combo->getCount() - 1, false);  // no switch at set-up
  }
}

void CMainFrame::bindNotifications() {
  // Bound once, on the controls the layout built; a control the layout lacks is skipped.
  using framework::CButtonUI;
  // Binds a click action by control name and silently skips names the layout does not contain.
  auto onClick = [this](const wchar_t* name, std::function<void()> action) {
    if (auto* b = find<CButtonUI>(name)) b->setOnClick(std::move(action));
  };
  if (controls_.install) controls_.install->setOnClick([this] { requestInstall(); });
  // The custom-folder and back buttons only switch the flow's mode; the flow then asks the window
  // for the matching layout.
  onClick(L"userdefinitionBtn", [this] { flow_.setCustomPathMode(true); });
  onClick(L"backBtn", [this] { flow_.setCustomPathMode(false); });
  onClick(L"browsebtn", [this] { chooseFolder(); });
  onClick(L"protocollinkbtn", [this] { openLicencePage(); });
  onClick(L"confirmprotocolbtn", [this] { openLicencePage(); });
  onClick(L"joinfacebookBtn", [this] { env_->openCommunityPage(); });
  onClick(L"homepageBtn", [this] { openHomePage(); });
  if (auto* edit = controls_.folder)
    edit->setOnKillFocus([this](const std::wstring& text) { changePathClac(text, true); });
  if (auto* accept = controls_.licence)
    accept->setOnToggle([this](bool) { refreshStartPage(); });
  if (auto* combo = find<framework::CComboUI>(L"languageCombo"))
    combo->setOnSelect([this](int) { onLanguageComSelected(); });
  // The skin's title-bar default, taken over: closing asks first.
  addNotify(L"click", L"closebtn", [this](TNotifyUI&) { requestClose(); });
}

// `handled` starts false so that every other message reaches the base handler.
LRESULT CMainFrame::messageHandler(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
  handled = false;
  // Enter in the folder edit takes the typed folder, as leaving the edit does.
  if (msg == WM_KEYDOWN && wParam == VK_RETURN) {
    auto* edit = controls_.folder;
    if (edit && edit->editWindow() && GetFocus() == edit->editWindow()) {
      // The edit is told of its change before its text is read and passed to the flow.
      edit->onEditChanged();
      changePathClac(edit->getText(), true);
      // Marking the key handled keeps Enter from reaching the base handler's default processing.
      handled = true;
      return 0;
    }
  }
  return WindowImplBase::messageHandler(msg, wParam, lParam, handled);
}

// ---- pages and the start page ---------------------------------------------------------------------

void CMainFrame::selectPage(int index) { flow_.showPage(index); }

// This is the delegate side: the flow calls it to switch the tab control, and the layout is then
// re-fitted for the page.
void CMainFrame::showPage(int index) {
  if (controls_.pages) (void)controls_.pages->selectItem(index);
  layoutRefresh();
}

// In start-only mode only the button text changes and the licence row is hidden; the folder check
// and the enabling rule are skipped entirely.
void CMainFrame::refreshStartPage() {
  if (flow_.startOnly()) {
    if (controls_.install) controls_.install->setText(text(L"Button_start_player"));
    setVisible(L"protocoleLayout", false);
    return;
  }
  bool existing = model_->existingPlayer();
  if (controls_.install) controls_.install->setText(text(existing ? L"install_overlay_install" : L"Button_install_fast"));
  bool valid = env_->isValidPath(model_->installPath());
  showFolder(model_->installPath());
  setVisible(L"errorpathnoticeui", !valid);
  // The install button is enabled only for a valid folder with the licence accepted; a missing
  // licence control counts as not accepted.
  if (controls_.install) controls_.install->setEnabled(valid && licenceAccepted());
  layoutRefresh();
}

// Custom mode shows the folder row and the back button and hides the custom-folder button. The
// folder edit is locked for an existing installation, and the background image and height follow
// the mode.
void CMainFrame::layoutRefresh() {
  const bool custom = flow_.customPathMode();
  setVisible(L"userdefinitionsui", custom);
  setVisible(L"userdefinitionLayout", !custom);
  setVisible(L"backLayout", custom);
  bool existing = model_->existingPlayer();
  if (!flow_.startOnly())
    if (controls_.install) controls_.install->setText(text(existing ? L"install_overlay_install" : L"Button_install_now"));
  if (controls_.folder) controls_.folder->setEnabled(!existing);
  mainwin::Background bg = mainwin::backgroundFor(custom);
  if (CControlUI* image = findControl(L"backgroundImage")) {
    image->setBkImage(bg.image);
    image->setFixedHeight(framework::UiResources::scaled(bg.height));
  }
  // Before the window exists, only the controls are updated.
  if (!hwnd_) return;
  RECT rc;
  GetWindowRect(hwnd_, &rc);
  int height = framework::UiResources::scaled(bg.height);
  // The window keeps its position and width and is resized only when its height differs from the
  // scaled background height.
  if (rc.bottom - rc.top != height)
    SetWindowPos(hwnd_, nullptr, rc.left, rc.top, rc.right - rc.left, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Used when the model's folder changes outside the edit, so the edit and the start page agree with
// the model.
void CMainFrame::showModelPath() {
  if (controls_.folder) controls_.folder->setText(model_->installPath());
  refreshStartPage();
}

void CMainFrame::chooseCommunityImage() {
  if (CControlUI* btn = findControl(L"joinfacebookBtn")) btn->setBkImage(mainwin::communityImageFor(languageCode()));
}

// Only logs the new client size; the layout itself is not changed here.
void CMainFrame::OnSize(int width, int height) {
  LOG_FUNCTION("CMainFrame::OnSize");
  LOGF(L"OnSize, w = %d, h = %d", width, height);
}

// ---- boxes -------------------------------------------------------------------------------------------------

std::function<void()> CMainFrame::guarded(std::function<void()> action) const {
  // An empty action is returned as it is, so callers can still see that no action was given.
  if (!action) return action;
  std::weak_ptr<utility::OwnerGuard> owner = owner_;
  // The weak copy of `owner_` expires in `OnDestroy`, after which the wrapped action silently does
  // nothing.
  return [owner, action] {
    if (!owner.expired()) action();
  };
}

// The button's text is looked up now, in the current language.
mainwin::BoxButton CMainFrame::button(const std::wstring& id, std::function<void()> action, bool highlighted) const {
  return mainwin::BoxButton{id, text(id), guarded(std::move(action)), highlighted};
}

void CMainFrame::messageBox(const std::wstring& textId, const std::wstring& shown, const std::wstring& titleId,
                            std::vector<mainwin::BoxButton> buttons, std::function<void()> closeAction) {
  for (mainwin::BoxButton& b : buttons) {
    // Only buttons whose text is empty get their text from the id, so text that is already filled
    // stays as given.
    if (b.text.empty()) b.text = text(b.id);
    b.action = guarded(std::move(b.action));
  }
  mainwin::BoxRequest request;
  request.textId = textId;
  request.text = shown;
  request.titleId = titleId;
  request.title = text(titleId);
  request.buttons = std::move(buttons);
  // The close action is guarded as well, because the box may close after the window has gone.
  request.closeAction = guarded(std::move(closeAction));
  env_->messageBox(hwnd_, request);
}

// ---- the install request ---------------------------------------------------------------------------------

void CMainFrame::requestInstall() { flow_.requestInstall(); }

// ---- the language switch ------------------------------------------------------------------------------------

void CMainFrame::onLanguageComSelected() {
  LOG_FUNCTION("CMainFrame::onLanguageComSelected");
  auto* combo = find<framework::CComboUI>(L"languageCombo");
  if (!combo) return;
  // The chosen name is mapped back to a locale through the market list.
  languageName_ = combo->getItemText(combo->getCurSel());
  std::wstring locale;
  for (const mainwin::LanguageChoice& n : market_.languages())
    if (n.name == languageName_) locale = n.locale;
  // For an unknown name the locale stays unchanged, but the bundle of the current language is
  // still reloaded.
  if (locale.empty()) {
    LOGF(L"no language named %s", languageName_.c_str());
  } else {
    model_->setUiLocale(locale);
    market_.setLanguage(model_->uiLanguage());
  }
  std::wstring name = market_.languageBundleName();
  for (int attempt = 0; attempt < kLanguageAttempts; ++attempt) {
    LOGF(L"load language %s", name.c_str());
    std::wstring bundle;
    auto readSkinFile = [this](const std::wstring& file, std::string& bytes) { return env_->readSkinFile(file, bytes); };
    // `languageLoaded_` is set only when both the read and the parse succeed; if all three
    // attempts fail, `text` keeps answering from the market table.
    if (market_.readLanguageBundle(readSkinFile, name, bundle)) {
      if (model_->loadLanguage(bundle)) {
        languageLoaded_ = true;
        break;
      }
    } else {
      LOGF(L"get resource error. %d", static_cast<int>(GetLastError()));
    }
    // Gives up the rest of the time slice before the next attempt; this also runs after the last
    // failure.
    SwitchToThread();
  }
  std::wstring title = text(L"Title_wndTitle");
  SetWindowTextW(hwnd_, title.c_str());
  setControlText(L"titlename", text(L"titlename"));
  setControlText(L"protocoledit", std::wstring());  // the program carries no licence text resource
  setControlText(L"confirmprotocolbtn", text(L"accept_protocol"));
  refreshFixedTexts();
}

void CMainFrame::refreshFixedTexts() {
  // Each pair holds a control name and the text id it shows; controls the layout lacks are skipped
  // by `setControlText`.
  static const wchar_t* const pairs[][2] = {
      {L"progress_install_label", L"progress_install_label"},
      {L"progress_finish_label", L"progress_finish_label"},
      {L"loadingprogresslabel", L"progress_downloading_label"},
      {L"pathErrorLabel", L"Label_path_error"},
      {L"LicenseAgreementText", L"protocol_accept"},
      {L"protocollinkbtn", L"protocol_accept_btn"},
      {L"tastenowbtn", L"Button_start_player"},
      {L"confirmprotocolbtn", L"sure"},
      {L"installnowbtn", L"Button_install_fast"},
      {L"userdefinitionBtn", L"Button_install_define"},
      {L"backBtn", L"Button_install_back"},
      {L"browsebtn", L"browser"},
  };
  for (const auto& p : pairs) setControlText(p[0], text(p[1]));
  if (findControl(L"homepageBtn"))
    setControlText(L"homepageBtn", L"<u>" + market_.homeSiteHost() + L"</u>");
}

// ---- links ------------------------------------------------------------------------------------------------------

void CMainFrame::openLicencePage() {
  env_->openAddress(market_.licencePage());
}

void CMainFrame::openHomePage() {
  env_->openAddress(market_.homePage());
  // The download-page event is sent each time the home page is opened.
  telemetry::events::downloadPageOpened(env_->sinks());
}

// ---- the close request -----------------------------------------------------------------------------------------

void CMainFrame::requestClose() { flow_.requestClose(); }

void CMainFrame::openPackageAddress() {
  env_->openAddress(env_->packageAddress());
}

// Hides the window and posts the quit without WM_CLOSE, so no close handling runs.
void CMainFrame::hideAndQuit() {
  if (hwnd_) ShowWindow(hwnd_, SW_HIDE);
  env_->postQuit();
}

void CMainFrame::closeWindow() {
  // The close is posted rather than sent, so the caller (for example a box action) finishes before
  // the window's WM_CLOSE handling runs.
  if (hwnd_) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

// ---- tear-down -------------------------------------------------------------------------------------------------------

void CMainFrame::OnDestroy() {
  LOG_FUNCTION("CMainFrame::OnDestroy");
  // The `alive` check makes a second call do nothing.
  if (!alive()) return;
  // The game package step first: its worker and queued tasks end before the window and the model go.
  apk_->shutdown();
  delayedTask_.stop();
  fakeInstallTask_.stop();
  LOGF(L"rootwindow onDestroy!!!!");
  // Releases keeping the machine awake, and clears the taskbar while `hwnd_` is still set.
  flow_.setBusy(false);
  showTaskbar(mainwin::TaskbarState::None, 0);
  // No notification reaches the window once it is gone; the model stays with the session.
  if (model_) model_->removeObserver(this);
  // `model_` is cleared after the observer is removed, so the destructor's own removal is skipped.
  model_ = nullptr;
  owner_.reset();  // the window's queued tasks are dropped; callbacks that outlive it do nothing
}

// ---- the model's notifications ---------------------------------------------------------------------------------

void CMainFrame::observeModel() {
  LOG_FUNCTION("CMainFrame::bindModelCallbacks");
  model_->addObserver(this);
  // A failure to schedule is only logged; the title then stays without the version text.
  if (!delayedTask_.start(titleMs_, [this] { refreshTitle(); }))
    LOGF(L"title refresh not scheduled");
}

void CMainFrame::refreshTitle() {
  // The queued task may run after tear-down, so it does nothing once the window is no longer
  // alive.
  if (!alive()) return;
  setControlText(L"titlename", mainwin::titleWithVersion(text(L"Title_wndTitle"), env_->versionText()));
}

// Brings the start page out of its waiting state; the licence row stays hidden in start-only mode.
void CMainFrame::startupReady() {
  if (controls_.install) controls_.install->setVisible(true);
  setVisible(L"preReadyLabel", false);
  setVisible(L"protocoleLayout", !flow_.startOnly());  // start-only has no licence row
}

void CMainFrame::onMainExeRunning(bool running) {
  // With no running main program, the start page is shown just as `startupReady` would show it.
  if (!running) {
    setVisible(L"protocoleLayout", !flow_.startOnly());  // the start-only answer may have come first
    setVisible(L"preReadyLabel", false);
    if (controls_.install) controls_.install->setVisible(true);
    return;
  }
  // Cancel, and closing the box, both close the window through WM_CLOSE.
  auto cancel = [this] { closeWindow(); };
  messageBox(L"install_mainframe_running_notice", text(L"install_mainframe_running_notice"), L"MSGBox_noice",
             {button(L"update_cancel_insatll", cancel, false), button(L"continue_install",
                                                                      [this] {
                                                                        // The action is already guarded by `owner_`; it also
                                                                        // checks `alive` before touching controls.
                                                                        if (!alive()) return;
                                                                        if (controls_.install) controls_.install->setVisible(false);
                                                                        setControlText(L"preReadyLabel", text(L"exist_wait"));
                                                                        setVisible(L"preReadyLabel", true);
                                                                        // The waiting label is shown before the program is
                                                                        // ended, and `startupReady` then restores the start
                                                                        // page once `killMainExe` returns.
                                                                        env_->killMainExe();
                                                                        startupReady();
                                                                      },
                                                                      true)},
             cancel);
}

void CMainFrame::onNoNetwork() {
  // Exit, and closing the box, post the quit without closing the window; retry starts the
  // main-program check again.
  auto exit = [this] { env_->postQuit(); };
  messageBox(L"no_network", text(L"no_network"), L"MSGBox_noice",
             {button(L"do_exit", exit, false), button(L"retry",
                                                       [this] {
                                                         if (alive()) env_->startCheckMainExe();
                                                       },
                                                       true)},
             exit);
}

void CMainFrame::onDownloadSizes(int percent, int64_t received, int64_t total) {
  flow_.onDownloadSizes(percent, received, total);
}

void CMainFrame::onDownloadPercent(int percent) { flow_.onDownloadPercent(percent); }

void CMainFrame::onDownloadFinished() { flow_.onDownloadFinished(); }

void CMainFrame::fakeInstallTick() { flow_.fakeInstallTick(); }

void CMainFrame::onInstallFinished(bool success) { flow_.onInstallFinished(success); }

void CMainFrame::startCurrentInstallation() { flow_.startCurrentInstallation(); }

void CMainFrame::startFakeInstallTimer() {
  LOG_FUNCTION("CMainFrame::onDownloadFinished");
  // Each period of `fakeInstallTask_` runs one step of the flow's simulated progress, until
  // `stopFakeInstallTimer` or `OnDestroy` stops it.
  if (!fakeInstallTask_.start(fakeInstallMs_, [this] { flow_.fakeInstallTick(); }))
    LOGF(L"install progress not scheduled");
}

void CMainFrame::stopFakeInstallTimer() { fakeInstallTask_.stop(); }

void CMainFrame::finishInstallation() {
  // The inputs are collected at the moment of success; the jump address is a function, so the
  // package step reads the market value only when it needs it.
  CGamePackages::FinishInputs inputs;
  inputs.games = env_->gamePackages();
  inputs.existingPlayer = model_->existingPlayer();
  inputs.jumpUrl = [this] { return market_.homePage2(); };
  inputs.installFolder = model_->installPath();
  apk_->onInstallSucceeded(inputs);
}

void CMainFrame::onInstallNeeded(bool needed) { flow_.onInstallNeeded(needed); }

void CMainFrame::startModeChanged() {
  // Once the start page is ready, the licence row follows the mode (an answer may take it back).
  if (controls_.install)
    if (controls_.install->isVisible()) setVisible(L"protocoleLayout", !flow_.startOnly());
  // The start page is refreshed whether or not it is ready yet.
  refreshStartPage();
}

void CMainFrame::onDownloadFailed(int64_t downloaded) { flow_.onDownloadFailed(downloaded); }

void CMainFrame::openDownloadErrorBox(std::function<void(bool retry)> result) {
  // Only one download-error box exists at a time; while one is open it is raised again and the new
  // `result` is dropped, so the first request's callback gives the answer.
  if (downloadErrorBox_ && IsWindow(downloadErrorBox_)) {
    ShowWindow(downloadErrorBox_, SW_SHOW);
    SetForegroundWindow(downloadErrorBox_);
    return;
  }
  std::weak_ptr<utility::OwnerGuard> owner = owner_;
  downloadErrorBox_ = env_->downloadErrorBox(hwnd_, [this, owner, result](bool retry) {
    if (owner.expired()) return;  // the box outlived the window
    // The handle is cleared before `result` runs, so a retry that fails again can open a new box.
    downloadErrorBox_ = nullptr;
    result(retry);
  });
}

void CMainFrame::showInstallErrorBox() {
  showTaskbar(mainwin::TaskbarState::Error, 100);
  openInstallErrorBox();
}

void CMainFrame::openInstallErrorBox() {
  // Every request is counted, including those that only raise a box that is already open.
  ++installErrorBoxShows_;
  if (installErrorBox_ && IsWindow(installErrorBox_)) {
    ShowWindow(installErrorBox_, SW_SHOW);
    SetForegroundWindow(installErrorBox_);
    return;
  }
  std::weak_ptr<utility::OwnerGuard> owner = owner_;
  installErrorBox_ = env_->installErrorBox(hwnd_, [this, owner] {
    // The handle is cleared when the box closes, but only while the window still exists.
    if (!owner.expired()) installErrorBox_ = nullptr;
  });
}

// ---- machine and taskbar --------------------------------------------------------------------------------

void CMainFrame::showTaskbar(mainwin::TaskbarState state, int value) {
  // Without a window no taskbar state is set; the value passes through `clampPercent` first.
  if (hwnd_) env_->taskbarProgress(hwnd_, state, mainwin::clampPercent(value));
}

// ---- the install folder ----------------------------------------------------------------------------------

void CMainFrame::chooseFolder() { flow_.chooseFolder(); }

void CMainFrame::applyInstallPath(const std::wstring& path) { flow_.applyInstallPath(path); }

void CMainFrame::changePathClac(const std::wstring& candidate, bool askAboutSsd) {
  // The edit can lose focus during tear-down, so the folder is handed to the flow only while the
  // window is alive.
  if (!alive()) return;
  flow_.changePathClac(candidate, askAboutSsd);
}

void CMainFrame::showFolder(const std::wstring& folder) {
  // Leaves the edit untouched when it already shows the folder.
  if (controls_.folder && controls_.folder->getText() != folder) controls_.folder->setText(folder);
}

void CMainFrame::setProgress(int value) {
  if (controls_.progress) controls_.progress->setValue(value);
}

// ---- the flow's facts ---------------------------------------------------------------------------------

std::wstring CMainFrame::filledText(const std::wstring& id, const std::vector<std::wstring>& fill) {
  return market_.fillText(text(id), fill);
}

bool CMainFrame::licenceAccepted() {
  return controls_.licence && controls_.licence->isSelected();
}

std::wstring CMainFrame::languageCode() { return market_.languageCode(); }

std::wstring CMainFrame::installFolder() { return model_->installPath(); }

void CMainFrame::setInstallFolder(const std::wstring& folder) { model_->setInstallPath(folder); }

std::wstring CMainFrame::recommendedFolder() { return model_->startupInstallPath(); }

bool CMainFrame::recommendedIsSsd() { return model_->startupDriveIsSsd(); }

std::wstring CMainFrame::earlierInstallFolder() { return model_->registryInstallPath(); }

mainwin::InstallFolderNames CMainFrame::folderNames() {
  return market_.folderNames();
}

std::wstring CMainFrame::browseForFolder(const std::wstring& title) {
  // After tear-down no browser opens, and the empty result counts as cancelled.
  if (!alive()) return std::wstring();
  return env_->chooseFolder(hwnd_, title);
}

std::wstring CMainFrame::openid() { return model_->openid(); }

bool CMainFrame::spareAddressInUse() { return model_->downloadRoute().spare; }

bool CMainFrame::wininetInUse() { return model_->downloadRoute().wininet; }

void CMainFrame::exitConfirmation(int downloadPercent) {
  env_->exitConfirmation(hwnd_, downloadPercent);
}

// ---- page 2 (the game package flow's delegate) ---------------------------------------------------

std::wstring CMainFrame::text(const std::wstring& id) { return static_cast<const CMainFrame*>(this)->text(id); }

void CMainFrame::setApkLabel(const std::wstring& label) { setControlText(L"apkinstallprogresslabel", label); }

void CMainFrame::setApkBar(int value) {
  // The value is clamped before it reaches the package step's bar.
  if (auto* progress = find<framework::CProgressUI>(L"apkinstallprogressbar")) progress->setValue(mainwin::clampPercent(value));
}

UINT CMainFrame::startApkTimer(UINT timerId, UINT periodMs) {
  // Returns 0 without a window, and otherwise whatever SetTimer returns. Its WM_TIMER reaches
  // `apk_` only when the id equals `kApkTimerId`.
  return hwnd_ ? static_cast<UINT>(SetTimer(hwnd_, timerId, periodMs, nullptr)) : 0;
}

void CMainFrame::killApkTimer(UINT timerId) {
  // Killing the timer without a window does nothing.
  if (hwnd_) (void)KillTimer(hwnd_, timerId);
}

void CMainFrame::hideWindow() {
  if (hwnd_) ShowWindow(hwnd_, SW_HIDE);
}


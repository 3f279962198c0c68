// The main window's install-folder rules under the names its callers use. The rules are the install
// folder's (model/install_folder.h: pre-check, completion and normalisation, comparisons, advice).
#pragma once
#include "model/install_folder.h"

namespace mainwin {

// ---- install pre-check ---------------------------------------------------------------------------
using installfolder::kMinInstallFreeMB;
using installfolder::InstallPrecheck;
using installfolder::precheckInstall;

// ---- the chosen folder ---------------------------------------------------------------------------
using installfolder::InstallFolderNames;
using installfolder::normalizeInstallPath;
using installfolder::completeInstallPath;

// ---- comparisons ---------------------------------------------------------------------------------
using installfolder::sameDrive;
using installfolder::extendsInstallFolder;

// ---- advice after a folder change -----------------------------------------------------------------
using installfolder::kAdviseFreeMB;
using installfolder::PathAdviceKind;
using installfolder::PathAdvice;
using installfolder::PathAdviceInput;
using installfolder::adviseOnPath;

}  // namespace mainwin

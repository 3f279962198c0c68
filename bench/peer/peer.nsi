; The start-up benchmark's peer: a small online installer of the common kind, made with NSIS.
; A welcome page, then a section that downloads the package (NSISdl) and runs it. The benchmark only
; starts it and waits for its first window (the welcome page); nothing is downloaded.
;   makensis -V2 -DOUTFILE=<path> [-DPACKAGE_URL=<address>] peer.nsi
Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel user
!ifndef PACKAGE_URL
  !define PACKAGE_URL "http://127.0.0.1:18405/download/package/Orvane9.0.exe"
!endif
!ifndef OUTFILE
  !define OUTFILE "peer_installer.exe"
!endif
OutFile "${OUTFILE}"
Name "Orvane Peer"
InstallDir "$LOCALAPPDATA\OrvanePeer"

!include "MUI2.nsh"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "Download" SecDownload
  SetOutPath "$INSTDIR"
  NSISdl::download "${PACKAGE_URL}" "$INSTDIR\setup.exe"
  Pop $0
  StrCmp $0 "success" +3
    MessageBox MB_OK "The download failed: $0"
    Abort
  ExecWait '"$INSTDIR\setup.exe" -silence'
SectionEnd

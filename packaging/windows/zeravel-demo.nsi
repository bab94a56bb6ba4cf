; Windows installer of the ZERAVEL-22 Demonstrator, built on Debian by scripts/package-windows:
;   makensis -DVERSION=1.0.3 -DSTAGE=<folder of the zip's files> -DICON=<.ico> -DOUTFILE=<setup.exe>
;            zeravel-demo.nsi
; Per user: no administrator rights, the program under %LOCALAPPDATA%\Programs, the Start-menu
; entry and the uninstall entry the user's own. /S installs (and uninstall.exe /S removes)
; without a question.
; 64-bit like the program: a 32-bit installer would need 32-bit Wine to be tested.
Target amd64-unicode
!ifndef VERSION | STAGE | ICON | OUTFILE
  !error "define VERSION, STAGE, ICON and OUTFILE"
!endif

!define APPNAME "ZERAVEL-22 Demonstrator"
!define UNINSTKEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ZERAVEL-22 Demonstrator"
!define SHORTCUT "$SMPROGRAMS\${APPNAME}.lnk"

Name "${APPNAME} ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\${APPNAME}"
InstallDirRegKey HKCU "${UNINSTKEY}" "InstallLocation"
SetCompressor /SOLID lzma
ManifestDPIAware true

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${APPNAME}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${APPNAME} ${VERSION} setup"
VIAddVersionKey "CompanyName" "ZERAVEL-22 developers"
VIAddVersionKey "LegalCopyright" "ZERAVEL-22 developers"

!include "MUI2.nsh"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\zeravel-demo.exe"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; What the installer puts down the uninstaller takes away again, file by file: what the user
; made there (rx_log.txt, say) stays, with the folder that holds it.
Section "Install"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "${STAGE}\zeravel-demo.exe"
  File "${STAGE}\README.txt"
  SetOutPath "$INSTDIR\samples"
  File "${STAGE}\samples\sample_fi.h"
  File "${STAGE}\samples\sample_data.txt"
  File "${STAGE}\samples\km7316b_F03.01.02.bin"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; Started from the menu, the program works in the samples folder (rx_log.txt lands there).
  CreateShortcut "${SHORTCUT}" "$INSTDIR\zeravel-demo.exe" "" "$INSTDIR\zeravel-demo.exe" 0

  WriteRegStr HKCU "${UNINSTKEY}" "DisplayName" "${APPNAME} ${VERSION}"
  WriteRegStr HKCU "${UNINSTKEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTKEY}" "Publisher" "ZERAVEL-22 developers"
  WriteRegStr HKCU "${UNINSTKEY}" "DisplayIcon" "$INSTDIR\zeravel-demo.exe"
  WriteRegStr HKCU "${UNINSTKEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTKEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTKEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTKEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTKEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "${SHORTCUT}"
  Delete "$INSTDIR\samples\sample_fi.h"
  Delete "$INSTDIR\samples\sample_data.txt"
  Delete "$INSTDIR\samples\km7316b_F03.01.02.bin"
  RMDir "$INSTDIR\samples"
  Delete "$INSTDIR\zeravel-demo.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTKEY}"
SectionEnd

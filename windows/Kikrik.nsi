; The installer for Windows users: the unzipped package's folder into Program Files, a Start
; menu entry, and an uninstaller that takes all of it away again, with the logon start entry.
;   windows/make-installer.sh BUILD-DIR VERSION
Unicode true
; A 64-bit installer for a 64-bit program (and Wine without its 32-bit half runs it).
Target amd64-unicode
!include "MUI2.nsh"

!ifndef VERSION | STAGE | OUTFILE | ICON
  !error "VERSION, STAGE, OUTFILE and ICON must be given with -D"
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kikrik"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"

Name "Kikrik"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Kikrik"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
SetCompressor /SOLID lzma

; The program carries no copyright line of its own to repeat here.
!pragma warning disable 9100
VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=1051 "ProductName" "Kikrik"
VIAddVersionKey /LANG=1051 "FileDescription" "Kikrik – inštalácia"
VIAddVersionKey /LANG=1051 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1051 "Comments" "Jednoduchý kikrik"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Slovak"

Section "Kikrik"
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateDirectory "$SMPROGRAMS\Kikrik"
    CreateShortcut "$SMPROGRAMS\Kikrik\Kikrik.lnk" "$INSTDIR\Kikrik.exe"
  CreateShortcut "$SMPROGRAMS\Kikrik\Odinštalovať Kikrik.lnk" "$INSTDIR\Uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Kikrik"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Kikrik.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  ; A logon start entry left behind would start a program that is gone.
  ReadRegStr $0 HKCU "${RUN_KEY}" "Kikrik"
  StrCmp $0 "$INSTDIR\Kikrik.exe" 0 +2
    DeleteRegValue HKCU "${RUN_KEY}" "Kikrik"
  Delete "$SMPROGRAMS\Kikrik\Kikrik.lnk"
  Delete "$SMPROGRAMS\Kikrik\Odinštalovať Kikrik.lnk"
  RMDir "$SMPROGRAMS\Kikrik"
  ; What the installer put there; a Data.ini the program wrote beside itself stays.
  Delete "$INSTDIR\Kikrik.exe"
  Delete "$INSTDIR\*.dll"
  Delete "$INSTDIR\qt.conf"
  RMDir /r "$INSTDIR\plugins"
  RMDir /r "$INSTDIR\translations"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

; The Windows installer: per-machine, into Program Files, with a Start-menu
; entry and an uninstaller that removes exactly what was installed.
; scripts/package-windows.sh runs makensis with
;   -DVERSION=<x.y.z> -DOUTFILE=<setup.exe>
;   -DFILES=<include: File lines> -DUNFILES=<include: Delete lines>
;   [-DICON=<the program's .ico>] [-DSIGN=<command that signs the file %1 in place>]
;
; Before it installs: it refuses a Windows older than the program needs
; (Windows 10 version 1703, build 15063: the windows plugin of the bundled
; Qt imports SetProcessDpiAwarenessContext), waits until the program is no
; longer running, and has the uninstaller of the version already installed
; remove what that version put there.
Unicode true
Target amd64-unicode
ManifestDPIAware true
ManifestSupportedOS all
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "x64.nsh"
!include "LogicLib.nsh"
!include "WinVer.nsh"

!define APPNAME "ТОРВ-И (MODBUS-RTU)"
!define APPKEY "torv"
!define PUBLISHER "torv project"
!define UNINSTKEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APPKEY}"
!define MINBUILD 15063

Name "${APPNAME}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\TORV-I"
InstallDirRegKey HKLM "Software\${APPKEY}" "InstallDir"
BrandingText "${APPNAME} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1049 "ProductName" "${APPNAME}"
VIAddVersionKey /LANG=1049 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1049 "FileDescription" "Установка ${APPNAME}"
VIAddVersionKey /LANG=1049 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "LegalCopyright" "Qt: LGPL v3 (см. LICENSES)"

!ifdef SIGN
  ; The uninstaller is written inside the installer: it is signed there.
  !uninstfinalize '${SIGN}'
!endif

!ifdef ICON
  !define MUI_ICON "${ICON}"
  !define MUI_UNICON "${ICON}"
!endif
!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"

; $0: a file. $1 := "1" when it exists and cannot be opened for writing
; (Windows refuses that for a running program's file), else "".
!macro IS_IN_USE un
Function ${un}IsInUse
  StrCpy $1 ""
  IfFileExists $0 0 done
  ClearErrors
  FileOpen $2 $0 a
  IfErrors 0 +3
    StrCpy $1 "1"
    Goto done
  FileClose $2
  done:
FunctionEnd
!macroend
!insertmacro IS_IN_USE ""
!insertmacro IS_IN_USE "un."

; $0: a folder. Returns when neither torv.exe nor torv.com there is running;
; asks the user to close the program meanwhile; Abort when the user gives up
; (and at once when silent).
!macro WAIT_UNTIL_CLOSED un
Function ${un}WaitUntilClosed
  Push $0
  Push $1
  Push $2
  Push $3
  StrCpy $3 $0
  again:
  StrCpy $0 "$3\torv.exe"
  Call ${un}IsInUse
  ${If} $1 == ""
    StrCpy $0 "$3\torv.com"
    Call ${un}IsInUse
  ${EndIf}
  ${If} $1 != ""
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${APPNAME} сейчас работает ($0). Закройте программу и нажмите «Повтор»." /SD IDCANCEL IDRETRY again
    Abort "${APPNAME} работает: ничего не изменено."
  ${EndIf}
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro WAIT_UNTIL_CLOSED ""
!insertmacro WAIT_UNTIL_CLOSED "un."

Function .onInit
  SetShellVarContext all
  SetRegView 64
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "Программа работает только в 64-разрядной Windows." /SD IDOK
    Abort
  ${EndIf}
  ${IfNot} ${AtLeastWin10}
  ${OrIfNot} ${AtLeastBuild} ${MINBUILD}
    MessageBox MB_ICONSTOP "Программе нужна Windows 10 версии 1703 (сборка ${MINBUILD}) или новее, либо Windows 11. На этой версии Windows она не запустится." /SD IDOK
    Abort
  ${EndIf}
FunctionEnd

Function un.onInit
  SetShellVarContext all
  SetRegView 64
FunctionEnd

Section "Install"
  ; The version installed now: wherever it is, it must not be running, and
  ; its own uninstaller removes what it put there (files this version no
  ; longer has included), in its folder, waited for.
  ReadRegStr $R0 HKLM "${UNINSTKEY}" "InstallLocation"
  ${If} $R0 != ""
    StrCpy $0 $R0
    Call WaitUntilClosed
  ${EndIf}
  StrCpy $0 $INSTDIR
  Call WaitUntilClosed
  ${If} $R0 != ""
  ${AndIf} ${FileExists} "$R0\uninstall.exe"
    DetailPrint "Удаление прежней версии из $R0"
    ClearErrors
    ExecWait '"$R0\uninstall.exe" /S _?=$R0' $R1
    ${If} ${Errors}
    ${OrIf} $R1 != 0
      MessageBox MB_ICONSTOP "Не удалось удалить прежнюю версию из $R0 (код $R1)." /SD IDOK
      Abort "Прежняя версия не удалена."
    ${EndIf}
    ; Run in place (_?=), the uninstaller cannot remove itself.
    Delete "$R0\uninstall.exe"
    RMDir "$R0"
  ${EndIf}

  SetOutPath "$INSTDIR"
  !include "${FILES}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\${APPNAME}"
  CreateShortcut "$SMPROGRAMS\${APPNAME}\${APPNAME}.lnk" "$INSTDIR\torv.exe"
  CreateShortcut "$SMPROGRAMS\${APPNAME}\Удалить ${APPNAME}.lnk" "$INSTDIR\uninstall.exe"

  WriteRegStr HKLM "Software\${APPKEY}" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTKEY}" "DisplayName" "${APPNAME}"
  WriteRegStr HKLM "${UNINSTKEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTKEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTKEY}" "DisplayIcon" "$INSTDIR\torv.exe"
  WriteRegStr HKLM "${UNINSTKEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTKEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTKEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTKEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTKEY}" "NoRepair" 1
  WriteRegDWORD HKLM "${UNINSTKEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

Section "Uninstall"
  StrCpy $0 $INSTDIR
  Call un.WaitUntilClosed
  ; Only what the installer put there; its folders go if they are then empty.
  !include "${UNFILES}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  Delete "$SMPROGRAMS\${APPNAME}\${APPNAME}.lnk"
  Delete "$SMPROGRAMS\${APPNAME}\Удалить ${APPNAME}.lnk"
  RMDir "$SMPROGRAMS\${APPNAME}"

  DeleteRegKey HKLM "${UNINSTKEY}"
  DeleteRegKey HKLM "Software\${APPKEY}"
SectionEnd

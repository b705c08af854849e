; The program's installer for Windows: per user, no administrator, into
; %LOCALAPPDATA%\Programs\Counter Demo, with a Start-menu shortcut and an entry in the user's list
; of installed programs. scripts/windows/package.sh compiles it twice (docs/windows.md):
;
;   makensis -DTREE=<release tree> -DVERSION=<version> -DOUTFILE=<setup.exe> counter-demo.nsi
;   makensis -DUNINSTALLER=<file> -DOUTFILE=<throwaway.exe> counter-demo.nsi
;
; The second form writes only the uninstaller, which ships inside the release tree as
; bin\uninstall.exe: an update replaces the whole tree with the release archive's, so an
; uninstaller written beside the program at install time would be gone after the first update.
;
; Options of the uninstaller: /S (silent; it never asks anything anyway) and /KEEPSTATE (the
; updater's state and downloads under %LOCALAPPDATA%\<application id> stay).

; The program is for x86-64 only, and so is its installer.
Target amd64-unicode
RequestExecutionLevel user
ManifestSupportedOS all
ManifestDPIAware true
SetCompressor /SOLID lzma

!define PRODUCT "Counter Demo"
!define PUBLISHER "Counter Demo maintainers"
!define APP_ID "org.counterdemo.counter"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"
!define PROGRAM "bin\counter-demo.exe"
!define ICON "share\counter-demo\counter-demo.ico"

!include "FileFunc.nsh"
!include "LogicLib.nsh"

; Moves the program's folder bin\ out of the tree in one step and removes it, or stops before
; anything is changed: Windows renames no folder that holds a running program, so while the
; program (or its updater) runs nothing is half removed. It goes beside the tree, never into it,
; where a leftover would keep the updater from replacing the tree; a leftover of an earlier run is
; removed first. Tried for a few seconds: the uninstaller that started its copy from bin\ may not
; have ended yet.
!macro SetProgramAside un
  Function ${un}SetProgramAside
    RMDir /r "$INSTDIR.removing"
    ${IfNot} ${FileExists} "$INSTDIR\bin\*.*"
      Return
    ${EndIf}
    StrCpy $0 0
    ${Do}
      ClearErrors
      Rename "$INSTDIR\bin" "$INSTDIR.removing"
      ${IfNot} ${Errors}
        RMDir /r "$INSTDIR.removing"
        Return
      ${EndIf}
      IntOp $0 $0 + 1
      Sleep 500
    ${LoopUntil} $0 >= 10
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} is running. Close it, then try again." /SD IDOK
    Abort
  FunctionEnd
!macroend

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
ShowUninstDetails nevershow

!ifndef UNINSTALLER
  !ifndef TREE | VERSION
    !error "give -DTREE=<release tree> -DVERSION=<version>, or -DUNINSTALLER=<file>"
  !endif
  Icon "${TREE}\${ICON}"
  Page directory
  Page instfiles

  Function .onInit
    SetShellVarContext current
  FunctionEnd

  !insertmacro SetProgramAside ""

  Section "Install"
    ; What an earlier version (or an update of it) left goes first: the tree is the release's
    ; whole, as the updater keeps it.
    Call SetProgramAside
    RMDir /r "$INSTDIR\share"
    SetOutPath "$INSTDIR"
    File /r "${TREE}\*.*"
    SetOutPath "$INSTDIR\bin"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${PROGRAM}" "" "$INSTDIR\${ICON}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${ICON}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\bin\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\bin\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  SectionEnd
!else
  ; Compiled only for its uninstaller, which makensis hands to this command before it is put in.
  !uninstfinalize 'cp "%1" "${UNINSTALLER}"'
  Section
    WriteUninstaller "$TEMP\never-written.exe"
  SectionEnd

  UninstPage instfiles
  !insertmacro SetProgramAside "un."

  Function un.onInit
    SetShellVarContext current
    ; The uninstaller lives in <tree>\bin (Windows runs it from a copy, told that folder).
    ${un.GetParent} "$INSTDIR" $INSTDIR
    ${IfNot} ${FileExists} "$INSTDIR\${PROGRAM}"
      MessageBox MB_OK|MB_ICONSTOP "$INSTDIR holds no ${PRODUCT}: nothing was removed." /SD IDOK
      Abort
    ${EndIf}
  FunctionEnd

  Section "Uninstall"
    Call un.SetProgramAside
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    RMDir /r "$INSTDIR\share"
    ; The updater's files beside the tree: its lock, a start marker, a tree kept or left by an
    ; install that was cut off.
    Delete "$INSTDIR.update-lock"
    Delete "$INSTDIR.started"
    RMDir /r "$INSTDIR.previous"
    RMDir /r "$INSTDIR.new-failed"
    FindFirst $0 $1 "$INSTDIR.new-*"
    ${DoWhile} $1 != ""
      RMDir /r "$INSTDIR\..\$1"
      FindNext $0 $1
    ${Loop}
    FindClose $0
    ; Only when empty: a folder the user chose may hold files of theirs.
    RMDir "$INSTDIR"
    ${un.GetOptions} $CMDLINE "/KEEPSTATE" $0
    ${If} ${Errors}
      RMDir /r "$LOCALAPPDATA\${APP_ID}"
    ${EndIf}
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
  SectionEnd
!endif

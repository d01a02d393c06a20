; The setup program: puts what the zip holds in place for the current user (no
; administrator rights, the default) or for all users, with a Start-menu
; entry, an "Apps & features" entry, optionally the folder on PATH, and an
; uninstaller that takes away exactly that.
;   makensis -WX -INPUTCHARSET UTF8 -DVERSION=a.b.c.d -DSTAGE=dir -DICON=file.ico
;            -DOUTFILE=setup.exe -DPUBLISHER=name -DCOPYRIGHT=text tavrel.nsi
; STAGE is the folder stage.sh made for the zip; the publisher and copyright
; are the programs' own version blocks', from the build.

!ifndef VERSION
  !error "VERSION must be given with -D"
!endif
!ifndef STAGE
  !error "STAGE must be given with -D"
!endif
!ifndef OUTFILE
  !error "OUTFILE must be given with -D"
!endif
!ifndef PUBLISHER
  !error "PUBLISHER must be given with -D"
!endif
!ifndef COPYRIGHT
  !error "COPYRIGHT must be given with -D"
!endif
!ifndef ICON
  !error "ICON must be given with -D"
!endif

Unicode true
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma

!define PRODUCT "Tavrel"
; The Start-menu entry is named as the dialog's title bar.
!define SHORTCUT "Morvane"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tavrel"
!define USER_ENVIRONMENT "Environment"
!define SYSTEM_ENVIRONMENT "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${COPYRIGHT}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} setup"

; Highest: an administrator may choose all users, anyone else installs for
; themselves without being asked for rights. The folder of an earlier
; install, and its scope, are read back so that setup upgrades it in place.
!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_INSTALLMODE_DEFAULT_CURRENTUSER
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_INSTDIR "${PRODUCT}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_USE_PROGRAMFILES64
!include MultiUser.nsh
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include WinMessages.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_COMPONENTSPAGE_NODESC

!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\tavrel.exe"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first is the one shown where Windows' language is neither.
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "English"

; The longest string this installer holds whole, its end aside: a PATH read
; this long may have been cut.
!define /math PATH_LIMIT ${NSIS_MAX_STRLEN} - 1

LangString SecProgramsName ${LANG_SIMPCHINESE} "程序"
LangString SecProgramsName ${LANG_ENGLISH} "Programs"
LangString SecPathName ${LANG_SIMPCHINESE} "加入 PATH（在任何命令行窗口中运行 tavrel-cli）"
LangString SecPathName ${LANG_ENGLISH} "Add to PATH (run tavrel-cli from any console)"
LangString PathTooLong ${LANG_SIMPCHINESE} "PATH 环境变量太长（${PATH_LIMIT} 个字符或更长），安装程序不能完整读写它，所以没有修改它。"
LangString PathTooLong ${LANG_ENGLISH} "The PATH environment variable is too long (${PATH_LIMIT} characters or more) for setup to read and write it whole, so it was left unchanged."

Var EnvironmentKey

; What is installed, file by file, so that the uninstaller removes exactly
; these and leaves anything a user put in the folder.
!macro TAVREL_FILES OP
  !insertmacro ${OP} "" "tavrel.exe"
  !insertmacro ${OP} "" "tavrel-cli.exe"
  !insertmacro ${OP} "" "README.txt"
  !insertmacro ${OP} "" "LICENSE.txt"
  !insertmacro ${OP} "licenses\" "wxWidgets.txt"
  !insertmacro ${OP} "licenses\" "Highway.txt"
  !insertmacro ${OP} "licenses\" "MinGW-w64-runtime.txt"
  !insertmacro ${OP} "licenses\" "winpthreads.txt"
  !insertmacro ${OP} "licenses\" "GCC-runtime-exception.txt"
!macroend
!macro TAVREL_INSTALL_FILE DIR NAME
  SetOutPath "$INSTDIR\${DIR}"
  File "${STAGE}\${DIR}${NAME}"
!macroend
!macro TAVREL_DELETE_FILE DIR NAME
  Delete "$INSTDIR\${DIR}${NAME}"
!macroend

; PATH is edited as text in NSIS itself. $R0: the PATH value, $R1: a
; folder; gives $R2: $R0 without the entries equal to $R1 (case aside), the
; other entries and separators as they were, and $R3: 1 if there was one.
!macro TAVREL_PATH_WITHOUT UN
Function ${UN}PathWithout
  Push $R4
  Push $R5
  Push $R6
  Push $R7
  StrCpy $R2 ""
  StrCpy $R3 0
  StrCpy $R4 0   ; position
  StrCpy $R5 ""  ; the entry being read
  StrCpy $R7 0   ; 1 once an entry is kept
  ${Do}
    StrCpy $R6 $R0 1 $R4
    ${If} $R6 == ";"
    ${OrIf} $R6 == ""
      ${If} $R5 == $R1
        StrCpy $R3 1
      ${ElseIf} $R7 == 1
        StrCpy $R2 "$R2;$R5"
      ${Else}
        StrCpy $R2 $R5
        StrCpy $R7 1
      ${EndIf}
      StrCpy $R5 ""
      ${IfThen} $R6 == "" ${|} ${ExitDo} ${|}
    ${Else}
      StrCpy $R5 "$R5$R6"
    ${EndIf}
    IntOp $R4 $R4 + 1
  ${Loop}
  Pop $R7
  Pop $R6
  Pop $R5
  Pop $R4
FunctionEnd

; Reads PATH of the chosen scope into $R0. $R8: 1 if PATH exists, $R9: 1 if
; it was read whole. A value longer than a string of this installer would
; come back cut: such a PATH is never written back.
Function ${UN}ReadPath
  ${If} $MultiUser.InstallMode == "AllUsers"
    StrCpy $EnvironmentKey "${SYSTEM_ENVIRONMENT}"
  ${Else}
    StrCpy $EnvironmentKey "${USER_ENVIRONMENT}"
  ${EndIf}
  StrCpy $R8 0
  StrCpy $R9 1
  Push $R4
  Push $R5
  StrCpy $R4 0
  ${Do}
    EnumRegValue $R5 SHCTX $EnvironmentKey $R4
    ${IfThen} $R5 == "" ${|} ${ExitDo} ${|}
    ${IfThen} $R5 == "Path" ${|} StrCpy $R8 1 ${|}
    IntOp $R4 $R4 + 1
  ${Loop}
  Pop $R5
  Pop $R4
  ClearErrors
  ReadRegStr $R0 SHCTX $EnvironmentKey "Path"
  ${If} ${Errors}
  ${AndIf} $R8 == 1
    StrCpy $R9 0
  ${EndIf}
  StrLen $R5 $R0
  ${IfThen} $R5 >= ${PATH_LIMIT} ${|} StrCpy $R9 0 ${|}
FunctionEnd
!macroend
!insertmacro TAVREL_PATH_WITHOUT ""
!insertmacro TAVREL_PATH_WITHOUT "un."

Section "!$(SecProgramsName)" SecPrograms
  SectionIn RO
  !insertmacro TAVREL_FILES TAVREL_INSTALL_FILE
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${SHORTCUT}.lnk" "$INSTDIR\tavrel.exe"

  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tavrel.exe"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  ; The scope goes with it: the uninstaller is not told otherwise.
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Off unless chosen: PATH is shared by every console and program, and the
; dialog does not need it.
Section /o "$(SecPathName)" SecPath
  Call ReadPath
  ${If} $R9 != 1
    DetailPrint "$(PathTooLong)"
    MessageBox MB_OK|MB_ICONEXCLAMATION "$(PathTooLong)" /SD IDOK
    Return
  ${EndIf}
  StrCpy $R1 $INSTDIR
  Call PathWithout
  ; Already there: an earlier install's entry (still recorded) or the user's
  ; own (left for the user to remove).
  ${IfThen} $R3 == 1 ${|} Return ${|}
  ${If} $R0 == ""
    StrCpy $R2 $INSTDIR
  ${Else}
    StrCpy $R2 "$R0;$INSTDIR"
  ${EndIf}
  StrLen $R5 $R2
  ${If} $R5 >= ${PATH_LIMIT}
    DetailPrint "$(PathTooLong)"
    MessageBox MB_OK|MB_ICONEXCLAMATION "$(PathTooLong)" /SD IDOK
    Return
  ${EndIf}
  WriteRegExpandStr SHCTX $EnvironmentKey "Path" $R2
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "PathEntry" $INSTDIR
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=500
SectionEnd

Function .onInit
  SetRegView 64
  ; MultiUser sets its default folder over a /D= one: keep the latter.
  StrCpy $0 $INSTDIR
  !insertmacro MULTIUSER_INIT
  ${IfThen} $0 != "" ${|} StrCpy $INSTDIR $0 ${|}
  ${GetParameters} $1
  ClearErrors
  ${GetOptions} $1 "/PATH" $2
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecPath}
  ${EndIf}
FunctionEnd

Function un.onInit
  SetRegView 64
  !insertmacro MULTIUSER_UNINIT
FunctionEnd

Section "Uninstall"
  ; The PATH entry this setup added, and only that one.
  ReadRegStr $R1 SHCTX "${UNINSTALL_KEY}" "PathEntry"
  ${If} $R1 != ""
    Call un.ReadPath
    ${If} $R9 != 1
      DetailPrint "$(PathTooLong)"
      MessageBox MB_OK|MB_ICONEXCLAMATION "$(PathTooLong)" /SD IDOK
    ${Else}
      Call un.PathWithout
      ${If} $R3 == 1
        ${If} $R2 == ""
          DeleteRegValue SHCTX $EnvironmentKey "Path"
        ${Else}
          WriteRegExpandStr SHCTX $EnvironmentKey "Path" $R2
        ${EndIf}
        SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=500
      ${EndIf}
    ${EndIf}
  ${EndIf}

  !insertmacro TAVREL_FILES TAVREL_DELETE_FILE
  Delete "$INSTDIR\uninstall.exe"
  ; Only if empty: a user's own file keeps the folder.
  RMDir "$INSTDIR\licenses"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${SHORTCUT}.lnk"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd

; The Windows installer: puts flashmere.exe, its licence, a Start-menu entry
; and an uninstaller under Program Files, then runs the updater unattended, as
; its --autoupdate mode is meant to be used, and reports the outcome. Silent
; (/S), it reports nothing. Its exit codes, the same shown or silent:
;
;   0    installed, and the pedal was updated (the updater's 0)
;   255  installed, but the pedal was not updated (the updater's -1), or the
;        updater did not start
;   1    cancelled by the user (NSIS's own code)
;   2    aborted (NSIS's own code for an installation that the script aborted)
;   3    nothing installed: Flashmere is running
;   4    nothing installed: the folder (given with /D=, or the earlier
;        installation's) is not under Program Files; shown, the installer
;        asks for another one instead
;
; The uninstaller exits with 0, or with 3, having removed nothing, when
; Flashmere is running (as seen when it runs in place, with _?=; started
; otherwise it hands over to a copy of itself and exits with 0 at once).
;
; makensis -DNAME=Flashmere "-DFULL_NAME=Flashmere by ..." -DVERSION=... -DPROGRAM=flashmere.exe
;          -DLICENCE=LICENSE -DICON=flashmere.ico -DOUTFILE=setup.exe -DSIGN=sign.sh installer.nsi

Unicode true
; The updater is a 64-bit program, and a 32-bit installer would not find 64-bit Program Files.
Target amd64-unicode

!include MUI2.nsh
!include LogicLib.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${NAME}"
; The single-instance lock that a running Flashmere holds (JUCE's, named after the application).
!define INSTANCE_LOCK "juceAppLock_${FULL_NAME}"
!define RUNNING_MESSAGE "${NAME} is running. Close it, then run this installer again."
!define UN_RUNNING_MESSAGE "${NAME} is running. Close it, then run the uninstaller again."
!define RUNNING_EXIT 3
!define FOLDER_MESSAGE "${NAME} installs only in a folder under $PROGRAMFILES64, which other users cannot change. Choose a folder there instead of $INSTDIR."
!define FOLDER_EXIT 4

Name "${NAME} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${NAME}"
; An update goes where the first installation went.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
; No build times in the installer: two builds of one commit give the same bytes.
SetDateSave off
; Signed as makensis writes them (scripts/sign.sh signs only when given a certificate).
!uninstfinalize '"${SIGN}" "%1"' = 0
!finalize '"${SIGN}" "%1"' = 0

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=1033 "ProductName" "${FULL_NAME}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${NAME} ${VERSION} setup"
VIAddVersionKey /LANG=1033 "LegalCopyright" "GPL v3"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MUI_PAGE_LICENSE "${LICENCE}"
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE DirectoryLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Tells why (in a box, unless silent) and quits with EXIT_CODE.
!macro QuitWith MESSAGE EXIT_CODE
    DetailPrint "${MESSAGE}"
    MessageBox MB_OK|MB_ICONSTOP "${MESSAGE}" /SD IDOK
    SetErrorLevel ${EXIT_CODE}
    Quit
!macroend

; Installing over a running updater would leave the old program in place
; under the new version's entry, and uninstalling it would leave it behind
; with no entry: both say so and change nothing. Quits with MESSAGE when a
; process holds the lock (JUCE takes a global one, or its session's when it
; lacks the right to).
!macro QuitIfRunning MESSAGE
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "Global\${INSTANCE_LOCK}") p .r9'
    ${If} $9 = 0
        System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "Local\${INSTANCE_LOCK}") p .r9'
    ${EndIf}
    ${If} $9 <> 0
        System::Call 'kernel32::CloseHandle(p r9)'
        !insertmacro QuitWith "${MESSAGE}" ${RUNNING_EXIT}
    ${EndIf}
!macroend

; Again, in the section (it may have started while the pages were shown), and
; then flashmere.exe removed before anything else: Windows does not delete a
; program that runs, whatever its name or version.
!macro RemoveProgramUnlessRunning MESSAGE
    !insertmacro QuitIfRunning "${MESSAGE}"
    ClearErrors
    Delete "$INSTDIR\flashmere.exe"
    ${If} ${Errors}
        !insertmacro QuitWith "${MESSAGE}" ${RUNNING_EXIT}
    ${EndIf}
!macroend

; The installer runs flashmere.exe as administrator from $INSTDIR, so a folder
; that standard users can write (as they can one made under C:\) would let one
; of them plant a DLL there that then runs as administrator. Only a folder
; under 64-bit Program Files is taken. Makes $INSTDIR absolute first, so that
; no ".." leads out of Program Files; $R0 is 1 when it is taken, else 0.
Function CheckFolder
    StrCpy $R0 0
    System::Call 'kernel32::GetFullPathNameW(w "$INSTDIR", i ${NSIS_MAX_STRLEN}, w .R1, p 0) i .R2'
    ${If} $R2 > 0
    ${AndIf} $R2 < ${NSIS_MAX_STRLEN}
        StrCpy $INSTDIR $R1
        StrLen $R2 "$PROGRAMFILES64\"
        StrCpy $R1 $INSTDIR $R2
        StrCpy $R3 $INSTDIR "" $R2
        ${If} $R1 == "$PROGRAMFILES64\"
        ${AndIf} $R3 != ""
            StrCpy $R0 1
        ${EndIf}
    ${EndIf}
FunctionEnd

Function .onInit
    !insertmacro QuitIfRunning "${RUNNING_MESSAGE}"
FunctionEnd

Function DirectoryLeave
    Call CheckFolder
    ${If} $R0 <> 1
        MessageBox MB_OK|MB_ICONSTOP "${FOLDER_MESSAGE}"
        Abort
    ${EndIf}
FunctionEnd

Section "${NAME}"
    ; Again for a silent installation, whose folder no page checked (/D=, or
    ; the earlier installation's).
    Call CheckFolder
    ${If} $R0 <> 1
        !insertmacro QuitWith "${FOLDER_MESSAGE}" ${FOLDER_EXIT}
    ${EndIf}
    !insertmacro RemoveProgramUnlessRunning "${RUNNING_MESSAGE}"

    SetOutPath "$INSTDIR"
    File "/oname=flashmere.exe" "${PROGRAM}"
    File "/oname=LICENSE.txt" "${LICENCE}"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    ; For every user: the updater is for the machine's pedal, not one account's.
    SetShellVarContext all
    CreateDirectory "$SMPROGRAMS\${NAME}"
    CreateShortcut "$SMPROGRAMS\${NAME}\${NAME}.lnk" "$INSTDIR\flashmere.exe"
    CreateShortcut "$SMPROGRAMS\${NAME}\Uninstall ${NAME}.lnk" "$INSTDIR\uninstall.exe"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${FULL_NAME}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\flashmere.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

    DetailPrint "Updating the pedal's firmware"
    ClearErrors
    ExecWait '"$INSTDIR\flashmere.exe" --autoupdate' $0
    ; A program that did not start leaves $0 as it was: that is no outcome.
    ${If} ${Errors}
        DetailPrint "${NAME} could not be started."
        MessageBox MB_OK|MB_ICONSTOP "${NAME} could not be started, so the pedal was not updated. Install ${NAME} again." /SD IDOK
        StrCpy $0 255
    ${ElseIf} $0 == 0
        DetailPrint "The pedal was updated."
        MessageBox MB_OK|MB_ICONINFORMATION "The pedal was updated to the new firmware." /SD IDOK
    ${Else}
        DetailPrint "The pedal was not updated."
        MessageBox MB_OK|MB_ICONEXCLAMATION "The pedal was not updated: ${NAME} did not find it in boot mode, or the update did not finish.$\r$\n$\r$\nTo update it, put it in boot mode: unplug all its cables and remove its battery, connect it to this computer with the USB cable, hold down the footswitch while you plug in the 9 V power supply, and release the footswitch when the LED lights green.$\r$\n$\r$\nThen start ${NAME} from the Start menu (${NAME}) and press its update button. Its help button shows these steps again." /SD IDOK
        ; NSIS takes an error level of -1 for none set and would exit with 0:
        ; the updater's -1 goes on as 255, the low byte that a shell sees of it too.
        ${If} $0 = -1
            StrCpy $0 255
        ${EndIf}
    ${EndIf}
    SetErrorLevel $0
SectionEnd

Function un.onInit
    !insertmacro QuitIfRunning "${UN_RUNNING_MESSAGE}"
FunctionEnd

Section "Uninstall"
    !insertmacro RemoveProgramUnlessRunning "${UN_RUNNING_MESSAGE}"
    SetShellVarContext all
    Delete "$SMPROGRAMS\${NAME}\${NAME}.lnk"
    Delete "$SMPROGRAMS\${NAME}\Uninstall ${NAME}.lnk"
    RMDir "$SMPROGRAMS\${NAME}"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

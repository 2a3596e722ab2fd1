; The Windows installer: puts flashmere.exe, its licence, a Start-menu entry
; and an uninstaller under Program Files, then runs the updater unattended, as
; its --autoupdate mode is meant to be used, and reports the outcome: when
; the pedal was not updated, it shows the updater's reason (the line
; "Flashmere: ..." that the updater writes) with the next step, and offers to
; start Flashmere. Silent (/S), it shows nothing; shown or silent, it also
; writes that report to its standard error when it has one. Switches:
;
;   /S          silent
;   /D=FOLDER   the folder, last and unquoted (under Program Files only)
;   /NOUPDATE   installs only: the updater does not run, and the installer
;               ends with 0 once installed (for installing on many machines)
;
; Its exit codes, the same shown or silent:
;
;   0    installed, and the pedal was updated or already ran this firmware
;        (the updater's 0); or installed with /NOUPDATE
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
; Flashmere is running. Its entry among the installed programs runs it in
; place (_?=), so that whoever runs it waits for it and gets that code;
; started otherwise, it hands over to a copy of itself and exits with 0 at once.
;
; makensis -DNAME=Flashmere "-DFULL_NAME=Flashmere by ..." -DMAKER=... "-DCOPYRIGHT=Copyright ..."
;          -DVERSION=... -DPROGRAM=flashmere.exe -DLICENCE=LICENSE -DICON=flashmere.ico
;          -DOUTFILE=setup.exe -DSIGN=sign.sh installer.nsi

Unicode true
; The updater is a 64-bit program, and a 32-bit installer would not find 64-bit Program Files.
Target amd64-unicode

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${NAME}"
; The single-instance lock that a running Flashmere holds (JUCE's, named after the application).
!define INSTANCE_LOCK "juceAppLock_${FULL_NAME}"
!define RUNNING_MESSAGE "${NAME} is running. Close it, then run this installer again."
!define UN_RUNNING_MESSAGE "${NAME} is running. Close it, then run the uninstaller again."
!define RUNNING_EXIT 3
!define FOLDER_MESSAGE "${NAME} installs only in a folder under $PROGRAMFILES64, which other users cannot change. Choose a folder there instead of $INSTDIR."
!define FOLDER_EXIT 4
; The uninstaller in place: it runs from its folder, and whoever started it waits for its own exit code.
!define IN_PLACE "_?=$INSTDIR"
; What to do after any reason that the updater gives.
!define NEXT_STEP "Once that is done, start ${NAME} from the Start menu: its update button is enabled when the pedal is in boot mode, and its Help button shows how to start the pedal so."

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
VIAddVersionKey /LANG=1033 "CompanyName" "${MAKER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${COPYRIGHT}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
; The GPL asks nothing of a person who only runs the program: shown for
; information, not to be agreed to.
!define MUI_PAGE_HEADER_TEXT "Licence"
!define MUI_PAGE_HEADER_SUBTEXT "The terms under which ${NAME} ${VERSION} is free software, for your information."
!define MUI_LICENSEPAGE_TEXT_TOP "${NAME} is free software under this licence."
!define MUI_LICENSEPAGE_TEXT_BOTTOM "The licence sets the terms for copying and changing ${NAME}; running it asks nothing of you. Click Next to continue."
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!insertmacro MUI_PAGE_LICENSE "${LICENCE}"
!define MUI_DIRECTORYPAGE_TEXT_TOP "${NAME} installs in a folder under $PROGRAMFILES64 only, which other users cannot change; another folder is refused. Click Install to start the installation."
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

; TEXT in the installation's details and, for whoever started the installer
; and reads its standard error (a deployment tool, silent or not), there too.
!macro Report TEXT
    DetailPrint "${TEXT}"
    Push "${TEXT}"
    Call WriteStandardError
!macroend

Function WriteStandardError
    Exch $0
    Push $1
    Push $2
    System::Call 'kernel32::GetStdHandle(i -12) p .r1'
    ${If} $1 P<> 0
    ${AndIf} $1 P<> -1
        StrCpy $0 "${NAME} setup: $0$\r$\n"
        StrLen $2 $0
        System::Call 'kernel32::WriteFile(p r1, m r0, i r2, *i .r2, p 0)'
    ${EndIf}
    Pop $2
    Pop $1
    Pop $0
FunctionEnd

; Runs the installed updater unattended, its window shown as usual, with its
; standard output and error on a pipe that this function reads, and waits for
; it. $R9: its exit code, or "error" when it did not start; $R7: its reason,
; the last line that it wrote after "${NAME}: ", or "".
Function RunUpdater
    StrCpy $R9 error
    StrCpy $R7 ""
    StrCpy $R6 ""
    ; SECURITY_ATTRIBUTES: the write end is inherited, the read end is not.
    System::Call '*(i 24, i 0, p 0, i 1, i 0) p .r1'
    System::Call 'kernel32::CreatePipe(*p .r2, *p .r3, p r1, i 0) i .r0'
    System::Free $1
    ${If} $0 = 0
        Return
    ${EndIf}
    System::Call 'kernel32::SetHandleInformation(p r2, i 1, i 0)'
    ; STARTUPINFOW with STARTF_USESTDHANDLES alone, laid out for 64 bits.
    System::Call '*(i 104, i 0, p 0, p 0, p 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0x100, &i2 0, &i2 0, i 0, p 0, p 0, p r3, p r3) p .r4'
    ; PROCESS_INFORMATION
    System::Call '*(p 0, p 0, i 0, i 0) p .r5'
    StrCpy $6 '"$INSTDIR\flashmere.exe" --autoupdate'
    System::Call 'kernel32::CreateProcessW(p 0, w r6, p 0, p 0, i 1, i 0, p 0, p 0, p r4, p r5) i .r0'
    ; The updater alone writes to the pipe from now on.
    System::Call 'kernel32::CloseHandle(p r3)'
    System::Free $4
    ${If} $0 <> 0
        System::Call '*$5(p .r6, p .r7)'
        System::Alloc 1024
        Pop $8
        ; Only what is there is read, and the reading ends with the updater:
        ; a process that it started may hold the pipe open for longer.
        ${Do}
            System::Call 'kernel32::WaitForSingleObject(p r6, i 100) i .r3'
            ; 258: still running, after 100 ms.
            ${Do}
                System::Call 'kernel32::PeekNamedPipe(p r2, p 0, i 0, p 0, *i .r9, p 0) i .r0'
                ${IfThen} $0 = 0 ${|} ${Break} ${|}
                ${IfThen} $9 = 0 ${|} ${Break} ${|}
                System::Call 'kernel32::ReadFile(p r2, p r8, i 1023, *i .r9, p 0) i .r0'
                ${IfThen} $0 = 0 ${|} ${Break} ${|}
                IntOp $1 $8 + $9
                System::Call '*$1(&i1 0)'
                System::Call '*$8(&m1024 .r1)'
                StrCpy $R6 "$R6$1"
                Call TakeReasonLines
            ${Loop}
        ${LoopUntil} $3 <> 258
        StrCpy $R6 "$R6$\n"
        Call TakeReasonLines
        System::Free $8
        System::Call 'kernel32::GetExitCodeProcess(p r6, *i .r0)'
        StrCpy $R9 $0
        System::Call 'kernel32::CloseHandle(p r6)'
        System::Call 'kernel32::CloseHandle(p r7)'
    ${EndIf}
    System::Free $5
    System::Call 'kernel32::CloseHandle(p r2)'
FunctionEnd

; Takes the whole lines off the front of $R6, the updater's output so far;
; the last one that starts with "${NAME}: " goes to $R7, without it.
Function TakeReasonLines
    Push $0
    Push $1
    Push $2
    StrLen $2 "${NAME}: "
    ${Do}
        ; $0: where the first line ends.
        StrCpy $0 0
        ${Do}
            StrCpy $1 $R6 1 $0
            ${IfThen} $1 == "" ${|} ${Break} ${|}
            ${IfThen} $1 == "$\n" ${|} ${Break} ${|}
            IntOp $0 $0 + 1
        ${Loop}
        ${IfThen} $1 == "" ${|} ${Break} ${|}
        StrCpy $1 $R6 $0
        IntOp $0 $0 + 1
        StrCpy $R6 $R6 "" $0
        ; Without the carriage return of a line written in text mode.
        StrCpy $0 $1 1 -1
        ${If} $0 == "$\r"
            StrCpy $1 $1 -1
        ${EndIf}
        StrCpy $0 $1 $2
        ${If} $0 == "${NAME}: "
            StrCpy $R7 $1 "" $2
        ${EndIf}
    ${Loop}
    Pop $2
    Pop $1
    Pop $0
FunctionEnd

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
    CreateShortcut "$SMPROGRAMS\${NAME}\Uninstall ${NAME}.lnk" "$INSTDIR\uninstall.exe" "${IN_PLACE}"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${FULL_NAME}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${MAKER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\flashmere.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" ${IN_PLACE}'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S ${IN_PLACE}'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ; In KB, as the installed programs' list shows it.
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0

    ${GetParameters} $1
    ClearErrors
    ${GetOptions} $1 "/NOUPDATE" $2
    ${IfNot} ${Errors}
        DetailPrint "Installed; the pedal was not updated (/NOUPDATE)."
        SetErrorLevel 0
        Return
    ${EndIf}

    DetailPrint "Updating the pedal's firmware"
    Call RunUpdater
    ; A program that did not start gives no outcome.
    ${If} $R9 == error
        StrCpy $R0 "${NAME} could not be started, so the pedal was not updated. Install ${NAME} again."
        !insertmacro Report $R0
        MessageBox MB_OK|MB_ICONSTOP $R0 /SD IDOK
        StrCpy $R9 255
    ${ElseIf} $R9 == 0
        ; A success says nothing; a 0 with a reason is a pedal in normal mode
        ; that already runs this firmware, and was sent none.
        ${If} $R7 == ""
            DetailPrint "The pedal was updated."
            MessageBox MB_OK|MB_ICONINFORMATION "The pedal was updated to the new firmware." /SD IDOK
        ${Else}
            !insertmacro Report "$R7."
            MessageBox MB_OK|MB_ICONINFORMATION "$R7." /SD IDOK
        ${EndIf}
    ${Else}
        ${If} $R7 == ""
            StrCpy $R7 "${NAME} did not say why."
        ${Else}
            StrCpy $R7 "$R7."
        ${EndIf}
        !insertmacro Report "The pedal was not updated: $R7 ${NEXT_STEP}"
        MessageBox MB_YESNO|MB_ICONEXCLAMATION "The pedal was not updated: $R7$\r$\n$\r$\n${NEXT_STEP}$\r$\n$\r$\nStart ${NAME} now?" /SD IDNO IDNO +2
            Exec '"$INSTDIR\flashmere.exe"'
        ; NSIS takes an error level of -1 for none set and would exit with 0:
        ; the updater's -1 goes on as 255, the low byte that a shell sees of it too.
        ${If} $R9 = -1
            StrCpy $R9 255
        ${EndIf}
    ${EndIf}
    SetErrorLevel $R9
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
    ; Run in place this file is running, and Windows deletes no program that
    ; runs; but it may be moved, out of the folder, which can then go, to be
    ; deleted when Windows starts again. Where the move is refused too (Wine
    ; refuses it), the file and then the folder go at that start.
    ClearErrors
    Delete "$INSTDIR\uninstall.exe"
    ${If} ${Errors}
        GetTempFileName $0
        Delete $0
        ClearErrors
        Rename "$INSTDIR\uninstall.exe" $0
        ${If} ${Errors}
            StrCpy $0 "$INSTDIR\uninstall.exe"
        ${EndIf}
        Delete /REBOOTOK $0
    ${EndIf}
    RMDir /REBOOTOK "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

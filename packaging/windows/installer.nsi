; The Windows installer: puts flashmere.exe, its licence, a Start-menu entry
; and an uninstaller under Program Files, then runs the updater unattended, as
; its --autoupdate mode is meant to be used, and reports the outcome. Silent
; (/S), it reports nothing; either way it exits with the updater's exit code.
;
; makensis -DVERSION=... -DPROGRAM=flashmere.exe -DLICENCE=LICENSE -DICON=flashmere.ico -DOUTFILE=setup.exe installer.nsi

Unicode true
; The updater is a 64-bit program, and a 32-bit installer would not find 64-bit Program Files.
Target amd64-unicode

!include MUI2.nsh
!include LogicLib.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Flashmere"

Name "Flashmere ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Flashmere"
RequestExecutionLevel admin
SetCompressor /SOLID lzma

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=1033 "ProductName" "Flashmere by Brightlane"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "Flashmere ${VERSION} setup"
VIAddVersionKey /LANG=1033 "LegalCopyright" "GPL v3"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MUI_PAGE_LICENSE "${LICENCE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "Flashmere"
    SetOutPath "$INSTDIR"
    File "/oname=flashmere.exe" "${PROGRAM}"
    File "/oname=LICENSE.txt" "${LICENCE}"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    ; For every user: the updater is for the machine's pedal, not one account's.
    SetShellVarContext all
    CreateDirectory "$SMPROGRAMS\Flashmere"
    CreateShortcut "$SMPROGRAMS\Flashmere\Flashmere.lnk" "$INSTDIR\flashmere.exe"
    CreateShortcut "$SMPROGRAMS\Flashmere\Uninstall Flashmere.lnk" "$INSTDIR\uninstall.exe"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Flashmere by Brightlane"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\flashmere.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

    DetailPrint "Updating the pedal's firmware"
    ExecWait '"$INSTDIR\flashmere.exe" --autoupdate' $0
    ${If} $0 == 0
        DetailPrint "The pedal was updated."
        MessageBox MB_OK|MB_ICONINFORMATION "The pedal was updated to the new firmware." /SD IDOK
    ${Else}
        DetailPrint "The pedal was not updated."
        MessageBox MB_OK|MB_ICONEXCLAMATION "The pedal was not updated: Flashmere did not find it in boot mode, or the update did not finish.$\r$\n$\r$\nTo update it, put it in boot mode: unplug all its cables and remove its battery, connect it to this computer with the USB cable, hold down the footswitch while you plug in the 9 V power supply, and release the footswitch when the LED lights green.$\r$\n$\r$\nThen start Flashmere from the Start menu (Flashmere) and press its update button. Its help button shows these steps again." /SD IDOK
        ; NSIS takes an error level of -1 for none set and would exit with 0:
        ; the updater's -1 goes on as 255, the low byte that a shell sees of it too.
        ${If} $0 = -1
            StrCpy $0 255
        ${EndIf}
    ${EndIf}
    SetErrorLevel $0
SectionEnd

Section "Uninstall"
    SetShellVarContext all
    Delete "$SMPROGRAMS\Flashmere\Flashmere.lnk"
    Delete "$SMPROGRAMS\Flashmere\Uninstall Flashmere.lnk"
    RMDir "$SMPROGRAMS\Flashmere"
    Delete "$INSTDIR\flashmere.exe"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

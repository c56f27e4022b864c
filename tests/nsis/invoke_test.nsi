; The NSIS host's test installer: every row calls Pelorin.dll through
; hosts/nsis/Pelorin.nsh as a script's author would, and writes what it got
; to got.txt beside the installer (UTF-16LE), one line a row:
;   NAME <TAB> STATUS (0x%08X) <TAB> E (error flag set) or - <TAB> RESULT
; nsis_host_test.sh builds it for the tree's architecture, runs it silently
; under each code page and compares the lines with expected.txt. Defined on
; makensis' command line:
;   PELORIN_DLL_SOURCE  the tree's Pelorin.dll
;   OTHER_ARCH_DLL      a DLL of the other architecture
;   NO_INVOKE_DLL       a DLL of this architecture without Invoke
Unicode true
!include "${__FILEDIR__}/../../hosts/nsis/Pelorin.nsh"

Name "Pelorin NSIS host test"
RequestExecutionLevel user
SilentInstall silent
ShowInstDetails nevershow

Var Out        ; got.txt
Var Status
Var Result

!macro Line NAME STATUS RESULT
  IntFmt $R9 "0x%08X" `${STATUS}`
  ${If} ${Errors}
    StrCpy $R8 E
  ${Else}
    StrCpy $R8 -
  ${EndIf}
  FileWriteUTF16LE $Out "${NAME}$\t$R9$\t$R8$\t${RESULT}$\r$\n"
!macroend

; One call, written as it came back.
!macro Row NAME CALL PARAMS
  ${PelorinInvoke} `${CALL}` `${PARAMS}` $Status $Result
  !insertmacro Line `${NAME}` $Status $Result
!macroend
!define Row `!insertmacro Row`

; One call whose result is long: its length is written, not the text.
!macro LengthRow NAME CALL PARAMS
  ${PelorinInvoke} `${CALL}` `${PARAMS}` $Status $Result
  StrLen $R7 $Result
  !insertmacro Line `${NAME}` $Status "length $R7"
!macroend
!define LengthRow `!insertmacro LengthRow`

; $R0 = COUNT times TEXT.
!macro Repeat TEXT COUNT
  StrCpy $R0 ""
  ${For} $R1 1 ${COUNT}
    StrCpy $R0 "$R0${TEXT}"
  ${Next}
!macroend

!macro SetEnvironment NAME VALUE
  StrCpy $R6 `${VALUE}`
  System::Call 'kernel32::SetEnvironmentVariableW(w "${NAME}", w R6)'
!macroend

; PROCESS_MEMORY_COUNTERS: two DWORDs and eight SIZE_Ts.
!define /math _POINTERS_SIZE ${NSIS_PTR_SIZE} * 8
!define /math _COUNTERS_SIZE ${_POINTERS_SIZE} + 8

; The process's committed private bytes (PagefileUsage; Wine 8 leaves the
; _EX form's PrivateUsage 0) and handles, into $R2 and $R3.
!macro ProcessCounters
  System::Call '*(i ${_COUNTERS_SIZE}, i, p, p, p, p, p, p, p, p) p .R4'
  System::Call 'kernel32::K32GetProcessMemoryInfo(p -1, p R4, i ${_COUNTERS_SIZE}) i .R5'
  System::Call '*$R4(i, i, p, p, p, p, p, p, p .R2, p)'
  System::Free $R4
  System::Call 'kernel32::GetProcessHandleCount(p -1, *i .R3)'
!macroend

Section
  FileOpen $Out "$EXEDIR\got.txt" w
  ; A call before ${PelorinExtract}, and before any plug-in has made
  ; $PLUGINSDIR, finds no DLL; the calls after it do.
  ${Row} "before extracting" "Count|Scripting.Dictionary" ""
  System::Call 'kernel32::GetACP() i .R0'
  FileWriteUTF16LE $Out "code page$\t$R0$\r$\n"

  ${PelorinExtract}
  FileWriteUTF16LE $Out "plug-ins folder$\t$PLUGINSDIR$\r$\n"
  CreateDirectory "$PLUGINSDIR\other"
  File "/oname=$PLUGINSDIR\other\Pelorin.dll" "${OTHER_ARCH_DLL}"
  CreateDirectory "$PLUGINSDIR\no invoke"
  File "/oname=$PLUGINSDIR\no invoke\Pelorin.dll" "${NO_INVOKE_DLL}"

  ; Texts in and out.
  ${Row} "ascii" "BuildPath|Scripting.FileSystemObject" '["C:\\dir","file.txt"]'
  ${Row} "no arguments" "Count|Scripting.Dictionary" ""
  ${Row} "empty array" "Count|Scripting.Dictionary" "[]"
  ${Row} "nothing returned" "Add|Scripting.Dictionary" '["k","v"]'
  ${Row} "non-ASCII in and out" "BuildPath|Scripting.FileSystemObject" '["C:\\é 日本","😀.txt"]'
  ${Row} "astral result" "GetExtensionName|Scripting.FileSystemObject" '["報告.😀"]'
  ${Row} "non-ASCII key" "Add|Scripting.Dictionary" '["日本","é😀"]'
  ${Row} "non-ASCII item" "Item|Scripting.Dictionary" '["日本"]'

  ; $INSTDIR as it stands, through the JSON helper.
  StrCpy $INSTDIR "C:\Program Files\My App"
  ${PelorinJsonString} $INSTDIR $R0
  !insertmacro Line "json of a path" 0 $R0
  ${Row} "path through json" "BuildPath|Scripting.FileSystemObject" '[$R0,"file.txt"]'
  IntFmt $R1 "%c" 1
  IntFmt $R2 "%c" 0x1F
  StrCpy $R3 'q"b\s$\tt$\r$\n$R1$R2 é日本😀'
  ${PelorinJsonString} $R3 $R0
  !insertmacro Line "json of controls" 0 $R0
  ${Row} "json stored" "Add|Scripting.Dictionary" '["json",$R0]'
  ${PelorinInvoke} "Item|Scripting.Dictionary" '["json"]' $Status $Result
  ${If} $Result S== $R3
    StrCpy $R4 "the same text"
  ${Else}
    StrCpy $R4 "another text: $Result"
  ${EndIf}
  !insertmacro Line "json read back" $Status $R4

  ; The caller's registers are its own again after each macro.
  StrCpy $0 r0
  StrCpy $1 r1
  StrCpy $2 r2
  StrCpy $3 r3
  StrCpy $4 r4
  StrCpy $5 r5
  StrCpy $6 r6
  StrCpy $7 r7
  StrCpy $8 r8
  StrCpy $9 r9
  ${PelorinInvoke} "BuildPath|Scripting.FileSystemObject" '["C:\\dir","file.txt"]' $Status $Result
  ${PelorinInvoke} "BuildPath|Scripting.FileSystemObject" '["C:\\dir"]' $Status $Result
  ${PelorinJsonString} 'a\b"c' $Result
  ${PelorinUnload}
  !insertmacro Line "registers kept" 0 "$0 $1 $2 $3 $4 $5 $6 $7 $8 $9"

  ; Failures.
  ${Row} "no such method" "NoSuchMethod|Scripting.FileSystemObject" "[]"
  ${Row} "bad JSON" "BuildPath|Scripting.FileSystemObject" "[1,"
  ${Row} "empty class" "BuildPath|" "[]"
  ${Row} "bad count" "BuildPath|Scripting.FileSystemObject" '["C:\\dir"]'
  ${Row} "server exception" "GetSpecialFolder|Scripting.FileSystemObject" "[7]"
  ${Row} "no text form" "Keys|Scripting.Dictionary" "[]"
  IntFmt $R0 "%c" 0xD800
  ${Row} "lone surrogate" "Exists|Scripting.Dictionary" '["$R0"]'
  ${Row} "lone surrogate in call" "Count$R0|Scripting.Dictionary" ""

  ; Texts at an NSIS string's limit (NSIS_MAX_STRLEN 1024 units with the
  ; NUL): results from environment variables of known lengths.
  !insertmacro Repeat a 1000
  !insertmacro SetEnvironment PELORIN_A $R0
  !insertmacro Repeat b 23
  !insertmacro SetEnvironment PELORIN_B23 $R0
  !insertmacro SetEnvironment PELORIN_B24 "$R0b"
  !insertmacro Repeat 😀 11
  !insertmacro SetEnvironment PELORIN_PAIRS "$R0b"
  ${LengthRow} "result of 1023 units" "ExpandEnvironmentStrings|WScript.Shell" '["%PELORIN_A%%PELORIN_B23%"]'
  ${LengthRow} "result of 1024 units" "ExpandEnvironmentStrings|WScript.Shell" '["%PELORIN_A%%PELORIN_B24%"]'
  ${LengthRow} "1023 units with pairs" "ExpandEnvironmentStrings|WScript.Shell" '["%PELORIN_A%%PELORIN_PAIRS%"]'
  ${LengthRow} "1024 units with pairs" "ExpandEnvironmentStrings|WScript.Shell" '["%PELORIN_A%%PELORIN_PAIRS%b"]'
  ${LengthRow} "result of 3000 units" "ExpandEnvironmentStrings|WScript.Shell" '["%PELORIN_A%%PELORIN_A%%PELORIN_A%"]'
  !insertmacro Repeat x 1018
  ${Row} "parameters of 1022 units" "Exists|Scripting.Dictionary" '["$R0"]'
  ${Row} "parameters of 1023 units" "Exists|Scripting.Dictionary" '["$R0x"]'
  ${Row} "parameters cut by NSIS" "Exists|Scripting.Dictionary" '["$R0$R0"]'
  ${Row} "call text cut by NSIS" "Count|Scripting.Dictionary$R0" ""
  ${PelorinJsonString} "$R0xxx" $R1
  StrLen $R2 $R1
  !insertmacro Line "json too long" 0 "length $R2"
  ${Row} "json too long, called" "Exists|Scripting.Dictionary" '[$R1]'

  ; Many calls with long results: the process must not grow.
  ${For} $R1 1 100
    ${PelorinInvoke} "ExpandEnvironmentStrings|WScript.Shell" '["%PELORIN_A%"]' $Status $Result
  ${Next}
  !insertmacro ProcessCounters
  StrCpy $R8 $R2
  StrCpy $R9 $R3
  StrCpy $R0 0
  ${For} $R1 1 2000
    ${PelorinInvoke} "ExpandEnvironmentStrings|WScript.Shell" '["%PELORIN_A%"]' $Status $Result
    StrLen $R5 $Result
    ${If} $Status <> 0
    ${OrIf} $R5 <> 1000
      IntOp $R0 $R0 + 1
    ${EndIf}
  ${Next}
  !insertmacro ProcessCounters
  IntOp $R2 $R2 - $R8
  IntOp $R3 $R3 - $R9
  FileWriteUTF16LE $Out "2000 calls$\t$R0 wrong$\r$\n"
  FileWriteUTF16LE $Out "committed bytes grown$\t$R2$\r$\n"
  FileWriteUTF16LE $Out "handles grown$\t$R3$\r$\n"

  ; The DLL: another path, none, the other architecture's, one without
  ; Invoke, and back.
  ${PelorinUseDll} "$PLUGINSDIR\absent\Pelorin.dll"
  ${Row} "missing DLL" "Count|Scripting.Dictionary" ""
  ${PelorinUseDll} "$PLUGINSDIR\other\Pelorin.dll"
  ${Row} "wrong architecture" "Count|Scripting.Dictionary" ""
  ${PelorinUseDll} "$PLUGINSDIR\no invoke\Pelorin.dll"
  ${Row} "no Invoke" "Count|Scripting.Dictionary" ""
  ${PelorinUseDll} "$PLUGINSDIR\Pelorin.dll"
  ${Row} "reloaded" "Count|Scripting.Dictionary" ""

  ; The way an author writes it first, with the System plug-in's m type
  ; (the ANSI code page) for the texts in and out, and the DLL by path: a
  ; copy outside $PLUGINSDIR, as the plug-in keeps the DLLs it loads.
  CreateDirectory "$EXEDIR\naive"
  CopyFiles /SILENT "$PLUGINSDIR\Pelorin.dll" "$EXEDIR\naive"
  ClearErrors
  System::Call '$EXEDIR\naive\Pelorin.dll::Invoke(m "BuildPath|Scripting.FileSystemObject", m `["C:\\日本","file.txt"]`, *m .R1) i .R0 ?c'
  !insertmacro Line "m type, 日本" $R0 $R1
  ClearErrors
  System::Call '$EXEDIR\naive\Pelorin.dll::Invoke(m "BuildPath|Scripting.FileSystemObject", m `["C:\\é","file.txt"]`, *m .R1) i .R0 ?c'
  !insertmacro Line "m type, é" $R0 $R1
  System::Call '$PLUGINSDIR\other\Pelorin.dll::Invoke(m "Count|Scripting.Dictionary", p 0, *m .R1) i .R0 ?c'
  FileWriteUTF16LE $Out "m type, wrong architecture$\t$R0$\r$\n"

  ; ${PelorinUnload} between a failed call and its test leaves the flag set.
  ${PelorinInvoke} "BuildPath|Scripting.FileSystemObject" '["C:\\dir"]' $Status $Result
  ${PelorinUnload}
  !insertmacro Line "unloaded after a failure" $Status $Result
  ${If} $Status = ${PELORIN_STATUS_BAD_ARGUMENT_COUNT}
    FileWriteUTF16LE $Out "named in LogicLib$\tPELORIN_STATUS_BAD_ARGUMENT_COUNT$\r$\n"
  ${EndIf}
  FileClose $Out
  WriteUninstaller "$EXEDIR\uninstall.exe"
SectionEnd

; The uninstaller, run in place (_?=) by the test: the macros work in it too.
Section Uninstall
  ${PelorinExtract}
  ${PelorinInvoke} "GetExtensionName|Scripting.FileSystemObject" '["setup.日本"]' $Status $Result
  ${PelorinUnload}
  FileOpen $Out "$INSTDIR\uninstall-got.txt" w
  !insertmacro Line "uninstaller" $Status $Result
  FileClose $Out
SectionEnd

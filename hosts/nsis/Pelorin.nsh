; Pelorin.nsh: Pelorin.dll from NSIS 3 installers (x86-unicode and
; amd64-unicode), through the System plug-in.
;
;   Unicode true
;   !include "Pelorin.nsh"
;   ...
;   ${PelorinExtract}                     ; the DLL into $PLUGINSDIR
;   ${PelorinJsonString} $INSTDIR $1      ; "C:\\Program Files\\App"
;   ${PelorinInvoke} "BuildPath|Scripting.FileSystemObject" '[$1,"file.txt"]' $0 $2
;   ${If} ${Errors}                       ; or: ${If} $0 <> ${PELORIN_STATUS_OK}
;     DetailPrint "Pelorin: status $0"
;   ${EndIf}
;   ...
;   ${PelorinUnload}                      ; before the installer ends
;
; ${PelorinInvoke} CALL PARAMS STATUS RESULT converts the call text and the
; parameter text to UTF-8 itself (never through the ANSI code page), passes a
; null pointer for an empty parameter text, calls Invoke (cdecl), converts the
; result back from UTF-8 and frees it with CoTaskMemFree. STATUS is always a
; number: 0 on success, with the error flag cleared; anything else sets the
; error flag and leaves RESULT empty. The statuses are those of the DLL
; (PELORIN_STATUS_* below, or a server's HRESULT) and those of this file:
; PELORIN_NSIS_TEXT_TOO_LONG when a text does not fit an NSIS string, and the
; HRESULT of Windows' own error when the DLL cannot be loaded (no file, or a
; DLL of the other architecture). See README.md beside this file.
;
; Unicode installers only: an ANSI installer's strings cannot hold what a
; UTF-8 text carries.

!ifndef PELORIN_NSH_INCLUDED
!define PELORIN_NSH_INCLUDED
!verbose push 3

!ifndef NSIS_UNICODE
  !error "Pelorin.nsh needs a Unicode installer: put 'Unicode true' at the top of the script, before this !include (ANSI installers are not supported)"
!endif
!if ${NSIS_CHAR_SIZE} != 2
  !error "Pelorin.nsh needs a Unicode installer (NSIS_CHAR_SIZE 2)"
!endif

!include LogicLib.nsh
!include Util.nsh

; The DLL of the installer's own architecture: x86 for x86-unicode, x64 for
; amd64-unicode.
!if ${NSIS_PTR_SIZE} > 4
  !define PELORIN_ARCH x64
!else
  !define PELORIN_ARCH x86
!endif

; The file ${PelorinExtract} puts into the installer. By default, the release
; archive's DLL of the installer's architecture, found from this file's
; folder (hosts/nsis/ in the archive): ..\..\x86\Pelorin.dll or
; ..\..\x64\Pelorin.dll. Define PELORIN_DLL_SOURCE before the !include to
; take it from elsewhere.
!ifndef PELORIN_DLL_SOURCE
  !define PELORIN_DLL_SOURCE "${__FILEDIR__}\..\..\${PELORIN_ARCH}\Pelorin.dll"
!endif

; The statuses of the DLL (include/pelorin.h).
!define PELORIN_STATUS_OK 0
!define PELORIN_STATUS_EMPTY_CLASS_TEXT 1
!define PELORIN_STATUS_S_FALSE 1
!define PELORIN_STATUS_BAD_PARAMETER_TEXT 3
!define PELORIN_STATUS_NOT_FOUND 3
!define PELORIN_STATUS_NO_TEXT_FORM 4
!define PELORIN_STATUS_NOT_UTF8 0x80070057
!define PELORIN_STATUS_OUT_OF_MEMORY 0x8007000E
!define PELORIN_STATUS_NULL_POINTER 0x80004003
!define PELORIN_STATUS_UNEXPECTED 0x8000FFFF
!define PELORIN_STATUS_TYPE_MISMATCH 0x80020005
!define PELORIN_STATUS_OVERFLOW 0x8002000A
!define PELORIN_STATUS_BAD_ARGUMENT_COUNT 0x8002000E

; The statuses of this file. Each is the HRESULT of a Windows error.
; A text does not fit an NSIS string (NSIS_MAX_STRLEN units with the NUL):
; the result is longer than NSIS_MAX_STRLEN - 1 units, or the call text or
; the parameter text is NSIS_MAX_STRLEN - 1 units long, the length NSIS cuts
; a longer string to. HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER).
!define PELORIN_NSIS_TEXT_TOO_LONG 0x8007007A
; The DLL could not be loaded: no such file (HRESULT_FROM_WIN32 of
; ERROR_MOD_NOT_FOUND), a DLL of the other architecture (of
; ERROR_BAD_EXE_FORMAT), or a DLL without Invoke (of ERROR_PROC_NOT_FOUND).
; Any other error of LoadLibrary is its HRESULT too.
!define PELORIN_NSIS_DLL_NOT_FOUND 0x8007007E
!define PELORIN_NSIS_DLL_WRONG_ARCHITECTURE 0x800700C1
!define PELORIN_NSIS_NO_INVOKE 0x8007007F
; A call text or parameter text that holds a lone surrogate (a UTF-16 unit
; D800 to DFFF without its partner), which UTF-8 cannot carry, is refused
; with PELORIN_STATUS_NOT_UTF8 (E_INVALIDARG), as the DLL refuses a text that
; is not UTF-8. A result that MultiByteToWideChar does not take as UTF-8 (a
; lone surrogate of a server's string, which the DLL writes as three bytes)
; is refused with HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION) instead of
; coming back with U+FFFD in its place.
!define PELORIN_NSIS_NO_UNICODE_TRANSLATION 0x80070459

; The longest text that is surely whole: NSIS cuts a longer one to this.
!define /math _PELORIN_LIMIT ${NSIS_MAX_STRLEN} - 1
; A UTF-8 buffer large enough for any NSIS string: three bytes a unit at
; most (a pair of units is four bytes).
!define /math _PELORIN_UTF8_SIZE ${NSIS_MAX_STRLEN} * 3
!define /math _PELORIN_BUFFERS_SIZE ${_PELORIN_UTF8_SIZE} * 2

; The variables, declared where they are first used so that a script that
; includes this file and uses none of it gets no warning.
!macro _PelorinVariables
  !ifndef _PELORIN_VARIABLES
    !define _PELORIN_VARIABLES
    Var /GLOBAL PelorinDll          ; the DLL's path; empty: $PLUGINSDIR\Pelorin.dll
    Var /GLOBAL PelorinModule       ; its module handle once loaded, else empty
    Var /GLOBAL PelorinInvokeAddress
    Var /GLOBAL PelorinBuffers      ; the UTF-8 texts of a call, allocated once
  !endif
!macroend

; ${PelorinExtract}: extracts the DLL of the installer's architecture
; (PELORIN_DLL_SOURCE) to $PLUGINSDIR\Pelorin.dll, where ${PelorinInvoke}
; loads it unless ${PelorinUseDll} named another one.
!macro PelorinExtract
  InitPluginsDir
  File "/oname=$PLUGINSDIR\Pelorin.dll" "${PELORIN_DLL_SOURCE}"
!macroend
!define PelorinExtract `!insertmacro PelorinExtract`

; ${PelorinUseDll} PATH: later calls load the DLL from PATH (a full path),
; instead of $PLUGINSDIR\Pelorin.dll. A DLL already loaded is freed first.
!macro PelorinUseDll PATH
  !insertmacro _PelorinVariables
  ${PelorinUnload}
  StrCpy $PelorinDll `${PATH}`
!macroend
!define PelorinUseDll `!insertmacro PelorinUseDll`

; ${PelorinUnload}: frees the DLL and the call buffers, if loaded. Call it
; before the installer ends when the DLL lies in $PLUGINSDIR: NSIS cannot
; delete a loaded DLL, and would leave the folder behind. The next
; ${PelorinInvoke} loads the DLL again (with no objects of earlier loads).
!macro PelorinUnload
  !insertmacro _PelorinVariables
  ${CallArtificialFunction} _PelorinUnload
!macroend
!define PelorinUnload `!insertmacro PelorinUnload`

!macro _PelorinUnload
  ${If} $PelorinModule != ""
    System::Call 'kernel32::FreeLibrary(p $PelorinModule)'
    StrCpy $PelorinModule ""
    StrCpy $PelorinInvokeAddress ""
  ${EndIf}
  ${If} $PelorinBuffers != ""
    System::Free $PelorinBuffers
    StrCpy $PelorinBuffers ""
  ${EndIf}
!macroend

; ${PelorinInvoke} CALL PARAMS STATUS RESULT
;   CALL    "Method|Class", the class a ProgID or a braced CLSID
;   PARAMS  the arguments as a JSON array ('["C:\\dir","file.txt"]'); empty
;           for none (the DLL receives a null pointer)
;   STATUS  receives the status: 0 (PELORIN_STATUS_OK), or a failure, which
;           also sets the error flag
;   RESULT  receives the result text; empty on failure, and for a method
;           that returns nothing
!macro PelorinInvoke CALL PARAMS STATUS RESULT
  !insertmacro _PelorinVariables
  Push `${PARAMS}`
  Push `${CALL}`
  ${CallArtificialFunction} _PelorinInvoke
  Pop ${STATUS}
  Pop ${RESULT}
!macroend
!define PelorinInvoke `!insertmacro PelorinInvoke`

; The stack holds the call text, then the parameter text; the function
; leaves the status, then the result text. $0 to $9 are the caller's again
; when it returns.
;   $0 call text  $1 parameter text  $2 status  $3 result text
;   $4 UTF-8 call text  $5 UTF-8 parameter text or 0  $6 the result pointer
;   $7 a count  $8 the last error
!macro _PelorinInvoke
  Exch $0
  Exch
  Exch $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  Push $7
  Push $8
  StrCpy $2 ${PELORIN_STATUS_OK}
  StrCpy $3 ""

  ; The DLL, loaded once.
  ; (The copy onto itself names PelorinDll as set for makensis, which warns
  ; about a variable that is only read when ${PelorinUseDll} is not used.)
  StrCpy $PelorinDll $PelorinDll
  ${If} $PelorinInvokeAddress == ""
    StrCpy $4 $PelorinDll
    ${If} $4 == ""
      StrCpy $4 "$PLUGINSDIR\Pelorin.dll"
    ${EndIf}
    System::Call 'kernel32::LoadLibraryW(w r4) p .r6 ?e'
    Pop $8
    ${If} $6 P= 0
      IntOp $2 $8 & 0xFFFF
      IntOp $2 $2 | 0x80070000
    ${Else}
      ; The export's name is ASCII: the only text here that may go through
      ; the ANSI code page (m).
      System::Call 'kernel32::GetProcAddress(p r6, m "Invoke") p .r7 ?e'
      Pop $8
      ${If} $7 P= 0
        System::Call 'kernel32::FreeLibrary(p r6)'
        IntOp $2 $8 & 0xFFFF
        IntOp $2 $2 | 0x80070000
      ${Else}
        StrCpy $PelorinModule $6
        StrCpy $PelorinInvokeAddress $7
      ${EndIf}
    ${EndIf}
  ${EndIf}
  ${If} $2 = ${PELORIN_STATUS_OK}
  ${AndIf} $PelorinBuffers == ""
    System::Alloc ${_PELORIN_BUFFERS_SIZE}
    Pop $PelorinBuffers
    ${If} $PelorinBuffers P= 0
      StrCpy $PelorinBuffers ""
      StrCpy $2 ${PELORIN_STATUS_OUT_OF_MEMORY}
    ${EndIf}
  ${EndIf}

  ; Texts at the limit may have been cut by NSIS already.
  ${If} $2 = ${PELORIN_STATUS_OK}
    StrLen $7 $0
    StrLen $8 $1
    ${If} $7 >= ${_PELORIN_LIMIT}
    ${OrIf} $8 >= ${_PELORIN_LIMIT}
      StrCpy $2 ${PELORIN_NSIS_TEXT_TOO_LONG}
    ${EndIf}
  ${EndIf}

  ; Both texts to UTF-8 (CP_UTF8, WC_ERR_INVALID_CHARS: a lone surrogate is
  ; refused, not replaced), into the two halves of the buffers.
  ${If} $2 = ${PELORIN_STATUS_OK}
    StrCpy $4 $PelorinBuffers
    System::Call 'kernel32::WideCharToMultiByte(i 65001, i 0x80, w r0, i -1, p r4, i ${_PELORIN_UTF8_SIZE}, p 0, p 0) i .r7'
    ${If} $7 = 0
      StrCpy $2 ${PELORIN_STATUS_NOT_UTF8}
    ${EndIf}
  ${EndIf}
  StrCpy $5 0
  ${If} $2 = ${PELORIN_STATUS_OK}
  ${AndIf} $1 != ""
    IntPtrOp $5 $PelorinBuffers + ${_PELORIN_UTF8_SIZE}
    System::Call 'kernel32::WideCharToMultiByte(i 65001, i 0x80, w r1, i -1, p r5, i ${_PELORIN_UTF8_SIZE}, p 0, p 0) i .r7'
    ${If} $7 = 0
      StrCpy $2 ${PELORIN_STATUS_NOT_UTF8}
    ${EndIf}
  ${EndIf}

  ; The call, cdecl. The result pointer starts null (an output without a
  ; source): the DLL writes it only when a text comes back.
  ${If} $2 = ${PELORIN_STATUS_OK}
    System::Call '::$PelorinInvokeAddress(p r4, p r5, *p .r6) i .r2 ?c'
    ${If} $6 P<> 0
      ; Back from UTF-8 (MB_ERR_INVALID_CHARS) into at most NSIS_MAX_STRLEN
      ; units with the NUL; a longer text fails with ERROR_INSUFFICIENT_BUFFER.
      System::Call 'kernel32::MultiByteToWideChar(i 65001, i 8, p r6, i -1, w .r3, i ${NSIS_MAX_STRLEN}) i .r7 ?e'
      Pop $8
      System::Call 'ole32::CoTaskMemFree(p r6)'
      ${If} $7 = 0
        StrCpy $3 ""
        ${If} $2 = ${PELORIN_STATUS_OK}
          IntOp $2 $8 & 0xFFFF
          IntOp $2 $2 | 0x80070000
        ${EndIf}
      ${ElseIf} $2 <> ${PELORIN_STATUS_OK}
        StrCpy $3 ""
      ${EndIf}
    ${EndIf}
  ${EndIf}

  ; The results on the stack, the caller's registers back (Pop and Exch
  ; leave the error flag as it is set here).
  ClearErrors
  ${If} $2 <> ${PELORIN_STATUS_OK}
    SetErrors
  ${EndIf}
  Pop $8
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  StrCpy $1 $3
  StrCpy $0 $2
  Pop $3
  Pop $2
  Exch $1
  Exch
  Exch $0
!macroend

; ${PelorinJsonString} TEXT RESULT: RESULT receives TEXT as a JSON string
; literal, quotes included: '"' and '\' escaped, control characters as \t,
; \n, \r or \u00XX, everything else as it stands. So
;   ${PelorinJsonString} $INSTDIR $0
; makes "C:\\Program Files\\App" of C:\Program Files\App, ready to go into a
; parameter text: '[$0,"file.txt"]'. A literal longer than NSIS_MAX_STRLEN - 1
; units sets the error flag and is left cut at that length, which
; ${PelorinInvoke} refuses as too long in any parameter text it is part of.
!macro PelorinJsonString TEXT RESULT
  Push `${TEXT}`
  ${CallArtificialFunction} _PelorinJsonString
  Pop ${RESULT}
!macroend
!define PelorinJsonString `!insertmacro PelorinJsonString`

; $0 the text left to do  $1 the literal so far  $2 the characters that need
; an escape  $3 a length  $4 a character  $5 a count
!macro _PelorinJsonString
  Exch $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  StrCpy $1 '"'
  ; '"', '\' and U+0001 to U+001F (a NUL ends an NSIS string).
  StrCpy $2 '"\'
  ${For} $5 1 31
    IntFmt $4 "%c" $5
    StrCpy $2 "$2$4"
  ${Next}
  ${Do}
    ; The run of characters that need no escape, in one piece.
    System::Call 'msvcrt::wcscspn(w r0, w r2) i .r3 ?c'
    StrCpy $4 $0 $3
    StrCpy $1 "$1$4"
    StrCpy $0 $0 "" $3
    ${If} $0 == ""
      ${Break}
    ${EndIf}
    StrCpy $4 $0 1
    StrCpy $0 $0 "" 1
    ${If} $4 S== '"'
      StrCpy $1 '$1\"'
    ${ElseIf} $4 S== '\'
      StrCpy $1 '$1\\'
    ${ElseIf} $4 S== "$\n"
      StrCpy $1 '$1\n'
    ${ElseIf} $4 S== "$\r"
      StrCpy $1 '$1\r'
    ${ElseIf} $4 S== "$\t"
      StrCpy $1 '$1\t'
    ${Else}
      ${For} $5 1 31
        IntFmt $3 "%c" $5
        ${IfThen} $3 S== $4 ${|} ${ExitFor} ${|}
      ${Next}
      IntFmt $3 "%04x" $5
      StrCpy $1 '$1\u$3'
    ${EndIf}
  ${Loop}
  StrCpy $1 '$1"'
  StrLen $3 $1
  StrCpy $0 $1
  ClearErrors
  ${If} $3 >= ${_PELORIN_LIMIT}
    SetErrors
  ${EndIf}
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
!macroend

!verbose pop
!endif

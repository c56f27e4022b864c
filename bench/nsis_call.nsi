; The cost of a call from an NSIS installer, for bench/nsis_call.sh: COUNT
; calls of BuildPath through ${PelorinInvoke}, the same calls through a bare
; System::Call of Invoke with the texts converted beforehand, and an empty
; loop of COUNT turns, each timed with QueryPerformanceCounter. Writes
; timing.txt beside the installer: "NAME<TAB>TICKS" lines and the counter's
; frequency. Defined on makensis' command line: PELORIN_DLL_SOURCE, COUNT.
Unicode true
!include "${__FILEDIR__}/../hosts/nsis/Pelorin.nsh"

Name "Pelorin NSIS call benchmark"
RequestExecutionLevel user
SilentInstall silent

!macro Ticks VAR
  System::Call 'kernel32::QueryPerformanceCounter(*l .s)'
  Pop ${VAR}
!macroend

Section
  ${PelorinExtract}
  FileOpen $9 "$EXEDIR\timing.txt" w
  System::Call 'kernel32::QueryPerformanceFrequency(*l .R0)'
  FileWrite $9 "frequency$\t$R0$\r$\n"

  ; The first call loads the DLL and creates the object.
  ${PelorinInvoke} "BuildPath|Scripting.FileSystemObject" '["C:\\dir","file.txt"]' $0 $1
  ${If} $1 != "C:\dir\file.txt"
    FileWrite $9 "failed$\t$0$\r$\n"
    Abort
  ${EndIf}

  !insertmacro Ticks $R1
  ${For} $R0 1 ${COUNT}
  ${Next}
  !insertmacro Ticks $R2
  System::Int64Op $R2 - $R1
  Pop $R3
  FileWrite $9 "empty loop$\t$R3$\r$\n"

  !insertmacro Ticks $R1
  ${For} $R0 1 ${COUNT}
    ${PelorinInvoke} "BuildPath|Scripting.FileSystemObject" '["C:\\dir","file.txt"]' $0 $1
  ${Next}
  !insertmacro Ticks $R2
  System::Int64Op $R2 - $R1
  Pop $R3
  FileWrite $9 "PelorinInvoke$\t$R3$\r$\n"

  ; The bare plug-in call: the texts made once (ASCII, the same bytes in
  ; UTF-8 as in the ANSI code page), the result freed.
  System::Call '*(&m64 "BuildPath|Scripting.FileSystemObject") p .r4'
  System::Call '*(&m64 `["C:\\dir","file.txt"]`) p .r5'
  !insertmacro Ticks $R1
  ${For} $R0 1 ${COUNT}
    System::Call '::$PelorinInvokeAddress(p r4, p r5, *p .r6) i .r2 ?c'
    System::Call 'ole32::CoTaskMemFree(p r6)'
  ${Next}
  !insertmacro Ticks $R2
  System::Int64Op $R2 - $R1
  Pop $R3
  FileWrite $9 "System::Call$\t$R3$\r$\n"
  System::Free $4
  System::Free $5

  ${PelorinUnload}
  FileClose $9
SectionEnd

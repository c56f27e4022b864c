# Cross build for Windows with mingw-w64. Each toolchain file names one
# architecture and one thread variant of the cross compiler and includes this
# file:
#   PELORIN_MINGW_ARCH     i686 (32-bit, build/win) or x86_64 (64-bit,
#                          build/win64)
#   PELORIN_MINGW_THREADS  posix: the test programs, since GoogleTest needs
#                          std::mutex, which the win32 variant lacks;
#                          win32: what ships (Pelorin.dll, pelorin-call.exe),
#                          with no posix-thread runtime linked in
#
# Everything else that depends on the architecture is set here, so that no
# other file of the build names one:
#   PELORIN_WINE           the Wine loader that runs this tree's programs
#                          (wine64's is not on PATH; /usr/bin/wine starts the
#                          32-bit one)
#   PELORIN_WIDL           the IDL compiler, and PELORIN_WIDL_TARGET its flag
#                          for the type libraries' system kind
#   PELORIN_WINE_WINDOWS   the folder of Wine's own Windows files of this
#                          architecture (stdole2.tlb, which widl imports)
#   PELORIN_ARCH_NAME      x86 or x64, as the release archive's folders say
#   PELORIN_LIBGCC_DLL     the name of the shared libgcc a MinGW host of this
#                          architecture may have loaded (DWARF unwinding at
#                          32-bit, SEH at 64-bit)
#   PELORIN_WINDOWS_MAJOR, PELORIN_WINDOWS_MINOR
#                          the oldest Windows of the architecture, named in the
#                          DLL's header: XP (5.1) for x86, XP x64 and Server
#                          2003 x64 (5.2) for x64
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${PELORIN_MINGW_ARCH})
set(PELORIN_MINGW_TRIPLET ${PELORIN_MINGW_ARCH}-w64-mingw32)
set(CMAKE_C_COMPILER ${PELORIN_MINGW_TRIPLET}-gcc-${PELORIN_MINGW_THREADS})
set(CMAKE_CXX_COMPILER ${PELORIN_MINGW_TRIPLET}-g++-${PELORIN_MINGW_THREADS})
set(CMAKE_RC_COMPILER ${PELORIN_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${PELORIN_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

set(PELORIN_WIDL ${PELORIN_MINGW_TRIPLET}-widl)
if(PELORIN_MINGW_ARCH STREQUAL "i686")
  set(PELORIN_ARCH_NAME x86)
  set(PELORIN_LIBGCC_DLL libgcc_s_dw2-1.dll)
  set(PELORIN_WINDOWS_MAJOR 5)
  set(PELORIN_WINDOWS_MINOR 1)
  set(PELORIN_WINE wine)
  set(PELORIN_WIDL_TARGET --win32)
  set(PELORIN_WINE_WINDOWS /usr/lib/i386-linux-gnu/wine/i386-windows)
elseif(PELORIN_MINGW_ARCH STREQUAL "x86_64")
  set(PELORIN_ARCH_NAME x64)
  set(PELORIN_LIBGCC_DLL libgcc_s_seh-1.dll)
  set(PELORIN_WINDOWS_MAJOR 5)
  set(PELORIN_WINDOWS_MINOR 2)
  set(PELORIN_WINE /usr/lib/wine/wine64)
  set(PELORIN_WIDL_TARGET --win64)
  set(PELORIN_WINE_WINDOWS /usr/lib/x86_64-linux-gnu/wine/x86_64-windows)
else()
  message(FATAL_ERROR "unknown PELORIN_MINGW_ARCH '${PELORIN_MINGW_ARCH}'")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${PELORIN_WINE})

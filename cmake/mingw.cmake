# Cross build for Windows with mingw-w64. Each toolchain file names one
# architecture and one thread variant of the cross compiler and includes this
# file:
#   PELORIN_MINGW_ARCH     i686 (a 64-bit twin would be x86_64)
#   PELORIN_MINGW_THREADS  posix: the test programs, since GoogleTest needs
#                          std::mutex, which the win32 variant lacks;
#                          win32: what ships (Pelorin.dll, pelorin-call.exe),
#                          with no posix-thread runtime linked in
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
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

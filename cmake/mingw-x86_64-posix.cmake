# 64-bit Windows, posix thread variant: the 64-bit test tree (build/win64).
set(PELORIN_MINGW_ARCH x86_64)
set(PELORIN_MINGW_THREADS posix)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)

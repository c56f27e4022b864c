# 32-bit Windows, posix thread variant: the 32-bit test tree (build/win).
set(PELORIN_MINGW_ARCH i686)
set(PELORIN_MINGW_THREADS posix)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)

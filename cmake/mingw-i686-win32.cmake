# 32-bit Windows, win32 thread variant: the shipped files, built by the test
# tree as an external project (cmake/shipped.cmake).
set(PELORIN_MINGW_ARCH i686)
set(PELORIN_MINGW_THREADS win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)

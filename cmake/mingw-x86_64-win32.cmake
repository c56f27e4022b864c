# 64-bit Windows, win32 thread variant: the 64-bit shipped files, built by the
# 64-bit test tree as an external project (cmake/shipped.cmake).
set(PELORIN_MINGW_ARCH x86_64)
set(PELORIN_MINGW_THREADS win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)

# What ships, Pelorin.dll and pelorin-call.exe, is built by this test tree as
# an external project: the same sources, configured with PELORIN_SHIPPED_ONLY
# and the win32 thread variant of this tree's cross compiler, in shipped/. The
# posix variant's runtime (winpthread) must stay out of a DLL that hosts load
# and free: it takes a TLS slot, an event and a thread handle at every load,
# gives none of them back, and aborts the host when TLS slots run out. The
# test programs stay on the posix variant, which GoogleTest needs.
#
# Both shipped files are copied into bin/, where every test that loads the
# DLL as a host does finds them. In this tree the target Pelorin is the
# external project: add_dependencies(x Pelorin) builds and copies them, and
# PELORIN_DLL and PELORIN_CALL_EXE name the copies. PELORIN_DLL_MAP is the
# DLL's link map, which stays in the shipped tree's bin/ (it is not shipped):
# the stripped DLL no longer says what went into it, and the module tests
# read it there.
include(ExternalProject)

set(PELORIN_SHIPPED_TOOLCHAIN
    "${PROJECT_SOURCE_DIR}/cmake/mingw-${PELORIN_MINGW_ARCH}-win32.cmake"
    CACHE FILEPATH "Toolchain file of the shipped files' build")
set(PELORIN_DLL ${CMAKE_BINARY_DIR}/bin/Pelorin.dll)
set(PELORIN_CALL_EXE ${CMAKE_BINARY_DIR}/bin/pelorin-call.exe)
set(pelorin_shipped_bin ${CMAKE_BINARY_DIR}/shipped/bin)
set(PELORIN_DLL_MAP ${pelorin_shipped_bin}/Pelorin.map)

ExternalProject_Add(Pelorin
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/shipped
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PELORIN_SHIPPED_TOOLCHAIN}
             -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
             -DPELORIN_SHIPPED_ONLY=ON
  # The sources are this tree's own: let the shipped tree's make decide
  # what is out of date, every time.
  BUILD_ALWAYS ON
  INSTALL_COMMAND ${CMAKE_COMMAND} -E copy_if_different
                  ${pelorin_shipped_bin}/Pelorin.dll ${pelorin_shipped_bin}/pelorin-call.exe
                  ${CMAKE_BINARY_DIR}/bin
  BUILD_BYPRODUCTS ${PELORIN_DLL} ${PELORIN_CALL_EXE} ${PELORIN_DLL_MAP}
)

# The product: 32-bit Windows, built with Debian's MinGW-w64 cross compiler.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(MINGW_TRIPLE i686-w64-mingw32)
set(MINGW_WINE_LOADER wine)
# 32-bit Windows aligns the stack to 4 bytes only when it calls into the program (thread entry,
# window procedure, callbacks), while GCC assumes 16: every function that needs more realigns.
set(CMAKE_C_FLAGS_INIT "-mincoming-stack-boundary=2")
set(CMAKE_CXX_FLAGS_INIT "-mincoming-stack-boundary=2")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
# Large-address-aware: on 64-bit Windows the process has 4 GB of address space instead of 2, for
# the package mapped with the image and the installation beside it. No code here treats an
# address as a signed number.
string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,--large-address-aware")

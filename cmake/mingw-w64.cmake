# Cross-building for Windows with Debian's MinGW-w64 compilers (posix threads) against the Qt
# for Windows that scripts/windows-qt unpacks into the build tree. Tests run through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KORVAN_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KORVAN_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KORVAN_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${KORVAN_MINGW}-windres)

if(NOT KORVAN_QT_MINGW)
  set(KORVAN_QT_MINGW "${CMAKE_BINARY_DIR}/qt6-mingw")
endif()
set(KORVAN_QT_MINGW "${KORVAN_QT_MINGW}" CACHE PATH "The unpacked Qt for Windows")
set(CMAKE_FIND_ROOT_PATH /usr/${KORVAN_MINGW} ${KORVAN_QT_MINGW})
set(CMAKE_PREFIX_PATH ${KORVAN_QT_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/wine)

# Debian's own moc, rcc and uic build for the target.
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")

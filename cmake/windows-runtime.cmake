# What a Windows program needs beside it, as no installer on the machine provides it: Qt's DLLs
# and the plugins the gateway loads, SQLite (Qt's driver links the shared one), and MinGW's
# runtime. Copied beside the programs in the build tree, so that they run under Wine there, and
# installed into the ZIP.
get_filename_component(KORVAN_QT_PREFIX "${Qt6_DIR}/../../.." ABSOLUTE)
set(KORVAN_WINDOWS_DLLS)
foreach(module Core Gui Widgets Network Sql)
  list(APPEND KORVAN_WINDOWS_DLLS "${KORVAN_QT_PREFIX}/bin/Qt6${module}.dll")
endforeach()
list(APPEND KORVAN_WINDOWS_DLLS "${KORVAN_QT_PREFIX}/bin/sqlite3.dll")
foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "The MinGW runtime ${runtime} was not found beside ${CMAKE_CXX_COMPILER}")
  endif()
  list(APPEND KORVAN_WINDOWS_DLLS "${path}")
endforeach()
set(KORVAN_WINDOWS_PLUGINS platforms/qwindows.dll platforms/qoffscreen.dll sqldrivers/qsqlite.dll
  sqldrivers/qsqlodbc.dll styles/qwindowsvistastyle.dll tls/qschannelbackend.dll)

file(COPY ${KORVAN_WINDOWS_DLLS} "${KORVAN_QT_PREFIX}/bin/Qt6Test.dll" DESTINATION "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
foreach(plugin ${KORVAN_WINDOWS_PLUGINS})
  get_filename_component(folder ${plugin} DIRECTORY)
  file(COPY "${KORVAN_QT_PREFIX}/plugins/${plugin}" DESTINATION "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${folder}")
endforeach()

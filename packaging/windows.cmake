# What `cpack` puts in the ZIP for Windows: one folder a site unpacks where the program is to
# live, with KorvanTim.exe, the DLLs and plugins beside it, the schemas and the documents.
# KorvanTim.xml is written beside the program at its first stop.
install(TARGETS korvantim korvan-timhost RUNTIME DESTINATION .)
install(FILES ${KORVAN_WINDOWS_DLLS} DESTINATION .)
foreach(plugin ${KORVAN_WINDOWS_PLUGINS})
  get_filename_component(folder ${plugin} DIRECTORY)
  install(FILES "${KORVAN_QT_PREFIX}/plugins/${plugin}" DESTINATION ${folder})
endforeach()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/db/schema/ DESTINATION schema)
install(FILES ${PROJECT_SOURCE_DIR}/README.md copyright licences.txt DESTINATION doc)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME korvantim)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Ludor")
set(CPACK_PACKAGE_FILE_NAME korvantim-${PROJECT_VERSION}-windows-x64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES TRUE)
include(CPack)

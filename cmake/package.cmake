# The product's package, made by "cmake --build build/win32 --target package": one ZIP archive whose
# folders are the player's own, so that it unpacks into the player's folder as it is, and the update
# notifier in a folder of its own beside its example settings.
install(TARGETS gen_tarvel LIBRARY DESTINATION Plugins RUNTIME DESTINATION Plugins)
install(TARGETS Kofter RUNTIME DESTINATION Plugins/Tarvel)
install(TARGETS updater RUNTIME DESTINATION Updater)
# The notifier reads a Windows INI file: CR LF line ends.
configure_file(${CMAKE_CURRENT_LIST_DIR}/package/update.qvk.in ${CMAKE_BINARY_DIR}/package/update.qvk
               @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_BINARY_DIR}/package/update.qvk DESTINATION Updater)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Tarvel)
set(TARVEL_PACKAGE_NAME Tarvel-${PROJECT_VERSION}-win32)
set(CPACK_PACKAGE_FILE_NAME ${TARVEL_PACKAGE_NAME})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
include(CPack)

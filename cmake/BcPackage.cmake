# What `cmake --install` puts beside the programs (each program's folder
# installs the program itself into bin/), and the Debian package of it all
# that `cpack -G DEB` makes in the build folder.
set(BC_DOC_DIR share/doc/robot-basic-toolchain)
set(BC_SHARE_DIR share/robot-basic-toolchain)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${BC_DOC_DIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${BC_DOC_DIR}/docs)
# The listed example files only, not what compiling them wrote beside them.
foreach(file IN LISTS BC_EXAMPLE_LIST)
  get_filename_component(folder ${file} DIRECTORY)
  install(FILES ${CMAKE_SOURCE_DIR}/examples/${file} DESTINATION ${BC_DOC_DIR}/examples/${folder})
endforeach()
# The Neovim files the docs tell users to load: the language client, the
# debug adapter's set-up and the test runner's command.
install(FILES ${CMAKE_SOURCE_DIR}/editors/nvim/bcompile.lua ${CMAKE_SOURCE_DIR}/editors/nvim/bsim_dap.lua
              ${CMAKE_SOURCE_DIR}/editors/nvim/btest.lua
        DESTINATION ${BC_SHARE_DIR}/nvim)
# The VS Code extension where this build folder packaged it (target vsix,
# or the test lsp.vscode_package).
install(FILES ${CMAKE_BINARY_DIR}/vsix/robot-basic.vsix DESTINATION ${BC_SHARE_DIR}/vscode OPTIONAL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME robot-basic-toolchain)
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_CONTACT "Robot BASIC toolchain developers <robot-basic-toolchain@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Compilers, listing tool, simulator and language server for the robot controller board's BASIC")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_STRIP_FILES ON)
find_program(BC_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(BC_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)

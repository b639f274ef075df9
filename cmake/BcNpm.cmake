# npm packages for the folders of the project that have a package.json and
# package-lock.json (editors/vscode, dap, web), installed outside the source
# tree by tools/npm-packages.sh into one folder that every build folder
# shares (under the user's cache folder, keyed by the lock file's hash).
#
#   bc_npm_packages(NAME <short name> DIR <folder with the lock file>
#                   OUT_VAR <variable>)
#     Sets <variable> to the node_modules folder, or to "" when the packages
#     are not to be had (no Node/npm, registry unreachable: one attempt per
#     lock file, said once at configure time). Installs only when BC_SETUP
#     is on; otherwise takes what an earlier set-up installed. Configuring
#     again when the lock file changes is automatic.
#
#   bc_node_test(NAME <test> [MODULES <node_modules or "">] [NODE_MIN <major>]
#                COMMAND <command...> [WORKING_DIRECTORY <dir>])
#     Adds a test that runs with NODE_PATH and BC_NODE_MODULES set to the
#     packages (a test without MODULES needs Node alone). When the packages
#     are missing, or the installed Node is older
#     than NODE_MIN (default 18), the test still exists but says why and is
#     reported by ctest as skipped, never as passed. A test script may also
#     skip itself by printing its reason and exiting with status 77.
#
# The lock files pin versions whose `engines` allow Node 18 (Debian 12's);
# tools/npm-engines.js checks that (see the test bc.npm_engines).

set(BC_NPM_SCRIPT ${CMAKE_SOURCE_DIR}/tools/npm-packages.sh)

find_program(BC_NODE node)
set(BC_NODE_MAJOR 0)
if(BC_NODE)
  execute_process(COMMAND ${BC_NODE} -p "process.versions.node"
                  OUTPUT_VARIABLE BC_NODE_VERSION OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE node_rc ERROR_QUIET)
  if(node_rc EQUAL 0 AND BC_NODE_VERSION MATCHES "^([0-9]+)\\.")
    set(BC_NODE_MAJOR ${CMAKE_MATCH_1})
  endif()
endif()

function(bc_npm_packages)
  cmake_parse_arguments(A "" "NAME;DIR;OUT_VAR" "" ${ARGN})
  if(NOT A_NAME OR NOT A_DIR OR NOT A_OUT_VAR)
    message(FATAL_ERROR "bc_npm_packages: NAME, DIR and OUT_VAR are required")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${A_DIR}/package.json ${A_DIR}/package-lock.json)
  if(BC_SETUP)
    set(mode "")
  else()
    set(mode --no-install)
  endif()
  execute_process(COMMAND ${BC_NPM_SCRIPT} ${mode} ${A_NAME} ${A_DIR}
                  OUTPUT_VARIABLE modules OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_VARIABLE why ERROR_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE rc)
  if(why)
    message(STATUS "${why}")
  endif()
  if(NOT rc EQUAL 0 OR NOT IS_DIRECTORY "${modules}")
    set(modules "")
    message(STATUS "npm packages of ${A_NAME}: not installed; the tests that need them are skipped")
  endif()
  set(${A_OUT_VAR} "${modules}" PARENT_SCOPE)
endfunction()

function(bc_node_test)
  cmake_parse_arguments(A "" "NAME;MODULES;NODE_MIN;WORKING_DIRECTORY" "COMMAND" ${ARGN})
  if(NOT A_NODE_MIN)
    set(A_NODE_MIN 18)
  endif()
  if(NOT A_WORKING_DIRECTORY)
    set(A_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  set(skip "")
  if(BC_NODE_MAJOR LESS A_NODE_MIN)
    if(BC_NODE)
      set(skip "needs Node.js ${A_NODE_MIN} or later, found ${BC_NODE_VERSION}")
    else()
      set(skip "needs Node.js ${A_NODE_MIN} or later, found none")
    endif()
  elseif("MODULES" IN_LIST ARGN AND NOT A_MODULES)
    set(skip "its npm packages are not installed (see the configure output)")
  endif()
  if(skip)
    add_test(NAME ${A_NAME} COMMAND sh -c "echo 'skipped: ${A_NAME} ${skip}'; exit 77")
  else()
    add_test(NAME ${A_NAME} COMMAND ${A_COMMAND} WORKING_DIRECTORY ${A_WORKING_DIRECTORY})
    if(A_MODULES)
      set_tests_properties(${A_NAME} PROPERTIES ENVIRONMENT
                           "NODE_PATH=${A_MODULES};BC_NODE_MODULES=${A_MODULES}")
    endif()
  endif()
  set_tests_properties(${A_NAME} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()

# A test build of the program for the whole-program restart test: the same program with its own
# update key, an update endpoint on 127.0.0.1 and a test CA to trust, all compiled in like the
# release build's settings. Only the updater's built-in settings and the two programs' mains are
# compiled again; everything else is the release build's libraries. The key and the certificates are made
# once per build folder, when configuring; without minisign or openssl there is no test build.
set(VELMORA_RESTART_TEST_PORT 39417 CACHE STRING
    "Port on 127.0.0.1 of the restart test's update server")
set(VELMORA_RESTART_TEST_DIR "${PROJECT_BINARY_DIR}/restart-test")

find_program(VELMORA_MINISIGN minisign)
find_program(VELMORA_OPENSSL openssl)
find_program(VELMORA_BASE64 base64)
if(NOT VELMORA_MINISIGN OR NOT VELMORA_OPENSSL OR NOT VELMORA_BASE64)
  message(STATUS "No restart test build: minisign, openssl or base64 is missing")
  return()
endif()

function(velmora_restart_test_files dir)
  file(MAKE_DIRECTORY "${dir}")
  if(NOT EXISTS "${dir}/update.pub")
    execute_process(COMMAND "${VELMORA_MINISIGN}" -G -W -p update.pub -s update.key
                    WORKING_DIRECTORY "${dir}" OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "minisign could not make the restart test's key")
    endif()
  endif()
  if(NOT EXISTS "${dir}/server.pem")
    set(ec -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
    file(WRITE "${dir}/server.ext"
         "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    execute_process(
      COMMAND "${VELMORA_OPENSSL}" req -x509 ${ec} -keyout ca.key -out ca.pem -days 3650
              -subj "/CN=velmora restart test CA"
              -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign"
      COMMAND_ERROR_IS_FATAL ANY WORKING_DIRECTORY "${dir}" OUTPUT_QUIET ERROR_QUIET)
    execute_process(
      COMMAND "${VELMORA_OPENSSL}" req ${ec} -keyout server.key -out server.csr
              -subj "/CN=127.0.0.1"
      COMMAND_ERROR_IS_FATAL ANY WORKING_DIRECTORY "${dir}" OUTPUT_QUIET ERROR_QUIET)
    execute_process(
      COMMAND "${VELMORA_OPENSSL}" x509 -req -in server.csr -CA ca.pem -CAkey ca.key
              -CAcreateserial -days 3650 -out server.pem -extfile server.ext
      COMMAND_ERROR_IS_FATAL ANY WORKING_DIRECTORY "${dir}" OUTPUT_QUIET ERROR_QUIET)
  endif()
  execute_process(COMMAND "${VELMORA_BASE64}" -w0 update.pub WORKING_DIRECTORY "${dir}"
                  OUTPUT_VARIABLE key COMMAND_ERROR_IS_FATAL ANY)
  # The same template as the release build's, with the test's values.
  set(VELMORA_UPDATE_ENDPOINT "https://127.0.0.1:${VELMORA_RESTART_TEST_PORT}/latest.json")
  set(VELMORA_UPDATE_PUBKEY "${key}")
  set(VELMORA_UPDATE_CA_FILE "${dir}/ca.pem")
  # Where the test puts its stand-in for pkexec, inside its own mount namespace; outside it a
  # placeholder that runs nothing.
  set(VELMORA_UPDATE_PKEXEC "${dir}/pkexec")
  if(NOT EXISTS "${dir}/pkexec")
    file(WRITE "${dir}/pkexec" "#!/bin/sh\necho 'no administrator rights in the test build' >&2\nexit 127\n")
    file(CHMOD "${dir}/pkexec" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
         GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
  configure_file("${PROJECT_SOURCE_DIR}/config/update_build_config.h.in"
                 "${dir}/generated/config/update_build_config.h" @ONLY)
endfunction()
velmora_restart_test_files("${VELMORA_RESTART_TEST_DIR}")

# The test build's swap seam replaces the program's own at link time: the tests can force the
# swap's two-move fallback and pause between the moves.
add_executable(velmora_restart_test_app "${PROJECT_SOURCE_DIR}/src/app/shell_main.cpp"
                                        "${PROJECT_SOURCE_DIR}/src/context/updater_build_settings.cpp"
                                        "${PROJECT_SOURCE_DIR}/tests/restart_build/swap_fallback_seam.cpp")
# The test's settings header comes before the release build's.
target_include_directories(velmora_restart_test_app BEFORE PRIVATE
                           "${VELMORA_RESTART_TEST_DIR}/generated")
target_include_directories(velmora_restart_test_app PRIVATE "${PROJECT_SOURCE_DIR}/src")
find_package(nlohmann_json REQUIRED)
target_link_libraries(velmora_restart_test_app PRIVATE velmora_shell velmora_platform_gtk
                                                       velmora_context nlohmann_json::nlohmann_json)
set_target_properties(velmora_restart_test_app PROPERTIES
  OUTPUT_NAME velmora-shell
  RUNTIME_OUTPUT_DIRECTORY "${VELMORA_RESTART_TEST_DIR}/bin")
# The entry beside it, the release build's own program compiled again for this folder.
add_executable(velmora_restart_test_entry "${PROJECT_SOURCE_DIR}/src/app/entry_main.cpp")
target_link_libraries(velmora_restart_test_entry PRIVATE velmora_launch velmora_context)
target_link_options(velmora_restart_test_entry PRIVATE -Wl,--as-needed)
set_target_properties(velmora_restart_test_entry PROPERTIES
  OUTPUT_NAME velmora
  RUNTIME_OUTPUT_DIRECTORY "${VELMORA_RESTART_TEST_DIR}/bin")
add_dependencies(velmora_restart_test_entry velmora_restart_test_app)
# Its privileged installer, with the test's key.
add_executable(velmora_restart_test_installer "${PROJECT_SOURCE_DIR}/src/app/install_main.cpp"
               "${PROJECT_SOURCE_DIR}/src/context/updater_build_settings.cpp")
target_include_directories(velmora_restart_test_installer BEFORE PRIVATE
                           "${VELMORA_RESTART_TEST_DIR}/generated")
target_include_directories(velmora_restart_test_installer PRIVATE "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(velmora_restart_test_installer PRIVATE velmora_updater velmora_context
                                                             nlohmann_json::nlohmann_json)
set_target_properties(velmora_restart_test_installer PROPERTIES
  OUTPUT_NAME velmora-install
  RUNTIME_OUTPUT_DIRECTORY "${VELMORA_RESTART_TEST_DIR}/bin")
# Installed only on request: cmake --install <build> --component restart-test --prefix <dir>.
velmora_install_program(velmora_restart_test_entry INSTALLER velmora_restart_test_installer
                        COMPONENT restart-test EXCLUDE_FROM_ALL)
install(TARGETS velmora_restart_test_app RUNTIME DESTINATION "${VELMORA_PROGRAM_DIR}"
        COMPONENT restart-test EXCLUDE_FROM_ALL)

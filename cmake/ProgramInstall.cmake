# velmora_install_program(TARGET [INSTALLER target] [COMPONENT name] [EXCLUDE_FROM_ALL]): the
# program's own folder <prefix>/lib/velmora/ with the executable (named velmora), the privileged
# installer (velmora-install) and the bundle mark, which lets an update replace that folder and
# nothing else, and the relative link <prefix>/bin/velmora to the executable. The link is made when installing, in the prefix `cmake --install` was given.
set(VELMORA_PROGRAM_DIR "lib/velmora")
set(VELMORA_BUNDLE_MARK "${PROJECT_BINARY_DIR}/generated/velmora.bundle")
file(WRITE "${VELMORA_BUNDLE_MARK}" "velmora\n")

function(velmora_install_program target)
  cmake_parse_arguments(ARG "EXCLUDE_FROM_ALL" "COMPONENT;INSTALLER" "" ${ARGN})
  set(where)
  if(ARG_COMPONENT)
    list(APPEND where COMPONENT "${ARG_COMPONENT}")
  endif()
  if(ARG_EXCLUDE_FROM_ALL)
    list(APPEND where EXCLUDE_FROM_ALL)
  endif()
  install(TARGETS ${target} ${ARG_INSTALLER} RUNTIME DESTINATION "${VELMORA_PROGRAM_DIR}" ${where})
  install(FILES "${VELMORA_BUNDLE_MARK}" DESTINATION "${VELMORA_PROGRAM_DIR}" ${where})
  install(CODE [[
    set(velmora_link "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/velmora")
    file(MAKE_DIRECTORY "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin")
    file(REMOVE "${velmora_link}")
    message(STATUS "Installing: ${velmora_link} -> ../lib/velmora/velmora")
    file(CREATE_LINK "../lib/velmora/velmora" "${velmora_link}" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${velmora_link}")
  ]] ${where})
endfunction()

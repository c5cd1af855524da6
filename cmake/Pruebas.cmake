include(GoogleTest)

# zelvo_prueba(nombre FUENTES a.cc ... [ENLACES lib ...] [ETIQUETAS l ...] [ENTORNO VAR=v ...])
# One GoogleTest executable. Natively every test case becomes its own CTest test; under Wine
# each start of a process is expensive, so the executable runs as one CTest test.
function(zelvo_prueba nombre)
  cmake_parse_arguments(P "" "" "FUENTES;ENLACES;ETIQUETAS;ENTORNO" ${ARGN})
  add_executable(${nombre} ${P_FUENTES})
  target_link_libraries(${nombre} PRIVATE ${P_ENLACES} dep::gmock dep::gtest_main zelvo_avisos)
  if(ZELVO_WINDOWS)
    add_test(NAME ${nombre} COMMAND ${nombre})
    set_tests_properties(${nombre} PROPERTIES LABELS "${P_ETIQUETAS}")
    if(P_ENTORNO)
      set_tests_properties(${nombre} PROPERTIES ENVIRONMENT "${P_ENTORNO}")
    endif()
  else()
    gtest_discover_tests(${nombre} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${nombre}." NO_PRETTY_VALUES)
    # Discovery passes properties through a script that loses list separators, so labels
    # and environment are set by a script of our own, run after it on the discovered list.
    set(_script "${CMAKE_CURRENT_BINARY_DIR}/${nombre}_propiedades.cmake")
    file(WRITE "${_script}" "foreach(_t IN LISTS ${nombre}_TESTS)\n")
    file(APPEND "${_script}" "  set_tests_properties(\"\${_t}\" PROPERTIES LABELS \"${P_ETIQUETAS}\")\n")
    if(P_ENTORNO)
      file(APPEND "${_script}" "  set_tests_properties(\"\${_t}\" PROPERTIES ENVIRONMENT \"${P_ENTORNO}\")\n")
    endif()
    file(APPEND "${_script}" "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_script}")
  endif()
endfunction()

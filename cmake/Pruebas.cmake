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
    set_tests_properties(${nombre} PROPERTIES LABELS "${P_ETIQUETAS}" ENVIRONMENT "${P_ENTORNO}")
  else()
    gtest_discover_tests(${nombre} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${nombre}."
      PROPERTIES LABELS "${P_ETIQUETAS}" ENVIRONMENT "${P_ENTORNO}")
  endif()
endfunction()

# Fails unless the shared library's dynamic symbol table defines exactly the interface's
# functions.
execute_process(COMMAND nm -D --defined-only ${BIBLIOTECA} OUTPUT_VARIABLE _salida RESULT_VARIABLE _r)
if(NOT _r EQUAL 0)
  message(FATAL_ERROR "nm failed on ${BIBLIOTECA}")
endif()
string(REPLACE "\n" ";" _lineas "${_salida}")
set(_nombres "")
foreach(_linea IN LISTS _lineas)
  if(_linea MATCHES "^[0-9a-fA-F]* +[A-Za-z] +([^ ]+)$")
    set(_nombre "${CMAKE_MATCH_1}")
    # The version node the script defines is no function.
    if(NOT _nombre MATCHES "^AGENTE_")
      list(APPEND _nombres "${_nombre}")
    endif()
  endif()
endforeach()
list(SORT _nombres)
set(_esperados agente_cancelar_vinculacion agente_crear agente_debe_capturar agente_desvincular
    agente_detener agente_estado agente_evento_sesion agente_fijar_permisos agente_guardar_captura
    agente_iniciar agente_iniciar_vinculacion agente_liberar agente_liberar_cadena
    agente_registrar_muestra agente_ultimo_error)
if(NOT _nombres STREQUAL _esperados)
  message(FATAL_ERROR "exported: ${_nombres}\nexpected: ${_esperados}")
endif()

# Data compiled into the core at build time: the IANA time-zone database and the public root
# certificates, both taken from Debian's packages on the build machine. The generators run on
# every build and rewrite their output only when it changes.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(ZELVO_ZIC zic PATHS /usr/sbin /sbin REQUIRED)
set(ZELVO_TZDATA_ZI /usr/share/zoneinfo/tzdata.zi CACHE FILEPATH "tzdata source compiled into the program")
set(ZELVO_CARPETA_RAICES /usr/share/ca-certificates/mozilla CACHE PATH "Root certificates compiled into the program")

set(ZELVO_DIR_GENERADO "${CMAKE_BINARY_DIR}/generado")
file(MAKE_DIRECTORY "${ZELVO_DIR_GENERADO}")
set(ZELVO_FUENTE_ZONAS "${ZELVO_DIR_GENERADO}/zonas_datos.cc")
set(ZELVO_FUENTE_RAICES "${ZELVO_DIR_GENERADO}/raices_datos.cc")

add_custom_target(zelvo_datos_generados ALL
  COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/scripts/generar_zonas.py"
          "${ZELVO_TZDATA_ZI}" "${ZELVO_ZIC}" "${ZELVO_FUENTE_ZONAS}"
  COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/scripts/generar_raices.py"
          "${ZELVO_CARPETA_RAICES}" "${ZELVO_FUENTE_RAICES}"
  BYPRODUCTS "${ZELVO_FUENTE_ZONAS}" "${ZELVO_FUENTE_RAICES}"
  COMMENT "Time-zone database and root certificates"
  VERBATIM)

# Warnings are errors in both builds. Our own targets link zelvo_avisos privately;
# third-party headers come in as SYSTEM includes and stay quiet.
add_library(zelvo_avisos INTERFACE)
target_compile_options(zelvo_avisos INTERFACE
  $<$<COMPILE_LANGUAGE:C,CXX>:-Wall -Wextra -Werror>)
if(ZELVO_WINDOWS)
  # Unicode Win32 entry points only; no min/max macros; Windows 10 API level.
  target_compile_definitions(zelvo_avisos INTERFACE
    UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00 WINVER=0x0A00)
endif()

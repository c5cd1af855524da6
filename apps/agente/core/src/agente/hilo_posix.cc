#include <pthread.h>

#include <cstring>
#include <string>

#include "agente/hilo.h"

namespace agente {

void nombrar_hilo_actual(const char* nombre) {
  // Linux keeps at most 15 bytes and refuses longer names outright.
  const std::string corto(nombre, strnlen(nombre, 15));
  (void)pthread_setname_np(pthread_self(), corto.c_str());
}

}  // namespace agente

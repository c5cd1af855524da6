// The enrolment poll, the first phase of every cycle.
#include "agente/agente.h"

namespace agente {

// No device-code link can be pending yet: linking arrives with the enrolment operations.
void Agente::sondear_vinculacion() {}

}  // namespace agente

// The single ProgramState of the run.
#include "program_state.h"

ProgramState state;

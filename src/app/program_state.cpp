// The single ProgramState of the run.
#include "app/program_state.h"

ProgramState state;

// Putting every service back to the state of a process that has just started.
#pragma once

// Empty keyboard buffer, silent speaker, no pending break or quit, no
// arguments. The installed platform stays.
void resetServices();

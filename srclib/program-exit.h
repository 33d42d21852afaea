// How the program ends: every path that ends the process normally goes
// through program_exit.
//
// In the program it is exit() itself.  A harness that runs main many times
// in one process (the fuzz target of the whole program) is built with
// VEROV_EXIT_HOOK and defines program_exit so that it takes control back
// (with a longjmp) instead of ending the process.
#ifndef VEROV_PROGRAM_EXIT_H
#define VEROV_PROGRAM_EXIT_H

#include <cstdlib>

#ifdef VEROV_EXIT_HOOK
[[noreturn]] void program_exit(int status);
#else
[[noreturn]] inline void program_exit(int status) { std::exit(status); }
#endif

#endif

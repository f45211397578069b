/*
 * host.h - what the game and server programs share: bringing up ENet and running their
 * script with every module registered.
 */
#ifndef GAME_HOST_H
#define GAME_HOST_H

/* enet_initialize, with ENet's memory zeroed on allocation; its result. */
int start_enet(void);

/*
 * Compiles the script file, registers every module only when the compile succeeded (names
 * are bound when the script runs, so that is early enough), runs it to its end, reports a
 * compile or run-time error on standard error, and deletes the script, which releases
 * every handle its objects still hold: call it while SDL and ENet are still up.
 */
void run_host_script(const char *filename);

#endif

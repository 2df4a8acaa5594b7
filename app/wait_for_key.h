// The end of every orderly run: the output checked, then the key wait.
#ifndef TENZOR_APP_WAIT_FOR_KEY_H
#define TENZOR_APP_WAIT_FOR_KEY_H

// Returns after everything written so far is on standard output and one
// key has been read and thrown away.  Writes no prompt.
void wait_for_key();

// Returns status, or 1 when standard output failed, once everything
// written is out and a key has been pressed: what main returns and what a
// run ended elsewhere exits with.
int end_run(int status);

#endif

// The end of every orderly run: the output checked, then the key wait.
#ifndef TENZOR_APP_END_RUN_H
#define TENZOR_APP_END_RUN_H

// Returns status, or 1 when standard output failed, once everything
// written is out and a key has been pressed: what main returns, and what a
// run that ends outside main passes to exit.
int end_run(int status);

#endif

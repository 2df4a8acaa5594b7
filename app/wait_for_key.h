// The key wait that ends every orderly run.
#ifndef TENZOR_APP_WAIT_FOR_KEY_H
#define TENZOR_APP_WAIT_FOR_KEY_H

// Returns after everything written so far is on standard output and one
// key has been read and thrown away.  Writes no prompt.
void wait_for_key();

#endif

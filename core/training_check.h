// A host's way to stop a long training (Ctrl-C in Python): a check per
// thread, which the solvers call between sweeps and iterations and the
// kernel stage between blocks of rows.  The check stops the training by
// throwing; the exception passes out of train and train_kept_model with
// nothing left allocated.  It reads nothing of the training, so results
// have the same bits with a check as without.
#ifndef QUELB_TRAINING_CHECK_H
#define QUELB_TRAINING_CHECK_H

typedef void (*training_check)(void);

// Sets the calling thread's check (null for none, the default); returns
// the previous one.
training_check set_training_check(training_check check);

// Calls the calling thread's check, if any; may throw what it throws.
void check_training();

#endif

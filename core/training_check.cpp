// The training check of each thread (training_check.h).
#include "training_check.h"

namespace {
thread_local training_check current_check = nullptr;
}

training_check set_training_check(training_check check)
{
	const training_check previous = current_check;
	current_check = check;
	return previous;
}

void check_training()
{
	if (current_check)
		current_check();
}

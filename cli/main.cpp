// quelb: train on one data file, predict another (see quelb_cli.h).
#include "quelb_cli.h"
#include "terminal_progress.h"

int main(int argc, char *argv[])
{
	// The progress of long stages, on standard error when it is a terminal.
	const terminal_progress_scope progress(stderr);
	return quelb_main(argc, argv, stdout, stderr);
}

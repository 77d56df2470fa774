// quelb: train on one data file, predict another (see quelb_cli.h).
#include "quelb_cli.h"

int main(int argc, char *argv[])
{
	return quelb_main(argc, argv, stdout, stderr);
}

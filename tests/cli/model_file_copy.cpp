// model_file_copy in out: reads a model file with this build's reader and
// writes what it read with this build's writer, for the test that moves
// model files between builds.  Exit status 0, or 1 with the message.
#include <cstdio>

#include "kept_model.h"
#include "model_file.h"

int main(int argc, char *argv[])
{
	if (argc != 3)
	{
		fputs("Usage: model_file_copy model_file copy_file\n", stderr);
		return 2;
	}
	char error[model_file_message_size];
	kept_model *m = read_model_file(argv[1], error, sizeof error);
	if (!m)
	{
		fprintf(stderr, "%s\n", error);
		return 1;
	}
	const int status = write_model_file(argv[2], m, error, sizeof error);
	free_kept_model(m);
	if (status != MODEL_FILE_OK)
	{
		fprintf(stderr, "%s\n", error);
		return 1;
	}
	return 0;
}

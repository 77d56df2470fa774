// Writes the reference record of this build to standard output (or to the
// file named by the second argument): every case of reference_record.h on
// the demo data in the folder given as the first argument.
#include <cstdio>
#include <exception>
#include <string>

#include "reference_record.h"

int main(int argc, char **argv)
{
	if (argc < 2 || argc > 3)
	{
		fprintf(stderr, "Usage: record_reference demo_data_folder [output_file]\n");
		return 2;
	}
	try
	{
		std::string text;
		for (const reference::run_case &c : reference::cases())
			text += reference::record(c, argv[1]);
		FILE *out = argc == 3 ? fopen(argv[2], "wb") : stdout;
		if (!out)
		{
			perror(argv[2]);
			return 1;
		}
		const bool written = fwrite(text.data(), 1, text.size(), out) == text.size();
		const bool flushed = fflush(out) == 0 && !ferror(out);
		const bool closed = argc == 3 ? fclose(out) == 0 : true;
		if (!written || !flushed || !closed)
		{
			fprintf(stderr, "record_reference: writing the record failed\n");
			return 1;
		}
	}
	catch (const std::exception &e)
	{
		fprintf(stderr, "record_reference: %s\n", e.what());
		return 1;
	}
	return 0;
}

// quelb-mpi predict: every rank predicts its share of the test file with
// the model file's model; rank 0 prints the accuracy and writes the
// output file, its own lines first and then each rank's in rank order,
// which is file order.
#include <string>
#include <vector>

#include "command_words.h"
#include "kept_model.h"
#include "model_commands.h"
#include "model_file.h"
#include "quelb_cli.h"
#include "safe_output.h"
#include "share_commands.h"
#include "share_read.h"

namespace {

const char *const usage_line = "Usage: mpirun -n K quelb-mpi predict [-q] test_file model_file [output_file]\n";

const char *const usage_text =
	"Usage: mpirun -n K quelb-mpi predict [-q] test_file model_file [output_file]\n"
	"predicts as quelb predict does (quelb predict --help), each of the K\n"
	"processes the instances of 1/K of test_file, and writes the same output.\n";

struct model_holder
{
	kept_model *m = nullptr;
	~model_holder() { free_kept_model(m); }
};

// Rank 0 writes the lines of every rank into the file, in rank order; the
// others send theirs.  Every rank learns whether the file was written.
bool write_in_rank_order(communicator &comm, const char *path, const std::string &mine, std::FILE *err)
{
	char error[model_file_message_size] = "";
	int written = 1;
	if (comm.first())
	{
		// A failed write is reported by commit; the other ranks' lines are
		// taken in any case.
		quelb_io::safe_output output;
		const bool opened = output.open(path, error, sizeof error);
		if (opened)
			output.write(mine.data(), mine.size());
		for (int r = 1; r < comm.size(); r++)
		{
			const std::string theirs = comm.receive_bytes(r);
			if (opened)
				output.write(theirs.data(), theirs.size());
		}
		written = opened && output.commit(error, sizeof error) ? 1 : 0;
	}
	else
		comm.send_bytes(mine, 0);
	comm.broadcast_bytes(&written, sizeof written, 0);
	if (!written)
		fprintf(err, "%s\n", error);
	return written == 1;
}

} // namespace

int share_predict_main(communicator &comm, int argc, char *argv[], std::FILE *out, std::FILE *err)
{
	predict_command c;
	const int early = read_predict_command(argc, argv, usage_text, usage_line, &c, out, err);
	if (early >= 0)
		return early;
	const command_words &words = c.words;
	const char *test_file = c.test_file, *model_file = c.model_file, *output_file = c.output_file;

	// Every rank reads the model; rank 0's message stands for all.
	model_holder model;
	char error[model_file_message_size];
	model.m = read_model_file(model_file, error, sizeof error);
	if (comm.min(model.m ? 1 : 0) == 0)
	{
		fprintf(err, "%s\n", model.m ? "Error: the model file could not be read on every process" : error);
		return quelb_exit_failed;
	}
	data_rows rows;
	share_layout layout;
	if (!read_share(comm, test_file, &rows, &layout, err))
		return quelb_exit_failed;
	// Features the model never saw are zero to it: said once, not refused.
	warn_unseen_features(test_file, layout.n, model.m->n, err);

	const int P = model.m->nr_problem;
	std::vector<double> label((size_t)rows.l), value((size_t)rows.l * P);
	const bool predicted = predict_kept_model(model.m, rows.x, rows.l, label.data(), value.data()) == KEPT_OK;
	if (comm.min(predicted ? 1 : 0) == 0)
	{
		fputs("Error: not enough memory to predict\n", err);
		return quelb_exit_failed;
	}
	int64_t correct = 0;
	for (int i = 0; i < rows.l; i++)
		correct += label[(size_t)i] == rows.y[i];
	correct = comm.sum(correct);
	if (layout.total > 0)
	{
		core_messages messages(out, words.quiet);
		report_accuracy_count((int)correct, (int)layout.total);
	}
	if (!output_file)
		return quelb_exit_ok;
	return write_in_rank_order(comm, output_file, prediction_lines(label, value, P), err)
	           ? quelb_exit_ok
	           : quelb_exit_failed;
}

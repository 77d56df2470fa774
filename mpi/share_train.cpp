// quelb-mpi train: the trust-region method over the ranks' shares of the
// training file, one binary problem after another as the kept model
// trains them, and the model file written by rank 0.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "checkpoint_file.h"
#include "class_scheme.h"
#include "command_words.h"
#include "kept_bias.h"
#include "kept_model.h"
#include "messages.h"
#include "model_commands.h"
#include "model_file.h"
#include "primal_objective.h"
#include "quelb_cli.h"
#include "share_commands.h"
#include "share_objective.h"
#include "share_read.h"

namespace {

const char *const usage_line =
	"Usage: mpirun -n K quelb-mpi train [options] -p lambda,mu,theta training_file model_file\n";

const char *const usage_text =
	"Usage: mpirun -n K quelb-mpi train [options] -p lambda,mu,theta training_file model_file\n"
	"trains as quelb train does (quelb train --help), each of the K processes\n"
	"holding 1/K of the training file's instances, and writes the same model\n"
	"file bit for bit for every K.  On more than one process only the trust\n"
	"region method (-s 1) with the linear kernel runs.  --checkpoint FILE as\n"
	"quelb train's (FILE on a file system every process sees).\n";

struct model_holder
{
	kept_model *m = nullptr;
	~model_holder() { free_kept_model(m); }
};

// The classes of the whole training set, from every rank's summary.
label_summary all_labels(communicator &comm, const data_rows &rows)
{
	label_summary all = summarise_labels(rows.y, rows.l);
	all.binary = comm.min(all.binary ? 1 : 0) == 1;
	all.distinct = comm.gather(all.distinct);
	std::sort(all.distinct.begin(), all.distinct.end());
	all.distinct.erase(std::unique(all.distinct.begin(), all.distinct.end()), all.distinct.end());
	return all;
}

// The kept model's record and its problems' weights, the problems trained
// in order as the kept model trains them (kept_model.h).
kept_model *train_shares(communicator &comm, data_rows &rows, const share_layout &layout,
                         const parameter &p, const double parameters[3])
{
	model_holder held;
	held.m = new_kept_model();
	kept_model *m = held.m;
	if (!m)
		throw std::bad_alloc();
	m->param = p;
	apply_gamma_default(&m->param, layout.n);
	m->lambda = parameters[0];
	m->mu = parameters[1];
	m->theta = parameters[2];
	m->n = layout.n;
	m->l = (int)layout.total;
	set_class_scheme(m, all_labels(comm, rows));
	const int P = m->nr_problem, n = m->n;
	m->w = (double *)malloc(((size_t)P * n > 0 ? (size_t)P * n : 1) * sizeof(double));
	if (!m->w)
		throw std::bad_alloc();

	std::vector<int> cls((size_t)rows.l);
	for (int i = 0; i < rows.l; i++)
		cls[(size_t)i] = class_of(m, rows.y[i]);
	std::vector<double> y((size_t)rows.l + 1);
	// The rows grouped by chunks of the sums handed on (rows.x is given up).
	const chunked_rows grouped(&rows, n, scatter_width(n, comm.size()));
	problem share = problem();
	share.l = rows.l;
	share.n = n;
	share.lambda = m->lambda;
	share.mu = m->mu;
	share.theta = m->theta;
	share.y = y.data();
	// The tolerance is that of the whole training set.
	problem whole = share;
	whole.l = m->l;
	for (int k = 0; k < P; k++)
	{
		for (int i = 0; i < rows.l; i++)
			y[(size_t)i] = class_side(m, k, cls[(size_t)i]);
		if (P > 1)
			info("Class %g against the rest (%d of %d)\n", m->label[k], k + 1, P);
		info("Solver: Trust Region Newton method\n");
		share_objective objective(&share, &grouped, layout.total, &comm);
		run_trust_region(&objective, &whole, &m->param, m->w + (size_t)k * n);
	}
	held.m = nullptr;
	return m;
}

// Whether this run can train: one process trains anything quelb trains,
// several the trust region with the linear kernel only.
bool trains_on(int ranks, const parameter &p, std::FILE *err)
{
	if (ranks == 1 || (p.solver_type == 1 && p.kernel_type == 0))
		return true;
	fputs(p.kernel_type != 0
	          ? "Error: a kernel trains with the dual solver, which runs on one process only: run quelb-mpi -n 1\n"
	          : "Error: the dual solver (-s 0) and SVRG (-s 2) are sequential and run on one process only: "
	            "use -s 1, or run quelb-mpi -n 1\n",
	      err);
	return false;
}

} // namespace

int share_train_main(communicator &comm, int argc, char *argv[], std::FILE *out, std::FILE *err)
{
	train_command c;
	const int early = read_train_command(argc, argv, usage_text, nullptr, usage_line, &c, out, err);
	if (early >= 0)
		return early;
	const command_words &words = c.words;
	const char *checkpoint_path = c.checkpoint_path, *training_file = c.training_file, *model_file = c.model_file;
	const parameter &p = c.param;
	if (bias_applies(p, c.kept.bias))
	{
		fputs("Error: quelb-mpi train takes no -B: train a model with a bias with quelb train\n", err);
		return quelb_exit_usage;
	}
	if (!trains_on(comm.size(), p, err))
		return quelb_exit_usage;
	if (!c.class_weights.empty() && p.solver_type == 1 && p.kernel_type == 0)
	{
		fputs("Error: the distributed trust region takes no class weights (-w): train with quelb train\n", err);
		return quelb_exit_usage;
	}
	if (!checkpoint_refusal(checkpoint_path, p).empty())
		return refuse_command_line(checkpoint_refusal(checkpoint_path, p), usage_line, err);
	// One process runs the other solvers and the kernels as quelb train.
	if (p.solver_type != 1 || p.kernel_type != 0)
		return quelb_train_main(argc, argv, out, err);

	data_rows rows;
	share_layout layout;
	if (!read_share(comm, training_file, &rows, &layout, err))
		return quelb_exit_failed;
	bool finite = true;
	for (int i = 0; i < rows.l; i++)
		finite = finite && std::isfinite(rows.y[i]);
	if (comm.min(finite ? 1 : 0) == 0)
	{
		fputs(kept_model_message(KEPT_BAD_LABEL), err);
		return quelb_exit_failed;
	}

	// Every rank resumes from the checkpoint file; rank 0 writes it.
	const std::string fingerprint = checkpoint_fingerprint(layout.total, layout.n, layout.entries,
	                                                       words.parameters, p);
	checkpoint_file checkpoint(checkpoint_path ? checkpoint_path : "", fingerprint, comm.first());
	std::string message;
	const bool loaded = !checkpoint_path || checkpoint.load(&message);
	if (comm.min(loaded ? 1 : 0) == 0)
	{
		fprintf(err, "%s\n", loaded ? "Error: the checkpoint file cannot be read on every process" : message.c_str());
		return quelb_exit_failed;
	}

	model_holder model;
	bool trained = true;
	{
		core_messages messages(out, words.quiet);
		tron_checkpoint_scope scope(checkpoint_path ? &checkpoint : nullptr);
		try
		{
			model.m = train_shares(comm, rows, layout, p, words.parameters);
		}
		catch (const std::bad_alloc &)
		{
			trained = false;
		}
	}
	// A rank out of memory cannot go on with the others: the run ends.
	if (!trained)
	{
		fputs(kept_model_message(KEPT_NO_MEMORY), err);
		comm.abort(quelb_exit_failed);
	}
	if (comm.min(checkpoint.good() ? 1 : 0) == 0)
	{
		fprintf(err, "%s\n", checkpoint.message().c_str());
		return quelb_exit_failed;
	}
	char error[model_file_message_size] = "";
	int status = MODEL_FILE_OK;
	if (comm.first())
		status = write_model_file(model_file, model.m, error, sizeof error);
	comm.broadcast_bytes(&status, sizeof status, 0);
	if (status != MODEL_FILE_OK)
	{
		fprintf(err, "%s\n", error);
		return quelb_exit_failed;
	}
	if (checkpoint_path)
		checkpoint.remove();
	return quelb_exit_ok;
}

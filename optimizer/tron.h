// Trust-region Newton method with a truncated conjugate-gradient inner
// solver.  It knows nothing of classification: it minimises any objective
// that implements `function`.
#ifndef TRON_H
#define TRON_H

// Objective interface.  grad must follow a fun call at the same point; Hv
// multiplies with the Hessian at the point of the most recent grad call,
// which must be symmetric positive definite.
class function
{
public:
	virtual double fun(double *w) = 0;
	virtual void grad(double *w, double *g) = 0;
	virtual void Hv(double *s, double *Hs) = 0;
	virtual int get_nr_variable(void) = 0;
	virtual ~function(void) {}
};

// The state of a run after an accepted step: with the point w, what the
// run goes on from.  Resuming computes f, g and |g| at w again (f and g
// are functions of w), so the run goes on as it would have.
struct tron_state
{
	int k;          // the number of the next iteration
	double delta;   // the trust region's radius
	double gnorm0;  // |g| at the start of the run
	double f;       // f at w
};

// Keeps the state of runs so that a run started again can go on from it.
// The runs of one checkpoint are told apart by their order (tron() calls
// one after another).
class tron_checkpoint
{
public:
	virtual ~tron_checkpoint() {}
	// At the start of a run over n variables: false to start from w = 0;
	// true with w (and *state) filled to resume, *ended set when that run
	// had ended with w.
	virtual bool resume(int n, tron_state *state, bool *ended, double *w) = 0;
	// After each accepted step the run goes on from.
	virtual void save(const tron_state &state, const double *w, int n) = 0;
	// When the run ends, with its result.
	virtual void ended(const double *w, int n) = 0;
};

// While one lives, the TRONs created on the calling thread save their
// state through the checkpoint and resume from it.
class tron_checkpoint_scope
{
public:
	explicit tron_checkpoint_scope(tron_checkpoint *checkpoint);
	~tron_checkpoint_scope();
	tron_checkpoint_scope(const tron_checkpoint_scope &) = delete;
	tron_checkpoint_scope &operator=(const tron_checkpoint_scope &) = delete;

private:
	tron_checkpoint *outer_;
};

class TRON
{
public:
	TRON(const function *objective, double eps = 0.1, int max_iter = 1000);
	~TRON();

	// Minimises the objective starting from w = 0 (or from the checkpoint's
	// state, see tron_checkpoint_scope); on return w holds the last
	// accepted iterate.  Work memory comes from operator new, so an
	// exhausted heap surfaces as std::bad_alloc with nothing leaked.
	void tron(double *w);
	void set_print_string(void (*i_print)(const char *buf));

private:
	void minimise(double *w);
	int trcg(double delta, double *g, double *s, double *r);
	void info(const char *fmt, ...);

	double eps;
	int max_iter;
	function *objective;
	tron_checkpoint *checkpoint;
	void (*print_string)(const char *buf);
};

#endif

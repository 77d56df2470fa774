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

class TRON
{
public:
	TRON(const function *objective, double eps = 0.1, int max_iter = 1000);
	~TRON();

	// Minimises the objective starting from w = 0; on return w holds the
	// last accepted iterate.  Work memory comes from operator new, so an
	// exhausted heap surfaces as std::bad_alloc with nothing leaked.
	void tron(double *w);
	void set_print_string(void (*i_print)(const char *buf));

private:
	int trcg(double delta, double *g, double *s, double *r);
	void info(const char *fmt, ...);

	double eps;
	int max_iter;
	function *objective;
	void (*print_string)(const char *buf);
};

#endif

// How much memory the kernel values of a training run may take: the dense
// signed matrix when it fits, else a store of rows (kernel_rows.h).
#ifndef QUELB_KERNEL_MEMORY_H
#define QUELB_KERNEL_MEMORY_H

#include <string>

// The budget in bytes: the calling thread's setting (set_kernel_memory)
// when one is made, else the environment variable QUELB_KERNEL_MEMORY in MiB (a
// positive number, fractions allowed), else three quarters of the memory
// the system reports available now.  Read on every call.
double kernel_memory_budget();

// The calling thread's setting (the program's option, the Python package's
// cache_size), in MiB; a value that is not positive (or not a number)
// removes it.
void set_kernel_memory(double mib);

// A budget as the user writes it (the environment variable, the program's
// option): a positive finite number of MiB and nothing else.  False
// otherwise.
bool parse_kernel_memory(const char *text, double *mib);

// The refusal of a run with l training instances whose budget holds not
// even the kernel rows training needs, with the numbers, ending in a newline.
std::string kernel_budget_refusal(int l);

// Whether the budget holds neither the dense matrix of l instances nor the
// kernel rows training needs.
bool kernel_budget_too_small(int l);

#endif

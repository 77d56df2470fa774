// Message output of the training core.
#ifndef QUELB_MESSAGES_H
#define QUELB_MESSAGES_H

// The current message sink of the calling thread (standard output until
// set_print_string_function).
extern thread_local void (*QUELB_print_string)(const char *);

// printf-style message to the current sink; a message longer than the
// local buffer is formatted whole on the heap.
void info(const char *fmt, ...);

#endif

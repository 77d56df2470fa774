// The model file: a kept model (kept_model.h) saved as text, read back
// with every bit of every number, by any build (Linux, Windows) and any
// locale.
//
//     QUELB model 1
//     solver 0
//     kernel 2
//     degree 3
//     gamma 0.1
//     coef0 0
//     eps 0.1
//     times 1
//     parameters 1 0.5 0.25
//     features 10
//     instances 683
//     labels 2 -1 1
//     support 2
//     1 2 11.5 0.25 1:0.5 3:-1
//     4 1 2 -0.25 2:1
//     idle 681
//     2 3 1:1 2:1 3:1
//     ...
//     end
//
// The first line names the format and its version.  Then one line per
// field in the order above: the solver, the kernel and its degree, gamma
// (the value training used, its default applied), coef0, eps and times;
// "parameters" lambda mu theta; the training set's feature and instance
// counts; "labels" with the class count and the classes in ascending order.
// The number of binary problems P follows from the class count: 1 for up
// to two classes, else one per class.  A linear model (kernel 0) goes on
// with "weights" and one line per feature 1..features, each holding the
// feature's weight in problems 1..P.  A kernel model goes on with
// "support" and the count of support instances, one line each in training
// order: its position in the training set (1-based), its class (1-based
// position in the labels), its squared norm, its coefficient (alpha - beta)
// in problems 1..P, then its entries index:value with ascending 1-based
// indices; then "idle" and the count of the other training instances, one
// line each in training order: position, squared norm, entries.  A model
// with probability estimates (kept_probability.h) then has the line
// "probability" with each problem's sigmoid A and B, problems 1..P in turn;
// a model without has no such line.  The last line is "end".  Every line ends in '\n' (a '\r' before it is accepted);
// fields are separated by spaces or tabs.
//
// Numbers.  Integers in decimal.  A double is written in the shortest
// decimal form that reads back to the same bits (std::to_chars: "0.1",
// "-0", "5e-324", "1.7976931348623157e+308"), read with std::from_chars:
// correctly rounded and independent of the locale, so every build reads the
// same double.  Infinities are "inf" and "-inf"; the usual quiet NaN
// (bits 7ff8000000000000) is "nan", its negative (fff8000000000000) is
// "-nan", and any other NaN is "nan(0x" followed by its 16 hex digits ")".
//
// The reader accepts exactly this and refuses anything else (a missing or
// extra field, a count or index out of range, positions that do not cover
// the training instances once each, labels not strictly ascending or not
// finite, text after "end", a file cut short) with a one-line message,
// without a trailing newline, naming the file, the line and the reason:
//     Error: model.txt line 14: support position 7 is not after 9
// It holds no fixed-size buffers and reads nothing beyond what it was
// given.  It reads line by line, each line held to the most a line of the
// model declared so far can hold (4096 bytes for a line of a few fields,
// 64 more for each field the counts allow it), so a text that is no model
// file is refused at its first line, and memory follows the model, not the
// length of the file.  No function here throws; on a failure nothing stays
// allocated.
#ifndef QUELB_MODEL_FILE_H
#define QUELB_MODEL_FILE_H

#include <cstddef>
#include <cstdio>

#include "kept_model.h"

// The first line of the file.
#define QUELB_MODEL_FILE_HEADER "QUELB model 1"

// Results of the functions below.
enum
{
	MODEL_FILE_OK = 0,
	MODEL_FILE_OPEN_FAILED = -1,  // the file cannot be opened or created
	MODEL_FILE_IO_FAILED = -2,    // a read, write, flush, close or rename failed
	MODEL_FILE_MALFORMED = -3,    // the text is not a model file
	MODEL_FILE_NO_MEMORY = -4,
	MODEL_FILE_BAD_MODEL = -5     // write: the record itself is inconsistent
};

// Room for any message written below (a longer file name is cut short).
const size_t model_file_message_size = 1024;

// Writes the model to filename.  The record is checked first
// (check_kept_model) and nothing is touched if it fails.  A plain file (or
// a name that does not exist yet) is written to a new temporary file beside
// it, flushed to the disk, closed and renamed over it, so a failure at any
// step leaves an existing file as it was and removes the temporary.  A
// target that is not a plain file (a device, a pipe) is written in place
// and never removed.  Returns MODEL_FILE_OK or a failure with its message
// in error (of error_size bytes; may be null).
int write_model_file(const char *filename, const kept_model *model, char *error,
                     size_t error_size);

// Reads a model file.  Returns a new record (release with free_kept_model)
// that passes check_kept_model, or null with the message in error.
kept_model *read_model_file(const char *filename, char *error, size_t error_size);

// The same from an open stream, from its position; name stands for the
// file name in messages.  Stops at the line it refuses, having read at most
// one block of 64 KiB beyond it.  The stream stays open.
kept_model *read_model_stream(FILE *f, const char *name, char *error, size_t error_size);

// The same over length bytes in memory; name stands for the file name in
// messages.
kept_model *parse_model_text(const char *text, size_t length, const char *name, char *error,
                             size_t error_size);

// The text write_model_file writes, in a new block from malloc (release
// with free) of *length bytes and a terminating '\0'.  Null on a failure.
char *model_file_text(const kept_model *model, size_t *length, char *error, size_t error_size);

// Whether the record is one a model file can hold and prediction can use:
// a known kernel; counts not negative; 1 or more classes, no more than the
// training instances could have (kept_model_most_classes), finite and
// strictly ascending, and nr_problem as the class count implies; a linear
// model's weights present (no kept instances); a kernel model's support
// and idle instances covering training positions 0..l-1 once each, in
// ascending order within each, support classes within the labels, every
// row's indices strictly ascending within 1..n.  The readers of files and
// of host structures both end with it, so whatever either returns the
// other's writer and prediction can use.  It expects every row to end
// with index -1 and the arrays to be as long as the counts say; it cannot
// check those.  Returns MODEL_FILE_OK or MODEL_FILE_BAD_MODEL with the
// message (naming `name`, which may be null).
int check_kept_model(const kept_model *model, const char *name, char *error, size_t error_size);

#endif

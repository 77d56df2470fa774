// libFuzzer target: the model file reader over arbitrary bytes.  What it
// accepts must pass the record check, write back to a text that reads to
// the same text again, and predict a small test set without reading out of
// bounds; the sanitizers report any read or write it should not have made,
// and any leak on the refusal paths.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kept_model.h"
#include "model_file.h"

namespace {

// Two rows of indices 1..3 for prediction.
void predict_some(const kept_model *m)
{
	const feature_node a[] = {{1, 0.5}, {3, -2}, {-1, 0}};
	const feature_node b[] = {{-1, 0}};
	const feature_node *rows[] = {a, b};
	double predicted[2];
	double *value = (double *)malloc(sizeof(double) * 2 * (size_t)m->nr_problem);
	if (!value)
		return;
	predict_kept_model(m, rows, 2, predicted, value);
	free(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	char error[model_file_message_size];
	kept_model *m = parse_model_text((const char *)data, size, "fuzz", error, sizeof error);
	if (!m)
	{
		if (strncmp(error, "Error: fuzz line ", 17) != 0)
			abort();  // every refusal names the line
		return 0;
	}
	if (check_kept_model(m, "fuzz", error, sizeof error) != MODEL_FILE_OK)
		abort();
	size_t length = 0;
	char *text = model_file_text(m, &length, error, sizeof error);
	if (!text)
		abort();
	kept_model *again = parse_model_text(text, length, "fuzz", error, sizeof error);
	if (!again)
		abort();
	size_t length_again = 0;
	char *text_again = model_file_text(again, &length_again, error, sizeof error);
	if (!text_again || length_again != length || memcmp(text, text_again, length) != 0)
		abort();
	// Kernel prediction costs every stored pair: only small models.
	if (m->param.kernel_type == 0 ? (long long)m->n * m->nr_problem <= 100000 : m->l <= 200)
		predict_some(m);
	free(text);
	free(text_again);
	free_kept_model(again);
	free_kept_model(m);
	return 0;
}

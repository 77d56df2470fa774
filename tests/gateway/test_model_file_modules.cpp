// QUELB_model_write and QUELB_model_read over the stand-in host: a model
// structure written and read back has every field's bits and predicts the
// same; refusals raise an error with the file, the line and the reason;
// a failed write leaves an existing file as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "file_fixture.h"
#include "model_entries.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

namespace hs = hoststub;
namespace fs = std::filesystem;

class ModelFile : public file_fixture::scratch
{
protected:
	// A model trained on the demo data (or on it with three classes).
	hs::results train(const char *options, bool three_classes = false)
	{
		file_fixture::columns c = file_fixture::parse_reference(file_fixture::demo_file("breast_cancer.train"));
		if (three_classes)
			for (size_t i = 0; i < c.labels.size(); i++)
				c.labels[i] += i % 3 == 0 ? 4 : 0;
		hs::array y = c.label_array(), x = c.instance_array(), p = hs::dense(1, 3, {10, 0.5, 0.5}),
		          o = hs::chars(options);
		hs::results m = hs::call(&QUELB_train_mexFunction, 1, {y.get(), x.get(), p.get(), o.get()});
		EXPECT_FALSE(m.failed) << m.error;
		return m;
	}

	hs::results write(const std::string &file, const mxArray *model)
	{
		hs::array name = hs::chars(file);
		return hs::call(&QUELB_model_write_mexFunction, 0, {name.get(), model});
	}

	hs::results read(const std::string &file)
	{
		hs::array name = hs::chars(file);
		return hs::call(&QUELB_model_read_mexFunction, 1, {name.get()});
	}

	static std::string contents(const std::string &file)
	{
		std::ifstream in(file, std::ios::binary);
		std::ostringstream s;
		s << in.rdbuf();
		return s.str();
	}
};

std::vector<uint64_t> bits(const mxArray *a)
{
	const std::vector<double> v = file_fixture::values(a);
	std::vector<uint64_t> b(v.size());
	if (!v.empty())
		memcpy(b.data(), v.data(), v.size() * sizeof(uint64_t));
	return b;
}

// Every field of b equals a's: type, shape, sparse structure and bits.
void expect_same_model(const mxArray *a, const mxArray *b, const char *what)
{
	for (const char *name : {"solver", "kernel", "degree", "gamma", "coef0", "eps", "times", "parameters",
	                         "nr_feature", "nr_instance", "labels", "w", "SVs", "sv_coef", "sv_label",
	                         "sv_index", "idle", "idle_index"})
	{
		const mxArray *fa = mxGetField(a, 0, name), *fb = mxGetField(b, 0, name);
		ASSERT_TRUE(fa && fb) << what << " " << name;
		EXPECT_EQ(mxIsSparse(fa), mxIsSparse(fb)) << what << " " << name;
		EXPECT_EQ(mxGetM(fa), mxGetM(fb)) << what << " " << name;
		EXPECT_EQ(mxGetN(fa), mxGetN(fb)) << what << " " << name;
		EXPECT_EQ(bits(fa), bits(fb)) << what << " " << name;
		if (mxIsSparse(fa) && mxIsSparse(fb))
		{
			EXPECT_EQ(file_fixture::column_starts(fa), file_fixture::column_starts(fb)) << what << " " << name;
			EXPECT_EQ(file_fixture::rows(fa), file_fixture::rows(fb)) << what << " " << name;
		}
	}
}

TEST_F(ModelFile, RoundTripKeepsEveryBitAndThePredictions)
{
	file_fixture::columns t = file_fixture::parse_reference(file_fixture::demo_file("breast_cancer.test"));
	hs::array yt = t.label_array(), xt = t.instance_array();
	struct
	{
		const char *options;
		bool three;
	} cases[] = {{"-q", false}, {"-s 1 -q", true}, {"-k 2 -q", false}, {"-k 1 -q", true}, {"-k 3 -s 0 -q", false}};
	for (const auto &c : cases)
	{
		hs::results m = train(c.options, c.three);
		const std::string file = path("model.txt");
		hs::results w = write(file, m[0]);
		ASSERT_FALSE(w.failed) << w.error;
		EXPECT_EQ(contents(file).compare(0, 14, "QUELB model 1\n"), 0);
		hs::results back = read(file);
		ASSERT_FALSE(back.failed) << back.error;
		expect_same_model(m[0], back[0], c.options);
		hs::results p1 = hs::call(&QUELB_predict_mexFunction, 3, {yt.get(), xt.get(), m[0]});
		hs::results p2 = hs::call(&QUELB_predict_mexFunction, 3, {yt.get(), xt.get(), back[0]});
		for (size_t k = 0; k < 3; k++)
			EXPECT_EQ(bits(p1[k]), bits(p2[k])) << c.options << " result " << k;
		// Written again, the read model gives the same text.
		const std::string again = path("again.txt");
		ASSERT_FALSE(write(again, back[0]).failed);
		EXPECT_EQ(contents(again), contents(file)) << c.options;
	}
}

TEST_F(ModelFile, ReadRefusesWithTheFileTheLineAndTheReason)
{
	hs::results m = train("-k 2 -q");
	const std::string file = path("model.txt");
	ASSERT_FALSE(write(file, m[0]).failed);
	const std::string text = contents(file);
	struct
	{
		const char *name;
		std::string text;
		const char *reason;
	} cases[] = {
		{"cut.txt", text.substr(0, text.size() / 2), " line "},
		{"header.txt", "QUELB model 9\n" + text.substr(text.find('\n') + 1), " line 1: "},
		{"empty.txt", "", " line 1: "},
	};
	for (const auto &c : cases)
	{
		const std::string p = write_text(c.name, c.text);
		const long live = hs::live_arrays();
		hs::results r = read(p);
		EXPECT_TRUE(r.failed) << c.name;
		EXPECT_EQ(r.error.compare(0, p.size(), p), 0) << r.error;
		EXPECT_NE(r.error.find(c.reason), std::string::npos) << r.error;
		EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
		EXPECT_EQ(hs::live_arrays(), live);
	}
	hs::results missing = read(path("missing.txt"));
	EXPECT_TRUE(missing.failed);
	EXPECT_NE(missing.error.find("missing.txt"), std::string::npos) << missing.error;
}

// Whatever QUELB_model_read returns, QUELB_predict takes and the host can
// use: each field of a small model's file replaced in turn by values a
// hand or an attacker might put there, every variant either refused by the
// reader or read into a structure whose sparse fields index within their
// rows and which predicts.
TEST_F(ModelFile, WhatReadReturnsPredictTakes)
{
	const std::string data = write_text("small.train", "1 1:0.5 2:1\n2 2:-1 3:0.25\n3 1:1 3:1\n"
	                                                   "1 1:0.2\n2 2:0.3 3:-0.5\n3 1:-1 2:1 3:2\n");
	file_fixture::columns c = file_fixture::parse_reference(data);
	hs::array y = c.label_array(), x = c.instance_array(), p = hs::dense(1, 3, {1, 0.5, 0.5}), quiet = hs::chars("-q");
	for (const char *options : {"-k 2 -q", "-s 1 -q"})
	{
		hs::array o = hs::chars(options);
		hs::results m = hs::call(&QUELB_train_mexFunction, 1, {y.get(), x.get(), p.get(), o.get()});
		ASSERT_FALSE(m.failed) << m.error;
		const std::string file = path("small.model");
		ASSERT_FALSE(write(file, m[0]).failed);
		const std::string text = contents(file);
		int read_back = 0;
		for (size_t at = 0; at < text.size(); at = text.find_first_not_of(" \n", text.find_first_of(" \n", at)))
		{
			const size_t length = text.find_first_of(" \n", at) - at;
			const bool entry = text.compare(at, length, ":") != 0 && text.substr(at, length).find(':') != std::string::npos;
			std::vector<std::string> values = {"0", "-1", "4", "2000000", "nan"};
			if (entry)
				values.insert(values.end(), {"4:1", "0:1", "2000000:1"});
			for (const std::string &v : values)
			{
				const std::string variant = text.substr(0, at) + v + text.substr(at + length);
				hs::results r = read(write_text("variant.model", variant));
				if (r.failed)
					continue;
				read_back++;
				const std::string what = "'" + text.substr(at, length) + "' at " + std::to_string(at) + " as " + v;
				for (const char *name : {"SVs", "idle"})
				{
					const mxArray *a = mxGetField(r[0], 0, name);
					for (mwIndex row : file_fixture::rows(a))
						EXPECT_LT(row, mxGetM(a)) << name << ": " << what;
				}
				hs::clear_console();
				hs::results predicted = hs::call(&QUELB_predict_mexFunction, 2, {y.get(), x.get(), r[0], quiet.get()});
				EXPECT_FALSE(predicted.failed) << what << ": " << predicted.error;
				EXPECT_FALSE(file_fixture::all_empty(predicted)) << what << ": " << hs::console();
			}
		}
		EXPECT_GT(read_back, 10) << options;
	}
}

TEST_F(ModelFile, WriteRefusesAStructureThatIsNoModelAndKeepsTheFile)
{
	hs::results m = train("-q");
	const std::string file = write_text("model.txt", "what was there\n");
	mxSetField(const_cast<mxArray *>(m[0]), 0, "labels", hs::dense(2, 1, {1, 1}).release());
	hs::results r = write(file, m[0]);
	EXPECT_TRUE(r.failed);
	EXPECT_EQ(r.error, "model: labels not finite and strictly ascending");
	EXPECT_EQ(contents(file), "what was there\n");
	// A directory that does not exist: the write fails, naming the file.
	mxSetField(const_cast<mxArray *>(m[0]), 0, "labels", hs::dense(2, 1, {-1, 1}).release());
	hs::results nowhere = write(path("no/such/dir/model.txt"), m[0]);
	EXPECT_TRUE(nowhere.failed);
	EXPECT_NE(nowhere.error.find("model.txt"), std::string::npos) << nowhere.error;
}

#ifndef _WIN32
// A failed open or write names the file and the system's reason, whether
// the write fails at the first byte (a kernel model's text is larger than
// any stdio buffer) or the file is refused.
TEST_F(ModelFile, AFailedWriteNamesTheFileAndTheReason)
{
	hs::results m = train("-q -k 2 -g 0.5");
	if (fs::exists("/dev/full"))
	{
		hs::results full = write("/dev/full", m[0]);
		EXPECT_TRUE(full.failed);
		EXPECT_EQ(full.error, std::string("/dev/full: write failed: ") + strerror(ENOSPC));
	}
	const std::string file = write_text("kept.txt", "read only\n");
	ASSERT_EQ(chmod(file.c_str(), 0444), 0);
	hs::results kept = write(file, m[0]);
	EXPECT_TRUE(kept.failed);
	EXPECT_EQ(kept.error, "cannot open " + file + " for writing: " + strerror(EACCES));
	EXPECT_EQ(contents(file), "read only\n");
}
#endif

TEST_F(ModelFile, MalformedCallsPrintTheUsageAndRaiseAnError)
{
	hs::results m = train("-q");
	hs::array name = hs::chars(path("x.txt")), number = hs::dense(1, 1, {1});
	hs::results w = hs::call(&QUELB_model_write_mexFunction, 0, {name.get()});
	EXPECT_TRUE(w.failed);
	EXPECT_EQ(w.error, "no model file was written (see the message above)");
	EXPECT_EQ(hs::console().compare(0, 13, "Usage: QUELB_"), 0) << hs::console();
	hs::clear_console();
	hs::results r = hs::call(&QUELB_model_read_mexFunction, 1, {number.get()});
	EXPECT_TRUE(r.failed);
	EXPECT_EQ(hs::console(), "Error: file name must be a non-empty character row\n");
	hs::results not_model = write(path("x.txt"), number.get());
	EXPECT_TRUE(not_model.failed);
	EXPECT_EQ(not_model.error, "model must be a 1-by-1 structure as QUELB_train returns it");
	EXPECT_FALSE(fs::exists(path("x.txt")));
}

} // namespace

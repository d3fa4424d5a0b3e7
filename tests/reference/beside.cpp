#include "beside.h"

#include <gtest/gtest.h>

#include "decisions.h"

std::string reference_missing()
{
	if (std::string(REFERENCE_PATH).empty())
		return std::string("the reference was not built: ") + REFERENCE_MISSING;
	return "";
}

std::string differences_from_reference(const std::string &input, const Launch &launch)
{
	Launch as_reference = launch;
	as_reference.program = REFERENCE_PATH;
	const Outcome wanted =
		decided(run_dec2bin(input, as_reference), launch, held_before(launch.output));
	const Outcome run = run_dec2bin(input, launch);
	std::string differences;
	auto compare = [&](const char *what, const auto &got, const auto &expected) {
		if (got != expected)
			differences += std::string(what) + " " + testing::PrintToString(got) +
				       ", not " + testing::PrintToString(expected) + "; ";
	};
	compare("standard output", run.out, wanted.out);
	compare("standard error", run.err, wanted.err);
	compare("status", run.exit_code, wanted.exit_code);
	compare("signal", run.signal, wanted.signal);
	if (launch.input == Input::file)
		compare("the input kept", run.input_left, wanted.input_left);
	return differences;
}

std::string first_difference(const std::vector<std::string> &inputs, size_t first, size_t step)
{
	for (size_t n = first; n < inputs.size(); n += step) {
		std::string differences = differences_from_reference(inputs[n], {});
		if (!differences.empty())
			return "input " + testing::PrintToString(inputs[n]) + ": " + differences;
	}
	return "";
}
